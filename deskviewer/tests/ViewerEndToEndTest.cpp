// The viewer's engine end to end, every part in a process of its own as people run them: the
// local web pages (fakeweb), the relay server (zprrelay), a capturer sending numbered colour
// pictures and an Ogg Vorbis tone (viewercapture), and the headless player (viewerplay) writing
// its pictures to a folder and its sound to an ALSA file device.
//
// What counts: pictures in order with at least 95% of them delivered; the tone in the sound file;
// joining a channel the relay throttled because nobody watched, the first picture within 1.5 s
// and playback near live (the delay behind live is measured on the machine's one monotonic
// clock and printed); 60 KB colour frames played without a fault; and the broker transport
// against relays of both broker versions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/Image/BmpFile.h"
#include "deskviewer/Engine/Messages.h"
#include "deskviewer/Engine/StreamMeters.h"
#include "deskviewer/Engine/ZprNetworkLayer.h"
#include "deskviewer/Engine/tests/EngineTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "deskviewer/tests/ProgramOnFreePorts.h"
#include "kernel/net/Handshaker.h"
#include "platform/core/Clock.h"
#include "relay/Server/tests/MediaClient.h"
#include "relay/Server/tests/RelayTestSupport.h"
#include "relay/Stubs/RelayStubs.h"
#include "transport/MediaStreams/testing/SyntheticSource.h"

using namespace Transport::Testing;

namespace DeskViewer {
namespace {

using Testing::ChildProcess;
using Testing::StartRelayProgram;
using Testing::StartWebProgram;

// Time limits and rates are checked in the plain build. Sanitizer builds run every program many
// times slower on a loaded machine: they run the same roads and check everything but the clock.
#if defined(ZPR_SANITIZED_BUILD)
constexpr bool kTimingChecked = false;
#else
constexpr bool kTimingChecked = true;
#endif

constexpr char kChannel[] = "livecam";
constexpr char kAdminPassword[] = "adm";

struct CaptureLog {
  uint64_t start = 0;
  std::map<uint32_t, uint32_t> pictureStamps;  // number -> stamp
  size_t largestPicture = 0;
  int sounds = 0;
};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

CaptureLog ReadCaptureLog(const std::string& path) {
  CaptureLog log;
  std::istringstream lines(ReadFile(path));
  std::string word;
  while (lines >> word) {
    if (word == "start") {
      lines >> log.start;
    } else if (word == "picture") {
      uint32_t number = 0, stamp = 0;
      size_t bytes = 0;
      lines >> number >> stamp >> bytes;
      log.pictureStamps[number] = stamp;
      log.largestPicture = std::max(log.largestPicture, bytes);
    } else if (word == "sound") {
      uint32_t stamp = 0;
      size_t bytes = 0;
      lines >> stamp >> bytes;
      ++log.sounds;
    }
  }
  return log;
}

struct DrawnPicture {
  uint64_t drawnMs = 0;
  int64_t stamp = -1;
  int number = -1;
};

// The pictures viewerplay wrote, in the order it drew them.
std::vector<DrawnPicture> ReadDrawnPictures(const std::string& folder) {
  std::vector<DrawnPicture> pictures;
  std::ifstream index(folder + "/pictures.txt");
  std::string name;
  DrawnPicture picture;
  while (index >> name >> picture.drawnMs >> picture.stamp) {
    picture.number = -1;
    if (FILE* file = std::fopen((folder + "/" + name).c_str(), "rb")) {
      std::vector<uint8_t> pixels;
      int width = 0, height = 0;
      if (Codecs::ReadBmpFile(file, &pixels, &width, &height, false)) {
        picture.number =
            Transport::Testing::SyntheticPictureSource::ReadNumber(pixels.data(), width, height, width * 3, false);
      }
      std::fclose(file);
    }
    pictures.push_back(picture);
  }
  return pictures;
}

// The time from connecting to the first picture in viewerplay's summary; without a picture, a
// time no test accepts.
long long FirstPictureMs(const std::string& summary) {
  constexpr long long kNever = 1LL << 40;
  const size_t at = summary.find("first after ");
  if (at == std::string::npos) return kNever;
  const long long ms = std::atoll(summary.c_str() + at + 12);
  return ms >= 0 ? ms : kNever;
}

class ViewerEndToEndTest : public ::testing::Test {
 protected:
  // The web pages and a relay of the given broker version ("" for the relay's own).
  void StartRelay(const std::string& brokerVersion = "") {
    const uint16_t webPort = StartWebProgram(m_web, FAKEWEB_PROGRAM, Path("fakeweb.out"));
    ASSERT_NE(webPort, 0) << (m_web ? m_web->Output() : "");
    std::vector<std::string> more;
    if (!brokerVersion.empty()) more = {"--broker-version", brokerVersion};
    m_mediaPort = StartRelayProgram(m_relay, ZPRRELAY_PROGRAM, "127.0.0.1:" + std::to_string(webPort),
                                    Path("zprrelay.out"), more);
    ASSERT_NE(m_mediaPort, 0) << (m_relay ? m_relay->Output() : "");
  }

