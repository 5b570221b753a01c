// viewerplay ADDRESS USER PASSWORD CHANNEL [--seconds N] [--sound DEVICE] [--frames DIR] [--buffer MS]
//            [--print]
//
// Plays a channel of a relay server without a window: connects to the media port at ADDRESS
// ("host:port", port 80 when left out) as USER with PASSWORD, buffers, decodes and plays the
// pictures and sound with the viewer's engine. Pictures are fitted to the viewer's large view as
// the viewer draws them; with --frames each decoded picture is also written to DIR as
// picture-NNNNNN.bmp, listed in DIR/pictures.txt. Sound goes to the sound device DEVICE (an ALSA
// name such as "default" or "file:FILE=out.wav,FORMAT=wav", or "null"). It plays for N seconds,
// or until SIGINT or SIGTERM, then prints what it played: the pictures and sound blocks, the
// picture and bit rates over the whole run beside the meters' last measurement, and how far it
// ran behind the newest frame. With --print it also prints a line for each picture it decoded
// (its number, size and stamp) and for each sound block it queued.
//
// Exit codes: 0 played until the end; 2 bad arguments; 3 could not connect, or the relay closed
// the connection before the first frame (no such channel on the air, or no room for a viewer);
// 4 the connection broke after frames came; 1 the engine could not start.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "deskviewer/Engine/MediaAddress.h"
#include "deskviewer/Engine/Messages.h"
#include "deskviewer/Engine/PictureScaler.h"
#include "deskviewer/Engine/PlayerController.h"
#include "deskviewer/Engine/TcpNetworkLayer.h"
#include "deskviewer/viewerplay/RunRates.h"
#include "kernel/base/Log.h"
#include "kernel/base/Thread.h"
#include "platform/audio/WaveAudio.h"
#include "platform/core/Clock.h"
#include "platform/core/ProgramUsage.h"
#include "platform/core/StopSignals.h"

namespace {

using namespace DeskViewer;

// The viewer's large view, which pictures are fitted to.
constexpr int kLargeViewWidth = 240;
constexpr int kLargeViewHeight = 180;
constexpr int kDefaultBufferMs = 5000;

constexpr int kExitPlayed = 0;
constexpr int kExitEngine = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCannotConnect = 3;
constexpr int kExitInterrupted = 4;

constexpr char kUsageText[] =
    "usage: viewerplay ADDRESS USER PASSWORD CHANNEL [--seconds N] [--sound DEVICE] [--frames DIR] "
    "[--buffer MS] [--print]\n";

int Usage() {
  std::fputs(kUsageText, stderr);
  return kExitUsage;
}

bool ParseCount(const char* text, long max, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return end != text && *end == 0 && errno == 0 && value >= 0 && value <= max;
}

// Writes a 24-bit picture, rows bottom-up as decoded, as a BMP file.
bool WriteBmp(const std::string& path, const uint8_t* bits, int width, int height) {
  const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  const uint32_t imageBytes = stride * static_cast<uint32_t>(height);
  uint8_t header[54] = {'B', 'M'};
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(2, 54 + imageBytes);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  header[26] = 1;
  header[28] = 24;
  put32(34, imageBytes);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
  const std::vector<uint8_t> padding(stride - static_cast<uint32_t>(width) * 3, 0);
  for (int row = 0; ok && row < height; ++row) {
    ok = std::fwrite(bits + static_cast<size_t>(row) * width * 3, 1, static_cast<size_t>(width) * 3, file) ==
             static_cast<size_t>(width) * 3 &&
         (padding.empty() || std::fwrite(padding.data(), 1, padding.size(), file) == padding.size());
  }
  return std::fclose(file) == 0 && ok;
}

// The observer of the headless player: fits and counts the pictures, writes them when asked, and
// notes the end of the connection.
class HeadlessViewer : public CViewerObserver {
 public:
  HeadlessViewer(CPlayerController& controller, std::string channel, std::string framesDir, bool print)
      : m_controller(controller),
        m_channel(std::move(channel)),
        m_framesDir(std::move(framesDir)),
        m_bPrint(print) {}

  void Begin() {
    m_startMs = platform::NowMs();
    m_rates.Begin();
  }

