// viewercapture HOST:PORT CHANNEL ADMIN_PASSWORD|- [--password-file FILE] [--log FILE] [--seconds N]
//                [--fps N] [--size WxH] [--budget BYTES] [--distinct N] [--tone HZ] [--broker-version V]
//
// With "-" for ADMIN_PASSWORD it comes from FILE's first line ("-": standard input) or from
// VIEWERCAPTURE_PASSWORD, out of the process list; one in its place works too, with a warning.
//
// A capturer for the viewer's end-to-end tests: creates CHANNEL on the relay's broker (PORT + 1,
// speaking broker version V) with ADMIN_PASSWORD, then sends as a capture session does on
// "/startc": numbered colour pictures coded as wavelet key frames of about BYTES bytes at --fps
// frames a second (--distinct pictures, 16 unless given, coded before the session starts and sent
// in turn), and a tone as Ogg Vorbis sound of audio type 7 every 250 ms, each frame stamped with
// the milliseconds since the session started. The relay holds each frame until it takes it (a
// relay without viewers takes one every 15 s), so the capture waits as a real one does.
//
// The log file gets "start <ms>" (the monotonic clock when the session started, shared by every
// process of the machine), "picture <number> <stamp> <bytes>" and "sound <stamp> <bytes>" per
// frame sent, and "sent <pictures> <sounds>" at the end.
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/Audio/Ogg/OggCodec.h"
#include "codecs/Audio/Ogg/OggSettings.h"
#include "deskviewer/Engine/tests/TestPictures.h"
#include "kernel/base/Addresses.h"
#include "kernel/base/Log.h"
#include "platform/core/PasswordInput.h"
#include "kernel/base/Thread.h"
#include "kernel/net/Handshaker.h"
#include "kernel/net/Socket.h"
#include "kernel/net/WhyCannotConnect.h"
#include "platform/core/Clock.h"
#include "platform/core/ProgramUsage.h"
#include "platform/shell/ProgramMain.h"
#include "platform/shell/WholeFile.h"
#include "relay/Stubs/RelayStubs.h"
#include "transport/MediaStreams/testing/SyntheticSource.h"

using namespace Transport::Testing;

namespace {

constexpr uint32_t kSoundPeriodMs = 250;
constexpr int kSoundSamples = 2000;
// The relay holds an unwatched capturer's frame for up to 15 s before it acknowledges.
constexpr uint32_t kAcknowledgementWaitMs = 60000;
constexpr uint32_t kAcknowledgement = 0x213;

constexpr char kUsageText[] =
    "usage: viewercapture HOST:PORT CHANNEL ADMIN_PASSWORD|- [--password-file FILE] [--log FILE] [--seconds N] "
    "[--fps N] [--size WxH] [--budget BYTES] [--distinct N] [--tone HZ] [--broker-version V]\n"
    "With \"-\" for the password it comes from FILE's first line (\"-\": standard input) or from\n"
    "VIEWERCAPTURE_PASSWORD.\n";
// Where the admin password is found when "-" stands in its place.
constexpr const char* kPasswordVariable = "VIEWERCAPTURE_PASSWORD";

int Usage(const std::string& why = "") { return platform::TellUsage("viewercapture", why, kUsageText); }

bool CreateChannel(const std::string& broker, const char* channel, const char* adminPassword) {
  ZPRKernel::ManualEvent stop(false);
  ZPRKernel::PipeManager manager(1, stop);
  ZPRKernel::RefPtr<ZPRRelay::RetranslatorStub> retranslator = ZPRRelay::BindStub<ZPRRelay::RetranslatorStub>(
      manager, nullptr, broker.c_str(), ZPRRelay::kRetranslatorId, stop);
  if (!retranslator) return false;
  ZPRKernel::AttributeList arguments, result;
  arguments.Set("user", channel);
  arguments.Set("password", adminPassword);
  arguments.Set("channel_name", channel);
  arguments.Set("admin_password", adminPassword);
  return retranslator->CreateChannel(arguments, result) == 0;
}

// One frame as a capture session sends it: the length, the relay's acknowledgement, the stamp and
// the payload. False when the relay did not take it.
bool SendFrame(ZPRKernel::TcpSocket& socket, const platform::Event* stop, uint32_t stamp,
               const std::vector<uint8_t>& payload) {
  uint32_t ack = 0;
  if (socket.WriteInt(static_cast<uint32_t>(payload.size() + 4), stop) != 4) return false;
  if (socket.ReadInt(ack, stop) != 4 || ack != kAcknowledgement) return false;
  if (socket.WriteInt(stamp, stop) != 4) return false;
  return socket.Send(payload.data(), static_cast<int32_t>(payload.size()), stop) ==
         static_cast<int>(payload.size());
}

}  // namespace