  std::unique_ptr<ChildProcess> StartCapture(std::vector<std::string> options) {
    std::vector<std::string> args = {VIEWERCAPTURE_PROGRAM, MediaAddress(), kChannel,
                                     kAdminPassword,        "--log",        Path("capture.log")};
    args.insert(args.end(), options.begin(), options.end());
    return std::make_unique<ChildProcess>(args, Path("capture.out"));
  }

  // Runs viewerplay to its end: its exit code.
  int Play(int bufferMs, int seconds, const std::string& frames, const std::string& sound) {
    std::vector<std::string> args = {VIEWERPLAY_PROGRAM,
                                     MediaAddress(),
                                     "ann",
                                     "",
                                     kChannel,
                                     "--buffer",
                                     std::to_string(bufferMs),
                                     "--seconds",
                                     std::to_string(seconds),
                                     "--frames",
                                     frames,
                                     "--sound",
                                     sound};
    m_player = std::make_unique<ChildProcess>(args, Path("viewerplay.out"));
    return m_player->Wait(static_cast<uint32_t>(seconds) * 1000 + 30000);
  }

  // Files of this test alone, also when several tests run in one process.
  std::string Path(const std::string& name) const {
    return ::testing::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
           name;
  }
  std::string MediaAddress() const { return "127.0.0.1:" + std::to_string(m_mediaPort); }
  std::string Folder(const std::string& name) {
    const std::string folder = Path(name);
    EXPECT_EQ(::system(("mkdir -p '" + folder + "'").c_str()), 0);
    return folder;
  }