  void OnDisconnected(uint32_t generation) override {
    // The relay closes a viewer it will not serve (no such channel on the air, or no room for
    // another viewer) without a word: a connection that ends before its first frame was refused,
    // not interrupted.
    if (!m_received.load()) {
      End(generation, kExitCannotConnect,
          "Can't connect: the relay closed the connection before the first frame: no channel \"" + m_channel +
              "\" is on the air there, or the relay takes no more viewers.");
      return;
    }
    End(generation, kExitInterrupted, "Connection interrupted.");
  }
  void OnCannotConnect(int, uint32_t generation) override {
    End(generation, kExitCannotConnect, "Can't connect.");
  }
  void CountBytes(int bytes) override {
    m_received = true;
    m_rates.CountBytes(bytes);
  }
  void OnSoundQueued() override {
    const int count = m_sounds.fetch_add(1) + 1;
    if (m_bPrint) {
      std::printf("viewerplay: sound block %d\n", count);
      std::fflush(stdout);
    }
  }

  int DrawPicture(CMediaSample* sample) override {
    if (sample == nullptr || !m_scaler.Fit(*sample, kLargeViewWidth, kLargeViewHeight)) return 0;
    const uint64_t now = platform::NowMs();
    m_rates.CountPicture();
    // How far the picture lies behind the newest frame received, as the stamps tell.
    int64_t stamp = -1;
    int64_t lag = -1;
    if (std::shared_ptr<CZPRSource> relay = GetRelaySource(); relay && relay->GetLayer()) {
      const CNetworkLayer::PlayTimes times = relay->GetLayer()->GetPlayTimes();
      stamp = times.lastVideoStamp;
      if (stamp >= 0 && times.newestStamp >= stamp) {
        lag = times.newestStamp - stamp + static_cast<int64_t>(now - times.newestArrivalMs);
      }
    }
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_pictures;
    if (m_pictures == 1) m_firstPictureMs = now - m_startMs;
    if (lag >= 0) {
      m_lagSum += lag;
      m_lagMax = std::max(m_lagMax, lag);
      ++m_lagCount;
    }
    if (m_bPrint) {
      const auto* video = static_cast<const CVideoSample*>(sample);
      std::printf("viewerplay: picture %d, %dx%d, stamp %lld ms\n", m_pictures, std::abs(video->width),
                  std::abs(video->height), static_cast<long long>(stamp));
      std::fflush(stdout);
    }
    if (!m_framesDir.empty()) {
      const auto* video = static_cast<const CVideoSample*>(sample);
      const int width = std::abs(video->width), height = std::abs(video->height);
      char name[64];
      std::snprintf(name, sizeof name, "picture-%06d.bmp", m_pictures);
      WriteBmp(m_framesDir + "/" + name, sample->data, width, height);
      if (FILE* index = std::fopen((m_framesDir + "/pictures.txt").c_str(), "a")) {
        std::fprintf(index, "%s %llu %lld\n", name, static_cast<unsigned long long>(now),
                     static_cast<long long>(stamp));
        std::fclose(index);
      }
    }
    return 0;
  }

  // The exit code once the connection ended, else -1.
  int Ended() const { return m_exitCode.load(); }

  void PrintSummary() {
    const std::string rates = m_rates.Text();
    std::lock_guard<std::mutex> hold(m_lock);
    // What was not measured (no picture came) is left out rather than given a number.
    std::string line = "viewerplay: " + std::to_string(m_pictures) + " pictures";
    if (m_pictures > 0) line += ", first after " + std::to_string(m_firstPictureMs) + " ms";
    line += "; " + std::to_string(m_sounds.load()) + " sound blocks; " + rates;
    if (m_lagCount > 0)
      line += "; behind the newest frame " + std::to_string(m_lagSum / m_lagCount) + " ms on average, " +
              std::to_string(m_lagMax) + " ms at most";
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }

 private:
  void End(uint32_t generation, int code, const std::string& text) {
    // A late signal of an earlier connection says nothing about this one.
    if (generation != m_controller.GetGeneration()) return;
    int expected = -1;
    if (m_exitCode.compare_exchange_strong(expected, code)) {
      std::fprintf(stderr, "viewerplay: %s\n", text.c_str());
      ::kill(::getpid(), SIGTERM);
    }
  }

