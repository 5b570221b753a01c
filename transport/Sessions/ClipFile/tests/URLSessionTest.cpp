// Clip files recorded by the clip-file session and played back by it, from files and over http:
// the stored layout, durations, formats, markers and seeking by time, old "RV10" clips, and the
// texts of clips that cannot be played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "tests/fakes/SessionTestSupport.h"
#include "tests/fakes/http/FakeHttpServer.h"
#include "transport/Packet/ByteOrder.h"
#include "transport/Packet/FixedItems.h"
#include "transport/Packet/FormatItems.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Packet/StreamsProtocolItem.h"
#include "transport/Packet/TextPairItem.h"
#include "transport/Sessions/ClipFile/URLSession.h"

using namespace Transport;

namespace {

struct Frame {
  int type;  // kItemVideoFrame or kItemAudioFrame
  uint32_t time;
  bool key;
  std::string data;
  bool operator==(const Frame&) const = default;
};

std::string Path(const std::string& name) { return testing::TempDir() + name; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Be32(uint32_t value) {
  uint8_t bytes[4];
  StoreBE32(bytes, value);
  return std::string(reinterpret_cast<char*>(bytes), 4);
}

// A clip recorded to path as the uploader records it; the path's text must outlive the session's
// construction only.
ClipSessionOptions Recorder(const std::string& path, const platform::Event* stop, CFramePacket* connect,
                            IUploaderLink* uploader = nullptr) {
  ClipSessionOptions clip;
  clip.uploader = uploader;
  clip.sender = true;
  clip.url = path.c_str();
  clip.stop = stop;
  clip.connectPacket.reset(connect);
  clip.fileVersion = kClipFormatRv11;
  return clip;
}

// A clip played from url without pacing, so that tests read it at once.
ClipSessionOptions Player(const std::string& url, const platform::Event* stop) {
  ClipSessionOptions clip;
  clip.url = url.c_str();
  clip.stop = stop;
  return clip;
}

// A recorder's connect packet: login, key block, bandwidth and the stream description.
CFramePacket* RecorderConnectPacket(bool video, bool audio, bool secondVideo = false) {
  auto* packet = new CFramePacket(kNetworkVersion);
  packet->AddItem(new CTextPairItem("alice", "s3cret", nullptr, 0));
  const uint8_t key[16] = {'K', 'E', 'Y', 'K', 'E', 'Y', 'K', 'E', 'Y', 'K', 'E', 'Y', 'K', 'E', 'Y', '!'};
  packet->AddItem(new CBufferItem(1, key, 16, nullptr, 0));
  packet->AddItem(new CBandwidthItem(56000, 2));
  auto* streams = new CStreamsProtocolItem("clips", "ref");
  if (video) streams->AddItem(new CVideoFormatItem(9, 160, 120, nullptr, 0, 0, 56000));
  if (secondVideo) streams->AddItem(new CVideoFormatItem(9, 320, 240, nullptr, 0, 1, 56000));
  if (audio) streams->AddItem(new CAudioFormatItem(7, 1));
  packet->AddItem(streams);
  return packet;
}

// Frame data that tells where it came from.
std::string FrameData(const Frame& frame, size_t size) {
  std::string data = (frame.type == kItemVideoFrame ? "V" : "A") + std::to_string(frame.time);
  data.resize(size, static_cast<char>(frame.time / 100));
  return data;
}

std::vector<Frame> Schedule(uint32_t durationMs, uint32_t videoStep, uint32_t keyEvery, size_t videoSize,
                            uint32_t audioStep, size_t audioSize) {
  std::vector<Frame> frames;
  for (uint32_t t = 0; t <= durationMs; t += 100) {
    if (videoStep && t % videoStep == 0) {
      Frame f{kItemVideoFrame, t, t % keyEvery == 0, ""};
      f.data = FrameData(f, videoSize);
      frames.push_back(f);
    }
    if (audioStep && t % audioStep == 0) {
      Frame f{kItemAudioFrame, t, true, ""};
      f.data = FrameData(f, audioSize);
      frames.push_back(f);
    }
  }
  return frames;
}

CFramePacket* FramePacketOf(const Frame& frame) {
  auto* packet = new CFramePacket(kNetworkVersion);
  const auto* bytes = reinterpret_cast<const uint8_t*>(frame.data.data());
  CMediaFrameItem* item;
  if (frame.type == kItemVideoFrame)
    item = new CVideoFrameItem(bytes, static_cast<int>(frame.data.size()), frame.key, 0);
  else
    item = new CAudioFrameItem(bytes, static_cast<int>(frame.data.size()), frame.key, 1);
  item->SetTime(frame.time);
  packet->AddItem(item);
  return packet;
}

// Records the frames, one packet each, and finishes the clip.
void Record(const std::string& path, const std::vector<Frame>& frames, CFramePacket* connect) {
  platform::Event stop;
  Fakes::CountingUploaderLink link;
  CURLSession writer(Recorder(path, &stop, connect, &link));
  ASSERT_TRUE(writer.IsConnected()) << writer.GetError().GetText();
  EXPECT_EQ(link.calls, 1);
  for (const Frame& frame : frames) {
    std::unique_ptr<CFramePacket> packet(FramePacketOf(frame));
    ASSERT_EQ(writer.SendFrame(packet.get(), &stop), 1) << writer.GetError().GetText();
  }
  writer.Finish();
}

std::vector<Frame> FramesOf(const CFramePacket& packet) {
  std::vector<Frame> frames;
  for (int i = 0; i < packet.GetCount(); ++i) {
    const CFrameItem* item = packet.GetItem(i);
    if (item->GetType() != kItemVideoFrame && item->GetType() != kItemAudioFrame) continue;
    const auto* f = static_cast<const CMediaFrameItem*>(item);
    frames.push_back(
        {item->GetType(), static_cast<uint32_t>(f->GetTime()), f->IsKeyFrame(), Fakes::FrameBytes(item)});
  }
  return frames;
}

std::vector<int> TypesOf(const CFramePacket& packet) {
  std::vector<int> types;
  for (int i = 0; i < packet.GetCount(); ++i) types.push_back(packet.GetItem(i)->GetType());
  return types;
}

// The first frame the session hands out from here on, skipping marker packets.
bool NextFrame(CURLSession& session, Frame* frame) {
  platform::Event stop;
  for (int i = 0; i < 10; ++i) {
    std::unique_ptr<CFramePacket> packet;
    if (session.GetFrame(packet, &stop) != 0) return false;
    const std::vector<Frame> frames = FramesOf(*packet);
    if (!frames.empty()) return *frame = frames[0], true;
  }
  return false;
}

// The record layout of a stored clip: each record's offset, and whether it is a marker.
struct Record_ {
  uint32_t offset;
  std::vector<int> types;
  std::vector<Frame> frames;
};

std::vector<Record_> RecordsOf(const std::string& bytes, uint32_t from) {
  std::vector<Record_> records;
  for (uint32_t at = from; at + 4 <= bytes.size();) {
    const uint32_t length = LoadBE32(reinterpret_cast<const uint8_t*>(bytes.data() + at));
    CFramePacket packet(kClipFileVersion);
    EXPECT_GT(packet.Read(reinterpret_cast<const uint8_t*>(bytes.data() + at + 4), static_cast<int>(length)),
              0);
    records.push_back({at, TypesOf(packet), FramesOf(packet)});
    at += 4 + length;
  }
  return records;
}

class ClipFileTest : public testing::Test {
 protected:
  void SetUp() override {
    frames_ = Schedule(4900, 100, 1000, 500, 100, 60);
    clip_ = Path("clip.rvv");
    Record(clip_, frames_, RecorderConnectPacket(true, true));
  }
  std::unique_ptr<CURLSession> Play(const std::string& url) {
    return std::make_unique<CURLSession>(Player(url, &stop_));
  }
  platform::Event stop_;
  std::vector<Frame> frames_;
  std::string clip_;
};

TEST_F(ClipFileTest, StoredLayoutKeepsNoLoginAndMarksEverySecond) {
  const std::string bytes = ReadFile(clip_);
  ASSERT_EQ(bytes.substr(0, 4), "RV11");
  EXPECT_EQ(bytes.find("s3cret"), std::string::npos);
  EXPECT_EQ(bytes.find("KEYKEY"), std::string::npos);
  const std::vector<Record_> records = RecordsOf(bytes, 4);
  ASSERT_GT(records.size(), 6u);
  EXPECT_EQ(records[0].types, std::vector<int>{kItemStreamTime});
  CFramePacket duration(kClipFileVersion);
  duration.Read(reinterpret_cast<const uint8_t*>(bytes.data() + 8), 11);
  EXPECT_EQ(static_cast<CStreamTimeItem*>(duration.GetItem(0))->m_time, 4900);
  // The header keeps the bandwidth item, which the packet reader steps over, and the streams item.
  EXPECT_EQ(records[1].types, std::vector<int>{kItemStreamsProtocol});
  EXPECT_NE(bytes.substr(0, records[2].offset).find(std::string("\x00\x06\x00\x00\x00\x05", 6)),
            std::string::npos);
  EXPECT_EQ(records[2].types, std::vector<int>{kItemMarker});
  EXPECT_EQ(records[3].types, (std::vector<int>{kItemVideoFormat, kItemAudioFormat}));
  EXPECT_EQ(records[4].types, std::vector<int>{kItemMarker});
  // After the header, a marker stands before each key frame from one second on.
  std::vector<uint32_t> markedTimes;
  std::vector<Frame> stored;
  for (size_t i = 5; i < records.size(); ++i) {
    if (records[i].types == std::vector<int>{kItemMarker})
      markedTimes.push_back(records[i + 1].frames.at(0).time);
    stored.insert(stored.end(), records[i].frames.begin(), records[i].frames.end());
  }
  EXPECT_EQ(markedTimes, (std::vector<uint32_t>{1000, 2000, 3000, 4000}));
  EXPECT_EQ(stored, frames_);
}

TEST_F(ClipFileTest, PlaysBackWithDurationFormatsAndEveryFrame) {
  for (const std::string& url : {clip_, "file://" + clip_, "rvvp:" + clip_, "RVVP:" + clip_}) {
    auto player = Play(url);
    ASSERT_TRUE(player->IsConnected()) << url << ": " << player->GetError().GetText();
    EXPECT_EQ(player->GetFileVersion(), 11);
    EXPECT_EQ(player->GetVideoWidth(), 160);
    EXPECT_EQ(player->GetVideoHeight(), 120);
    EXPECT_EQ(player->HasAudio(), 1);
    EXPECT_EQ(player->HasVideo(), 1);
    EXPECT_EQ(player->ReaderControl(0), 1);
    uint64_t furthest = 0, duration = 0, position = 0;
    player->GetTimes(furthest, duration, position);
    EXPECT_EQ(duration, 4900u);
    int64_t available = 0, total = 0, at = 0;
    EXPECT_EQ(player->GetProgress(available, total, at), 0);
    EXPECT_EQ(total, static_cast<int64_t>(ReadFile(clip_).size()));

    // Playing starts with the marker, the formats and the marker behind the header.
    std::vector<std::vector<int>> firstTypes;
    std::vector<Frame> played;
    std::unique_ptr<CFramePacket> packet;
    int result;
    while ((result = player->GetFrame(packet, &stop_)) == 0) {
      if (firstTypes.size() < 3) firstTypes.push_back(TypesOf(*packet));
      const std::vector<Frame> frames = FramesOf(*packet);
      played.insert(played.end(), frames.begin(), frames.end());
    }
    EXPECT_EQ(firstTypes, (std::vector<std::vector<int>>{
                              {kItemMarker}, {kItemVideoFormat, kItemAudioFormat}, {kItemMarker}}));
    EXPECT_EQ(played, frames_) << url;
    EXPECT_EQ(result, -3);
  }
}

// A seek lands on the last marked key frame at or before the time, so that the pictures up to
// the time can be decoded from it, and reports the time asked for: playing goes on from there.
TEST_F(ClipFileTest, SeeksLandOnTheLastMarkedKeyFrameAtOrBeforeTheTime) {
  auto player = Play(clip_);
  ASSERT_TRUE(player->IsConnected());
  const struct {
    int64_t time;
    uint32_t landing;  // the key frame's time
    int64_t actual;
  } cases[] = {
      {0, 0, 0},          {950, 0, 950},     {1000, 1000, 1000}, {2500, 2000, 2500}, {3999, 3000, 3999},
      {4500, 4000, 4500},  // after the last marker
      // At and past the length: the last marked key frame, so the last pictures can be decoded.
      {4900, 4000, 4900}, {60000, 4000, 4900}, {-5, 0, 0},
      {1200, 1000, 1200},  // back again
  };
  for (const auto& c : cases) {
    int64_t actual = -1;
    ASSERT_EQ(player->SeekToTime(c.time, actual), 0) << c.time;
    EXPECT_EQ(actual, c.actual) << c.time;
    Frame frame;
    ASSERT_TRUE(NextFrame(*player, &frame)) << c.time;
    EXPECT_EQ(frame.type, kItemVideoFrame) << c.time;
    EXPECT_TRUE(frame.key) << c.time;
    EXPECT_EQ(frame.time, c.landing) << c.time;
  }
}

// Frames from 200 ms on, a key frame at 200 ms and the next at 15 s, as the difference codec
// makes them: every seek before 15 s decodes from the first key frame, one before the first frame
// from the start of the data. Playing paced, the frames before the time asked for come at once;
// from there they come in step with their times.
TEST(ClipKeyFramesFarApartTest, SeeksLandOnTheKeyFrameBeforeAndHurryUpToTheTime) {
  std::vector<Frame> frames;
  for (uint32_t t = 200; t <= 16000; t += 100) {
    Frame f{kItemVideoFrame, t, t == 200 || t == 15000, ""};
    f.data = FrameData(f, 300);
    frames.push_back(f);
  }
  const std::string path = Path("far-apart.rvv");
  Record(path, frames, RecorderConnectPacket(true, false));

  platform::Event stop;
  ClipSessionOptions paced = Player(path, &stop);
  paced.pacing = true;
  CURLSession player(std::move(paced));
  ASSERT_TRUE(player.IsConnected());
  const struct {
    int64_t time;
    uint32_t landing;
  } cases[] = {{2000, 200}, {5000, 200}, {10000, 200}, {14000, 200}, {15500, 15000}, {100, 200}};
  for (const auto& c : cases) {
    int64_t actual = -1;
    ASSERT_EQ(player.SeekToTime(c.time, actual), 0) << c.time;
    EXPECT_EQ(actual, c.time);
    Frame frame;
    ASSERT_TRUE(NextFrame(player, &frame)) << c.time;
    EXPECT_EQ(frame.time, c.landing) << c.time;
    EXPECT_TRUE(frame.key) << c.time;
  }

  // Fourteen seconds of frames lead up to the time: far less than that passes before its frame.
  constexpr int64_t kTarget = 14000;
  constexpr uint64_t kPacedMs = 500;
  int64_t actual = -1;
  ASSERT_EQ(player.SeekToTime(kTarget, actual), 0);
  const uint64_t sought = platform::NowMs();
  Frame frame;
  do {
    ASSERT_TRUE(NextFrame(player, &frame));
  } while (frame.time < kTarget);
  const uint64_t reached = platform::NowMs();
  EXPECT_LT(reached - sought, static_cast<uint64_t>(kTarget) / 2);
  do {
    ASSERT_TRUE(NextFrame(player, &frame));
  } while (frame.time < kTarget + kPacedMs);
  EXPECT_GE(platform::NowMs() - reached, kPacedMs * 3 / 4);
}
// The loader seeks again to the time a seek reported at every Play: that time must land on the
// same place, also where it maps back to a byte inside the landing marker, or exactly onto the
// byte after it. The second clip stores a duration of one ms for each byte of its data, so that
// every reported time maps back exactly onto the byte after its marker.
TEST_F(ClipFileTest, SeekingToAReportedTimeLandsThereAgain) {
  std::string bytes = ReadFile(clip_);
  const std::vector<Record_> records = RecordsOf(bytes, 4);
  ASSERT_GE(records.size(), 4u);
  ASSERT_EQ(records[2].types, std::vector<int>{kItemMarker});
  // The duration is the last word of the first record; the data start where the first marker ends.
  const uint32_t span = static_cast<uint32_t>(bytes.size()) - records[3].offset;
  bytes.replace(records[1].offset - 4, 4, Be32(span));
  const std::string bytePerMs = Path("byte-per-ms.rvv");
  WriteFile(bytePerMs, bytes);

  for (const std::string& clip : {clip_, bytePerMs}) {
    SCOPED_TRACE(clip);
    auto player = Play(clip);
    ASSERT_TRUE(player->IsConnected());
    int64_t length = 0;
    ASSERT_EQ(player->SeekToTime(INT64_MAX, length), 0);
    int checked = 0;
    for (int64_t t = 0; t < length; t += length / 180) {
      int64_t actual = -1;
      if (player->SeekToTime(t, actual) != 0 || actual >= length) continue;
      Frame first;
      ASSERT_TRUE(NextFrame(*player, &first)) << t;
      int64_t again = -1;
      ASSERT_EQ(player->SeekToTime(actual, again), 0) << t;
      EXPECT_EQ(again, actual) << t;
      Frame second;
      ASSERT_TRUE(NextFrame(*player, &second)) << t;
      EXPECT_EQ(second, first) << "seek to " << t << ", then to " << actual;
      ++checked;
    }
    EXPECT_GT(checked, 100);
  }
}

TEST_F(ClipFileTest, MarkersAreKnownByTheirFirstSixBytes) {
  // A marker whose seventh byte differs still marks a place to seek to.
  std::string bytes = ReadFile(clip_);
  int changed = 0;
  for (const Record_& r : RecordsOf(bytes, 4)) {
    if (r.types != std::vector<int>{kItemMarker}) continue;
    bytes[r.offset + 4 + 13] = 0x7F;
    ++changed;
  }
  ASSERT_GT(changed, 3);
  const std::string path = Path("marked.rvv");
  WriteFile(path, bytes);
  auto player = Play(path);
  ASSERT_TRUE(player->IsConnected()) << player->GetError().GetText();
  int64_t actual = 0;
  ASSERT_EQ(player->SeekToTime(2500, actual), 0);
  Frame frame;
  ASSERT_TRUE(NextFrame(*player, &frame));
  EXPECT_EQ(frame.time, 2000u);
  EXPECT_TRUE(frame.key);
}

// The places found by one seek serve the later ones, whatever was read in between: seeks back
// and on land where a first seek to the same time lands.
TEST_F(ClipFileTest, SeeksBackAndOnAfterPlayingLandWhereAFirstSeekLands) {
  const int64_t times[] = {2000, 4600, 1500, 3100, 0, 2999};
  std::vector<Frame> fresh;
  for (int64_t t : times) {
    auto first = Play(clip_);
    ASSERT_TRUE(first->IsConnected());
    int64_t actual = 0;
    ASSERT_EQ(first->SeekToTime(t, actual), 0);
    Frame frame;
    ASSERT_TRUE(NextFrame(*first, &frame));
    fresh.push_back(frame);
  }
  auto player = Play(clip_);
  ASSERT_TRUE(player->IsConnected());
  for (size_t i = 0; i < std::size(times); ++i) {
    int64_t actual = 0;
    ASSERT_EQ(player->SeekToTime(times[i], actual), 0);
    Frame frame;
    ASSERT_TRUE(NextFrame(*player, &frame));
    EXPECT_EQ(frame, fresh[i]) << times[i];
    // Playing on moves the read position past the places found so far.
    for (int k = 0; k < 12; ++k) NextFrame(*player, &frame);
  }
}

TEST_F(ClipFileTest, OldClipsWithoutDurationPlay) {
  // An "RV10" clip is an "RV11" clip without the duration record.
  const std::string bytes = ReadFile(clip_);
  const uint32_t durationLength = LoadBE32(reinterpret_cast<const uint8_t*>(bytes.data() + 4));
  const std::string old = "RV10" + bytes.substr(8 + durationLength);
  const std::string path = Path("old.rvv");
  WriteFile(path, old);
  auto player = Play(path);
  ASSERT_TRUE(player->IsConnected()) << player->GetError().GetText();
  EXPECT_EQ(player->GetFileVersion(), 10);
  EXPECT_EQ(player->ReaderControl(0), 0);
  EXPECT_EQ(player->ReaderControl(1), 1);
  std::vector<Frame> played;
  std::unique_ptr<CFramePacket> packet;
  while (player->GetFrame(packet, &stop_) == 0) {
    const std::vector<Frame> frames = FramesOf(*packet);
    played.insert(played.end(), frames.begin(), frames.end());
  }
  EXPECT_EQ(played, frames_);
}

// The markers are looked for in blocks of 20,000 bytes from the start of the data. Clips whose
// first frame grows byte by byte move the marker before their second key frame across the first
// block's border: it is found wherever it lies.
TEST(ClipMarkerScanTest, MarkersAcrossBlockBordersAreFound) {
  const auto recordFrames = [](const std::string& path, size_t firstSize) {
    std::vector<Frame> frames;
    for (uint32_t t : {0u, 20000u, 20100u}) {
      Frame f{kItemVideoFrame, t, t != 20100, ""};
      f.data = FrameData(f, t == 0 ? firstSize : 500);
      frames.push_back(f);
    }
    Record(path, frames, RecorderConnectPacket(true, false));
  };
  // Where the second key frame's marker starts, counted from the start of the data.
  const auto markerFromDataStart = [](const std::string& path) -> int64_t {
    std::vector<uint32_t> markers;
    for (const Record_& r : RecordsOf(ReadFile(path), 4))
      if (r.types == std::vector<int>{kItemMarker}) markers.push_back(r.offset + 4 + 7);
    if (markers.size() != 3) return -1;
    return static_cast<int64_t>(markers[2]) - (markers[0] + 7);
  };
  const std::string path = Path("border.rvv");
  constexpr size_t kProbeSize = 19000;
  recordFrames(path, kProbeSize);
  const int64_t probe = markerFromDataStart(path);
  ASSERT_GT(probe, 0);
  // Sizes that put the marker's seven bytes and its record length from wholly before the border
  // to wholly after it.
  const int64_t border = kSeekBlockBytes;
  int straddling = 0;
  for (int64_t shift = -14; shift <= 3; ++shift) {
    const size_t size = static_cast<size_t>(static_cast<int64_t>(kProbeSize) + border + shift - probe);
    recordFrames(path, size);
    const int64_t marker = markerFromDataStart(path);
    ASSERT_EQ(marker, border + shift);
    straddling += marker < border && marker + 11 > border;
    platform::Event stop;
    CURLSession player(Player(path, &stop));
    ASSERT_TRUE(player.IsConnected());
    int64_t actual = 0;
    ASSERT_EQ(player.SeekToTime(20000, actual), 0);
    Frame frame;
    ASSERT_TRUE(NextFrame(player, &frame));
    EXPECT_EQ(frame.time, 20000u) << "marker at " << marker << " bytes into the data";
  }
  EXPECT_EQ(straddling, 10);
}

TEST(ClipWriterTest, SoundOnlyClipsAreMarkedEverySecondAndNothingFollowsFinish) {
  const std::string path = Path("sound.rvv");
  platform::Event stop;
  CURLSession writer(Recorder(path, &stop, RecorderConnectPacket(false, true)));
  ASSERT_TRUE(writer.IsConnected());
  EXPECT_EQ(writer.HasVideo(), 0);
  EXPECT_EQ(writer.HasAudio(), 1);
  for (uint32_t t = 0; t <= 3000; t += 300) {
    std::unique_ptr<CFramePacket> packet(FramePacketOf({kItemAudioFrame, t, true, "sound"}));
    ASSERT_EQ(writer.SendFrame(packet.get(), &stop), 1);
  }
  writer.Finish();
  const size_t finished = ReadFile(path).size();
  std::unique_ptr<CFramePacket> late(FramePacketOf({kItemAudioFrame, 3300, true, "late"}));
  EXPECT_EQ(writer.SendFrame(late.get(), &stop), 0);
  writer.Finish();
  EXPECT_EQ(ReadFile(path).size(), finished);

  std::vector<uint32_t> markedTimes;
  const std::vector<Record_> records = RecordsOf(ReadFile(path), 4);
  for (size_t i = 5; i + 1 < records.size(); ++i)
    if (records[i].types == std::vector<int>{kItemMarker})
      markedTimes.push_back(records[i + 1].frames.at(0).time);
  EXPECT_EQ(markedTimes, (std::vector<uint32_t>{1200, 2400}));
  CFramePacket duration(kClipFileVersion);
  const std::string bytes = ReadFile(path);
  duration.Read(reinterpret_cast<const uint8_t*>(bytes.data() + 8), 11);
  EXPECT_EQ(static_cast<CStreamTimeItem*>(duration.GetItem(0))->m_time, 3000);
}

TEST(ClipWriterTest, StreamDescriptionsThatCannotBePlayedAreRefused) {
  platform::Event stop;
  const struct {
    const char* what;
    CFramePacket* connect;
    bool connects;
  } cases[] = {
      {"video and audio", RecorderConnectPacket(true, true), true},
      {"no stream description", new CFramePacket(kNetworkVersion), true},
      {"two video formats", RecorderConnectPacket(true, false, true), false},
      {"no format at all", RecorderConnectPacket(false, false), false},
      {"no connect packet", nullptr, false},
  };
  for (const auto& c : cases) {
    CURLSession writer(Recorder(Path("w.rvv"), &stop, c.connect));
    EXPECT_EQ(writer.IsConnected() != 0, c.connects) << c.what;
  }
  CURLSession folder(Recorder(testing::TempDir(), &stop, RecorderConnectPacket(true, true)));
  EXPECT_STREQ(folder.GetError().GetText(), "Connect. Can't create socket.");
}

TEST(ClipReaderTest, ClipsThatCannotBePlayedSayWhy) {
  const std::string path = Path("bad.rvv");
  const struct {
    std::string bytes;
    std::string url;  // "" plays the bytes from path
    const char* text;
  } cases[] = {
      {"", "", "Connect. Can't get file signature."},
      {"RIFF1234", "", "Connect. Unknown file format."},
      {"RV11" + Be32(3), "", "Connect. Can't read stream time."},
      {"RV10" + Be32(0xFFFFFFF0) + "xx", "", "Connect. Can't read header."},
      {"RV10" + Be32(5) + std::string("\x01\x00", 2), "", "Connect. Can't read header."},
      {"RV10" + Be32(3) + std::string("\x01\x00\x11", 3), "", "Connect. Can't read header 2."},
      {"", "rvvp:", "Connect. Internal error 2.1."},
      {"", "/no/such/clip.rvv", "Connect. Can't create socket."},
      {"", "rvvp:\\\\server\\share\\clip.rvv", "Connect. Can't create socket."},
  };
  platform::Event stop;
  for (const auto& c : cases) {
    WriteFile(path, c.bytes);
    const std::string url = c.url.empty() ? path : c.url;
    CURLSession player(Player(url, &stop));
    EXPECT_FALSE(player.IsConnected()) << c.text;
    EXPECT_STREQ(player.GetError().GetText(), c.text);
  }
  ClipSessionOptions none;
  none.stop = &stop;
  CURLSession noUrl(std::move(none));
  EXPECT_STREQ(noUrl.GetError().GetText(), "Connect. Internal error 2.");
}

TEST_F(ClipFileTest, PlaysAndSeeksWhileItDownloads) {
  unsetenv("http_proxy");
  Fakes::FakeHttpServer server;
  server.Serve("/clips/news.rvv", Fakes::FakeHttpResponse::Trickle(ReadFile(clip_), 8000, 5));
  auto player = Play(server.Url("/clips/news.rvv"));
  ASSERT_TRUE(player->IsConnected()) << player->GetError().GetText();
  EXPECT_EQ(player->GetVideoWidth(), 160);
  int64_t actual = 0;
  ASSERT_EQ(player->SeekToTime(2500, actual), 0);
  Frame frame;
  ASSERT_TRUE(NextFrame(*player, &frame));
  EXPECT_EQ(frame.time, 2000u);
  ASSERT_EQ(player->SeekToTime(0, actual), 0);
  std::vector<Frame> played{};
  std::unique_ptr<CFramePacket> packet;
  while (player->GetFrame(packet, &stop_) == 0) {
    const std::vector<Frame> frames = FramesOf(*packet);
    played.insert(played.end(), frames.begin(), frames.end());
  }
  EXPECT_EQ(played, frames_);
}

}  // namespace