  uint16_t m_mediaPort = 0;
  std::unique_ptr<ChildProcess> m_web;
  std::unique_ptr<ChildProcess> m_relay;
  std::unique_ptr<ChildProcess> m_player;
};

TEST_F(ViewerEndToEndTest, APlayerShowsTheChannelsPicturesInOrderAndPlaysItsTone) {
  StartRelay();
  auto capture = StartCapture({"--fps", "10", "--seconds", "30", "--budget", "12000"});
  ASSERT_TRUE(ZPRRelay::Testing::ServedViewer(m_mediaPort, kChannel, 30000)) << capture->Output();
  const std::string frames = Folder("frames"), sound = Path("played.wav");
  ASSERT_EQ(Play(100, 4, frames, "file:FILE=" + sound + ",FORMAT=wav"), 0) << m_player->Output();
  if (kTimingChecked) {
    EXPECT_LE(FirstPictureMs(m_player->Output()), 1500) << m_player->Output();
  }

  const std::vector<DrawnPicture> pictures = ReadDrawnPictures(frames);
  ASSERT_GE(pictures.size(), kTimingChecked ? 25u : 5u) << m_player->Output();
  if (pictures.size() >= static_cast<size_t>(kBitRateFrames)) {
    EXPECT_EQ(m_player->Output().find("not measured"), std::string::npos) << m_player->Output();
    EXPECT_EQ(m_player->Output().find(" 0.0 fps"), std::string::npos) << m_player->Output();
  }
  // The summary's picture rate is the run's: the pictures it drew over the run's length.
  std::smatch run;
  const std::string summary = m_player->Output();
  ASSERT_TRUE(std::regex_search(summary, run,
                                std::regex("(\\d+) pictures, .*; ([0-9.]+) fps, [0-9.]+ kbps over the run "
                                           "\\(([0-9.]+) s\\)")))
      << summary;
  EXPECT_EQ(std::stoul(run[1]), pictures.size()) << summary;
  // Both figures are rounded to a tenth.
  const double fps = std::stod(run[2]), seconds = std::stod(run[3]);
  EXPECT_NEAR(fps, static_cast<double>(pictures.size()) / seconds, 0.06 + fps * 0.05 / seconds) << summary;
  int steps = 0;
  for (size_t i = 0; i < pictures.size(); ++i) {
    ASSERT_GE(pictures[i].number, 0) << "picture " << i << " is not readable";
    if (i == 0) continue;
    const int step = (pictures[i].number - pictures[i - 1].number + 16) % 16;
    EXPECT_GE(step, 1) << "picture " << i << " out of order";
    steps += step;
  }
  // Every step over a number is a picture that did not arrive.
  if (kTimingChecked) {
    EXPECT_GE(static_cast<double>(pictures.size() - 1) / steps, 0.95);
  }

  const std::vector<uint8_t> pcm = Testing::ReadWavPcm(sound);
  ASSERT_GE(pcm.size(), 16000u) << "less than a second of sound";
  const std::vector<uint8_t> middle(pcm.begin() + static_cast<std::ptrdiff_t>(pcm.size() / 4),
                                    pcm.begin() + static_cast<std::ptrdiff_t>(pcm.size() * 3 / 4));
  EXPECT_GT(Testing::ToneShare(middle, 440.0), 0.5);
}

// A short look at a slow channel: fewer pictures than the meters measure over. The summary says
// the rates are not measured yet rather than calling them zero while pictures arrived.
TEST_F(ViewerEndToEndTest, ASummaryBeforeTheFirstMeasurementSaysTheRatesAreNotMeasuredYet) {
  StartRelay();
  auto capture = StartCapture({"--fps", "2", "--seconds", "30"});
  ASSERT_TRUE(ZPRRelay::Testing::ServedViewer(m_mediaPort, kChannel, 30000)) << capture->Output();
  const std::string frames = Folder("frames");
  ASSERT_EQ(Play(100, 2, frames, "null"), 0) << m_player->Output();
  const std::string summary = m_player->Output();
  ASSERT_GT(ReadDrawnPictures(frames).size(), 0u) << summary;
  ASSERT_LT(ReadDrawnPictures(frames).size(), static_cast<size_t>(kFrameRateFrames)) << summary;
  EXPECT_NE(summary.find("fps not measured yet (10 pictures needed)"), std::string::npos) << summary;
  EXPECT_NE(summary.find("kbps not measured yet (40 frames needed)"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("0.0 fps"), std::string::npos) << summary;
}

TEST_F(ViewerEndToEndTest, JoiningAChannelNobodyWatchedShowsAPictureSoonAndPlaysNearLive) {
  StartRelay();
  // 25 pictures a second; the relay holds the capturer's first frame while nobody watches.
  auto capture = StartCapture({"--fps", "25", "--seconds", "30", "--budget", "8000"});
  const uint64_t end = platform::NowMs() + 10000;
  while (ReadFile(Path("capture.log")).find("start ") == std::string::npos && platform::NowMs() < end) {
    platform::SleepMs(20);
  }
  platform::SleepMs(3000);
  const std::string frames = Folder("frames");
  ASSERT_EQ(Play(100, 3, frames, "null"), 0) << m_player->Output();
  const std::string summary = m_player->Output();
  const long long firstMs = FirstPictureMs(summary);
  if (kTimingChecked) {
    EXPECT_LE(firstMs, 1500) << summary;
  }

  // The delay behind live: when a picture was drawn against when it was captured, both on the
  // machine's monotonic clock. The first picture is the one the relay held: it is as old as the
  // wait before the player joined, whatever the player does.
  const CaptureLog log = ReadCaptureLog(Path("capture.log"));
  ASSERT_GT(log.start, 0u);
  const std::vector<DrawnPicture> pictures = ReadDrawnPictures(frames);
  ASSERT_GE(pictures.size(), kTimingChecked ? 20u : 5u) << summary;
  std::vector<int64_t> delays;
  for (size_t i = 1; i < pictures.size(); ++i) {
    if (pictures[i].stamp < 0) continue;
    delays.push_back(static_cast<int64_t>(pictures[i].drawnMs) -
                     static_cast<int64_t>(log.start + pictures[i].stamp));
  }
  ASSERT_FALSE(delays.empty());
  std::sort(delays.begin(), delays.end());
  const int64_t median = delays[delays.size() / 2], worst = delays.back();
  std::printf(
      "delay behind live with a 100 ms buffer: median %lld ms, largest %lld ms over %zu pictures; "
      "first picture %lld ms after connecting\n",
      static_cast<long long>(median), static_cast<long long>(worst), delays.size(), firstMs);
  RecordProperty("delay_median_ms", static_cast<int>(median));
  RecordProperty("delay_largest_ms", static_cast<int>(worst));
  RecordProperty("first_picture_ms", static_cast<int>(firstMs));
  if (kTimingChecked) {
    EXPECT_LE(worst, 1000);
  }
}

TEST_F(ViewerEndToEndTest, SixtyKilobyteColourFramesPlayWithoutAFault) {
  StartRelay();
  auto capture = StartCapture(
      {"--fps", "10", "--seconds", "30", "--size", "640x480", "--budget", "60000", "--distinct", "2"});
  ASSERT_TRUE(ZPRRelay::Testing::ServedViewer(m_mediaPort, kChannel, 30000)) << capture->Output();
  const std::string frames = Folder("frames");
  ASSERT_EQ(Play(200, 3, frames, "null"), 0) << m_player->Output();
  // Some pictures are enough: what counts is that frames of this size pass without a fault.
  EXPECT_GE(ReadDrawnPictures(frames).size(), 1u) << m_player->Output();
  EXPECT_GE(ReadCaptureLog(Path("capture.log")).largestPicture, 58000u);
}

TEST_F(ViewerEndToEndTest, ThePlayerRefusesWhatItCannotUseAndSaysWhyItCannotConnect) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* says;
  };
  const ZPRRelay::Testing::ClosedPort refusing;
  const std::string closed = refusing.Address();
  const std::vector<Case> cases = {
      {{"127.0.0.1:99999", "ann", "", kChannel}, 3, "Can't connect to server."},
      {{"127.0.0.1:80x", "ann", "", kChannel}, 3, "Can't connect to server."},
      {{closed, "ann\" p=\"x", "", kChannel}, 2, "may not hold"},
      {{closed, "ann", "", kChannel, "--seconds", "10"}, 3, "Can't connect."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {VIEWERPLAY_PROGRAM};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildProcess player(args, Path("refused.out"));
    EXPECT_EQ(player.Wait(15000), c.exitCode) << c.args[0] << " " << c.args[1];
    EXPECT_NE(player.Output().find(c.says), std::string::npos) << player.Output();
  }
}

// The broker transport against zprrelay: refused by a relay of the other version with the text the
// user sees; served by one that speaks the viewer's version, whose channel options are read and
// written through the viewer's own broker connection too.
TEST_F(ViewerEndToEndTest, TheBrokerTransportMeetsRelaysOfBothVersions) {
  std::vector<std::string> messages;
  std::mutex messagesLock;
  SetMessageHandler([&](const std::string& title, const std::string& text) {
    std::lock_guard<std::mutex> hold(messagesLock);
    messages.push_back(title + ": " + text);
  });
  StopEventRef stop = std::make_shared<platform::Event>(platform::EventKind::Manual);
  Testing::RecordingObserver observer;
  {
    StartRelay();
    CViewerConnectionParams params("127.0.0.1", "ann", "", kChannel, m_mediaPort + 1, 213, 0, 0, 0, 100, 0);
    CZPRNetworkLayer layer(100, 1, 1, &params, std::make_shared<ObserverLink>(&observer, 1), stop);
    EXPECT_EQ(layer.Open(), kBrokerOpenFailed);
    std::lock_guard<std::mutex> hold(messagesLock);
    EXPECT_EQ(messages, std::vector<std::string>{std::string("ZPR: ") + kInvalidVersionText});
  }
  m_relay.reset();
  m_web.reset();

  StartRelay(kViewerBrokerVersion);
  auto capture = StartCapture({"--fps", "10", "--seconds", "30", "--broker-version", kViewerBrokerVersion});
  ASSERT_TRUE(ZPRRelay::Testing::ServedViewer(m_mediaPort, kChannel, 30000)) << capture->Output();
  CViewerConnectionParams params("127.0.0.1", "ann", "", kChannel, m_mediaPort + 1, 213, 0, 0, 0, 100, 0);
  std::shared_ptr<CNetworkLayer> layer =
      CZPRNetworkLayer::Create(100, 1, 1, &params, std::make_shared<ObserverLink>(&observer, 2), stop);
  ASSERT_TRUE(layer);
  Testing::Deadline deadline(10000);
  std::vector<uint8_t> buffer(kLayerFrameBytes);
  for (int i = 0; i < 3; ++i) {
    uint32_t length = kLayerFrameBytes;
    int key = 0;
    ASSERT_EQ(layer->Receive(kMediaVideo, buffer.data(), length, key, deadline.Event()), kReceiveFrame) << i;
    EXPECT_EQ(key, 1);
  }

  // The channel's options through a pipe manager of the viewer's version.
  ZPRKernel::ManualEvent optionsStop(false);
  ZPRKernel::PipeManager manager(1, optionsStop);
  manager.SetVersion(kViewerBrokerVersion);
  const std::string broker = "127.0.0.1:" + std::to_string(m_mediaPort + 1);
  auto retranslator = ZPRRelay::BindStub<ZPRRelay::RetranslatorStub>(manager, nullptr, broker.c_str(),
                                                                     ZPRRelay::kRetranslatorId, optionsStop);
  ASSERT_TRUE(retranslator);
  ZPRKernel::AttributeList arguments, result;
  arguments.Set("user", kChannel);
  arguments.Set("password", kAdminPassword);
  arguments.Set("channel_name", kChannel);
  ASSERT_EQ(retranslator->OpenChannel(arguments, result), 0);
  auto channel = ZPRRelay::BindStub<ZPRRelay::ChannelStub>(manager, nullptr, broker.c_str(),
                                                           result.Get("ID", "").GetBuffer(), optionsStop);
  ASSERT_TRUE(channel);
  ZPRKernel::AttributeList admin, adminResult;
  admin.Set("admin", "root");
  admin.Set("password", kAdminPassword);
  ASSERT_EQ(channel->GetChannelOptions(admin, adminResult), 0);
  auto options = ZPRRelay::BindStub<ZPRRelay::ChannelOptionsStub>(
      manager, nullptr, broker.c_str(), adminResult.Get("ID", "").GetBuffer(), optionsStop);
  ASSERT_TRUE(options);
  ZPRKernel::String before;
  ASSERT_EQ(options->GetSettings(before), 0);
  ZPRKernel::AttributeList settings(before.GetBuffer());
  settings.Set("color", "1");
  settings.Set("fps", "5");
  ASSERT_EQ(options->PutSettings(settings.GetText()), 0);
  ZPRKernel::String after;
  ASSERT_EQ(options->GetSettings(after), 0);
  const ZPRKernel::AttributeList written(after.GetBuffer());
  EXPECT_EQ(written.Get("color", "").Compare("1"), 0);
  EXPECT_EQ(written.Get("fps", "").Compare("5"), 0);

  stop->Set();
  EXPECT_TRUE(layer->Finish(5000));
  SetMessageHandler(nullptr);
}

}  // namespace
}  // namespace DeskViewer

