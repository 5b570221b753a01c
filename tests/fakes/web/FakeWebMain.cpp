// fakeweb PORT [--user NAME:PASSWORD[:SESSIONID]]...
// Serves the maker's public web pages on 127.0.0.1:PORT until SIGINT or SIGTERM. Without --user,
// every login succeeds.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/ProcessLimits.h"
#include "platform/core/ProgramUsage.h"
#include "platform/core/StopSignals.h"
#include "tests/fakes/web/FakeWebPages.h"

namespace {

constexpr char kUsageText[] = "usage: fakeweb PORT [--user NAME:PASSWORD[:SESSIONID]]...\n";

int Usage() {
  std::fputs(kUsageText, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (platform::AnswerHelp(argc, argv, kUsageText)) return 0;
  if (argc < 2) return Usage();
  char* end = nullptr;
  const long port = std::strtol(argv[1], &end, 10);
  if (*end != 0 || port < 1 || port > 65535) return Usage();

  Fakes::BoundMallocArenas();
  // Block the stop signals before any thread starts, so that only sigwait below sees them.
  const sigset_t stopSignals = platform::BlockStopSignals();
  platform::RaiseDescriptorLimit();

  Fakes::FakeWebPages pages(static_cast<uint16_t>(port));
  if (!pages.Running()) {
    std::fprintf(stderr, "fakeweb: cannot listen on 127.0.0.1:%ld\n", port);
    return 1;
  }
  // Nobody reads the server's record of requests here: the pages keep what they need.
  pages.Server().KeepRequests(0, 0);
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    if (option != "--user" || i + 1 >= argc) return Usage();
    const std::string account = argv[++i];
    const size_t first = account.find(':');
    if (first == std::string::npos) return Usage();
    const size_t second = account.find(':', first + 1);
    const std::string user = account.substr(0, first);
    const std::string password =
        account.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    const std::string session = second == std::string::npos ? "S-" + user : account.substr(second + 1);
    pages.AddUser(user, password, session);
  }
  std::printf("fakeweb: public web pages at http://127.0.0.1:%u\n", pages.Port());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stopSignals, &signal);
  std::printf("fakeweb: stopped\n");
  return 0;
}
