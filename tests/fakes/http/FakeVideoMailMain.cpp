// fakevideomail [--port N]
// The video-mail service and its translator on 127.0.0.1:N (default any free port) until SIGINT
// or SIGTERM, keeping a few messages for user 12 on "mailhost" for people to try the video-mail
// programs with: m1 speaks for ten seconds, m2 shows moving colour bars while it speaks. Each
// message's descriptor is served at /mail/<id>.zvt; the program prints the links that mailgate
// opens and the arguments postcard takes, then one line for each request it has answered.
#include <poll.h>
#include <sys/signalfd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "codecs/Audio/Lpc/LpcCodec.h"
#include "codecs/Video/Wrappers/DiffVideoEncoder.h"
#include "kernel/net/WhyCannotListen.h"
#include "outside/mvqcore/testing/SpeechSignals.h"
#include "platform/core/ProgramUsage.h"
#include "platform/core/StopSignals.h"
#include "platform/shell/ProgramMain.h"
#include "platform/sync/Event.h"
#include "tests/fakes/http/FakeHttpServer.h"
#include "tests/fakes/http/FakeTranslator.h"
#include "tests/fakes/http/FakeVideoMailService.h"
#include "tests/fakes/http/VideoMailBuilder.h"

namespace {

constexpr const char* kMailHost = "mailhost";
constexpr const char* kUin = "12";
constexpr int kSpeechFrameMs = 400;
constexpr int kSpeechSamples = 3200;  // 400 ms at 8000 samples a second
constexpr int kPictureStepMs = 500;
constexpr int kPictureWidth = 160, kPictureHeight = 120;
// Lines of requests waiting for standard output, at most; beyond them requests are only counted.
constexpr size_t kPendingLines = 1000;
// The most characters of a request's target a line shows.
constexpr size_t kShownTarget = 200;

// The requests' lines, handed from the connections' threads to the main thread, which prints
// them as they come: the server keeps no request, and nothing waits on standard output but the
// main thread.
class RequestLines {
 public:
  // Called on a connection's thread.
  void Add(const Fakes::FakeHttpRequest& request) {
    std::string line = request.method + " " + request.target.substr(0, kShownTarget);
    // The target is the client's: no control characters reach the terminal.
    for (char& c : line)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    {
      std::lock_guard<std::mutex> hold(m_lock);
      if (m_lines.size() < kPendingLines)
        m_lines.push_back(std::move(line));
      else
        ++m_unshown;
    }
    m_ready.Set();
  }
  // Set while lines wait.
  platform::Event& Ready() { return m_ready; }
  void Print() {
    std::deque<std::string> lines;
    size_t unshown;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_ready.Reset();
      lines.swap(m_lines);
      unshown = m_unshown;
      m_unshown = 0;
    }
    for (const std::string& line : lines) std::printf("fakevideomail: %s\n", line.c_str());
    if (unshown > 0) std::printf("fakevideomail: %zu more requests not shown\n", unshown);
    std::fflush(stdout);
  }

 private:
  std::mutex m_lock;
  std::deque<std::string> m_lines;
  size_t m_unshown = 0;
  platform::Event m_ready{platform::EventKind::Manual};
};

constexpr char kUsageText[] = "usage: fakevideomail [--port N]\n";

int Usage() {
  std::fputs(kUsageText, stderr);
  return 2;
}

// One 400 ms block of the high-rate speech codec, or nothing when the codec gives nothing.
std::string SpeechFrame(Mvq::Testing::SyntheticVoice& voice) {
  Codecs::CLpcCodecB encoder(42.0f, 0);
  const std::vector<uint8_t> pcm = voice.Next(kSpeechSamples);
  if (!encoder.Encode(pcm.data(), static_cast<int>(pcm.size()))) return {};
  return std::string(reinterpret_cast<const char*>(encoder.GetOutput()), encoder.GetOutputLength());
}

// Eight vertical colour bars, shifted by `step` bars, as one key picture of the difference codec.
std::string BarsPicture(int step) {
  static const uint8_t kBars[8][3] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                                      {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0}};
  std::vector<uint8_t> rgb(static_cast<size_t>(kPictureWidth) * kPictureHeight * 3);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) {
      const uint8_t* bar = kBars[(x * 8 / kPictureWidth + step) % 8];
      uint8_t* pixel = &rgb[(static_cast<size_t>(y) * kPictureWidth + x) * 3];
      for (int c = 0; c < 3; ++c) pixel[c] = bar[c];
    }
  Codecs::CDiffVideoEncoder encoder(kPictureWidth, kPictureHeight, 10.0f, 56600, 0, 1, 1, 0);
  if (!encoder.Encode(rgb.data(), 0) || encoder.GetOutputLength() == 0) return {};
  return std::string(reinterpret_cast<const char*>(encoder.GetOutput()), encoder.GetOutputLength());
}

