// Clip files (".rvv") as the player opens them from disk: the signature, the duration record, the
// stored header, the markers and the frame records, read through the file reader behind the
// socket interface. The input is the whole file. Playing reads every record; seeking goes to the
// start, the middle and the end, each followed by more reading.
//
// Checks: a seek that succeeds lands within the clip's time (0 to its duration); reading ends
// with a result code, never by reading past a record.
#include <memory>
#include <string>
#include <utility>

#include "platform/sync/Event.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/SamplePackets.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Sessions/ClipFile/URLSession.h"

namespace {

using namespace Transport;

// Records read in one go; a clip of the fuzzer's size holds fewer.
constexpr int kMaxRecords = 200;

void Play(CURLSession& session, const platform::Event& stop, int records) {
  for (int i = 0; i < records; ++i) {
    std::unique_ptr<CFramePacket> packet;
    if (session.GetFrame(packet, &stop) != 0) return;
    FUZZ_CHECK(packet != nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = Testing::WriteScratchFile("fuzz.rvv", Testing::AsText(data, size));
  const platform::Event stop(platform::EventKind::Manual);
  // Pacing would wait out the stamps in real time; the player's reading is otherwise the same.
  const std::string url = "rvvp:" + path;
  ClipSessionOptions options;
  options.url = url.c_str();
  options.stop = &stop;
  CURLSession session(std::move(options));
  if (!session.IsConnected()) return 0;
  session.GetVideoWidth();
  session.GetVideoHeight();
  session.ReaderControl(0);
  int64_t available = 0, total = 0, position = 0;
  session.GetProgress(available, total, position);
  Play(session, stop, kMaxRecords);

  // Reading may change the duration (a duration item, a later stamp): each seek takes it anew.
  for (int step : {0, 1, 2, -1}) {
    uint64_t furthest = 0, duration = 0, last = 0;
    session.GetTimes(furthest, duration, last);
    const int64_t length = static_cast<int64_t>(duration);
    int64_t actual = -1;
    if (session.SeekToTime(step < 0 ? -1 : length / 2 * step, actual) == 0)
      FUZZ_CHECK(actual >= 0 && actual <= length);
    Play(session, stop, 3);
  }
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  // A clip recorded by the clip writer: the connect packet's header, then three seconds of
  // video frames (a key frame each second) and sound.
  const std::string path = ScratchPath() + "/seed.rvv";
  const platform::Event stop(platform::EventKind::Manual);
  {
    ClipSessionOptions options;
    options.sender = true;
    options.url = path.c_str();
    options.stop = &stop;
    options.connectPacket = SampleConnectPacket(9, 7);
    options.fileVersion = kClipFormatRv11;
    CURLSession writer(std::move(options));
    FUZZ_CHECK(writer.IsConnected());
    for (uint32_t t = 0; t <= 3000; t += 250) {
      CFramePacket packet(kNetworkVersion);
      const uint8_t picture[] = {static_cast<uint8_t>(t % 1000 == 0 ? 0xC9 : 0x49), 0, 0, 0, 1, 2, 3, 4};
      const uint8_t sound[] = {0x20, 0, 0, 0, 9, 8, 7, 6, 5};
      auto* video = new CVideoFrameItem(picture, sizeof picture, t % 1000 == 0, 0);
      video->SetTime(t);
      auto* audio = new CAudioFrameItem(sound, sizeof sound, 0, 1);
      audio->SetTime(t);
      packet.AddItem(video);
      packet.AddItem(audio);
      FUZZ_CHECK(writer.SendFrame(&packet, &stop));
    }
    writer.Finish();
  }
  const std::string clip = ReadWholeFile(path);

  // The older layout: "RV10" and no duration record.
  const uint32_t durationRecord = 4 + (uint32_t(uint8_t(clip[4])) << 24 | uint32_t(uint8_t(clip[5])) << 16 |
                                       uint32_t(uint8_t(clip[6])) << 8 | uint8_t(clip[7]));
  std::string old = "RV10" + clip.substr(4 + durationRecord);
  return {clip, old};
}
