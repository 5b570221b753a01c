// fakemsgserver --port N --users FILE [--key-file FILE] [--host ADDRESS] [--cam ADDRESS:PORT]
//               [--site ADDRESS:PORT]
// Serves the handheld client's messaging protocol on ADDRESS:N (default 127.0.0.1) until SIGINT
// or SIGTERM. The link key (32 hexadecimal digits) is the first line of --key-file's FILE ("-":
// standard input), else FAKEMSGSERVER_KEY, else the "LinkKey" setting of this device root, else
// the default that every installation shares; "--key HEX" still works, with a warning, since the
// process list shows it to every user. Monitoring the built-in "cam" user sends a watcher to
// the fake webcam that the server starts beside itself, or to --cam; "site" sends it to --site.
#include <pthread.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/base/Thread.h"
#include "kernel/net/WhyCannotListen.h"
#include "platform/core/PasswordInput.h"
#include "platform/core/ProcessLimits.h"
#include "platform/core/ProgramUsage.h"
#include "platform/core/StopSignals.h"
#include "platform/shell/ProgramMain.h"
#include "pocketlite/Link/LinkKey.h"
#include "pocketlite/Link/PeerConnection.h"
#include "tests/fakes/msgserver/FakeMsgServer.h"

namespace {

// Each link runs on three threads from its first bytes on (a connection that has sent nothing
// has none), and the server's own threads wait on sockets and events. None goes deep (the deepest measured some 12 KB): left at the C
// library's 8 MB default, 64 links would reserve 1.5 GB of stacks. Instrumented builds use
// several times the stack per frame.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kThreadStackBytes = size_t{2} << 20;
#else
constexpr size_t kThreadStackBytes = size_t{512} << 10;
#endif

// Makes kThreadStackBytes the stack of every thread made after it without a size of its own
// (std::thread among them). False when the C library refused.
bool SetDefaultThreadStack() {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  const bool set = pthread_attr_setstacksize(&attributes, kThreadStackBytes) == 0 &&
                   pthread_setattr_default_np(&attributes) == 0;
  pthread_attr_destroy(&attributes);
  return set;
}

constexpr char kUsageText[] =
    "usage: fakemsgserver --port N --users FILE [--key-file FILE] [--host ADDRESS] "
    "[--cam ADDRESS:PORT] [--site ADDRESS:PORT]\n"
    "The link key comes from FILE's first line (\"-\": standard input) or from FAKEMSGSERVER_KEY;\n"
    "\"--key HEX\" works too, but shows the key to every user of the machine in the process list.\n";
// Where the link key is found when no option gives it.
constexpr const char* kKeyVariable = "FAKEMSGSERVER_KEY";

int Usage(const std::string& why = "") { return platform::TellUsage("fakemsgserver", why, kUsageText); }

bool ParsePort(const std::string& text, uint16_t& port) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != 0 || value < 0 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

bool ParseEndpoint(const std::string& text, uint32_t& address, uint16_t& port) {
  const size_t colon = text.rfind(':');
  return colon != std::string::npos && PocketLite::ParseDottedAddress(text.substr(0, colon), address) &&
         ParsePort(text.substr(colon + 1), port) && port != 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::OpenClosedStandardDescriptors();
  if (platform::AnswerHelp(argc, argv, kUsageText)) return 0;
  std::string users, host = "127.0.0.1";
  uint16_t port = 0;
  bool havePort = false;
  std::string keyText, keyFile;
  bool keyOnCommandLine = false;
  uint32_t camAddress = 0, siteAddress = 0;
  uint16_t camPort = 0, sitePort = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (option == "--port") {
      if (!ParsePort(value, port)) return Usage();
      havePort = true;
    } else if (option == "--users") {
      users = value;
    } else if (option == "--key") {
      keyText = value;
      keyOnCommandLine = true;
    } else if (option == "--key-file") {
      if (value.empty()) return Usage("--key-file takes a file name");
      keyFile = value;
    } else if (option == "--host") {
      host = value;
    } else if (option == "--cam") {
      if (!ParseEndpoint(value, camAddress, camPort)) return Usage();
    } else if (option == "--site") {
      if (!ParseEndpoint(value, siteAddress, sitePort)) return Usage();
    } else {
      return Usage();
    }
  }
  if (!havePort || users.empty()) return Usage();
  // The key, in the order a password is found: the command line (warned about), the file, the
  // variable; the setting only when none gives one.
  std::string fromVariable, why, keySource;
  const bool inVariable = platform::TakePasswordVariable(kKeyVariable, &fromVariable);
  if (keyOnCommandLine) {
    std::fprintf(stderr, "%s\n",
                 platform::CommandLineSecretWarning("fakemsgserver", "a key", kKeyVariable, "--key-file").c_str());
    keySource = "--key";
  } else if (!keyFile.empty()) {
    const platform::SecretRead read =
        platform::ReadSecretLine(keyFile, platform::kSecretLineBytes, "key file", &keyText, &why);
    if (read == platform::SecretRead::kTooLarge) {
      std::fprintf(stderr, "fakemsgserver: %s\n", why.c_str());
      return platform::kExitSecretFileTooLarge;
    }
    if (read != platform::SecretRead::kRead) return Usage(why);
    keySource = "the key file " + keyFile;
  } else if (inVariable) {
    keyText = fromVariable;
    keySource = kKeyVariable;
  }
  PocketLite::LinkKey key = PocketLite::ReadLinkKeySetting();
  if (!keySource.empty() && !PocketLite::ParseLinkKey(keyText, key))
    return Usage("the key in " + keySource + " is not 32 hexadecimal digits");

  // Before any thread starts: the stop signals go to sigwait below alone, and the threads reserve
  // the stack and heap they use rather than the C library's defaults.
  const sigset_t stopSignals = platform::BlockStopSignals();
  if (!SetDefaultThreadStack()) std::fputs("fakemsgserver: cannot set the threads' stack size\n", stderr);
  ZPRKernel::BoundMallocArenas();
  platform::RaiseDescriptorLimit();

  Fakes::FakeMsgServer server(key, port, host.c_str());
  if (!server.Running()) {
    const std::string why = ZPRKernel::WhyCannotServe(static_cast<uint16_t>(port));
    std::fprintf(stderr, "fakemsgserver: cannot listen on %s:%u: %s\n", host.c_str(), port,
                 why.empty() ? "the server did not start" : why.c_str());
    return 1;
  }
  std::string error;
  if (!server.LoadUsers(users, error)) {
    std::fprintf(stderr, "fakemsgserver: %s\n", error.c_str());
    return 1;
  }
  if (camPort != 0)
    server.SetCamAddress(camAddress, camPort);
  else
    std::printf("fakemsgserver: webcam for \"cam\" at %s:%u\n", host.c_str(), server.Webcam().Port());
  if (sitePort != 0) server.SetSiteAddress(siteAddress, sitePort);
  std::printf("fakemsgserver: messaging server at %s:%u\n", host.c_str(), server.Port());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stopSignals, &signal);
  std::printf("fakemsgserver: stopped\n");
  return 0;
}