// Ten seconds of speech at `pitch`, with a picture every kPictureStepMs when `pictures`.
std::string Message(double pitch, bool pictures) {
  Mvq::Testing::SyntheticVoice voice(pitch);
  std::vector<Fakes::MailFrame> frames;
  int speechAt = 0, pictureAt = 0, lastSpeech = 0, lastPicture = 0, step = 0;
  constexpr int kLengthMs = 10000;
  while (speechAt < kLengthMs || (pictures && pictureAt < kLengthMs)) {
    if (pictures && pictureAt <= speechAt && pictureAt < kLengthMs) {
      std::string picture = BarsPicture(step++);
      if (!picture.empty()) {
        frames.push_back({true, true, static_cast<uint16_t>(pictureAt - lastPicture), std::move(picture)});
        lastPicture = pictureAt;
      }
      pictureAt += kPictureStepMs;
      continue;
    }
    std::string speech = SpeechFrame(voice);
    if (!speech.empty()) {
      frames.push_back({false, true, static_cast<uint16_t>(speechAt - lastSpeech), std::move(speech)});
      lastSpeech = speechAt;
    }
    speechAt += kSpeechFrameMs;
  }
  Fakes::MailLayout layout;
  layout.video = pictures;
  layout.audioChoice = true;   // the high-rate speech codec
  layout.videoChoice = false;  // the difference codec
  layout.width = kPictureWidth;
  layout.height = kPictureHeight;
  return Fakes::BuildMail(frames, layout);
}

}  // namespace

int main(int argc, char** argv) {
  platform::OpenClosedStandardDescriptors();
  if (platform::AnswerHelp(argc, argv, kUsageText)) return 0;
  long port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option != "--port" || i + 1 >= argc) return Usage();
    char* end = nullptr;
    port = std::strtol(argv[++i], &end, 10);
    if (*end != 0 || port < 0 || port > 65535) return Usage();
  }
  Fakes::BoundMallocArenas();
  // Blocked before any thread starts, so that only the main thread's wait below sees them.
  const sigset_t stopSignals = platform::BlockStopSignals();
  const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  RequestLines lines;
  if (signals < 0 || lines.Ready().Fd() < 0) {
    std::fprintf(stderr, "fakevideomail: cannot wait for requests and signals\n");
    return 1;
  }

  Fakes::FakeHttpServer server(static_cast<uint16_t>(port));
  if (!server.Running()) {
    const std::string why = ZPRKernel::WhyCannotServe(static_cast<uint16_t>(port));
    std::fprintf(stderr, "fakevideomail: cannot listen on 127.0.0.1:%ld: %s\n", port,
                 why.empty() ? "the server did not start" : why.c_str());
    return 1;
  }
  server.KeepRequests(0, 0);
  server.SetWatcher([&lines](const Fakes::FakeHttpRequest& request) { lines.Add(request); });
  Fakes::FakeTranslator translator(server);
  Fakes::FakeVideoMailService service(server);
  const struct {
    const char* id;
    double pitch;
    bool pictures;
  } messages[] = {{"m1", 130, false}, {"m2", 200, true}};
  std::printf("fakevideomail: translator at %s\n", server.Url(Fakes::FakeTranslator::kPath).c_str());
  for (const auto& m : messages) {
    const std::string mail = Message(m.pitch, m.pictures);
    translator.Keep(kMailHost, kUin, m.id, mail);
    service.Keep(kUin, m.id, mail);
    const std::string keys = std::string("translator=\"") + server.Url(Fakes::FakeTranslator::kPath) +
                             "\" server=\"" + kMailHost + "\" uin=\"" + kUin + "\" guid=\"" + m.id + "\"";
    const std::string path = std::string("/mail/") + m.id + ".zvt";
    server.ServeWith(path, [keys](const Fakes::FakeHttpRequest&) {
      return Fakes::FakeHttpResponse::Body(200, keys + "\r\n")
          .WithHeader("Content-Type", "video/x-tarvo-zvt");
    });
    std::string link = server.Url(path);
    link.replace(0, 4, "htzt");
    std::printf("fakevideomail: %s (%s): mailgate %s\n", m.id, m.pictures ? "pictures and speech" : "speech",
                link.c_str());
    std::printf(
        "fakevideomail: %s: postcard 'translator=\"%s\"' 'server=\"%s\"' 'uin=\"%s\"' 'guid=\"%s\"'\n", m.id,
        server.Url(Fakes::FakeTranslator::kPath).c_str(), kMailHost, kUin, m.id);
  }
  std::fflush(stdout);
  // Wakes for requests to print or a stop signal, and for nothing else.
  for (;;) {
    const int woken = platform::WaitFd(signals, POLLIN, {&lines.Ready()}, platform::kInfinite);
    lines.Print();
    if (woken != platform::kFdStopped) break;
  }
  std::printf("fakevideomail: stopped\n");
  return 0;
}
