// viewerplay ADDRESS USER PASSWORD|- CHANNEL [--password-file FILE] [--seconds N] [--sound DEVICE]
//            [--frames DIR] [--buffer MS] [--print]
//
// With "-" in the password's place the password comes from FILE's first line ("-": standard
// input) or else from the environment variable VIEWERPLAY_PASSWORD, neither of which shows in the
// process list; a password given in its place works too, with a warning on standard error.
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
// Before it connects it makes sure it can do its job: DIR is a folder it can write in and DEVICE
// opens. Each picture is written whole (a picture or its line in pictures.txt that cannot be
// written ends the run, and nothing of it is left behind).
//
// Exit codes: 0 played until the end; 2 bad arguments; 3 could not connect (said with the
// address and the system's reason), the relay closed the connection before the first frame (no
// such channel on the air, or no room for a viewer) or sent none during the run; 4 the connection
// broke after frames came; 1 the engine could not start (a thread the system refused is named),
// frames came but none was played in the run, the pictures' folder or the sound device cannot be
// used, a picture could not be written, or what it printed could not be written on standard output
// (with --print, that ends the run). Stopped and continued (job control), it runs its seconds out;
// a buffer longer than half the run is shortened to half of it, said once.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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
#include "kernel/net/WhyCannotConnect.h"
#include "platform/audio/WaveAudio.h"
#include "platform/core/Clock.h"
#include "platform/core/PasswordInput.h"
#include "platform/core/ProcessLimits.h"
#include "platform/core/ProgramUsage.h"
#include "platform/core/StopSignals.h"
#include "platform/shell/ProgramMain.h"
#include "platform/shell/WholeFile.h"
#include "transport/WaveOut/WaveOutDevice.h"

namespace {

using namespace DeskViewer;

// The viewer's large view, which pictures are fitted to.
constexpr int kLargeViewWidth = 240;
constexpr int kLargeViewHeight = 180;
constexpr int kDefaultBufferMs = 5000;
// The longest run and buffer the options take.
constexpr long kMostSeconds = 86400;
constexpr long kMostBufferMs = 600000;
// How long the diagnosis of a failed connection waits for the relay to take a connection.
constexpr int kDiagnoseConnectMs = 2000;

constexpr int kExitPlayed = 0;
constexpr int kExitEngine = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCannotConnect = 3;
constexpr int kExitInterrupted = 4;

constexpr char kUsageText[] =
    "usage: viewerplay ADDRESS USER PASSWORD|- CHANNEL [--password-file FILE] [--seconds N] [--sound DEVICE]\n"
    "                  [--frames DIR] [--buffer MS] [--print]\n"
    "With \"-\" for the password it comes from FILE's first line (\"-\": standard input) or from the\n"
    "environment variable VIEWERPLAY_PASSWORD. A password in its place works too, but shows to every\n"
    "user of the machine in the process list.\n";

// Where the password is found when "-" stands in its place.
constexpr const char* kPasswordVariable = "VIEWERPLAY_PASSWORD";

int Usage(const std::string& why = "") {
  return platform::TellUsage("viewerplay", why, kUsageText, kExitUsage);
}

bool ParseCount(const char* text, long max, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return end != text && *end == 0 && errno == 0 && value >= 0 && value <= max;
}

// A 24-bit picture, rows bottom-up as decoded, as the bytes of a BMP file.
std::string BmpBytes(const uint8_t* bits, int width, int height) {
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
  std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
  bytes.reserve(sizeof header + imageBytes);
  const std::string padding(stride - static_cast<uint32_t>(width) * 3, '\0');
  for (int row = 0; row < height; ++row) {
    bytes.append(reinterpret_cast<const char*>(bits) + static_cast<size_t>(row) * width * 3,
                 static_cast<size_t>(width) * 3);
    bytes += padding;
  }
  return bytes;
}

// The list of pictures written, a line each: a line is added whole or not at all.
class PictureIndex {
 public:
  ~PictureIndex() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool Open(const std::string& path, std::string* why) {
    m_path = path;
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666);
    m_created = m_fd >= 0;
    if (m_fd < 0 && errno == EEXIST) m_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    struct stat about {};
    if (m_fd < 0 || ::fstat(m_fd, &about) != 0) {
      *why = platform::PathError(path, errno);
      return false;
    }
    m_length = about.st_size;
    return true;
  }
  bool Add(const std::string& line, std::string* why) {
    const ssize_t n = ::write(m_fd, line.data(), line.size());
    if (n == static_cast<ssize_t>(line.size())) {
      m_length += n;
      return true;
    }
    *why = platform::PathError(m_path, n < 0 ? errno : ENOSPC);
    // A line cut short is no line: the list ends with the last whole one.
    if (::ftruncate(m_fd, m_length) != 0) *why += " (and its last line is cut short)";
    return false;
  }
  // A list this run made and wrote nothing into is not left behind.
  void RemoveIfEmpty() {
    if (m_created && m_length == 0 && m_fd >= 0) ::unlink(m_path.c_str());
  }

