// The refresh step: packets in, decoded pictures and sound out to the owner, and the error texts
// of each failing packet.
#include <fstream>
#include <optional>

#include "codecs/Choice/CodecChoice.h"
#include "codecs/Image/DibHeader.h"
#include "codecs/Image/GlyphFont.h"
#include "codecs/Image/tools/BmpBuilder.h"
#include "platform/core/Clock.h"
#include "platform/core/testing/Eventually.h"
#include "transport/Loader/tests/LoaderTestSupport.h"

namespace Transport::Testing {
namespace {

using RefreshTest = LoaderFixture;

std::vector<uint8_t> Bytes(uint8_t first, int n = 8) {
  std::vector<uint8_t> data(static_cast<size_t>(n), 1);
  data[0] = first;
  return data;
}

TEST_F(RefreshTest, PicturesWaitForAKeyFrameAndCarryTheirTimes) {
  Open(kModeHttpStream, true, 100, false, "/nonexistent/font.bmp");
  script->Push(Packet({VideoFormat(9, 8, 4), VideoFrame(Bytes(1), false, 100)}));
  script->Push(Packet({VideoFrame(Bytes(1), true, 200)}));
  script->Push(Packet({VideoFrame(Bytes(1), false, 300)}));
  Connect();
  ASSERT_TRUE(site.WaitForPictures(2, kWaitMs));
  ASSERT_TRUE(site.WaitForLoadedVideo(3, kWaitMs));
  const auto pictures = site.Pictures();
  EXPECT_EQ(pictures[0].time, 200);
  EXPECT_EQ(pictures[1].time, 300);
  // Rows padded to 4 bytes (8 x 3 = 24 needs none), bottom-up header of 40 bytes.
  EXPECT_EQ(pictures[0].bits.size(), 24u * 4);
  EXPECT_EQ(pictures[0].bits[0], 100);
  uint8_t header[Codecs::kDibHeaderSize];
  Codecs::WriteDibHeader24(header, 8, 4);
  EXPECT_EQ(std::memcmp(pictures[0].header.data(), header, sizeof header), 0);
  EXPECT_TRUE(site.WaitForStats(3, kWaitMs));
}

TEST_F(RefreshTest, RefusedFrameDropsThePictureUntilTheNextKeyFrame) {
  Open(kModeHttpStream, true, 100, false, "/nonexistent/font.bmp");
  script->Push(Packet({VideoFormat(9, 8, 4), VideoFrame(Bytes(1), true, 100)}));
  script->Push(Packet({VideoFrame(Bytes(0xEE), false, 200)}));
  script->Push(Packet({VideoFrame(Bytes(1), false, 300)}));
  script->Push(Packet({VideoFrame(Bytes(1), true, 400)}));
  Connect();
  ASSERT_TRUE(site.WaitForLoadedVideo(4, kWaitMs));
  ASSERT_TRUE(site.WaitForPictures(2, kWaitMs));
  const auto pictures = site.Pictures();
  EXPECT_EQ(pictures[0].time, 100);
  EXPECT_EQ(pictures[1].time, 400);
  EXPECT_EQ(pictures.size(), 2u);
  for (const auto& e : site.Events()) EXPECT_NE(e, "OnDisconnected");
}

TEST_F(RefreshTest, PictureShowsOnlyWhatTheDecoderWrote) {
  Open(kModeHttpStream, true, -1, false, "/nonexistent/font.bmp");
  script->Push(Packet({VideoFormat(9, 16, 8), VideoFrame(Bytes(1), true, 100)}));
  Connect();
  ASSERT_TRUE(site.WaitForPictures(1, kWaitMs));
  const auto bits = site.Pictures()[0].bits;
  for (size_t i = 0; i < bits.size(); ++i) ASSERT_EQ(bits[i], 0) << i;
}

// A glyph strip of 44 cells of 2 x 3 pixels whose every byte tells its cell, row, column and
// colour byte, so that the picture shows which glyph pixel landed where.
constexpr int kStripCellWidth = 2;
constexpr int kStripGlyphHeight = 3;

uint8_t StripByte(int cell, int row, int column, int b) {
  return static_cast<uint8_t>(((cell + 1) | (row << 5) | ((column ^ b) << 4)) & 0x7F);
}

std::string WriteStrip() {
  Codecs::BmpImage strip;
  strip.width = Codecs::CGlyphFont::kCells * kStripCellWidth;
  strip.height = kStripGlyphHeight;
  for (int row = 0; row < kStripGlyphHeight; ++row)
    for (int x = 0; x < strip.width; ++x) {
      const int cell = x / kStripCellWidth, column = x % kStripCellWidth;
      strip.values.push_back(StripByte(cell, row, column, 0) | (StripByte(cell, row, column, 1) << 8) |
                             (StripByte(cell, row, column, 2) << 16));
    }
  const std::string path = testing::TempDir() + "timestrip.bmp";
  const std::vector<uint8_t> bytes = Codecs::BuildBmp(strip);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST_F(RefreshTest, ElapsedPlayTimeIsDrawnUprightBottomRight) {
  uint64_t now = 1000000;
  std::mutex clockLock;
  // Given back before `now` goes, also when an assertion ends the test early.
  std::optional<platform::ScopedClockForTesting> clock;
  clock.emplace([&] {
    std::lock_guard<std::mutex> hold(clockLock);
    return now;
  });
  const std::string strip = WriteStrip();
  Open(kModeHttpStream, true, 100, false, strip.c_str());
  // 90 pixels: rows of 270 bytes, padded to 272 in the bitmap; bottom-up, so the displayed
  // bottom row is the first row of the bits.
  script->Push(Packet({VideoFormat(9, 90, 16)}));
  Connect();
  ASSERT_TRUE(site.WaitForEvent("OnConnected", kWaitMs));
  {
    std::lock_guard<std::mutex> hold(clockLock);
    now += 3725000;
  }
  script->Push(Packet({VideoFrame(Bytes(1), true, 100)}));
  ASSERT_TRUE(site.WaitForPictures(1, kWaitMs));
  clock.reset();

  // "01:02:05", eight cells, ends at the right edge (columns 74 to 89) in the three bottom rows,
  // each glyph upright: its last row lowest. Each byte is half the picture's ORed with the glyph's.
  const std::string text = "01:02:05";
  const int width = 90, rows = 16, stride = 272;
  const int left = width - static_cast<int>(text.size()) * kStripCellWidth;
  const std::vector<uint8_t> bits = site.Pictures()[0].bits;
  ASSERT_EQ(bits.size(), static_cast<size_t>(stride) * rows);
  for (int row = 0; row < rows; ++row)
    for (int x = 0; x < width; ++x)
      for (int b = 0; b < 3; ++b) {
        uint8_t expected = 100;
        if (row < kStripGlyphHeight && x >= left) {
          const int cell =
              text[static_cast<size_t>((x - left) / kStripCellWidth)] - Codecs::CGlyphFont::kFirstCode;
          expected = static_cast<uint8_t>(
              (100 >> 1) | StripByte(cell, kStripGlyphHeight - 1 - row, (x - left) % kStripCellWidth, b));
        }
        ASSERT_EQ(bits[static_cast<size_t>(row) * stride + static_cast<size_t>(x) * 3 + b], expected)
            << "row " << row << " column " << x << " byte " << b;
      }
}

TEST_F(RefreshTest, FailingPacketsEndTheSessionWithTheirTexts) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<CFramePacket>()> packet;
    const char* text;
    bool failAudio = false;
    bool realVideo = false;
  } cases[] = {
      {"audio decoder fails",
       [] {
         return Packet({new CAudioFormatItem(2, 1), AudioFrame(Bytes(1), 10)});
       },
       "Refresh. Can't decompress audio.", true},
      {"audio before its format", [] { return Packet({AudioFrame(Bytes(1), 10)}); },
       "Refresh. Out of memory."},
      {"audio type 9", [] { return Packet({new CAudioFormatItem(9, 1)}); }, "Refresh. Unknown audio type."},
      {"video type 10", [] { return Packet({VideoFormat(10, 8, 4)}); }, "Refresh. Unknown video type."},
      {"width 0", [] { return Packet({VideoFormat(9, 0, 4)}); }, "Refresh. Invalid picture size 0 x 4."},
      {"height too large", [] { return Packet({VideoFormat(9, 8, 5000)}); },
       "Refresh. Invalid picture size 8 x 5000."},
      {"no decoder",
       [] {
         return Packet({VideoFormat(7, 8, 4), VideoFrame(Bytes(1), true, 1)});
       },
       "Refresh. Out of memory 3."},
      // The MPEG-4 library cannot show a picture this narrow: its decoder maker refuses it.
      {"MPEG-4 picture 2 pixels wide",
       [] {
         return Packet({VideoFormat(3, 2, 64), VideoFrame(Bytes(1), true, 1)});
       },
       "Refresh. Out of memory 2.", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script = std::make_shared<CScriptedSession::Script>();
    site.SetLoader(nullptr);
    loader.reset();
    site.Clear();
    failAudio = c.failAudio;
    Open(kModeHttpStream, true, 100, c.realVideo);
    script->Push(c.packet());
    Connect();
    ASSERT_TRUE(site.WaitForEvent("OnDisconnected", kWaitMs));
    // The owner disconnects, as the player control does; the loader's own text shows once the
    // session is closed.
    loader->Disconnect();
    platform::Testing::Eventually([&] { return !loader->IsAlive(); }, kWaitMs);
    EXPECT_EQ(loader->GetErrorText(), c.text);
  }
}

TEST_F(RefreshTest, NoAccessItemsReachTheSiteInOrder) {
  Open();
  script->Push(Packet({new CEmptyItem(kItemNoAccess), new CIntItem(3)}));
  Connect();
  ASSERT_TRUE(site.WaitForEvent("OnNoAccess(3)", kWaitMs));
  const auto events = site.Events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[1], "OnNoAccess(-1)");
  EXPECT_EQ(events[2], "OnNoAccess(3)");
}

TEST_F(RefreshTest, GetFrameWithAWrongSizeLosesThePicture) {
  Open(kModeHttpStream, true, 100, false, "/nonexistent/font.bmp");
  site.SetLoader(nullptr);  // the test fetches itself
  script->Push(Packet({VideoFormat(9, 8, 4), VideoFrame(Bytes(1), true, 100)}));
  Connect();
  ASSERT_TRUE(site.WaitForLoadedVideo(1, kWaitMs));
  std::vector<uint8_t> bits(96), header(44);
  EXPECT_EQ(loader->GetFrame(bits.data(), 95, header.data(), nullptr), 0);
  EXPECT_EQ(loader->GetErrorText(), "");  // the open session's text is shown while it is open
  EXPECT_EQ(loader->GetFrame(bits.data(), 96, header.data(), nullptr), 0);

  script->Push(Packet({VideoFrame(Bytes(1), true, 200)}));
  ASSERT_TRUE(site.WaitForLoadedVideo(2, kWaitMs));
  int64_t time = 0;
  EXPECT_EQ(loader->GetFrame(bits.data(), 96, header.data(), &time), 1);
  EXPECT_EQ(time, 200);
  EXPECT_EQ(loader->GetFrame(bits.data(), 96, header.data(), &time), 0);
}

TEST_F(RefreshTest, HeightChangeDropsTheDecoderAndWaitsForAKeyFrame) {
  Open(kModeHttpStream, true, 100, false, "/nonexistent/font.bmp");
  script->Push(Packet({VideoFormat(9, 8, 4), VideoFrame(Bytes(1), true, 100)}));
  script->Push(Packet({VideoFormat(9, 8, 6), VideoFrame(Bytes(1), false, 200)}));
  script->Push(Packet({VideoFrame(Bytes(1), true, 300)}));
  Connect();
  ASSERT_TRUE(site.WaitForLoadedVideo(3, kWaitMs));
  ASSERT_TRUE(site.WaitForPictures(2, kWaitMs));
  const auto pictures = site.Pictures();
  EXPECT_EQ(pictures[1].time, 300);
  EXPECT_EQ(pictures[1].height, 6);
  EXPECT_EQ(pictures[1].bits.size(), 24u * 6);
}

TEST_F(RefreshTest, SoundIsDecodedPlayedAndHandedOut) {
  Open();
  const std::vector<uint8_t> pcm = {1, 2, 3, 4, 5, 6};
  script->Push(Packet({new CAudioFormatItem(2, 1), AudioFrame(pcm, 40)}));
  Connect();
  ASSERT_TRUE(site.WaitForSounds(1, kWaitMs));
  EXPECT_EQ(site.Sounds()[0], pcm);
  ASSERT_TRUE(output->WaitForBlocks(1, kWaitMs));
  EXPECT_EQ(output->Blocks()[0], pcm);

  uint8_t* buffer = nullptr;
  int capacity = 0, length = 0;
  int64_t time = 0;
  ASSERT_EQ(loader->GetFrameAudio(&buffer, &capacity, &length, &time), 1);
  EXPECT_EQ(capacity, 6);
  EXPECT_EQ(length, 6);
  EXPECT_EQ(time, 40);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 6), pcm);
  EXPECT_EQ(loader->GetFrameAudio(&buffer, &capacity, &length, &time), 0);
  Shared::MemFree(buffer);

  // Muted: decoded and handed to the site, but not played. Sound played again after it comes
  // to the output next, in its turn.
  loader->SetMute(1);
  script->Push(Packet({AudioFrame(pcm, 80)}));
  ASSERT_TRUE(site.WaitForSounds(2, kWaitMs));
  loader->SetMute(0);
  const std::vector<uint8_t> unmuted = {9, 8, 7, 6};
  script->Push(Packet({AudioFrame(unmuted, 120)}));
  ASSERT_TRUE(site.WaitForSounds(3, kWaitMs));
  ASSERT_TRUE(output->WaitForBlocks(2, kWaitMs));
  EXPECT_EQ(output->Blocks(), (std::vector<std::vector<uint8_t>>{pcm, unmuted}));
}

