// The handheld player's parts without a window: its loader opens video mail only, from the
// translator, refuses the sound types the handheld cannot decode and hears a message as the
// desktop player does; its drawing centres a
// picture at its own size the way the header says its rows run; the player gets only the four
// message keys of a page's command text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/Audio/Lpc/LpcCodec.h"
#include "outside/httprequest/testing/RegisterHttpRequest.h"
#include "outside/mvqcore/testing/SpeechSignals.h"
#include "platform/core/Utf16.h"
#include "platform/gdi/Gdi.h"
#include "rv_pocket/Control/LaunchArguments.h"
#include "rv_pocket/Control/PlayerDrawing.h"
#include "rv_pocket/Control/PocketLoader.h"
#include "rv_pocket/Sound/PlayerSpeechDecoder.h"
#include "tests/fakes/http/FakeTranslator.h"
#include "tests/fakes/http/FakeVideoMailService.h"
#include "tests/fakes/http/VideoMailBuilder.h"
#include "transport/Loader/testing/RecordingPlayerSite.h"
#include "transport/Packet/FixedItems.h"
#include "transport/WaveOut/AudioOutput.h"

using namespace HttpRequestObject::Testing;
using namespace Transport::Testing;

namespace RvPocket {
namespace {

using namespace platform;

constexpr uint32_t kWaitMs = 5000;

class PocketLoaderTest : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("http_proxy");
    ASSERT_TRUE(HttpRequestObject::Testing::RegisterHttpRequestForTesting());
    ASSERT_TRUE(server.Running());
    Fakes::MailLayout layout;
    layout.video = false;
    translator.Keep("mailhost", "12", "m1",
                    Fakes::BuildMail({{false, true, 0, std::string(20, 'x')}}, layout));
    ASSERT_EQ(loader.CreateThread(), 1);
    ASSERT_EQ(loader.Start(), 1);
  }
  void Open(const char* source) {
    auto packet = std::make_unique<Transport::CFramePacket>(Transport::kNetworkVersion);
    ASSERT_EQ(loader.SetSrc(source, 1, std::move(packet), 0), 1);
  }

  Fakes::FakeHttpServer server;
  Fakes::FakeTranslator translator{server};
  Transport::Testing::CRecordingPlayerSite site{0};
  CPocketLoader loader{&site, Transport::kModeHttpStream};
};

TEST_F(PocketLoaderTest, VideoMailComesFromTheTranslatorItWasGiven) {
  loader.SetTranslator(platform::Utf8ToUtf16(server.Url(Fakes::FakeTranslator::kPath)));
  ASSERT_EQ(loader.SetVMail("12", "m1"), 1);
  Open("mailhost");
  EXPECT_TRUE(site.WaitForEvent("OnConnected", kWaitMs)) << loader.GetErrorText();
}

TEST_F(PocketLoaderTest, AMessageTheTranslatorDoesNotKeepNeverConnects) {
  loader.SetTranslator(platform::Utf8ToUtf16(server.Url(Fakes::FakeTranslator::kPath)));
  ASSERT_EQ(loader.SetVMail("12", "missing"), 1);
  Open("mailhost");
  EXPECT_TRUE(site.WaitForEvent("OnDisconnected", kWaitMs));
  EXPECT_NE(loader.GetErrorText().find("Can't open message."), std::string::npos) << loader.GetErrorText();
}

TEST_F(PocketLoaderTest, OtherModesOpenNoSession) {
  loader.SetTranslator(platform::Utf8ToUtf16(server.Url(Fakes::FakeTranslator::kPath)));
  loader.SetMode(Transport::kModeClipFile);
  Open("mailhost");
  EXPECT_TRUE(site.WaitForEvent("OnDisconnected", kWaitMs));
  EXPECT_EQ(loader.GetErrorText(), kNoSessionText);
}