 private:
  std::string m_path;
  int m_fd = -1;
  off_t m_length = 0;
  bool m_created = false;
};

// The file an ALSA "file:FILE=PATH[,...]" device writes, or "" for a device that writes none.
std::string SoundFileOf(const std::string& device) {
  const std::string filePrefix = "file:FILE=";
  if (device.rfind(filePrefix, 0) != 0) return "";
  return device.substr(filePrefix.size(), device.find(',') - filePrefix.size());
}

// Whether the WAV file a sound device wrote is whole: its header's length is the file's. The
// device does not report a write that failed (a full disk), so the file is judged once the device
// has closed it, on `fd` (only its header is read); otherwise `why` says `file` and, as near as
// can be told, the system's reason.
bool SoundFileWhole(const std::string& file, int fd, std::string* why) {
  constexpr size_t kWavHeaderBytes = 44;
  uint8_t head[8] = {};
  struct stat about {};
  bool whole = ::fstat(fd, &about) == 0 && static_cast<size_t>(about.st_size) >= kWavHeaderBytes &&
               ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
  if (whole) {
    const uint8_t* at = head + 4;
    const uint32_t riff = at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
    whole = static_cast<off_t>(riff) + 8 == about.st_size;
  }
  if (whole) return true;
  // The sound device does not say why its writes failed: the disk that is full, or the file that
  // reached the process's file size limit, is named as the system would have.
  struct statvfs space {};
  const bool full = ::statvfs(platform::FolderOf(file).c_str(), &space) == 0 && space.f_bavail == 0;
  rlimit limit{};
  const bool atSizeLimit = ::getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
                           limit.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(about.st_size) >= limit.rlim_cur;
  *why = platform::PathError(file, full ? ENOSPC : atSizeLimit ? EFBIG : EIO);
  return false;
}

// Whether the sound device opens for playing; otherwise `why` says what is wrong.
bool SoundDeviceUsable(std::string* why) {
  const platform::WaveFormatEx format = Transport::SpeechPcmFormat();
  platform::HWAVEOUT handle = nullptr;
  const bool opened =
      platform::waveOutOpen(&handle, platform::kWaveMapper, &format, nullptr, 0, 0) == platform::kMmNoError;
  if (opened) platform::waveOutClose(handle);
  if (!opened) *why = "no such sound device, or it cannot be opened now";
  return opened;
}

// The sound device with the file it writes replaced by `file`.
std::string WithSoundFile(const std::string& device, const std::string& file) {
  const size_t end = device.find(',');
  return std::string("file:FILE=") + file + (end == std::string::npos ? "" : device.substr(end));
}

// The observer of the headless player: fits and counts the pictures, writes them when asked, and
// notes the end of the connection.
class HeadlessViewer : public CViewerObserver {
 public:
  HeadlessViewer(CPlayerController& controller, std::string channel, std::string address, std::string framesDir,
                 bool print)
      : m_controller(controller),
        m_channel(std::move(channel)),
        m_address(std::move(address)),
        m_framesDir(std::move(framesDir)),
        m_bPrint(print) {}