// How long the diagnosis of a relay that could not be reached waits for it.
constexpr int kDiagnoseMs = 2000;

int main(int argc, char** argv) try {
  platform::OpenClosedStandardDescriptors();
  if (platform::AnswerHelp(argc, argv, kUsageText)) return 0;
  if (argc < 4) return Usage();
  std::string logPath;
  long seconds = 10, fps = 10, width = 160, height = 120, budget = 12000, tone = 440, distinct = 16;
  std::string version = ZPRKernel::kDefaultBrokerVersion;
  std::string passwordFile;
  for (int i = 4; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    if (option == "--log") {
      logPath = value;
    } else if (option == "--seconds") {
      seconds = std::atol(value);
    } else if (option == "--fps") {
      fps = std::atol(value);
    } else if (option == "--size") {
      if (std::sscanf(value, "%ldx%ld", &width, &height) != 2) return Usage();
    } else if (option == "--budget") {
      budget = std::atol(value);
    } else if (option == "--distinct") {
      distinct = std::atol(value);
    } else if (option == "--tone") {
      tone = std::atol(value);
    } else if (option == "--broker-version") {
      version = value;
    } else if (option == "--password-file") {
      if (*value == 0) return Usage("--password-file takes a file name");
      passwordFile = value;
    } else {
      return Usage();
    }
  }
  if (fps < 1 || fps > 60 || seconds < 1 || width < 2 || height < 2 || distinct < 1 || distinct > 16)
    return Usage();
  const ZPRKernel::NetAddress media(argv[1]);
  const char* channel = argv[2];
  std::string password, passwordWhy;
  bool tooLarge = false;
  if (!platform::ChoosePositionalPassword("viewercapture", kPasswordVariable, argv[3], passwordFile, &password,
                                          &passwordWhy, &tooLarge)) {
    if (!tooLarge) return Usage(passwordWhy);
    std::fprintf(stderr, "viewercapture: %s\n", passwordWhy.c_str());
    return platform::kExitSecretFileTooLarge;
  }
  const char* adminPassword = password.c_str();
  signal(SIGPIPE, SIG_IGN);
  FILE* log = logPath.empty() ? stdout : std::fopen(logPath.c_str(), "w");
  if (log == nullptr) {
    std::fprintf(stderr, "viewercapture: cannot write %s\n", platform::PathError(logPath, errno).c_str());
    return 1;
  }
  // The log is what the tests read the run from: each line flushed as it comes, the first
  // failed write's reason kept (standard output's by the shared helper).
  int logError = 0;
  const auto flushLog = [&] {
    if (log == stdout) {
      platform::FlushStandardOutput();
      return;
    }
    errno = 0;
    if ((std::fflush(log) != 0 || std::ferror(log) != 0) && logError == 0) logError = errno != 0 ? errno : EIO;
  };

  ZPRKernel::InitThreads();
  ZPRKernel::SetBrokerVersion(version.c_str());
  const std::string broker =
      std::string(media.GetHost().GetBuffer()) + ":" + std::to_string(media.GetPort() + 1);
  if (!CreateChannel(broker, channel, adminPassword)) {
    const std::string why =
        ZPRKernel::WhyCannotConnect(media.GetHost().GetBuffer(), static_cast<int>(media.GetPort()) + 1, kDiagnoseMs);
    std::fprintf(stderr, "viewercapture: cannot create channel %s at %s (the relay %s): %s\n", channel,
                 broker.c_str(), argv[1], why.empty() ? "its broker refused it" : why.c_str());
    return 1;
  }
  platform::Event stop(platform::EventKind::Manual);
  std::unique_ptr<ZPRKernel::TcpSocket> socket = ZPRKernel::CreateClientSocket(
      media.GetHost().GetBuffer(), media.GetPort(), &stop, 15000, kAcknowledgementWaitMs, 15000, true);
  if (!socket) {
    std::fprintf(stderr, "viewercapture: cannot connect to %s\n", argv[1]);
    return 1;
  }
  // The pictures are coded before the session starts, so that even a slow build sends at the
  // frame rate.
  DeskViewer::Testing::TestPictureCoder pictures(static_cast<int>(width), static_cast<int>(height),
                                                         true);
  if (!pictures.IsReady()) return 1;
  std::vector<std::vector<uint8_t>> coded;
  for (long n = 0; n < distinct; ++n)
    coded.push_back(pictures.KeyFrame(static_cast<uint32_t>(n), budget, 120));
  const std::string request = std::string("GET /startc HTTP/1.0\r\nZPRParameters: u=\"") + channel +
                              "\" p=\"" + adminPassword + "\" ch=\"" + channel +
                              "\"\r\nUser-Agent: ZPRclient.\r\n\r\n";
  if (socket->Send(request.data(), static_cast<int32_t>(request.size()), &stop) !=
      static_cast<int>(request.size())) {
    return 1;
  }
  const uint64_t start = platform::NowMs();
  std::fprintf(log, "start %llu\n", static_cast<unsigned long long>(start));
  flushLog();

  Codecs::OggSettings settings;
  Codecs::OggSettingsForAudioType(7, &settings);
  Codecs::COggCodec sound(1, settings);
  Transport::Testing::SyntheticSoundSource microphone(static_cast<int>(tone));
  if (!sound.IsReady()) return 1;

  const uint64_t end = start + static_cast<uint64_t>(seconds) * 1000;
  const uint32_t picturePeriod = static_cast<uint32_t>(1000 / fps);
  uint64_t nextPicture = start, nextSound = start + kSoundPeriodMs;
  uint32_t number = 0;
  int picturesSent = 0, soundsSent = 0;
  bool ok = true;
  while (ok && platform::NowMs() < end) {
    const uint64_t now = platform::NowMs();
    if (now >= nextSound) {
      const std::vector<uint8_t> pcm = microphone.Next(kSoundSamples);
      if (sound.Encode(pcm.data(), static_cast<int>(pcm.size())) == 1 && sound.GetOutputLength() > 0) {
        // The sound header: the sound mark with the key mark, then three zero bytes.
        std::vector<uint8_t> payload(4 + static_cast<size_t>(sound.GetOutputLength()), 0);
        payload[0] = 0xA0;
        std::memcpy(payload.data() + 4, sound.GetOutput(), static_cast<size_t>(sound.GetOutputLength()));
        const uint32_t stamp = static_cast<uint32_t>(platform::NowMs() - start);
        ok = SendFrame(*socket, &stop, stamp, payload);
        if (ok) std::fprintf(log, "sound %u %zu\n", stamp, payload.size());
        flushLog();
        soundsSent += ok ? 1 : 0;
      }
      nextSound += kSoundPeriodMs;
      if (nextSound < platform::NowMs()) nextSound = platform::NowMs() + kSoundPeriodMs;
      continue;
    }
    if (now >= nextPicture) {
      const std::vector<uint8_t>& frame = coded[number % coded.size()];
      const uint32_t stamp = static_cast<uint32_t>(platform::NowMs() - start);
      ok = SendFrame(*socket, &stop, stamp, frame);
      if (ok) std::fprintf(log, "picture %u %u %zu\n", number, stamp, frame.size());
      flushLog();
      picturesSent += ok ? 1 : 0;
      ++number;
      nextPicture += picturePeriod;
      // A capture held up by the relay takes its next picture now, not a backlog of old ones.
      if (nextPicture < platform::NowMs()) nextPicture = platform::NowMs() + picturePeriod;
      continue;
    }
    platform::SleepMs(static_cast<uint32_t>(std::min(nextPicture, nextSound) - now));
  }
  if (!ok) {
    // The relay that went (or closed the session) is named with what a new connection finds there.
    const std::string why = ZPRKernel::WhyCannotConnect(media.GetHost().GetBuffer(),
                                                        static_cast<int>(media.GetPort()), kDiagnoseMs);
    std::fprintf(stderr, "viewercapture: the relay at %s stopped taking the capture after %d pictures: %s\n",
                 argv[1], picturesSent,
                 why.empty() ? "it closed the session or did not acknowledge a frame" : why.c_str());
  }
  std::fprintf(log, "sent %d %d\n", picturesSent, soundsSent);
  flushLog();
  bool logged = true;
  if (log == stdout) {
    logged = platform::StandardOutputWritten("viewercapture");
  } else {
    if (std::fclose(log) != 0 && logError == 0) logError = errno;
    if (logError != 0) {
      std::fprintf(stderr, "viewercapture: cannot write %s\n", platform::PathError(logPath, logError).c_str());
      logged = false;
    }
  }
  socket.reset();
  ZPRKernel::Thread::FreeThreads();
  return ok && logged ? 0 : 1;
} catch (...) {
  return platform::EndOnEscapedException("viewercapture", 1);
}