namespace DeskViewer {
namespace {

// viewerplay finds its password without it showing in the process list: "-" in its place takes it
// from VIEWERPLAY_PASSWORD or --password-file (standard input with "-"); one in its place still
// works and is warned about. A password holding '"' is refused before anything is connected, so
// each case shows which password reached the program; a good one goes on to connect.
TEST(ViewerPlayPassword, ComesFromTheEnvironmentAFileOrStandardInputAndWarnsOnTheCommandLine) {
  const std::string folder = ::testing::TempDir() + "viewerplay-password";
  ASSERT_EQ(::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str()), 0);
  const std::string bad = folder + "/bad.txt", good = folder + "/good.txt";
  std::ofstream(bad) << "x\"y\nnot this line\n";
  std::ofstream(good) << "pw\n";
  const ZPRRelay::Testing::ClosedPort refusing;
  constexpr const char* kRefused = "may not hold";
  constexpr const char* kConnects = "Can't connect.";
  const struct {
    const char* name;
    std::vector<std::string> env;
    const char* password;
    std::vector<std::string> options;
    const char* input;  // standard input, or null
    int code;
    const char* says;
    bool warned;
  } cases[] = {
      {"environment", {"VIEWERPLAY_PASSWORD=x\"y"}, "-", {}, nullptr, 2, kRefused, false},
      {"environment, good", {"VIEWERPLAY_PASSWORD=pw"}, "-", {}, nullptr, 3, kConnects, false},
      {"file over environment", {"VIEWERPLAY_PASSWORD=pw"}, "-", {"--password-file", bad}, nullptr, 2, kRefused,
       false},
      {"file, good", {}, "-", {"--password-file", good}, nullptr, 3, kConnects, false},
      {"standard input", {"VIEWERPLAY_PASSWORD=pw"}, "-", {"--password-file", "-"}, "x\"y\n", 2, kRefused, false},
      {"command line", {"VIEWERPLAY_PASSWORD=pw"}, "x\"y", {}, nullptr, 2, kRefused, true},
      {"empty on the command line", {}, "", {}, nullptr, 3, kConnects, false},
      {"none", {}, "-", {}, nullptr, 2, "no password: give it in VIEWERPLAY_PASSWORD or with --password-file FILE",
       false},
      {"unreadable file", {"VIEWERPLAY_PASSWORD=pw"}, "-", {"--password-file", folder + "/missing"}, nullptr, 2,
       "cannot read the password file", false},
  };
  for (const auto& c : cases) {
    const std::string root = folder + "/root-" + std::to_string(&c - cases);
    std::filesystem::create_directories(root);
    std::string command = "exec /usr/bin/env -u VIEWERPLAY_PASSWORD TARVO_ROOT='" + root + "'";
    // No value holds a single quote, so each one stands quoted as it is.
    for (const std::string& e : c.env) command += " '" + e + "'";
    std::vector<std::string> args = {VIEWERPLAY_PROGRAM, refusing.Address(), "ann", c.password, kChannel,
                                     "--seconds", "5"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    for (const std::string& a : args) command += " '" + a + "'";
    const std::string input = folder + "/input.txt";
    std::ofstream(input) << (c.input ? c.input : "");
    command += " <'" + input + "'";
    ChildProcess player({"/bin/sh", "-c", command}, folder + "/out.txt", folder + "/err.txt");
    EXPECT_EQ(player.Wait(15000), c.code) << c.name << ": " << player.ErrorOutput();
    EXPECT_NE(player.ErrorOutput().find(c.says), std::string::npos) << c.name << ": " << player.ErrorOutput();
    EXPECT_EQ(player.ErrorOutput().find("shows in the process list") != std::string::npos, c.warned)
        << c.name << ": " << player.ErrorOutput();
    if (c.code == 2 && c.says != kRefused) {
      EXPECT_NE(player.ErrorOutput().find("usage: viewerplay"), std::string::npos) << c.name;
      EXPECT_TRUE(std::filesystem::is_empty(root)) << c.name << ": no setting or log is written";
    }
  }
}

}  // namespace
}  // namespace DeskViewer