// Each video type a capture side may send is decoded by the decoder of the same type: the
// camera's numbered picture comes out readable, upright as its header says.
TEST_F(RefreshTest, EveryVideoTypeOfTheCaptureSideShowsItsPicture) {
  constexpr int kW = 160, kH = 120;
  Open(kModeHttpStream, true, 100, true, "/nonexistent/font.bmp");
  Connect();
  SyntheticPictureSource camera(kW, kH);
  const int types[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (int type : types) {
    SCOPED_TRACE(type);
    auto encoder = Codecs::MakeVideoEncoder(type, kW, kH, 10.0f, 400000, 1);
    ASSERT_TRUE(encoder);
    const uint32_t number = static_cast<uint32_t>(type) + 3;
    const std::vector<uint8_t> picture = camera.Picture(number);
    ASSERT_EQ(encoder->Encode(picture.data(), 0), 1);
    ASSERT_GT(encoder->GetOutputLength(), 0);
    ASSERT_TRUE(encoder->IsKeyFrame());
    std::vector<uint8_t> coded(encoder->GetOutput(), encoder->GetOutput() + encoder->GetOutputLength());
    const size_t before = site.Pictures().size();
    script->Push(Packet({VideoFormat(type, kW, kH), VideoFrame(coded, true, type)}));
    ASSERT_TRUE(site.WaitForPictures(before + 1, kWaitMs)) << loader->GetErrorText();
    const auto shown = site.Pictures().back();
    int32_t height = 0;
    std::memcpy(&height, shown.header.data() + 8, 4);
    EXPECT_EQ(
        SyntheticPictureSource::ReadNumber(shown.bits.data(), kW, kH, Codecs::DibStride24(kW), height > 0),
        static_cast<int>(number));
  }
}

// Wavelet frames are read most significant byte first, as the capture side writes them, in
// every mode but the modem's, whose camera station sends its words the other way round.
TEST_F(RefreshTest, WaveletWordOrderByMode) {
  for (int mode :
       {kModeHttpStream, kModeVideoMail, kModeDatagram, kModeClipFile, kModeZprSource, kModeModem}) {
    SCOPED_TRACE(mode);
    CRecordingPlayerSite owner;
    LoaderFactories factories;
    factories.session = [this](LoaderSessionRequest& r, Shared::CErrorText&) {
      return std::make_unique<CScriptedSession>(script, nullptr, r.site, 0, r.packet.release(), true, "");
    };
    int wordSwap = -1;
    factories.videoDecoder = [&wordSwap](int, int w, int h, int swap,
                                         Shared::CErrorText&) -> std::unique_ptr<Codecs::CVideoDecoder> {
      wordSwap = swap;
      return std::make_unique<FillDecoder>(w, h, 1);
    };
    factories.timeFontPath = "/nonexistent/font.bmp";
    CLoader player(&owner, mode, std::move(factories));
    ASSERT_EQ(player.CreateThread(), 1);
    ASSERT_EQ(player.Start(), 1);
    script->Push(Packet({VideoFormat(9, 8, 4), VideoFrame(Bytes(1), true, 1)}));
    ASSERT_EQ(player.SetSrc("host:1", 1, Packet({new CEmptyItem(kItemKeepAlive)}), 0), 1);
    ASSERT_TRUE(owner.WaitForLoadedVideo(1, kWaitMs));
    EXPECT_EQ(wordSwap, mode == kModeModem ? 0 : 1);
  }
}

}  // namespace
}  // namespace Transport::Testing