  // Opens the list of pictures in the pictures' folder; false with the reason.
  bool OpenIndex(std::string* why) { return m_framesDir.empty() || m_index.Open(m_framesDir + "/pictures.txt", why); }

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
          "Can't connect: the relay at " + m_address +
              " closed the connection before the first frame: no channel \"" + m_channel +
              "\" is on the air there, or the relay takes no more viewers.");
      return;
    }
    End(generation, kExitInterrupted, "Connection interrupted.");
  }
  // The reason is found once the run has ended (WhyCannotConnect), not on the engine's thread.
  void OnCannotConnect(int, uint32_t generation) override {
    if (generation == m_controller.GetGeneration()) m_cannotConnect = true;
    End(generation, kExitCannotConnect, "");
  }
  void CountBytes(int bytes) override {
    m_received = true;
    m_rates.CountBytes(bytes);
  }
  void OnSoundQueued() override {
    const int count = m_sounds.fetch_add(1) + 1;
    if (m_bPrint) Print("viewerplay: sound block " + std::to_string(count));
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
      char text[96];
      std::snprintf(text, sizeof text, "viewerplay: picture %d, %dx%d, stamp %lld ms", m_pictures,
                    std::abs(video->width), std::abs(video->height), static_cast<long long>(stamp));
      Print(text);
    }
    if (!m_framesDir.empty() && m_exitCode.load() < 0) {
      const auto* video = static_cast<const CVideoSample*>(sample);
      const int width = std::abs(video->width), height = std::abs(video->height);
      char name[64];
      std::snprintf(name, sizeof name, "picture-%06d.bmp", m_pictures);
      const std::string path = m_framesDir + "/" + name;
      std::string why;
      char line[128];
      std::snprintf(line, sizeof line, "%s %llu %lld\n", name, static_cast<unsigned long long>(now),
                    static_cast<long long>(stamp));
      bool written = platform::WriteWholeFile(path, BmpBytes(sample->data, width, height), &why);
      if (written && !m_index.Add(line, &why)) {
        // A picture the list does not name is not kept.
        ::unlink(path.c_str());
        written = false;
      }
      if (!written) End(m_controller.GetGeneration(), kExitEngine, "cannot write the pictures: " + why);
    }
    return 0;
  }

  // The exit code once the connection ended, else -1.
  int Ended() const { return m_exitCode.load(); }
  void RemoveEmptyIndex() { m_index.RemoveIfEmpty(); }
  // Whether a frame came; whether the connection could not be made.
  bool Received() const { return m_received.load(); }
  // Whether a picture or a sound block was played.
  bool Played() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_pictures > 0 || m_sounds.load() > 0;
  }
  // Whether any frame came from the relay, played or still buffered.
  bool HeardRelay() const {
    if (m_received.load()) return true;
    const std::shared_ptr<CZPRSource> relay = m_controller.GetRelaySource();
    return relay && relay->GetLayer() && relay->GetLayer()->GetPlayTimes().newestStamp >= 0;
  }
  bool CannotConnect() const { return m_cannotConnect.load(); }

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
    platform::FlushStandardOutput();
  }

 private:
  // Prints a line of what it decoded. Standard output that takes no more (a full disk, a reader
  // that has gone: SIGPIPE is ignored) ends the run: the lines asked for are not being printed.
  void Print(const std::string& text) {
    std::printf("%s\n", text.c_str());
    if (!platform::FlushStandardOutput()) End(m_controller.GetGeneration(), kExitEngine, platform::StandardOutputProblem());
  }

  void End(uint32_t generation, int code, const std::string& text) {
    // A late signal of an earlier connection says nothing about this one.
    if (generation != m_controller.GetGeneration()) return;
    int expected = -1;
    if (m_exitCode.compare_exchange_strong(expected, code)) {
      if (!text.empty()) std::fprintf(stderr, "viewerplay: %s\n", text.c_str());
      ::kill(::getpid(), SIGTERM);
    }
  }

  CPlayerController& m_controller;
  const std::string m_channel;
  const std::string m_address;
  std::string m_framesDir;
  PictureIndex m_index;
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
  std::atomic<bool> m_cannotConnect{false};
  std::atomic<int> m_exitCode{-1};
};

