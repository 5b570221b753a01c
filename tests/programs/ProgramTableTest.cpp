// Every program of the build against each argument it reads, writes or reaches, made to fail in
// turn, and in a bare environment. The rows come from the table "Arguments by kind" of
// docs/programs.md: each line is a command line that does its job with its arguments written as
// their kind ("{out-dir}", "{in-file:wav}", "{peer}", ...), the code the line ends with, and the
// code for each kind made to fail. A row holds when the program either does its job and ends 0,
// or ends with the documented code within its deadline, saying on standard error what it could
// not use and the system's reason, and leaves no part of a file where a whole one belongs. A
// program that joins build/bin without a line in the table fails the last test here.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/ui/automation/AutomationEndpoint.h"
#include "relay/Server/tests/MediaClient.h"
#include "tests/programs/ProgramDocTable.h"
#include "tests/support/LoopbackListener.h"

namespace {

// A row's program that has not ended by then waits without end. Generous for a loaded machine
// and the sanitizer build; every deadline a program keeps is far shorter.
#ifdef ZPR_TABLE_SAMPLE
constexpr uint64_t kRowLimitMs = 60000;
#else
constexpr uint64_t kRowLimitMs = 20000;
#endif
// How long a server row waits for the server to listen, and for its end after SIGTERM.
constexpr uint64_t kServeLimitMs = 15000;
// The full disk: a small filesystem filled to its last block.
constexpr const char* kFullDiskSize = "size=64k";
// The bare environment's descriptor limit.
constexpr rlim_t kFewDescriptors = 20;
// The address space a memory row leaves a program: enough to load it, too little for the stacks of
// the threads it starts.
constexpr rlim_t kRefusedMemoryBytes = 25000 * 1024;
// How often a port the test chose is chosen again when another process took it first.
constexpr int kPortAttempts = 4;
// The unprivileged user that an unreadable file is read as when the test runs as root.
constexpr uid_t kNobody = 65534;

// ---------------------------------------------------------------------------------------------
// The table.

using ProgramDoc::Cells;
using ProgramDoc::Line;
using ProgramDoc::Trim;
using ProgramDoc::ReadDoc;
using ProgramDoc::ReadTable;
using ProgramDoc::Unquote;

// The cells of each row of the table whose header line starts with `header` (at least `least`
// cells a row).
std::vector<std::vector<std::string>> TableRows(const std::string& header, size_t least) {
  std::vector<std::vector<std::string>> rows;
  bool inTable = false;
  for (const std::string& text : ReadDoc()) {
    if (text.rfind(header, 0) == 0) {
      inTable = true;
      continue;
    }
    if (!inTable || text.rfind("|---", 0) == 0) continue;
    if (text.rfind("|", 0) != 0) {
      inTable = false;
      continue;
    }
    std::vector<std::string> cells = Cells(text);
    if (cells.size() >= least) rows.push_back(std::move(cells));
  }
  return rows;
}

// Every code the table "Exit codes" gives each program: the number that starts each of its
// clauses.
std::map<std::string, std::set<int>> ReadExitCodes() {
  std::map<std::string, std::set<int>> codes;
  bool inSection = false;
  const std::regex clause(R"((?:^|; )(\d+) )");
  for (const std::string& text : ReadDoc()) {
    if (text.rfind("## ", 0) == 0) inSection = text == "## Exit codes";
    if (!inSection || text.rfind("| `", 0) != 0) continue;
    const std::vector<std::string> cells = Cells(text);
    if (cells.size() < 2) continue;
    std::set<int> found;
    for (std::sregex_iterator at(cells[1].begin(), cells[1].end(), clause), end; at != end; ++at)
      found.insert(std::stoi((*at)[1]));
    const std::regex name("`([^`]+)`");
    for (std::sregex_iterator at(cells[0].begin(), cells[0].end(), name), end; at != end; ++at)
      codes[std::filesystem::path((*at)[1].str()).filename().string()].insert(found.begin(), found.end());
  }
  return codes;
}

// ---------------------------------------------------------------------------------------------
// The rows.

// The ways an argument of each kind is made to fail; "done" is the line as written.
const std::map<std::string, std::vector<std::string>> kFaults = {
    {"out-dir", {"missing", "file", "read-only", "full"}},
    // "full-over-older": on a full disk, where an older file of that name stands.
    {"out-file", {"missing-folder", "folder", "read-only", "full", "full-over-older"}},
    {"in-file", {"missing", "folder", "unreadable"}},
    {"peer", {"refused", "silent", "closes", "unresolved", "port-0", "port-65536"}},
    {"peer-port", {"refused", "silent", "closes", "port-0", "port-65536"}},
    {"port", {"taken"}},
    // Not an argument: standard output, where a program prints its result.
    {"stdout", {"full"}},
    // Not an argument: the program's window, open on a display when SIGTERM comes.
    {"window", {"sigterm"}},
    // Not an argument: the memory its threads need, refused by an address-space limit.
    {"memory", {"refused"}},
};
// Standard output that takes nothing: every write fails with ENOSPC.
constexpr const char* kFullDevice = "/dev/full";
// The bare environments, each with the line as written. "closed-standard" starts the program
// with standard input, output and error closed, as some launchers and daemons do.
const char* const kBareEnvironments[] = {"no-home", "read-only-root", "few-descriptors", "closed-standard"};

struct Row {
  Line line;
  int argument = -1;   // the index of the argument made to fail, -1 for none
  std::string fault;   // a fault of its kind, a bare environment, or "done"
  std::string name;
};

// The kind of a placeholder ("{out-file:o.wav}": "out-file"), or "" for a plain argument.
std::string KindOf(const std::string& arg) {
  const size_t open = arg.find('{');
  if (open == std::string::npos) return "";
  const size_t close = arg.find('}', open);
  const std::string inside = arg.substr(open + 1, close - open - 1);
  return inside.substr(0, inside.find(':'));
}

std::string NameFor(const Line& line, const std::string& what, int argument) {
  std::string name = line.program + "_" + std::to_string(line.number) + "_" + what;
  if (argument >= 0) name += "_arg" + std::to_string(argument);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

std::vector<Row> MakeRows() {
  std::vector<Row> rows;
  std::set<std::string> bareDone;
  for (const Line& line : ReadTable()) {
    if (line.ends != "-") rows.push_back({line, -1, "done", NameFor(line, "done", -1)});
    for (size_t i = 1; i < line.args.size(); ++i) {
      const std::string kind = KindOf(line.args[i]);
      if (kind.empty() || !kFaults.count(kind) || !line.fails.count(kind)) continue;
      for (const std::string& fault : kFaults.at(kind))
        rows.push_back({line, static_cast<int>(i), fault, NameFor(line, kind + "_" + fault, static_cast<int>(i))});
    }
    // Its result printed on a standard output that takes nothing.
    if (line.fails.count("stdout")) rows.push_back({line, -1, "stdout-full", NameFor(line, "stdout_full", -1)});
    // Its threads' memory refused.
    if (line.fails.count("memory"))
      rows.push_back({line, -1, "memory-refused", NameFor(line, "memory_refused", -1)});
    // SIGTERM while its window is open.
    if (line.fails.count("window"))
      rows.push_back({line, -1, "window-sigterm", NameFor(line, "window_sigterm", -1)});
    // Stopped as by Ctrl-Z and continued while it runs for its seconds or serves.
    if (line.ends != "-" &&
        (line.ends == "serves" || std::count(line.args.begin(), line.args.end(), "--seconds")))
      rows.push_back({line, -1, "stopped-continued", NameFor(line, "stopped_continued", -1)});
    // A program's bare environments once, on its first line that can do its job.
    if (line.ends != "-" && bareDone.insert(line.program).second)
      for (const char* bare : kBareEnvironments) rows.push_back({line, -1, bare, NameFor(line, bare, -1)});
  }
  return rows;
}

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// ---------------------------------------------------------------------------------------------
// Peers.

// A port that refuses connections: bound, never listening.
class RefusingPort {
 public:
  RefusingPort() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      m_port = ntohs(address.sin_port);
  }
  ~RefusingPort() {
    if (m_fd >= 0) ::close(m_fd);
  }
  uint16_t Port() const { return m_port; }

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
};

// A server that takes every connection and then either says nothing for as long as the test
// runs (silent) or sends a few bytes of no message and closes at once (closes).
class PeerThatFails {
 public:
  explicit PeerThatFails(bool closes) : m_closes(closes) {
    m_fd = ::Testing::ListenOnLoopback(0, 64, &m_port);
    if (m_fd >= 0) m_thread = std::thread([this] { Serve(); });
  }
  ~PeerThatFails() {
    m_stop = true;
    if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) ::close(m_fd);
    for (int held : m_held) ::close(held);
  }
  uint16_t Port() const { return m_port; }

