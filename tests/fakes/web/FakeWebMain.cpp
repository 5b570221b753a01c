// fakeweb PORT [--users-file FILE] [--user NAME:PASSWORD[:SESSIONID]]...
// Serves the maker's public web pages on 127.0.0.1:PORT until SIGINT or SIGTERM. The accounts it
// accepts are FILE's lines ("-": standard input), one NAME:PASSWORD[:SESSIONID] a line, else the
// lines of FAKEWEB_USERS; "--user" still works, with a warning, since the process list shows its
// password to every user. Without any account, every login succeeds.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/net/WhyCannotListen.h"
#include "platform/core/PasswordInput.h"
#include "platform/core/ProcessLimits.h"
#include "platform/core/ProgramUsage.h"
#include "platform/core/StopSignals.h"
#include "platform/shell/ProgramMain.h"
#include "tests/fakes/web/FakeWebPages.h"

namespace {

constexpr char kUsageText[] =
    "usage: fakeweb PORT [--users-file FILE] [--user NAME:PASSWORD[:SESSIONID]]...\n"
    "The accounts come from FILE, one NAME:PASSWORD[:SESSIONID] a line (\"-\": standard input), or\n"
    "from the lines of FAKEWEB_USERS; \"--user\" works too, but shows the password to every user of\n"
    "the machine in the process list.\n";
// Where the accounts are found when no option gives them.
constexpr const char* kUsersVariable = "FAKEWEB_USERS";
// The most a users file (or FAKEWEB_USERS) may hold: thousands of accounts, while a file that
// never ends (/dev/zero, a pipe kept open) is refused before it fills the memory.
constexpr size_t kUsersFileBytes = size_t{1} << 20;

int Usage(const std::string& why = "") { return platform::TellUsage("fakeweb", why, kUsageText); }

// An account as given, and where: "FILE line N", "FAKEWEB_USERS line N" or "--user".
struct Account {
  std::string text;
  std::string from;
};

// The non-empty lines of a text, without their line ends, each with its place (`source` and its
// line number).
void AddLinesOf(const std::string& text, const std::string& source, std::vector<Account>* accounts) {
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) accounts->push_back({line, source + " line " + std::to_string(number)});
  }
}

}  // namespace

int main(int argc, char** argv) {
  platform::OpenClosedStandardDescriptors();
  if (platform::AnswerHelp(argc, argv, kUsageText)) return 0;
  if (argc < 2) return Usage();
  char* end = nullptr;
  errno = 0;
  const long port = std::strtol(argv[1], &end, 10);
  if (end == argv[1] || *end != 0 || errno != 0 || port < 1 || port > 65535)
    return Usage("PORT \"" + std::string(argv[1]) + "\" is no port from 1 to 65535");
  // The accounts, read before anything starts: a file that cannot be read serves nobody.
  std::vector<Account> accounts;
  std::string usersFile;
  bool onCommandLine = false;
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return Usage(option + " without its value");
    if (option == "--user") {
      accounts.push_back({argv[++i], "--user"});
      onCommandLine = true;
    } else if (option == "--users-file") {
      usersFile = argv[++i];
      // An empty name (an unset variable in a script) would otherwise mean "no accounts": every
      // login accepted.
      if (usersFile.empty()) return Usage("--users-file takes a file name");
    } else {
      return Usage("no such option: " + option);
    }
  }
  std::string fromVariable;
  const bool inVariable = platform::TakePasswordVariable(kUsersVariable, &fromVariable);
  if (onCommandLine)
    std::fprintf(stderr, "%s\n",
                 platform::CommandLineSecretWarning("fakeweb", "a password", kUsersVariable, "--users-file").c_str());
  if (!usersFile.empty()) {
    std::string text, why;
    const platform::SecretRead read = platform::ReadSecretText(usersFile, kUsersFileBytes, "users file", &text, &why);
    if (read == platform::SecretRead::kTooLarge) {
      std::fprintf(stderr, "fakeweb: %s\n", why.c_str());
      return 1;
    }
    if (read != platform::SecretRead::kRead) return Usage(why);
    AddLinesOf(text, usersFile == "-" ? "standard input" : usersFile, &accounts);
    // Accounts asked for but none there (a file a script left empty) would mean every login
    // accepted.
    if (accounts.empty()) return Usage("the users file " + usersFile + " holds no account");
  } else if (!onCommandLine && inVariable) {
    AddLinesOf(fromVariable, kUsersVariable, &accounts);
    if (accounts.empty()) return Usage(std::string(kUsersVariable) + " is set but holds no account");
  }
  for (const Account& account : accounts)
    if (account.text.find(':') == std::string::npos)
      return Usage(account.from + ": an account is NAME:PASSWORD[:SESSIONID], and it holds no ':'");

  Fakes::BoundMallocArenas();
  // Block the stop signals before any thread starts, so that only sigwait below sees them.
  const sigset_t stopSignals = platform::BlockStopSignals();
  platform::RaiseDescriptorLimit();

  Fakes::FakeWebPages pages(static_cast<uint16_t>(port));
  if (!pages.Running()) {
    const std::string why = ZPRKernel::WhyCannotServe(static_cast<uint16_t>(port));
    std::fprintf(stderr, "fakeweb: cannot listen on 127.0.0.1:%ld: %s\n", port,
                 why.empty() ? "the server did not start" : why.c_str());
    return 1;
  }
  // Nobody reads the server's record of requests here: the pages keep what they need.
  pages.Server().KeepRequests(0, 0);
  for (const Account& given : accounts) {
    const std::string& account = given.text;
    const size_t first = account.find(':');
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