// A spoken message of three 500 ms frames in one of the two speech codecs (sound type 1 for the
// high-rate one, 5 for the low-rate one), paced 10 ms apart so that it plays at once. A frame of
// the high-rate codec holds 25 speech frames, more than a video-mail decode takes at once.
constexpr int kSpokenFrameSamples = 4000;

std::string SpokenMail(bool highRate) {
  std::unique_ptr<Codecs::LpcCodecBase> encoder;
  if (highRate)
    encoder = std::make_unique<Codecs::CLpcCodecB>(42.0f, 0);
  else
    encoder = std::make_unique<Codecs::CLpcCodecA>(30.0f, 0);
  Mvq::Testing::SyntheticVoice voice(highRate ? 130 : 210);
  std::vector<Fakes::MailFrame> frames;
  for (int i = 0; i < 3; ++i) {
    const std::vector<uint8_t> pcm = voice.Next(kSpokenFrameSamples);
    if (encoder->Encode(pcm.data(), static_cast<int>(pcm.size())))
      frames.push_back(
          {false, true, 10,
           std::string(reinterpret_cast<const char*>(encoder->GetOutput()), encoder->GetOutputLength())});
  }
  Fakes::MailLayout layout;
  layout.video = false;
  layout.audioChoice = highRate;
  return Fakes::BuildMail(frames, layout);
}

// Plays a loader's message to its end: the PCM it handed its site, in order.
std::vector<uint8_t> HeardPcm(Transport::CLoader& loader, Transport::Testing::CRecordingPlayerSite& site,
                              const std::string& source) {
  std::vector<uint8_t> heard;
  EXPECT_EQ(loader.CreateThread(), 1);
  EXPECT_EQ(loader.Start(), 1);
  EXPECT_EQ(loader.SetVMail("12", "m1"), 1);
  auto packet = std::make_unique<Transport::CFramePacket>(Transport::kNetworkVersion);
  packet->AddItem(new Transport::CEmptyItem(Transport::kItemKeepAlive));
  EXPECT_EQ(loader.SetSrc(source.c_str(), 1, std::move(packet), 0), 1);
  EXPECT_TRUE(site.WaitForEvent("OnEndOfStream", kWaitMs)) << loader.GetErrorText();
  for (const std::vector<uint8_t>& block : site.Sounds())
    heard.insert(heard.end(), block.begin(), block.end());
  return heard;
}

// One message heard by the desktop player (the speech codecs, from the video-mail service) and by
// the handheld one (the speech libraries, from the translator): the same PCM, byte for byte.
TEST(HandheldAndDesktopLoaders, OneMessageGivesTheSamePcm) {
  unsetenv("http_proxy");
  ASSERT_TRUE(HttpRequestObject::Testing::RegisterHttpRequestForTesting());
  Fakes::FakeHttpServer server;
  ASSERT_TRUE(server.Running());
  Fakes::FakeTranslator translator{server};
  Fakes::FakeVideoMailService service{server};
  const auto silent = [](void*) {
    return std::make_unique<Transport::CWaveOutThread>(std::make_unique<Transport::CNullAudioOutput>());
  };
  struct Case {
    bool highRate;
    size_t heardBytes;
  };
  // The high-rate codec's 25 speech frames of 160 samples give the first 20 of them; the low-rate
  // codec's 20 frames of 200 samples give all.
  const Case cases[] = {{true, 3 * 20 * 160 * 2}, {false, 3 * kSpokenFrameSamples * 2}};
  for (const Case& c : cases) {
    const bool highRate = c.highRate;
    const std::string mail = SpokenMail(highRate);
    translator.Keep("mailhost", "12", "m1", mail);
    service.Keep("12", "m1", mail);
    auto address = std::make_shared<TranslatorAddress>();
    address->url = platform::Utf8ToUtf16(server.Url(Fakes::FakeTranslator::kPath));
    Transport::LoaderFactories handheldMakers = MakePocketFactories(address);
    handheldMakers.waveOut = silent;
    Transport::LoaderFactories desktopMakers;
    desktopMakers.waveOut = silent;
    Transport::Testing::CRecordingPlayerSite handheldSite, desktopSite;
    Transport::CLoader handheld(&handheldSite, Transport::kModeVideoMail, handheldMakers);
    Transport::CLoader desktop(&desktopSite, Transport::kModeVideoMail, desktopMakers);
    const std::vector<uint8_t> fromHandheld = HeardPcm(handheld, handheldSite, "mailhost");
    const std::vector<uint8_t> fromDesktop =
        HeardPcm(desktop, desktopSite, server.Url(Fakes::FakeVideoMailService::kPath));
    EXPECT_EQ(fromDesktop.size(), c.heardBytes) << highRate;
    EXPECT_TRUE(fromHandheld == fromDesktop) << (highRate ? "high rate" : "low rate");
  }
}