 private:
  void Serve() {
    while (!m_stop) {
      const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (m_closes) {
        // Half of a length word: a stream cut before its first message ends.
        static const char kPart[] = "\x00\x00";
        // What the client is sent matters not: it may have gone already.
        (void)::send(client, kPart, 2, MSG_NOSIGNAL);
        ::close(client);
      } else {
        m_held.push_back(client);
      }
    }
  }

  const bool m_closes;
  int m_fd = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::vector<int> m_held;
  std::thread m_thread;
};

// Whether something takes a connection on 127.0.0.1 at port.
bool Accepts(uint16_t port) { return ::Testing::AcceptsOnLoopback(port); }

// ---------------------------------------------------------------------------------------------
// Processes.

struct Launch {
  std::vector<std::string> args;
  std::vector<std::string> env;  // the whole environment, "NAME=value"
  std::string dir;               // its working folder
  std::string out, err;          // files for standard output and error
  bool fewDescriptors = false;
  bool closedStandard = false;  // started with descriptors 0, 1 and 2 closed
  bool asNobody = false;
  rlim_t fileSizeLimit = RLIM_INFINITY;
  rlim_t addressSpaceLimit = RLIM_INFINITY;
};

class Process {
 public:
  explicit Process(const Launch& launch) {
    std::vector<char*> argv, envp;
    for (const std::string& arg : launch.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    for (const std::string& pair : launch.env) envp.push_back(const_cast<char*>(pair.c_str()));
    envp.push_back(nullptr);
    // Under a file size limit the program could not write its standard output and error into the
    // files that keep them: they come through pipes, and the test copies them into those files.
    std::vector<std::pair<int, std::string>> copied;
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    if (launch.fileSizeLimit != RLIM_INFINITY) {
      if (launch.out.rfind("/dev/", 0) != 0 && ::pipe2(outPipe, O_CLOEXEC) == 0)
        copied.push_back({outPipe[0], launch.out});
      if (::pipe2(errPipe, O_CLOEXEC) == 0) copied.push_back({errPipe[0], launch.err});
    }
    m_pid = ::fork();
    if (m_pid != 0) {
      for (int fd : {outPipe[1], errPipe[1]})
        if (fd >= 0) ::close(fd);
      if (!copied.empty()) m_copier = std::thread([this, copied] { Copy(copied); });
      return;
    }
    // The child: only async-signal-safe calls until exec.
    ::setpgid(0, 0);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out =
        outPipe[1] >= 0 ? outPipe[1] : ::open(launch.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err =
        errPipe[1] >= 0 ? errPipe[1] : ::open(launch.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    if (launch.closedStandard) {
      // Nothing of the test's left open either: the program's first files take 0, 1 and 2.
      for (int fd : {in, out, err, 0, 1, 2}) ::close(fd);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) ::signal(sig, SIG_DFL);
    if (launch.fileSizeLimit != RLIM_INFINITY) {
      // As a shell's "ulimit -f" with the signal ignored: writes past it fail with EFBIG.
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (launch.addressSpaceLimit != RLIM_INFINITY) {
      const rlimit limit{launch.addressSpaceLimit, launch.addressSpaceLimit};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    if (launch.fewDescriptors) {
      const rlimit limit{kFewDescriptors, kFewDescriptors};
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (launch.asNobody && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                            ::setresuid(kNobody, kNobody, kNobody) != 0))
      ::_exit(126);
    if (::chdir(launch.dir.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ~Process() {
    if (m_pid > 0 && m_code == kRunning) {
      ::kill(-m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    EndCopy(0);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  static constexpr int kRunning = -1;
  // Its exit code, 128 + the signal that ended it, or kRunning after ms.
  int Wait(uint64_t ms) {
    const uint64_t end = platform::NowMs() + ms;
    while (m_code == kRunning && m_pid > 0) {
      int status = 0;
      const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
      if (done == m_pid) {
        m_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        m_signalled = WIFSIGNALED(status);
        // What it left running in its group goes with it.
        ::kill(-m_pid, SIGKILL);
        EndCopy(kCopyAfterExitMs);
        break;
      }
      if (platform::NowMs() >= end) break;
      platform::SleepMs(10);
    }
    return m_code;
  }
  void Signal(int sig) {
    if (m_pid > 0 && m_code == kRunning) ::kill(m_pid, sig);
  }
  // Waits until `holds` is true (true), or the program has ended or `ms` have passed (false).
  bool WaitUntil(const std::function<bool()>& holds, uint64_t ms) {
    const uint64_t end = platform::NowMs() + ms;
    for (;;) {
      if (holds()) return true;
      if (Wait(0) != kRunning || platform::NowMs() >= end) return false;
      platform::SleepMs(10);
    }
  }
  // How many threads it runs now (0 once it has gone).
  int Threads() const {
    int count = 0;
    std::error_code error;
    for (auto at = std::filesystem::directory_iterator("/proc/" + std::to_string(m_pid) + "/task", error);
         !error && at != std::filesystem::directory_iterator(); at.increment(error))
      ++count;
    return count;
  }
  // Its state as the system shows it ('R', 'S', 'T' when stopped, ...), or 0 once it has gone.
  char State() const {
    std::ifstream in("/proc/" + std::to_string(m_pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const size_t after = stat.rfind(") ");
    return after == std::string::npos || after + 2 >= stat.size() ? 0 : stat[after + 2];
  }
  bool Signalled() const { return m_signalled; }

 private:
  // How long what the program wrote last may take to come through its pipes once it has ended.
  static constexpr uint64_t kCopyAfterExitMs = 2000;

  // Copies each pipe into its file until every pipe has ended or the copy's time is up.
  void Copy(std::vector<std::pair<int, std::string>> pipes) {
    std::vector<std::ofstream> files;
    std::vector<pollfd> polls;
    for (const auto& [fd, path] : pipes) {
      files.emplace_back(path, std::ios::binary | std::ios::trunc);
      polls.push_back({fd, POLLIN, 0});
    }
    size_t open = polls.size();
    while (open > 0 && platform::NowMs() < m_copyUntilMs.load()) {
      if (::poll(polls.data(), polls.size(), 50) <= 0) continue;
      for (size_t i = 0; i < polls.size(); ++i) {
        if (polls[i].fd < 0 || polls[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(polls[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          files[i].write(buffer, n).flush();
        } else if (n == 0 || errno != EINTR) {
          ::close(polls[i].fd);
          polls[i].fd = -1;
          --open;
        }
      }
    }
    for (const pollfd& p : polls)
      if (p.fd >= 0) ::close(p.fd);
  }
  // Lets the copy run at most `ms` more, and waits for it.
  void EndCopy(uint64_t ms) {
    if (!m_copier.joinable()) return;
    m_copyUntilMs = std::min(m_copyUntilMs.load(), platform::NowMs() + ms);
    m_copier.join();
  }

  pid_t m_pid = -1;
  int m_code = kRunning;
  bool m_signalled = false;
  std::atomic<uint64_t> m_copyUntilMs{UINT64_MAX};
  std::thread m_copier;
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The files a run left in the row's folders (its outputs, its log, its settings; not the files
// the test gave its standard output and error) that hold a line the program says there: each
// begins with its name and a colon. Such a file took the place of a closed standard descriptor.
std::vector<std::string> FilesHoldingItsWords(const std::string& scratch, const std::string& program) {
  std::vector<std::string> found;
  const std::string words = program + ": ";
  std::error_code error;
  for (auto at = std::filesystem::recursive_directory_iterator(
           scratch, std::filesystem::directory_options::skip_permission_denied, error);
       !error && at != std::filesystem::recursive_directory_iterator(); at.increment(error)) {
    if (at.depth() == 0 || !at->is_regular_file(error)) continue;
    const std::string text = ReadText(at->path().string());
    if (text.rfind(words, 0) == 0 || text.find("\n" + words) != std::string::npos) found.push_back(at->path());
  }
  return found;
}

// ---------------------------------------------------------------------------------------------
// What a row's run leaves to check.

// What a path fault leaves to check: the path given, the part of it the program must name, the
// reasons the system may give.
struct PathFault {
  std::string value;
  std::string names;
  std::vector<std::string> reasons;
  bool asNobody = false;
  std::string folderToCheck;  // an output folder that must hold no partial file afterwards
  std::string fileToCheck;    // an output file that must not be there afterwards
  bool olderMayStay = false;  // ... unless it is the older, empty file that stood there
};

PathFault Fault(std::string value, std::string names, std::vector<std::string> reasons) {
  PathFault fault;
  fault.value = std::move(value);
  fault.names = std::move(names);
  fault.reasons = std::move(reasons);
  return fault;
}

const std::vector<std::string> kFullReasons = {"No space left on device", "File too large",
                                               "Disk quota exceeded"};

// An argument that holds a port the test picked (the relay's, or the one a server listens on), to
// be written again when that port was taken by another process before it could be used.
struct PortArgument {
  size_t index;
  std::string before, after;
  bool hostToo;
};

void WritePort(std::vector<std::string>& args, const std::vector<PortArgument>& where, uint16_t port) {
  for (const PortArgument& at : where)
    args[at.index] = at.before + (at.hostToo ? "127.0.0.1:" : "") + std::to_string(port) + at.after;
}

// The program's path: among the programs, the build's tools or beside the libraries.
std::string ProgramPath(const std::string& name) {
  for (const char* folder : {PROGRAM_DIR, TOOLS_DIR})
    if (const std::string path = std::string(folder) + "/" + name; ::access(path.c_str(), X_OK) == 0)
      return path;
  return std::string(LIBRARY_DIR) + "/" + name;
}

// Whether every folder above `path` lets other users pass: the unprivileged user an unreadable
// input is read as must reach the row's folder.
bool OthersCanReach(const std::filesystem::path& path) {
  for (std::filesystem::path at = path.parent_path(); !at.empty(); at = at.parent_path()) {
    struct stat about {};
    if (::stat(at.c_str(), &about) != 0 || (about.st_mode & S_IXOTH) == 0) return false;
    if (at == at.root_path()) break;
  }
  return true;
}

// A viewer of a channel for as long as it lives: a relay keeps an unwatched capturer's frame for
// 15 s before it takes the next, so a capture row's channel is watched while the capture runs.
class ChannelWatcher {
 public:
  ChannelWatcher(uint16_t port, std::string channel) : m_port(port), m_channel(std::move(channel)) {
    m_thread = std::thread([this] { Watch(); });
  }
  ~ChannelWatcher() {
    m_stop = true;
    m_thread.join();
  }
  ChannelWatcher(const ChannelWatcher&) = delete;
  ChannelWatcher& operator=(const ChannelWatcher&) = delete;

 private:
  // How long one try to join the channel, or one wait for a frame, lasts; the watcher looks at
  // its stop between them.
  static constexpr uint32_t kStepMs = 300;

  void Watch() {
    while (!m_stop) {
      std::unique_ptr<ZPRRelay::Testing::MediaClient> viewer =
          ZPRRelay::Testing::ServedViewer(m_port, m_channel, kStepMs);
      // Frames are taken as they come; a step without one (the capture ended) joins again.
      bool watching = viewer != nullptr;
      while (watching && !m_stop) watching = !viewer->ReadFrame(kStepMs).empty();
    }
  }

  const uint16_t m_port;
  const std::string m_channel;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// The channel a capture line broadcasts: its argument after the relay's address.
std::string CapturedChannel(const Line& line) { return line.args.size() > 2 ? line.args[2] : ""; }

// ---------------------------------------------------------------------------------------------
// The fixture: a row's scratch folders, filesystems, peers and fixed inputs, its command line and
// environment, what runs before it, and the checks of how it ended.

class ProgramTable : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    m_scratch = ::testing::TempDir();
    if (m_scratch.empty() || m_scratch.back() != '/') m_scratch += '/';
    // The unprivileged user an unreadable input is read as must reach the row's folder: where the
    // test's temporary folder is closed to other users, the row's folder is made in /tmp instead
    // (no folder the test did not make changes its mode).
    if (::geteuid() == 0 && !OthersCanReach(m_scratch + "row")) m_scratch = "/tmp/";
    m_scratch += "rowXXXXXX";
    ASSERT_NE(::mkdtemp(m_scratch.data()), nullptr);
    // The row's own folder: the unprivileged user an unreadable input is read as passes through it.
    ::chmod(m_scratch.c_str(), 0755);
    for (const char* folder : {"/root", "/home", "/tmp", "/work"}) ::mkdir((m_scratch + folder).c_str(), 0700);
    // Mounts of the row's own, in a mount namespace of its own: they go when the process ends.
    m_canMount = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                 ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    m_launch.dir = m_scratch + "/work";
    m_launch.out = m_scratch + "/program.out";
    m_launch.err = m_scratch + "/program.err";
    m_root = m_scratch + "/root";
  }

  void TearDown() override {
    m_watcher.reset();
    m_helpers.clear();
    if (m_takenFd >= 0) ::close(m_takenFd);
    if (m_canMount) {
      for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_scratch, ignored);
  }

  // Whether a step has ended the row: a fatal failure, or the row skipped.
  static bool Ended() { return HasFatalFailure() || IsSkipped(); }

  // --- Folders and inputs -------------------------------------------------------------------

  // A folder on a filesystem of its own: read-only once `fill` has made what it holds.
  std::string ReadOnlyFolder(const std::function<void(const std::string&)>& fill) {
    const std::string folder = m_scratch + "/ro";
    ::mkdir(folder.c_str(), 0755);
    if (m_canMount) {
      if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) return "";
      m_mounts.push_back(folder);
      fill(folder);
      if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0) return "";
      return folder;
    }
    if (::geteuid() == 0) return "";
    fill(folder);
    ::chmod(folder.c_str(), 0555);
    return folder;
  }

  // A full folder; `before` makes what it holds before it is filled.
  std::string FullFolder(const std::function<void(const std::string&)>& before = nullptr) {
    const std::string folder = m_scratch + "/full";
    ::mkdir(folder.c_str(), 0755);
    if (!m_canMount) {
      m_fileSizeLimit = 0;
      if (before) before(folder);
      return folder;
    }
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, kFullDiskSize) != 0) return "";
    m_mounts.push_back(folder);
    ::chmod(folder.c_str(), 0777);
    if (before) before(folder);
    FillToTheLastByte(folder + "/filler");
    return folder;
  }

  // Writes blocks, then single bytes, into `path` until its filesystem takes no more: a file may
  // still be made there, but nothing written into it.
  static void FillToTheLastByte(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0) return;
    const std::vector<char> block(4096, 'x');
    for (const size_t size : {block.size(), size_t{1}}) {
      bool taken = true;
      while (taken) taken = ::write(fd, block.data(), size) > 0;
    }
    ::close(fd);
  }

  // A good input of a type the test can make, or "".
  std::string GoodInput(const std::string& type, const std::string& path) {
    if (type == "module") return GADGET_SERVER;
    if (type == "page") return GADGET_PAGE;
    return ProgramDoc::MakeInput(type, path);
  }

  // --- The command line ---------------------------------------------------------------------

  // The row's command line: each placeholder of the line given a good value, or the fault the
  // row makes of it.
  void MakeCommandLine() {
    const Row& row = GetParam();
    const Line& line = row.line;
    m_relayPort = ::Testing::FreePortPair();
    ASSERT_NE(m_relayPort, 0);
    m_launch.args.push_back(ProgramPath(line.args[0]));
    for (size_t i = 1; i < line.args.size() && !Ended(); ++i) {
      const std::string& arg = line.args[i];
      const size_t open = arg.find('{');
      if (open == std::string::npos) {
        m_launch.args.push_back(arg);
        continue;
      }
      const size_t close = arg.find('}', open);
      const std::string inside = arg.substr(open + 1, close - open - 1);
      const size_t colon = inside.find(':');
      const std::string kind = inside.substr(0, colon);
      const std::string detail = colon == std::string::npos ? "" : inside.substr(colon + 1);
      const bool failing = static_cast<int>(i) == row.argument;
      const std::string before = arg.substr(0, open), after = arg.substr(close + 1);
      std::string value;
      if (kind == "out-dir" || kind == "out-file") {
        OutputValue(i, kind, detail, failing, &value);
      } else if (kind == "in-file") {
        InputValue(i, detail, failing, &value);
      } else if (kind == "peer" || kind == "peer-port") {
        value =
            PeerValue(kind == "peer-port", failing, {m_launch.args.size(), before, after, kind == "peer"});
      } else if (kind == "port") {
        value = PortValue(failing, {m_launch.args.size(), before, after, false});
      } else if (kind == "gadget-page") {
        value = GADGET_PAGE;
      } else if (kind == "gadget") {
        value = GADGET_SERVER;
      } else {
        FAIL() << "the table names a kind this test does not know: " << kind;
      }
      m_launch.args.push_back(before + value + after);
    }
  }

  // An output folder or file: a good one in the working folder, or the row's fault.
  void OutputValue(size_t i, const std::string& kind, const std::string& detail, bool failing,
                   std::string* given) {
    const bool folder = kind == "out-dir";
    const std::string work = m_launch.dir;
    const std::string name = folder ? "out" + std::to_string(i) : detail;
    const std::string good = work + "/" + (folder ? name : "o" + std::to_string(i) + "-" + name);
    const std::string& fault = GetParam().fault;
    std::string& value = *given;
    value = good;
    if (!failing) {
      if (folder)
        ::mkdir(good.c_str(), 0777);
      else
        m_outFiles.push_back(good);
      return;
    }
    if (fault == "missing" || fault == "missing-folder") {
      // Its parent is missing too: a program that makes its folder cannot make this one.
      const std::string missing = work + "/missing" + std::to_string(i);
      value = missing + "/" + name;
      m_pathFault = Fault(value, missing, {"No such file or directory"});
    } else if (fault == "file") {
      std::ofstream(value) << "a file where a folder belongs\n";
      m_pathFault = Fault(value, value, {"Not a directory", "File exists"});
    } else if (fault == "folder") {
      ::mkdir(value.c_str(), 0777);
      m_pathFault = Fault(value, value, {"Is a directory"});
      return;
    } else if (fault == "read-only") {
      const std::string readOnly = ReadOnlyFolder([&](const std::string& at) {
        if (folder) ::mkdir((at + "/" + name).c_str(), 0777);
      });
      if (readOnly.empty()) GTEST_SKIP() << "no read-only filesystem can be made here";
      value = readOnly + "/" + name;
      m_pathFault = Fault(value, folder ? value : readOnly, {"Read-only file system", "Permission denied"});
    } else if (fault == "full-over-older") {
      // An empty older file: replacing it frees no room, and a run that wrote a part of the new
      // one, or nothing, and took the older file for its output is told from one that failed.
      const std::string full = FullFolder([&](const std::string& at) {
        const int older = ::open((at + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (older >= 0) ::close(older);
      });
      if (full.empty()) GTEST_SKIP() << "no full filesystem can be made here";
      value = full + "/" + name;
      m_pathFault = Fault(value, value, kFullReasons);
      m_pathFault.olderMayStay = true;
    } else if (fault == "full") {
      const std::string full = FullFolder();
      if (full.empty()) GTEST_SKIP() << "no full filesystem can be made here";
      value = full + "/" + name;
      m_pathFault = Fault(value, value, kFullReasons);
      if (folder) {
        ::mkdir(value.c_str(), 0777);
        m_pathFault.folderToCheck = value;
      }
    }
    // A file it could not write whole is not left behind as if it were.
    if (!folder) m_pathFault.fileToCheck = value;
  }

  // An input file: a good one of its type, or the row's fault.
  void InputValue(size_t i, const std::string& type, bool failing, std::string* given) {
    // Named as such a file is named: a page ends in .html.
    const std::string path =
        m_launch.dir + "/i" + std::to_string(i) + "-input." + (type == "page" ? "html" : type);
    const std::string& fault = GetParam().fault;
    if (!failing) {
      *given = GoodInput(type, path);
      if (given->empty()) GTEST_SKIP() << "no input of type " << type << " to give";
      return;
    }
    *given = path;
    if (fault == "missing") {
      m_pathFault = Fault(path, path, {"No such file or directory"});
    } else if (fault == "folder") {
      ::mkdir(path.c_str(), 0755);
      m_pathFault = Fault(path, path, {"Is a directory"});
    } else if (fault == "unreadable") {
      // A good input made unreadable (a copy of a fixed one).
      const std::string made = GoodInput(type, path);
      if (made.empty())
        std::ofstream(path) << "input\n";
      else if (made != path)
        std::filesystem::copy_file(made, path, std::filesystem::copy_options::overwrite_existing);
      ::chmod(path.c_str(), 0);
      m_pathFault = Fault(path, path, {"Permission denied"});
      m_pathFault.asNobody = ::geteuid() == 0;
      if (m_pathFault.asNobody && !OthersCanReach(m_scratch))
        GTEST_SKIP() << "another user cannot reach " << m_scratch << " to be refused its input";
    }
  }

  // A peer (HOST:PORT) or a peer's port: the relay started for the row, or the row's fault.
  std::string PeerValue(bool portOnly, bool failing, const PortArgument& where) {
    if (!failing) {
      m_needsRelay = true;
      m_relayArgs.push_back(where);
      return portOnly ? std::to_string(m_relayPort) : "127.0.0.1:" + std::to_string(m_relayPort);
    }
    const std::string& fault = GetParam().fault;
    std::string host = "127.0.0.1";
    std::string port;
    if (fault == "refused") {
      port = std::to_string(m_refusing.Port());
      m_peerReasons = {"Connection refused", "refused"};
    } else if (fault == "silent" || fault == "closes" || fault == "unresolved") {
      m_failingPeer = std::make_unique<PeerThatFails>(fault == "closes");
      port = std::to_string(m_failingPeer->Port());
      if (fault == "unresolved") host = "nohost.invalid";
    } else if (fault == "port-0") {
      port = "0";
    } else if (fault == "port-65536") {
      port = "65536";
    }
    const std::string value = portOnly ? port : host + ":" + port;
    if (portOnly)
      m_peerNames = port;
    else if (fault == "unresolved")
      m_peerNames = host;
    else
      m_peerNames = value;
    return value;
  }

  // A port to listen on: a free one, or the row's fault (one another socket holds).
  std::string PortValue(bool failing, const PortArgument& where) {
    if (!failing) {
      m_servePort = ::Testing::FreePortPair();
      m_serveArgs.push_back(where);
      return std::to_string(m_servePort);
    }
    uint16_t port = 0;
    m_takenFd = ::Testing::ListenOnLoopback(0, 16, &port);
    EXPECT_GE(m_takenFd, 0);
    m_peerNames = std::to_string(port);
    m_peerReasons = {"Address already in use", "in use", "taken", "cannot listen"};
    return m_peerNames;
  }

  // --- The environment ----------------------------------------------------------------------

  // The bare environment the row asks for, and the variables every run gets.
  void MakeEnvironment() {
    const Row& row = GetParam();
    // A read-only root that must hold a registration is made once the registration is in the
    // root it copies (RegisterTestModule).
    if (row.fault == "read-only-root" && !row.line.registered) {
      const std::string folder =
          ReadOnlyFolder([](const std::string& at) { ::mkdir((at + "/root").c_str(), 0700); });
      if (folder.empty()) GTEST_SKIP() << "no read-only filesystem can be made here";
      m_root = folder + "/root";
    }
    m_launch.fewDescriptors = row.fault == "few-descriptors";
    if (row.fault == "memory-refused") m_launch.addressSpaceLimit = kRefusedMemoryBytes;
    m_launch.closedStandard = row.fault == "closed-standard";
    if (row.fault == "stdout-full") m_launch.out = kFullDevice;
    m_launch.asNobody = m_pathFault.asNobody;
    m_launch.fileSizeLimit = m_fileSizeLimit;
    if (m_launch.asNobody) GiveTheRowToNobody();
    const char* keep[] = {"PATH",          "LANG",         "LC_ALL",      "ASAN_OPTIONS",
                          "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"};
    for (const char* name : keep)
      if (const char* value = std::getenv(name)) m_launch.env.push_back(std::string(name) + "=" + value);
    m_launch.env.push_back("TARVO_ROOT=" + m_root);
    if (row.fault != "no-home") m_launch.env.push_back("HOME=" + m_scratch + "/home");
    m_launch.env.push_back("TMPDIR=" + m_scratch + "/tmp");
    m_launch.env.push_back("TARVO_CAPTURE_DEVICES=synthetic");
    m_launch.env.push_back("TARVO_SOUND_OUT=none");
    m_launch.env.push_back("TARVO_SOUND_IN=null");
    if (row.fault == "window-sigterm") {
      // A display that shows nothing, named (a program takes it as the display it was given),
      // and the door through which the test sees its windows.
      m_launch.env.push_back("SDL_VIDEODRIVER=dummy");
      m_launch.env.push_back(std::string(platform::kAutomationVariable) + "=table");
    }
  }

  // The row's folders become the unprivileged user's; its input stays unreadable.
  void GiveTheRowToNobody() {
    std::vector<std::string> notGiven;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_scratch))
      if (::chown(entry.path().c_str(), kNobody, kNobody) != 0) notGiven.push_back(entry.path().string());
    ASSERT_TRUE(notGiven.empty()) << notGiven.front() << " could not be given to the unprivileged user";
    ASSERT_EQ(::chown(m_scratch.c_str(), kNobody, kNobody), 0);
  }

  void SetRoot(const std::string& root) {
    m_root = root;
    for (std::string& pair : m_launch.env)
      if (pair.rfind("TARVO_ROOT=", 0) == 0) pair = "TARVO_ROOT=" + root;
  }

  // --- What runs before ---------------------------------------------------------------------

  // A helper started as the program is, with a root of its own when the program's is read-only,
  // and none of the row's limits.
  std::unique_ptr<Process> StartHelper(std::vector<std::string> args, const std::string& name) {
    Launch before = m_launch;
    before.args = std::move(args);
    before.fewDescriptors = false;
    before.closedStandard = false;
    before.fileSizeLimit = RLIM_INFINITY;
    before.addressSpaceLimit = RLIM_INFINITY;
    before.out = m_scratch + "/" + name + ".out";
    before.err = m_scratch + "/" + name + ".err";
    for (std::string& pair : before.env)
      if (pair.rfind("TARVO_ROOT=", 0) == 0) pair = "TARVO_ROOT=" + m_scratch + "/root";
    return std::make_unique<Process>(before);
  }

  // The test module registered, where the line asks for it.
  void RegisterTestModule() {
    if (!GetParam().line.registered) return;
    auto reg = StartHelper({std::string(PROGRAM_DIR) + "/regsvr", GADGET_SERVER}, "regsvr");
    ASSERT_EQ(reg->Wait(kRowLimitMs), 0) << ReadText(m_scratch + "/regsvr.err");
    if (GetParam().fault != "read-only-root") return;
    // The registry as registering left it, on a file system that is then made read-only: the
    // program must still find the class registered there, though it can write nothing.
    const std::string made = m_scratch + "/root";
    const std::string folder = ReadOnlyFolder([&made](const std::string& at) {
      std::filesystem::copy(made, at + "/root", std::filesystem::copy_options::recursive);
    });
    if (folder.empty()) GTEST_SKIP() << "no read-only filesystem can be made here";
    SetRoot(folder + "/root");
  }

  // The relay the line's peer names, broadcasting the channel "livecam" (unless the program is
  // the capturer).
  void StartRelay() {
    if (!m_needsRelay) return;
    // Another process may take a port between its choice and its use: the relay then tries another.
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
      if (attempt > 0) m_relayPort = ::Testing::FreePortPair();
      m_helpers.push_back(
          StartHelper({std::string(PROGRAM_DIR) + "/zprrelay", std::to_string(m_relayPort)}, "relay"));
      const uint64_t by = platform::NowMs() + kServeLimitMs;
      while (!Accepts(m_relayPort) && m_helpers.back()->Wait(0) == Process::kRunning &&
             platform::NowMs() < by)
        platform::SleepMs(20);
      if (m_helpers.back()->Wait(0) == Process::kRunning) break;
    }
    ASSERT_TRUE(Accepts(m_relayPort)) << ReadText(m_scratch + "/relay.err");
    WritePort(m_launch.args, m_relayArgs, m_relayPort);
    if (GetParam().line.program == "viewercapture") {
      // The capture's channel is watched, so that the relay takes its frames as they come.
      m_watcher = std::make_unique<ChannelWatcher>(m_relayPort, CapturedChannel(GetParam().line));
      return;
    }
    m_helpers.push_back(StartHelper({VIEWERCAPTURE, "127.0.0.1:" + std::to_string(m_relayPort), "livecam",
                                     "adm", "--fps", "10", "--seconds", "60"},
                                    "capture"));
    // The channel is on the air once the relay serves a viewer of it.
    ASSERT_TRUE(ZPRRelay::Testing::ServedViewer(m_relayPort, "livecam", kServeLimitMs))
        << ReadText(m_scratch + "/capture.err");
  }

  // --- The run ------------------------------------------------------------------------------

  // A server's row: the server started until it listens (on another port when its port was
  // taken meanwhile), stopped and continued when the row asks, then ended by SIGTERM with 0.
  // False when it did not listen: how it ended is then checked as any program's end.
  bool Serve(std::unique_ptr<Process>& server) {
    const Line& line = GetParam().line;
    bool serving = false;
    for (int attempt = 0; attempt < kPortAttempts && !serving; ++attempt) {
      if (attempt > 0) {
        // Its port was taken by another process after the test chose it: another port.
        m_servePort = ::Testing::FreePortPair();
        WritePort(m_launch.args, m_serveArgs, m_servePort);
        server.reset();
        server = std::make_unique<Process>(m_launch);
      }
      const uint64_t by = platform::NowMs() + kServeLimitMs;
      while (!serving && server->Wait(0) == Process::kRunning && platform::NowMs() < by) {
        serving = m_servePort != 0 && Accepts(m_servePort);
        if (!serving) platform::SleepMs(20);
      }
      // Ended with its code for a port it cannot listen on: what took the port need not listen
      // (a connection's own end may hold it), so the code alone sends the row to another port.
      const bool portTaken = line.fails.count("port") && server->Wait(0) == line.fails.at("port");
      if (!serving && !portTaken) return false;
    }
    if (!serving) return false;
    if (GetParam().fault == "stopped-continued") StopAndContinue(*server, true);
    if (Ended()) return true;
    server->Signal(SIGTERM);
    const int code = server->Wait(kServeLimitMs);
    EXPECT_NE(code, Process::kRunning) << "it did not end after SIGTERM";
    EXPECT_EQ(code, 0) << ReadText(m_launch.err);
    if (GetParam().fault == "closed-standard") ExpectNoFileHoldsItsWords();
    return true;
  }

  // Stops the program as job control does (Ctrl-Z) once it is at its job (a server listening; any
  // other program once it runs a thread besides its first), and continues it once it has
  // stopped. A program that ended first is checked as it ended.
  void StopAndContinue(Process& program, bool atItsJob) {
    if (!atItsJob && !program.WaitUntil([&] { return program.Threads() > 1; }, kServeLimitMs)) return;
    program.Signal(SIGSTOP);
    const bool stopped = program.WaitUntil([&] { return program.State() == 'T'; }, kServeLimitMs);
    ASSERT_TRUE(stopped || program.Wait(0) != Process::kRunning) << "it did not stop";
    program.Signal(SIGCONT);
  }

  // A window row: the program shown on a display, ended by SIGTERM once its window is open.
  int RunWindowToSigterm(Process& program) {
    std::string windows;
    const auto shown = [&] {
      const std::string socket = AutomationSocket();
      return !socket.empty() && platform::AskAutomation(socket, "windows", windows) && !Trim(windows).empty();
    };
    EXPECT_TRUE(program.WaitUntil(shown, kServeLimitMs))
        << "no window of it was open\nstderr: " << ReadText(m_launch.err);
    program.Signal(SIGTERM);
    return program.Wait(kRowLimitMs);
  }

  // The socket of the program's automation endpoint in its root's runtime folder, or "".
  std::string AutomationSocket() const {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_root + "/run", error))
      if (entry.path().filename().string().rfind("automation", 0) == 0) return entry.path().string();
    return "";
  }

  // --- How it ended -------------------------------------------------------------------------

  // The line as written (or with its standard descriptors closed): its job done, code as the
  // line gives, its outputs written.
  void CheckDone(int code, const std::string& said) {
    const Line& line = GetParam().line;
    EXPECT_EQ(std::to_string(code), line.ends) << said;
    if (code != 0) return;
    for (const std::string& file : m_outFiles) {
      struct stat about {};
      EXPECT_TRUE(::stat(file.c_str(), &about) == 0 && about.st_size > 0)
          << file << " was not written" << said;
    }
  }

  // The result printed on a standard output that takes nothing: the job was not done, its code
  // said with the reason.
  void CheckStdoutFull(int code, const std::string& err, const std::string& said) {
    EXPECT_EQ(code, GetParam().line.fails.at("stdout")) << said;
    EXPECT_TRUE(AnyLineHoldsBoth(err, "standard output", {"No space left on device"}))
        << "no line of standard error names standard output with the system's reason" << said;
  }

  // Started with its standard descriptors closed, it does its job as with them open, and what it
  // says goes nowhere: into none of its files.
  void CheckClosedStandard(int code, const std::string& said) {
    EXPECT_EQ(std::to_string(code), GetParam().line.ends)
        << "started with descriptors 0, 1 and 2 closed" << said;
    ExpectNoFileHoldsItsWords();
  }

  void ExpectNoFileHoldsItsWords() {
    const std::string& program = GetParam().line.program;
    for (const std::string& file : FilesHoldingItsWords(m_scratch, program))
      ADD_FAILURE() << file << " holds lines " << program << " said on a standard descriptor\n"
                    << ReadText(file).substr(0, 2000);
  }

  // A bare environment: its job done as written, or a documented code with its reason.
  void CheckBareEnvironment(int code, const std::string& err, const std::string& said) {
    const Line& line = GetParam().line;
    if (std::to_string(code) == line.ends) return;
    const auto documented = ReadExitCodes();
    const std::set<int> codes =
        documented.count(line.program) ? documented.at(line.program) : std::set<int>{};
    EXPECT_TRUE(code != 0 && codes.count(code)) << "ended with " << code << ", not a documented code" << said;
    EXPECT_FALSE(Trim(err).empty()) << "failed without a word" << said;
    // A root that cannot be written is the cause: named with the system's reason (a read-only
    // file system, or a folder without write permission where the test cannot mount one).
    if (GetParam().fault == "read-only-root") {
      EXPECT_TRUE(err.find("Read-only file system") != std::string::npos ||
                  err.find("Permission denied") != std::string::npos)
          << "the read-only root is not named with the system's reason" << said;
    }
  }

  // An argument made to fail: the code for its kind, and a line of standard error naming what it
  // could not use with the system's reason.
  void CheckArgumentFault(int code, const std::string& err, const std::string& said) {
    const Row& row = GetParam();
    EXPECT_EQ(code, row.line.fails.at(KindOf(row.line.args[row.argument]))) << said;
    const bool pathRow = !m_pathFault.names.empty();
    const std::string& names = pathRow ? m_pathFault.names : m_peerNames;
    std::vector<std::string> reasons = pathRow ? m_pathFault.reasons : m_peerReasons;
    // A peer fault with no reason to look for is named by its address alone.
    if (reasons.empty()) reasons = {""};
    const bool named = AnyLineHoldsBoth(err, names, reasons);
    // Without a disk of its own the full disk is a file size limit, which also stops the files the
    // program writes elsewhere before its output: it names one of those.
    if (!named && m_fileSizeLimit != RLIM_INFINITY && err.find(m_scratch) != std::string::npos &&
        err.find("File too large") != std::string::npos)
      GTEST_SKIP() << "another file of the run met the file size limit first" << said;
    EXPECT_TRUE(named) << "no line of standard error names " << names << " with the system's reason" << said;
    CheckNothingHalfWrittenLeft(said);
  }

  // Nothing of a file it could not finish is left as if whole.
  void CheckNothingHalfWrittenLeft(const std::string& said) {
    if (const std::string& file = m_pathFault.fileToCheck; !file.empty()) {
      struct stat about {};
      if (m_pathFault.olderMayStay && ::stat(file.c_str(), &about) == 0)
        EXPECT_EQ(about.st_size, 0) << file << " is not the older file it replaced" << said;
      else
        EXPECT_NE(::stat(file.c_str(), &about), 0) << file << " is left behind" << said;
    }
    if (m_pathFault.folderToCheck.empty()) return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_pathFault.folderToCheck)) {
      if (!entry.is_regular_file()) continue;
      EXPECT_GT(entry.file_size(), 0u) << entry.path() << " is left empty" << said;
      EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos)
          << entry.path() << " is left half written" << said;
    }
  }

  // Whether one line of `text` holds `what` and one of `reasons` ("" matches any line).
  static bool AnyLineHoldsBoth(const std::string& text, const std::string& what,
                               const std::vector<std::string>& reasons) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(what) == std::string::npos) continue;
      for (const std::string& reason : reasons)
        if (line.find(reason) != std::string::npos) return true;
    }
    return false;
  }

  std::string m_scratch;
  bool m_canMount = false;
  std::vector<std::string> m_mounts;
  rlim_t m_fileSizeLimit = RLIM_INFINITY;

  Launch m_launch;
  std::string m_root;
  std::vector<std::string> m_outFiles;
  PathFault m_pathFault;
  std::string m_peerNames;
  std::vector<std::string> m_peerReasons;
  uint16_t m_relayPort = 0;
  uint16_t m_servePort = 0;
  bool m_needsRelay = false;
  std::vector<PortArgument> m_relayArgs, m_serveArgs;
  RefusingPort m_refusing;
  std::unique_ptr<PeerThatFails> m_failingPeer;
  int m_takenFd = -1;
  std::vector<std::unique_ptr<Process>> m_helpers;
  std::unique_ptr<ChannelWatcher> m_watcher;
};

TEST_P(ProgramTable, EndsWithItsJobDoneOrItsCodeNamingTheCause) {
  const Row& row = GetParam();
#ifdef ZPR_TABLE_SAMPLE
  // The sanitizer stage runs a fixed sample: each line as written, its first fault of each kind,
  // and the signals' rows (their waiters are threads). An address-space limit leaves a sanitizer
  // no room for its shadow memory: the memory rows are not in it.
  static const std::set<std::string> kSample = {"done",  "missing", "missing-folder",    "refused",
                                                "taken", "no-home", "stopped-continued", "window-sigterm"};
  if (!kSample.count(row.fault)) GTEST_SKIP() << "the sanitizer stage runs a fixed sample of rows";
#endif
  MakeCommandLine();
  if (Ended()) return;
  MakeEnvironment();
  if (Ended()) return;
  RegisterTestModule();
  if (Ended()) return;
  StartRelay();
  if (Ended()) return;
  auto started = std::make_unique<Process>(m_launch);
  // A server that cannot start its threads never listens: it is checked as it ended.
  if (row.line.ends == "serves" && row.argument < 0 && row.fault != "memory-refused" &&
      (Serve(started) || Ended()))
    return;
  // Refused its threads' memory, a server ends before it serves, and a port another process took
  // after the test chose it ends it too: that start is tried again on another port.
  if (row.line.ends == "serves" && row.fault == "memory-refused") {
    for (int attempt = 1; attempt < kPortAttempts; ++attempt) {
      if (started->Wait(kRowLimitMs) == Process::kRunning ||
          ReadText(m_launch.err).find("Address already in use") == std::string::npos)
        break;
      m_servePort = ::Testing::FreePortPair();
      WritePort(m_launch.args, m_serveArgs, m_servePort);
      started = std::make_unique<Process>(m_launch);
    }
  }
  Process& program = *started;
  int code = Process::kRunning;
  if (row.fault == "window-sigterm") {
    code = RunWindowToSigterm(program);
  } else {
    if (row.fault == "stopped-continued") StopAndContinue(program, false);
    if (Ended()) return;
    code = program.Wait(kRowLimitMs);
  }
  const std::string err = ReadText(m_launch.err);
  // A device that never ends is not read back.
  const std::string out = m_launch.out == kFullDevice ? "" : ReadText(m_launch.out);
  ASSERT_NE(code, Process::kRunning) << "still running after " << kRowLimitMs << " ms: it waits without end\n"
                                     << "stderr: " << err;
  EXPECT_FALSE(program.Signalled()) << "ended by signal " << code - 128 << "\nstderr: " << err;
  EXPECT_EQ(err.find("terminate called"), std::string::npos) << err;
  const std::string said = "\nstderr: " + err + "\nstdout: " + out;

  if (row.fault == "done" || row.fault == "stopped-continued") {
    CheckDone(code, said);
  } else if (row.fault == "window-sigterm") {
    EXPECT_EQ(code, row.line.fails.at("window")) << "SIGTERM with its window open" << said;
  } else if (row.fault == "memory-refused") {
    EXPECT_EQ(code, row.line.fails.at("memory")) << "its threads' memory refused" << said;
    EXPECT_TRUE(AnyLineHoldsBoth(err, row.line.program + ": ",
                                 {"Cannot allocate memory", "Resource temporarily unavailable"}))
        << "no line of standard error says the memory was refused, with the system's reason" << said;
  } else if (row.fault == "stdout-full") {
    CheckStdoutFull(code, err, said);
  } else if (row.fault == "closed-standard") {
    CheckClosedStandard(code, said);
  } else if (row.argument < 0) {
    CheckBareEnvironment(code, err, said);
  } else {
    CheckArgumentFault(code, err, said);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryArgument, ProgramTable, ::testing::ValuesIn(MakeRows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Values out of range: the table "value out of range" of docs/programs.md.

struct OutOfRange {
  std::string program;
  std::vector<std::string> args;  // args[0] is the program
  int ends = 0;
  std::string says;
  int number = 0;
};

std::vector<OutOfRange> ReadOutOfRangeTable() {
  std::vector<OutOfRange> table;
  for (const std::vector<std::string>& cells : TableRows("| program | value out of range |", 4)) {
    OutOfRange line;
    line.program = Unquote(cells[0]);
    std::istringstream words(Unquote(cells[1]));
    // '' stands for an empty value.
    for (std::string word; words >> word;) line.args.push_back(word == "''" ? "" : word);
    line.ends = std::atoi(cells[2].c_str());
    line.says = Unquote(cells[3]);
    line.number = static_cast<int>(table.size()) + 1;
    table.push_back(line);
  }
  return table;
}

// The value words of a usage that a value out of range can be given for: numbers, sizes, ports
// and addresses (paths and texts are tried by the table of kinds).
const std::set<std::string> kRangedValues = {"N", "MS", "SECONDS", "WxH", "HZ", "BYTES", "PORT", "HOST:PORT"};

// The options of a program's usage (its --help) that take a ranged value.
std::set<std::string> RangedOptionsOf(const std::string& usage) {
  std::set<std::string> options;
  const std::regex option(R"((--[a-z][a-z-]*) ([A-Za-z:]+))");
  for (std::sregex_iterator at(usage.begin(), usage.end(), option), end; at != end; ++at)
    if (kRangedValues.count((*at)[2].str())) options.insert((*at)[1].str());
  return options;
}

class ValueOutOfRange : public ::testing::TestWithParam<OutOfRange> {
 protected:
  void SetUp() override {
    m_scratch = ::testing::TempDir();
    if (m_scratch.empty() || m_scratch.back() != '/') m_scratch += '/';
    m_scratch += "valueXXXXXX";
    ASSERT_NE(::mkdtemp(m_scratch.data()), nullptr);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(m_scratch, ignored);
  }

  // What the program says (standard output and error) for `args`, and the code it ends with.
  int Run(std::vector<std::string> args, std::string* out, std::string* err) {
    Launch launch;
    launch.args = std::move(args);
    launch.args[0] = ProgramPath(launch.args[0]);
    launch.dir = m_scratch;
    launch.out = m_scratch + "/out";
    launch.err = m_scratch + "/err";
    for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) launch.env.push_back(std::string(name) + "=" + value);
    launch.env.push_back("TARVO_ROOT=" + m_scratch + "/root");
    launch.env.push_back("HOME=" + m_scratch);
    launch.env.push_back("TARVO_CAPTURE_DEVICES=synthetic");
    launch.env.push_back("TARVO_SOUND_OUT=none");
    Process program(launch);
    const int code = program.Wait(kRowLimitMs);
    *out = ReadText(launch.out);
    *err = ReadText(launch.err);
    return code;
  }

  std::string m_scratch;
};

TEST_P(ValueOutOfRange, IsRefusedNamingTheOptionAndItsValue) {
  const OutOfRange& line = GetParam();
  std::string out, err;
  const int code = Run(line.args, &out, &err);
  ASSERT_NE(code, Process::kRunning) << "still running after " << kRowLimitMs << " ms\nstderr: " << err;
  EXPECT_EQ(code, line.ends) << "stderr: " << err;
  bool said = false;
  std::istringstream lines(err);
  for (std::string text; std::getline(lines, text) && !said;)
    said = text.rfind(line.program + ": ", 0) == 0 && text.find(line.says) != std::string::npos;
  EXPECT_TRUE(said) << "no line of " << line.program << " names " << line.says << "\nstderr: " << err;
}

INSTANTIATE_TEST_SUITE_P(EveryRangedOption, ValueOutOfRange, ::testing::ValuesIn(ReadOutOfRangeTable()),
                         [](const ::testing::TestParamInfo<OutOfRange>& info) {
                           std::string name = info.param.program + "_" + std::to_string(info.param.number);
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// A program with a line in the table has one for every option of its usage that takes a ranged
// value: an option added later is tried too.
TEST_F(ValueOutOfRange, EveryRangedOptionOfItsProgramsHasALine) {
  const std::vector<OutOfRange> table = ReadOutOfRangeTable();
  ASSERT_FALSE(table.empty()) << "no table \"value out of range\" in " << PROGRAMS_DOC;
  std::map<std::string, std::set<std::string>> tried;
  for (const OutOfRange& line : table)
    for (const std::string& arg : line.args)
      if (arg.rfind("--", 0) == 0) tried[line.program].insert(arg);
  std::set<std::string> programs;
  for (const OutOfRange& line : table) programs.insert(line.program);
  for (const std::string& program : programs) {
    std::string usage, err;
    ASSERT_EQ(Run({program, "--help"}, &usage, &err), 0) << program << " --help\n" << err;
    for (const std::string& option : RangedOptionsOf(usage))
      EXPECT_TRUE(tried[program].count(option))
          << program << " " << option << " has no line in the table of " << PROGRAMS_DOC;
  }
}

// The executables of a folder that a person or the build runs (benchmarks and the baselines they
// measure against are tools of bench/; libraries are no programs).
std::vector<std::string> ProgramsIn(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    const bool benchmark = name.find("bench") != std::string::npos ||
                           (name.size() > 9 && name.compare(name.size() - 9, 9, "_baseline") == 0);
    if (entry.is_regular_file() && !benchmark && name.find(".so") == std::string::npos &&
        (entry.status().permissions() & std::filesystem::perms::owner_exec) != std::filesystem::perms::none)
      found.push_back(name);
  }
  return found;
}

// A program or tool the build makes is in the table, with its exit codes documented, so that its
// arguments are tried as every other program's are.
TEST(ProgramTableCoversTheBuild, EveryProgramHasALineAndItsExitCodes) {
  const std::vector<Line> table = ReadTable();
  ASSERT_FALSE(table.empty()) << "no table \"Arguments by kind\" in " << PROGRAMS_DOC;
  const auto codes = ReadExitCodes();
  std::set<std::string> inTable;
  for (const Line& line : table) inTable.insert(line.program);
  // The programs beside the libraries (imgpack) too: a tool added there is tried as the others.
  for (const char* folder : {PROGRAM_DIR, TOOLS_DIR, LIBRARY_DIR})
    for (const std::string& name : ProgramsIn(folder)) {
      EXPECT_TRUE(inTable.count(name)) << name << " (in " << folder << ") has no line in the table of " << PROGRAMS_DOC;
      EXPECT_TRUE(codes.count(name)) << name << " has no exit codes in " << PROGRAMS_DOC;
    }
  EXPECT_TRUE(inTable.count("imgpack"));
  // Each argument of a kind the table makes fail is made to fail: one its line leaves out of
  // "fails" would only ever be tried as written.
  for (const Line& line : table)
    for (size_t i = 1; i < line.args.size(); ++i) {
      const std::string kind = KindOf(line.args[i]);
      EXPECT_TRUE(!kFaults.count(kind) || line.fails.count(kind))
          << line.program << " (line " << line.number << "): " << line.args[i] << " has no code in its \"fails\"";
    }
  for (const Line& line : table)
    for (const auto& [kind, code] : line.fails) {
      EXPECT_TRUE(kFaults.count(kind)) << line.program << ": no such kind " << kind;
      EXPECT_TRUE(codes.count(line.program) && codes.at(line.program).count(code))
          << line.program << ": " << code << " for " << kind << " is not among its exit codes";
    }
}

}  // namespace
