// zprrelay PORT [--web HOST:PORT] [--broker-version VERSION]
// Runs a relay server without a user interface: media sessions on PORT and the object broker
// on PORT+1, on every interface, until SIGINT or SIGTERM. Web calls (login, logoff, channel
// registration) go to HOST:PORT ([ADDRESS]:PORT for IPv6; the port is never assumed), by default
// to the profile's web host. The broker speaks and requires VERSION ("1.1b" unless given), so a
// relay of another build can be stood in for.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/base/Log.h"
#include "kernel/base/Thread.h"
#include "kernel/net/Handshaker.h"
#include "kernel/net/WhyCannotListen.h"
#include "platform/core/ProcessLimits.h"
#include "platform/core/ProgramUsage.h"
#include "platform/core/StopSignals.h"
#include "platform/shell/ProgramMain.h"
#include "relay/Server/ServerThread.h"
#include "relay/Tool/WebAddress.h"

namespace {

constexpr char kUsageText[] = "usage: zprrelay PORT [--web HOST:PORT|[ADDRESS]:PORT] [--broker-version VERSION]\n";

int Usage(const std::string& why = "") { return platform::TellUsage("zprrelay", why, kUsageText); }

// The media port; the broker takes the port after it, so the highest is 65534.
constexpr long kHighestMediaPort = 65534;

bool ParsePort(const char* text, long max, uint32_t& port) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != 0 || errno != 0 || value < 1 || value > max) return false;
  port = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  platform::OpenClosedStandardDescriptors();
  if (platform::AnswerHelp(argc, argv, kUsageText)) return 0;
  uint32_t port = 0;
  if (argc < 2) return Usage();
  if (!ParsePort(argv[1], kHighestMediaPort, port))
    return Usage("PORT \"" + std::string(argv[1]) + "\" is no media port from 1 to " +
                 std::to_string(kHighestMediaPort) + " (the object broker takes the port after it)");
  ZPRRelay::ServerOptions options;
  options.web = ZPRRelay::LoadWebService();
  std::string brokerVersion = ZPRKernel::kDefaultBrokerVersion;
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return Usage(option + " without its value");
    if (option == "--broker-version") {
      brokerVersion = argv[++i];
      if (brokerVersion.empty()) return Usage("--broker-version is empty");
      continue;
    }
    if (option != "--web") return Usage("no such option: " + option);
    std::string why;
    if (!ZPRRelay::ParseWebAddress(argv[++i], options.web.host, options.web.port, why)) {
      std::fprintf(stderr, "zprrelay: --web %s: %s\n", argv[i], why.c_str());
      return Usage();
    }
  }
  ZPRKernel::SetBrokerVersion(brokerVersion.c_str());

  // Only sigwait below sees the stop signals: block them before any thread starts.
  const sigset_t stopSignals = platform::BlockStopSignals();
  std::signal(SIGPIPE, SIG_IGN);
  platform::RaiseDescriptorLimit();

  ZPRKernel::BoundMallocArenas();
  ZPRKernel::InitLogBridge("zprrelay");
  ZPRKernel::InitThreads();
  int exitCode = 0;
  {
    ZPRRelay::ServerControl control;
    uint16_t mediaPort = 0, brokerPort = 0;
    if (control.StartServer(port, options) != 0 ||
        !control.GetServerThread()->WaitListening(5000, mediaPort, brokerPort)) {
      // The relay says only that it could not: the system's reason is asked for port by port
      // (the port is at most 65534, so both fit).
      std::string why;
      for (const uint32_t at : {port, port + 1}) {
        const std::string reason = ZPRKernel::WhyCannotListen(static_cast<uint16_t>(at));
        if (!reason.empty()) {
          why = ": port " + std::to_string(at) + ": " + reason;
          break;
        }
      }
      // Both ports free: it was the relay's own start that failed (a thread the system refused).
      if (const std::string thread = platform::WhyCannotStartThread(); why.empty() && !thread.empty())
        std::fprintf(stderr,
                     "zprrelay: cannot start the relay on ports %u and %u: a thread cannot be started: %s\n",
                     port, port + 1, thread.c_str());
      else
        std::fprintf(stderr, "zprrelay: cannot listen on ports %u and %u%s\n", port, port + 1, why.c_str());
      exitCode = 1;
    } else {
      std::printf("zprrelay: media sessions on 0.0.0.0:%u, object broker on 0.0.0.0:%u, web pages at %s\n",
                  mediaPort, brokerPort, options.web.Url("").c_str());
      std::fflush(stdout);
      int signal = 0;
      sigwait(&stopSignals, &signal);
      std::printf("zprrelay: stopping\n");
      std::fflush(stdout);
    }
    control.CloseServerThread();
  }
  ZPRKernel::FreeLogBridge();
  return exitCode;
}