TEST(PocketFactories, SoundTypesTheHandheldCannotDecodeAreRefusedByName) {
  const Transport::LoaderFactories factories = MakePocketFactories(std::make_shared<TranslatorAddress>());
  struct Case {
    int type;
    int result;
    const char* text;
  };
  const Case cases[] = {
      {1, kAudioTypeSupported, nullptr},
      {2, kUnknownAudioType, kUnknownAudioTypeText},
      {5, kAudioTypeSupported, nullptr},
      {6, kUnsupportedAudioType, kUnsupportedAudioTypeText},
      {8, kUnsupportedAudioType, kUnsupportedAudioTypeText},
  };
  for (const Case& c : cases) {
    const char* text = nullptr;
    EXPECT_EQ(factories.audioTypeCheck(c.type, &text), c.result) << c.type;
    if (c.text) {
      EXPECT_STREQ(text, c.text) << c.type;
    }
  }
  Shared::CErrorText why;
  EXPECT_EQ(factories.videoDecoder(3, 16, 16, 0, why), nullptr);
  EXPECT_STREQ(why.GetText(), "Refresh. Unknown video type.");
}

// A 24-bit picture of width x height, each pixel the colour of its row from the top.
struct Picture {
  BITMAPINFOHEADER header;
  std::vector<uint8_t> bits;
};
Picture RowPicture(int width, int height, bool topDown, const std::vector<COLORREF>& rowColours) {
  Picture p;
  p.header.biWidth = width;
  p.header.biHeight = topDown ? -height : height;
  p.header.biBitCount = 24;
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  p.bits.assign(stride * height, 0);
  for (int row = 0; row < height; ++row) {
    const int stored = topDown ? row : height - 1 - row;
    const COLORREF c = rowColours[row % rowColours.size()];
    for (int x = 0; x < width; ++x) {
      uint8_t* px = &p.bits[stored * stride + x * 3];
      px[0] = GetBValue(c);
      px[1] = GetGValue(c);
      px[2] = GetRValue(c);
    }
  }
  return p;
}

class DrawingTest : public testing::Test {
 protected:
  void SetUp() override {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateCompatibleBitmap(dc, 20, 16);
    old = SelectObject(dc, bitmap);
    RECT all{0, 0, 20, 16};
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    FillRect(dc, &all, black);
  }
  void TearDown() override {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  const RECT bounds{0, 0, 20, 16};
};

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);

TEST_F(DrawingTest, ASmallerPictureSitsCentredOnWhiteAtItsOwnSizeUprightEitherWay) {
  for (bool topDown : {false, true}) {
    const Picture p = RowPicture(6, 4, topDown, {kRed, kBlue});
    ASSERT_TRUE(DrawCentredPicture(dc, bounds, p.bits.data(), p.bits.size(), p.header, true));
    // Placed at ((20-6)/2, (16-4)/2) = (7, 6); the first row red, the second blue.
    EXPECT_EQ(GetPixel(dc, 7, 6), kRed) << topDown;
    EXPECT_EQ(GetPixel(dc, 12, 7), kBlue) << topDown;
    EXPECT_EQ(GetPixel(dc, 6, 6), kWhite) << topDown;
    EXPECT_EQ(GetPixel(dc, 13, 9), kWhite) << topDown;
    EXPECT_EQ(GetPixel(dc, 7, 10), kWhite) << topDown;
  }
}