  CPlayerController& m_controller;
  const std::string m_channel;
  std::string m_framesDir;
  const bool m_bPrint;
  CPictureScaler m_scaler;
  CRunRates m_rates;
  std::mutex m_lock;
  uint64_t m_startMs = 0;
  int m_pictures = 0;
  uint64_t m_firstPictureMs = 0;
  int64_t m_lagSum = 0, m_lagMax = 0, m_lagCount = 0;
  std::atomic<int> m_sounds{0};
  std::atomic<bool> m_received{false};  // a frame came
  std::atomic<int> m_exitCode{-1};
};

}  // namespace

int main(int argc, char** argv) {
  if (platform::AnswerHelp(argc, argv, kUsageText)) return 0;
  if (argc < 5) return Usage();
  long seconds = -1;
  long buffer = kDefaultBufferMs;
  std::string framesDir;
  bool print = false;
  for (int i = 5; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--print") {
      print = true;
      continue;
    }
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    if (option == "--seconds") {
      if (!ParseCount(value, 86400, seconds)) return Usage();
    } else if (option == "--buffer") {
      if (!ParseCount(value, 600000, buffer)) return Usage();
    } else if (option == "--sound") {
      platform::SetWaveOutDeviceName(value);
    } else if (option == "--frames") {
      framesDir = value;
    } else {
      return Usage();
    }
  }
  const char* user = argv[2];
  const char* password = argv[3];
  const char* channel = argv[4];
  std::string host;
  int port = 0;
  if (!ParseMediaAddress(argv[1], host, port)) {
    std::fprintf(stderr, "viewerplay: %s\n", kCannotConnectToServerText);
    return kExitCannotConnect;
  }
  if (!CTCPNetworkLayer::IsSafeHeaderText(user) || !CTCPNetworkLayer::IsSafeHeaderText(password) ||
      !CTCPNetworkLayer::IsSafeHeaderText(channel)) {
    std::fprintf(stderr, "viewerplay: the user, password and channel may not hold '\"', CR or LF\n");
    return kExitUsage;
  }

  // Only sigtimedwait below sees the stop signals: block them before any thread starts.
  const sigset_t stopSignals = platform::BlockStopSignals();
  signal(SIGPIPE, SIG_IGN);

  ZPRKernel::InitLogBridge("viewerplay");
  ZPRKernel::InitThreads();
  SetMessageHandler([](const std::string& title, const std::string& text) {
    std::fprintf(stderr, "viewerplay: %s: %s\n", title.c_str(), text.c_str());
  });
  int exitCode = kExitPlayed;
  {
    CPlayerController controller;
    HeadlessViewer viewer(controller, channel, framesDir, print);
    // The channel's stream as the site describes it: pictures and sound over TCP.
    const MediaFormat format = SiteStreamFormat();
    const MediaFormat talkBack = TalkBackFormat();
    const int bufferTime = static_cast<int>(buffer);
    CViewerConnectionParams video(host.c_str(), user, password, channel, port, format.videoType, 0, 0, 0,
                                  bufferTime, 0);
    CViewerConnectionParams soundIn(host.c_str(), user, password, channel, port, format.audioType, 0, 0, 1,
                                    bufferTime, 0);
    CViewerConnectionParams soundOut(host.c_str(), user, password, channel, port, format.audioType, 0, 0, 1,
                                     bufferTime, 0);
    viewer.Begin();
    if (controller.Start(&viewer, &format, &talkBack, &video, &soundIn, &soundOut, 1, 0) != 1) {
      std::fprintf(stderr, "viewerplay: Unable initialize playback system.\n");
      exitCode = kExitEngine;
    } else {
      controller.Run();
      timespec limit{seconds >= 0 ? static_cast<time_t>(seconds) : 0, 0};
      int received = 0;
      if (seconds >= 0) {
        received = sigtimedwait(&stopSignals, nullptr, &limit);
      } else {
        sigwait(&stopSignals, &received);
      }
      controller.Stop();
      if (viewer.Ended() >= 0) exitCode = viewer.Ended();
      viewer.PrintSummary();
    }
  }
  SetMessageHandler(nullptr);
  ZPRKernel::Thread::FreeThreads();
  ZPRKernel::FreeLogBridge();
  return exitCode;
}
