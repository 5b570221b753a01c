// Stream choice from a channel profile, the ids written into the streams protocol item, and the
// encoders by codec id.
#include <gtest/gtest.h>

#include "codecs/Audio/Lpc/LpcCodec.h"
#include "codecs/Audio/Ogg/OggCodec.h"
#include "codecs/Audio/Pcm/PcmCodecs.h"
#include "codecs/Video/Wavelet/ZPREncoder.h"
#include "codecs/Video/Wrappers/Mpeg4VideoEncoder.h"
#include "transport/CaptureSite/testing/FakeCaptureFrameSink.h"
#include "transport/MediaStreams/MediaStreamAudio.h"
#include "transport/MediaStreams/MediaStreamVideo.h"
#include "transport/MediaStreams/MediaStreams.h"
#include "transport/Packet/FormatItems.h"

using namespace Transport::Testing;

namespace Transport {
namespace {

using Codecs::CLpcCodecA;
using Codecs::CLpcCodecB;
using Codecs::CMediaCodec;
using Codecs::CMpeg4VideoEncoder;
using Codecs::COggCodec;
using Codecs::CPcmEncoder;
using Codecs::CVideoEncoder;
using Codecs::CZPREncoder;

// The arguments run bit rate, video codec id, audio codec id. The tests that pass 0 as the audio
// id expect video streams only.
MediaTypeEntry Type(int bitRate, int vct, int act, float fps = 10.0f, int w = 160, int h = 120) {
  MediaTypeEntry t;
  t.BitRate = bitRate;
  t.VCT = vct;
  t.ACT = act;
  t.FrameRate = fps;
  t.SizeX = w;
  t.SizeY = h;
  return t;
}

// The item is declared before the streams, so the streams are destroyed first, while the item
// whose address they were given still exists.
struct Made {
  CStreamsProtocolItem item{"chan", "key"};
  std::unique_ptr<CMediaStreams> streams;
};

std::unique_ptr<Made> Make(std::vector<MediaTypeEntry> types, int bitRate, float fps = 0.0f,
                           const char* options = "", bool video = true, bool audio = true) {
  // Static because the streams are given its address and outlive this call. The tests that use
  // Make share this one sink.
  static FakeCaptureFrameSink sink;
  // Made is allocated on the heap so that the address of its item stays the same when the result
  // is handed to the caller.
  auto made = std::make_unique<Made>();
  ChannelSetup profile;
  profile.MediaTypes = std::move(types);
  auto params = CParamList::Create(options);
  made->streams =
      std::make_unique<CMediaStreams>(&sink, &made->item, profile, params.get(), video, audio, bitRate, fps);
  return made;
}

// Null when the stream at this index is not a video stream, so a test that dereferences the result
// relies on the order in which streams are made.
CMediaStreamVideo* Video(const Made& m, int index) {
  return dynamic_cast<CMediaStreamVideo*>(m.streams->GetStream(index));
}

TEST(MediaStreamsTest, AllMediaTypesShareOneAudioStreamPerCodec) {
  // The option lifts the bit rate limit to 100000. Under the default of 9600 the second type's
  // 16000 would be capped and the last check would fail.
  auto m = Make({Type(8000, 9, 2), Type(16000, 9, 2)}, 0, 0.0f, "b=\"100000\"");
  ASSERT_EQ(m->streams->GetCount(), 3);
  int kind = 0;
  // Ids follow the order of creation: video 0 and audio 1 for the first type, then video 2 for the
  // second, which makes no audio stream of its own.
  EXPECT_EQ(m->streams->GetStream(0)->GetStreamId(&kind), 0);
  EXPECT_EQ(kind, CMediaStream::kKindVideo);
  EXPECT_EQ(m->streams->GetStream(1)->GetStreamId(&kind), 1);
  EXPECT_EQ(kind, CMediaStream::kKindAudio);
  EXPECT_EQ(m->streams->GetStream(2)->GetStreamId(&kind), 2);
  EXPECT_EQ(m->streams->GetStream(3), nullptr);

  // There is one entry per media type, with the video id first and the audio id after it. Both
  // entries end in id 1, the shared audio stream.
  EXPECT_EQ(m->item.m_entryCount, 2);
  EXPECT_EQ(m->item.m_entries[0].idCount, 2);
  EXPECT_EQ(m->item.m_entries[0].ids[0], 0);
  EXPECT_EQ(m->item.m_entries[0].ids[1], 1);
  EXPECT_EQ(m->item.m_entries[1].idCount, 2);
  EXPECT_EQ(m->item.m_entries[1].ids[0], 2);
  EXPECT_EQ(m->item.m_entries[1].ids[1], 1);
  // Each video stream keeps its media type's own bit rate below the limit.
  EXPECT_EQ(Video(*m, 0)->GetBitRate(), 8000);
  EXPECT_EQ(Video(*m, 2)->GetBitRate(), 16000);
}

TEST(MediaStreamsTest, RequestedBitRateChoosesOneMediaType) {
  // The chosen type is told by its picture width.
  const std::vector<MediaTypeEntry> types = {Type(16000, 9, 0, 10, 100), Type(8000, 9, 0, 10, 200),
                                             Type(32000, 9, 0, 10, 300), Type(16000, 9, 0, 10, 400)};
  // An exact match wins, and of the two types at 16000 the first is taken. Otherwise the highest
  // rate below the request is used, so 20000 gives 16000 and 12000 gives 8000. A request of 4000
  // is below all of them and falls back to the first type listed, not to the lowest rate.
  struct Case {
    int requested;
    int width;
  } cases[] = {{16000, 100}, {20000, 100}, {8000, 200}, {12000, 200}, {4000, 100}, {50000, 300}};
  for (const Case& c : cases) {
    auto m = Make(types, c.requested);
    ASSERT_EQ(m->streams->GetCount(), 1) << c.requested;
    EXPECT_EQ(m->item.m_entryCount, 1);
    EXPECT_EQ(Video(*m, 0)->GetWidth(), c.width) << c.requested;
  }
  // With no media types there is nothing to fall back to, so even a definite request yields no
  // streams.
  EXPECT_EQ(Make({}, 5000)->streams->GetCount(), 0);
}

TEST(MediaStreamsTest, BitRateLimitFrameRateAndColourFromOptions) {
  // The bit rate expected is the smallest of the media type's 32000, the limit "b" and the
  // request, where a request of 0 does not count. In the last case 40000 is requested, but "b"
  // holds it to 12000. A colour option of 2 gives flag 0, just as 0 does, and leaving the option
  // out gives 1.
  struct Case {
    int requested;
    float fps;
    const char* options;
    int bitRate;
    float frameRate;
    int colour;
  } cases[] = {
      {0, 0.0f, "", 9600, 10.0f, 1},                           // default limit "b" 9600
      {0, 0.01f, "b=\"20000\" color=\"0\"", 20000, 10.0f, 0},  // 0.01 is not above the least rate
      {5000, 0.02f, "", 5000, 0.02f, 1},                       // a request below the limit caps it
      {40000, 15.0f, "b=\"12000\" color=\"2\"", 12000, 15.0f, 0},
  };
  for (const Case& c : cases) {
    auto m = Make({Type(32000, 9, 0)}, c.requested, c.fps, c.options);
    ASSERT_EQ(m->streams->GetCount(), 1);
    CMediaStreamVideo* v = Video(*m, 0);
    EXPECT_EQ(v->GetBitRate(), c.bitRate) << c.options;
    EXPECT_FLOAT_EQ(v->GetFrameRate(), c.frameRate) << c.options;
    EXPECT_EQ(v->GetColourFlag(), c.colour) << c.options;
  }
}

TEST(MediaStreamsTest, UnusedMediaLeavesEntriesShort) {
  auto noVideo = Make({Type(8000, 9, 2)}, 0, 0.0f, "", false, true);
  ASSERT_EQ(noVideo->streams->GetCount(), 1);
  // With video off, the entry holds the audio id alone; no place is kept for the missing video id.
  EXPECT_EQ(noVideo->item.m_entries[0].idCount, 1);
  auto neither = Make({Type(8000, 9, 2)}, 0, 0.0f, "", false, false);
  EXPECT_EQ(neither->streams->GetCount(), 0);
  // Entries are counted by media type and not by stream, so the type still has its entry, with no
  // ids in it.
  EXPECT_EQ(neither->item.m_entryCount, 1);
  EXPECT_EQ(neither->item.m_entries[0].idCount, 0);
}

TEST(MediaStreamsTest, MoreMediaTypesThanTheWireCarriesAreNotUsed) {
  for (size_t types : {10u, 14u}) {
    // The audio id is 0, so each media type used adds exactly one stream, and the entry and stream
    // counts can be compared with the same maximum.
    auto m = Make(std::vector<MediaTypeEntry>(types, Type(8000, 9, 0)), 0);
    EXPECT_EQ(m->item.m_entryCount, CStreamsProtocolItem::kMaxEntries) << types;
    EXPECT_EQ(m->streams->GetCount(), CStreamsProtocolItem::kMaxEntries) << types;
    // The connect packet's item can be written, so the capture side can connect.
    uint8_t buffer[64];
    // Write has to return the item's own Size, so a full set of entries must fit in the 64 bytes
    // given.
    EXPECT_EQ(m->item.Write(buffer, sizeof buffer), m->item.Size()) << types;
  }
}

TEST(MediaStreamsTest, FormatItemsAnnounceEachStream) {
  auto m = Make({Type(8000, 9, 6, 10.0f, 176, 144)}, 0);
  // This variable has to stay in scope while vf is used, because vf points at the item it holds.
  auto video = m->streams->GetFormatItem(0);
  auto* vf = dynamic_cast<CVideoFormatItem*>(video.get());
  ASSERT_NE(vf, nullptr);
  EXPECT_EQ(vf->m_videoType, 9);
  EXPECT_EQ(vf->m_width, 176);
  EXPECT_EQ(vf->m_height, 144);
  EXPECT_EQ(vf->m_streamId, 0);
  EXPECT_EQ(vf->m_bitRate, 8000u);
  EXPECT_EQ(vf->m_codecData.Length(), 0);
  auto audio = m->streams->GetFormatItem(1);
  auto* af = dynamic_cast<CAudioFormatItem*>(audio.get());
  ASSERT_NE(af, nullptr);
  EXPECT_EQ(af->m_audioType, 6);
  EXPECT_EQ(af->m_streamId, 1);
  // An index one past the last stream and a negative one both give null.
  EXPECT_EQ(m->streams->GetFormatItem(2), nullptr);
  EXPECT_EQ(m->streams->GetFormatItem(-1), nullptr);
}

TEST(EncoderChoiceTest, AudioEncoderByCodecIdIsMadeOnceAndKept) {
  FakeCaptureFrameSink sink;
  auto isLpcB = [](CMediaCodec* c) { return dynamic_cast<CLpcCodecB*>(c) != nullptr; };
  auto isLpcA = [](CMediaCodec* c) { return dynamic_cast<CLpcCodecA*>(c) != nullptr; };
  auto isPcm = [](CMediaCodec* c) { return dynamic_cast<CPcmEncoder*>(c) != nullptr; };
  auto isOgg = [](CMediaCodec* c) { return dynamic_cast<COggCodec*>(c) != nullptr; };
  // Indexed by id - 1: ids 1, 3 and 4 give the second LPC codec, 2 gives PCM, 5 the first LPC
  // codec, and 6 to 8 Ogg. A new id needs its place here and a higher loop bound.
  std::function<bool(CMediaCodec*)> expected[] = {isLpcB, isPcm, isLpcB, isLpcB, isLpcA, isOgg, isOgg, isOgg};
  for (int id = 1; id <= 8; ++id) {
    CMediaStreamAudio stream(&sink, id, 0);
    CMediaCodec* codec = stream.GetCodec();
    ASSERT_NE(codec, nullptr) << id;
    EXPECT_TRUE(expected[id - 1](codec)) << id;
    EXPECT_EQ(stream.GetCodec(), codec) << id;
  }
  // 0 and 9 lie just outside the known range of 1 to 8, so they catch a bound that is off by one.
  for (int id : {0, 9, -1}) {
    CMediaStreamAudio stream(&sink, id, 0);
    EXPECT_EQ(stream.GetCodec(), nullptr) << id;
  }
}

TEST(EncoderChoiceTest, VideoEncoderFollowsTheSizeAsked) {
  FakeCaptureFrameSink sink;
  CMediaStreamVideo wavelet(&sink, 10.0f, 20000, 64, 48, 9, 0, 0, 1);
  CVideoEncoder* first = wavelet.GetEncoder(64, 48);
  ASSERT_NE(dynamic_cast<CZPREncoder*>(first), nullptr);
  // Asking for the same size again must return the same object, not a second encoder of equal
  // size.
  EXPECT_EQ(wavelet.GetEncoder(64, 48), first);
  CVideoEncoder* other = wavelet.GetEncoder(32, 24);
  ASSERT_NE(other, nullptr);
  // The size asked for decides, not the stream's own 64x48, so the encoder reports a width of 32.
  EXPECT_EQ(other->GetWidth(), 32);

  // The codec id picks the encoder class: 9 was the wavelet coder above, 3 is MPEG-4, and 12 has
  // no encoder and gives null.
  CMediaStreamVideo mpeg4(&sink, 10.0f, 20000, 64, 48, 3, 0, 0, 1);
  EXPECT_NE(dynamic_cast<CMpeg4VideoEncoder*>(mpeg4.GetEncoder(64, 48)), nullptr);
  CMediaStreamVideo unknown(&sink, 10.0f, 20000, 64, 48, 12, 0, 0, 1);
  EXPECT_EQ(unknown.GetEncoder(64, 48), nullptr);
}

}  // namespace
}  // namespace Transport