// Waits for SIGINT or SIGTERM, at most `seconds` when that is not negative: the signal, or 0 when
// the time ran out. A wait interrupted by something else (the program stopped and continued by
// job control) goes on for the time that is left.
int WaitForStopSignal(const sigset_t& stopSignals, long seconds) {
  if (seconds < 0) {
    int received = 0;
    sigwait(&stopSignals, &received);
    return received;
  }
  const uint64_t end = platform::NowMs() + static_cast<uint64_t>(seconds) * 1000;
  for (uint64_t now = platform::NowMs(); now < end; now = platform::NowMs()) {
    const uint64_t left = end - now;
    const timespec step{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
    const int received = sigtimedwait(&stopSignals, nullptr, &step);
    if (received > 0) return received;
    if (errno != EINTR && errno != EAGAIN) return 0;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) try {
  platform::OpenClosedStandardDescriptors();
  if (platform::AnswerHelp(argc, argv, kUsageText)) return 0;
  if (argc < 5) return Usage();
  long seconds = -1;
  long buffer = kDefaultBufferMs;
  std::string framesDir;
  std::string soundDevice;
  std::string passwordFile;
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
      if (!ParseCount(value, kMostSeconds, seconds))
        return Usage("--seconds \"" + std::string(value) + "\" is no whole number of seconds from 0 to " +
                     std::to_string(kMostSeconds));
    } else if (option == "--buffer") {
      if (!ParseCount(value, kMostBufferMs, buffer))
        return Usage("--buffer \"" + std::string(value) + "\" is no whole number of milliseconds from 0 to " +
                     std::to_string(kMostBufferMs));
    } else if (option == "--sound") {
      soundDevice = value;
      platform::SetWaveOutDeviceName(value);
    } else if (option == "--frames") {
      framesDir = value;
    } else if (option == "--password-file") {
      if (*value == 0) return Usage("--password-file takes a file name");
      passwordFile = value;
    } else {
      return Usage("no such option: " + option);
    }
  }
  // A run no longer than its buffer would end before its first picture is shown: the buffer is
  // shortened to half the run, so that what arrives in the rest of it is played.
  if (seconds >= 0 && buffer > seconds * 1000 / 2) {
    const long shortened = seconds * 1000 / 2;
    std::fprintf(stderr, "viewerplay: a buffer of %ld ms does not fit a run of %ld s: buffering %ld ms.\n",
                 buffer, seconds, shortened);
    buffer = shortened;
  }
  const char* user = argv[2];
  std::string passwordText, why;
  bool tooLarge = false;
  if (!platform::ChoosePositionalPassword("viewerplay", kPasswordVariable, argv[3], passwordFile, &passwordText,
                                          &why, &tooLarge)) {
    if (!tooLarge) return Usage(why);
    std::fprintf(stderr, "viewerplay: %s\n", why.c_str());
    return platform::kExitSecretFileTooLarge;
  }
  const char* password = passwordText.c_str();
  const char* channel = argv[4];
  std::string host;
  int port = 0;
  if (!ParseMediaAddress(argv[1], host, port) || port == 0) {
    std::fprintf(stderr, "viewerplay: %s \"%s\" is no relay's address: HOST:PORT, the port from 1 to 65535.\n",
                 kCannotConnectToServerText, argv[1]);
    return kExitCannotConnect;
  }
  const std::string address = host + ":" + std::to_string(port);
  if (!CTCPNetworkLayer::IsSafeHeaderText(user) || !CTCPNetworkLayer::IsSafeHeaderText(password) ||
      !CTCPNetworkLayer::IsSafeHeaderText(channel)) {
    std::fprintf(stderr, "viewerplay: the user, password and channel may not hold '\"', CR or LF\n");
    return kExitUsage;
  }

  // What it needs besides the relay is checked first, so that a run that cannot do its job ends
  // at once rather than after playing.
  platform::TakeFileSizeLimitAsError();
  if (!framesDir.empty() && !platform::CanWriteIn(framesDir, &why)) {
    std::fprintf(stderr, "viewerplay: cannot write the pictures: %s\n", why.c_str());
    return kExitEngine;
  }
  // A "file:FILE=PATH" device writes its file through the whole-file writer: the device is given
  // the writer's unnamed file, which is put at PATH only once the sound in it is whole.
  platform::WholeFileWriter soundFile;
  const std::string soundFileName = SoundFileOf(soundDevice);
  std::string soundWritten;
  if (!soundFileName.empty()) {
    if (!soundFile.Open(soundFileName, &why)) {
      std::fprintf(stderr, "viewerplay: cannot play sound on the device \"%s\": cannot write %s\n",
                   soundDevice.c_str(), why.c_str());
      return kExitEngine;
    }
    soundWritten = "/proc/self/fd/" + std::to_string(soundFile.Descriptor());
    platform::SetWaveOutDeviceName(WithSoundFile(soundDevice, soundWritten));
  }
  if (!soundDevice.empty() && !SoundDeviceUsable(&why)) {
    std::fprintf(stderr, "viewerplay: cannot play sound on the device \"%s\": %s\n", soundDevice.c_str(),
                 why.c_str());
    return kExitEngine;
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
    HeadlessViewer viewer(controller, channel, address, framesDir, print);
    if (!viewer.OpenIndex(&why)) {
      std::fprintf(stderr, "viewerplay: cannot write the pictures: %s\n", why.c_str());
      exitCode = kExitEngine;
    }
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
    if (exitCode == kExitPlayed && controller.Start(&viewer, &format, &talkBack, &video, &soundIn, &soundOut, 1, 0) != 1) {
      const std::string thread = platform::WhyCannotStartThread();
      std::fprintf(stderr, "viewerplay: Unable initialize playback system.%s%s\n",
                   thread.empty() ? "" : " A thread cannot be started: ", thread.c_str());
      exitCode = kExitEngine;
    } else if (exitCode == kExitPlayed) {
      controller.Run();
      const int received = WaitForStopSignal(stopSignals, seconds);
      const bool heard = viewer.HeardRelay();
      // Asked while the engine still runs: once it has stopped, its threads' memory is free again.
      const std::string threadRefused = viewer.Played() ? std::string() : platform::WhyCannotStartThread();
      controller.Stop();
      if (viewer.Ended() >= 0) {
        exitCode = viewer.Ended();
        if (viewer.CannotConnect()) {
          const std::string reason = ZPRKernel::WhyCannotConnect(host, port, kDiagnoseConnectMs);
          std::fprintf(stderr, "viewerplay: Can't connect. %s: %s.\n", address.c_str(),
                       reason.empty() ? "it takes connections now, but did not take the viewer's" : reason.c_str());
        }
      } else if (seconds >= 0 && received == 0 && !viewer.Played()) {
        // A run of its seconds that played nothing: the engine could not start its threads, the
        // relay sent nothing, or what it sent could not be played in the run.
        if (!threadRefused.empty()) {
          std::fprintf(stderr, "viewerplay: cannot play: a thread cannot be started: %s\n",
                       threadRefused.c_str());
          exitCode = kExitEngine;
        } else if (!heard) {
          std::fprintf(stderr, "viewerplay: Can't connect. %s: the relay sent nothing in %ld s.\n",
                       address.c_str(), seconds);
          exitCode = kExitCannotConnect;
        } else {
          std::fprintf(stderr, "viewerplay: frames came from %s, but none was played in %ld s.\n",
                       address.c_str(), seconds);
          exitCode = kExitEngine;
        }
      }
      viewer.PrintSummary();
      // What it played is its report: a run whose report was lost ends as a failed write.
      if (exitCode == kExitPlayed && !platform::StandardOutputWritten("viewerplay")) exitCode = kExitEngine;
    }
    if (exitCode != kExitPlayed) viewer.RemoveEmptyIndex();
  }
  // The sound device has closed its file: a file that is whole is put in place; one that is not,
  // or one of a run that reached no channel, is dropped, and what stood at its name stays as it
  // was (a device or a pipe named in its place, such as /dev/null, has had the sound as it came).
  if (!soundFileName.empty() && !soundFile.IntoDevice()) {
    std::string soundWhy;
    const bool whole = SoundFileWhole(soundFileName, soundFile.Descriptor(), &soundWhy);
    if (!whole && exitCode == kExitPlayed) {
      std::fprintf(stderr, "viewerplay: cannot write the sound: %s\n", soundWhy.c_str());
      exitCode = kExitEngine;
    }
    if (whole && exitCode != kExitCannotConnect && !soundFile.Commit(&soundWhy) && exitCode == kExitPlayed) {
      std::fprintf(stderr, "viewerplay: cannot write the sound: %s\n", soundWhy.c_str());
      exitCode = kExitEngine;
    }
  }
  if (!soundFileName.empty()) soundFile.Abandon();
  SetMessageHandler(nullptr);
  ZPRKernel::Thread::FreeThreads();
  ZPRKernel::FreeLogBridge();
  return exitCode;
} catch (...) {
  return platform::EndOnEscapedException("viewerplay", kExitEngine);
}
