/*
 * Starts programs through posix_spawn. SpawnProcess does the work: it builds the argument and
 * environment arrays, queues the steps the child takes before the program runs, and returns the
 * process id. StartDetachedProcess passes that id on to ReapInBackground, and OpenWebAddress is a
 * detached, quiet start of xdg-open after a check of the address.
 */
#include "platform/shell/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string_view>

#include "platform/core/UrlScheme.h"
#include "platform/sync/Worker.h"

extern char** environ;

namespace platform {
namespace {

// The file actions and attributes of one start, released when it is over.
class SpawnSetup {
 public:
  SpawnSetup() {
    // Each init is recorded separately, so the destructor destroys just what was set up when one
    // of them fails.
    m_bActions = posix_spawn_file_actions_init(&m_actions) == 0;
    m_bAttributes = posix_spawnattr_init(&m_attributes) == 0;
  }
  ~SpawnSetup() {
    if (m_bActions) posix_spawn_file_actions_destroy(&m_actions);
    if (m_bAttributes) posix_spawnattr_destroy(&m_attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool Ready() const { return m_bActions && m_bAttributes; }
  posix_spawn_file_actions_t* Actions() { return &m_actions; }
  posix_spawnattr_t* Attributes() { return &m_attributes; }

 private:
  posix_spawn_file_actions_t m_actions;
  posix_spawnattr_t m_attributes;
  bool m_bActions = false;
  bool m_bAttributes = false;
};

}  // namespace

pid_t SpawnProcess(const std::vector<std::string>& args, const ProcessStart& how) {
  if (args.empty() || args[0].empty()) return kProcessNotStarted;
  std::vector<char*> argv;
  // The pointers refer to the caller's strings, so args must stay unchanged until the spawn
  // returns. The cast only suits the signature; posix_spawn does not write to the strings.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  if (!setup.Ready()) return kProcessNotStarted;
  // The child carries out file actions in the order they are added: the standard descriptors, the
  // folder change, then the closing of descriptors from 3 up.
  posix_spawn_file_actions_t* actions = setup.Actions();
  if (how.quiet) {
    if (posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0) != 0 ||
        posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0) != 0)
      return kProcessNotStarted;
  }
  if (!how.folder.empty() && posix_spawn_file_actions_addchdir_np(actions, how.folder.c_str()) != 0)
    return kProcessNotStarted;
  // Whatever flags our other descriptors carry, they stay ours.
  if (posix_spawn_file_actions_addclosefrom_np(actions, 3) != 0) return kProcessNotStarted;
  sigset_t none;
  sigemptyset(&none);
  // A signal mask survives exec, so without this the program would start with the calling thread's
  // blocked signals. The flag below is what makes the mask take effect.
  posix_spawnattr_setsigmask(setup.Attributes(), &none);
  posix_spawnattr_setflags(setup.Attributes(), POSIX_SPAWN_SETSIGMASK);

  // Ours, less the names the caller gives, then the caller's.
  std::vector<char*> envp;
  // Names are compared up to the '=': a given "LANG=C" drops our "LANG=de" but keeps
  // "LANGUAGE=de". Leaving ours out avoids two entries of one name.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view ours(*entry);
    const bool replaced = std::any_of(how.environment.begin(), how.environment.end(), [&](const std::string& given) {
      const size_t equals = given.find('=');
      return ours.substr(0, ours.find('=')) == std::string_view(given).substr(0, equals);
    });
    if (!replaced) envp.push_back(*entry);
  }
  for (const std::string& given : how.environment) envp.push_back(const_cast<char*>(given.c_str()));
  envp.push_back(nullptr);

  pid_t pid = kProcessNotStarted;
  // A name holding a '/' is used as a path even when searchPath is set.
  const bool search = how.searchPath && args[0].find('/') == std::string::npos;
  const int r = search ? posix_spawnp(&pid, argv[0], actions, setup.Attributes(), argv.data(), envp.data())
                       : posix_spawn(&pid, argv[0], actions, setup.Attributes(), argv.data(), envp.data());
  if (r != 0) {
    // posix_spawn returns its error number rather than setting errno.
    errno = r;  // the spawn's reason, for the caller to say
    return kProcessNotStarted;
  }
  return pid;
}

// Once this is called the caller must not wait for pid itself: after the reaping, the system may
// give the number to another process.
void ReapInBackground(pid_t pid) {
  // The reaper owns nothing of ours; it is left to run when this scope ends.
  Worker reaper;
  // pid is captured by value because the thread outlives this call.
  reaper.Start([pid](RequestQueue&) {
    int status = 0;
    waitpid(pid, &status, 0);
  });
}

bool StartDetachedProcess(const std::vector<std::string>& args, const ProcessStart& how) {
  const pid_t pid = SpawnProcess(args, how);
  if (pid == kProcessNotStarted) return false;
  ReapInBackground(pid);
  return true;
}

// True means that xdg-open was started, not that a browser showed the page; its exit status is
// discarded by the reaper.
bool OpenWebAddress(const std::string& url) {
  if (!IsWebUrl(url)) return false;
  ProcessStart how;
  how.searchPath = true;
  how.quiet = true;
  return StartDetachedProcess({"xdg-open", url}, how);
}

}  // namespace platform