TEST_F(DrawingTest, ALargerPictureIsCroppedAroundItsCentre) {
  // 24 x 20 in 20 x 16: two columns and rows cut off on each side; row 2 of the picture (blue in
  // a red, red, blue, red... pattern of period 3) lands on the top row.
  const Picture p = RowPicture(24, 20, false, {kRed, kRed, kBlue});
  ASSERT_TRUE(DrawCentredPicture(dc, bounds, p.bits.data(), p.bits.size(), p.header, false));
  EXPECT_EQ(GetPixel(dc, 0, 0), kBlue);
  EXPECT_EQ(GetPixel(dc, 19, 1), kRed);
  EXPECT_EQ(GetPixel(dc, 0, 14), kRed);   // picture row 16
  EXPECT_EQ(GetPixel(dc, 0, 15), kBlue);  // picture row 17
}

TEST_F(DrawingTest, APictureShorterThanItsHeaderIsNotDrawn) {
  const Picture p = RowPicture(6, 4, false, {kRed});
  EXPECT_FALSE(DrawCentredPicture(dc, bounds, p.bits.data(), p.bits.size() - 1, p.header, true));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));  // untouched, not even cleared
}

TEST_F(DrawingTest, TheLogoIsCentredOnWhiteAndAWiderOneStartsAtTheLeft) {
  HDC logo = CreateCompatibleDC(nullptr);
  HBITMAP logoBitmap = CreateCompatibleBitmap(logo, 30, 4);
  HGDIOBJ previous = SelectObject(logo, logoBitmap);
  RECT all{0, 0, 30, 4};
  HBRUSH red = CreateSolidBrush(kRed);
  FillRect(logo, &all, red);
  DrawLogo(dc, bounds, logo, 8, 4);  // narrower: at (6, 6)
  EXPECT_EQ(GetPixel(dc, 6, 6), kRed);
  EXPECT_EQ(GetPixel(dc, 5, 6), kWhite);
  DrawLogo(dc, bounds, logo, 30, 4);  // wider than 20: from x 0
  EXPECT_EQ(GetPixel(dc, 0, 6), kRed);
  EXPECT_EQ(GetPixel(dc, 0, 5), kWhite);
  DeleteObject(red);
  SelectObject(logo, previous);
  DeleteObject(logoBitmap);
  DeleteDC(logo);
}

TEST(StatusTexts, StatisticsAndBufferingLines) {
  EXPECT_EQ(StatsText(12345, 56600, 8000), "Playing: 12.3 fps, 64.6 kBit/s...");
  EXPECT_EQ(StatsText(99, 99, 0), "Playing: 0.0 fps, 0.0 kBit/s...");
  EXPECT_EQ(BufferingText(100), "Buffering done...");
  EXPECT_EQ(BufferingText(42), "Buffering: 42%...");
}

TEST(PlayerArguments, OnlyTheFourMessageKeysReachThePlayer) {
  EXPECT_EQ(
      PlayerArguments("guid=\"g\" uin=\"1\" server=\"s\" translator=\"http://t/x\""),
      (std::vector<std::string>{"translator=\"http://t/x\"", "server=\"s\"", "uin=\"1\"", "guid=\"g\""}));
  // A hostile text: extra keys, shell syntax in a value and a broken pair that ends the list.
  EXPECT_EQ(PlayerArguments("uin=\"1; rm -rf ~\" exec=\"/bin/sh\" guid=\"g\" server=oops translator=\"t\""),
            (std::vector<std::string>{"uin=\"1; rm -rf ~\"", "guid=\"g\""}));
  EXPECT_TRUE(PlayerArguments("").empty());
}

}  // namespace
}  // namespace RvPocket
