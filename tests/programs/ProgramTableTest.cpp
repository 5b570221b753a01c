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
        if (::send(client, kPart, 2, MSG_NOSIGNAL) < 0) {
        }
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

// A free port whose neighbour is free too (a relay takes PORT and PORT + 1).
uint16_t FreePortPair() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    uint16_t port = 0;
    const int first = ::Testing::ListenOnLoopback(0, 1, &port);
    if (first < 0) return 0;
    const int second = port < 65535 ? ::Testing::ListenOnLoopback(port + 1, 1) : -1;
    ::close(first);
    if (second >= 0) {
      ::close(second);
      return port;
    }
  }
  return 0;
}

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
// The fixture: a row's scratch folders, filesystems, peers and fixed inputs.

class ProgramTable : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    m_scratch = ::testing::TempDir();
    if (m_scratch.empty() || m_scratch.back() != '/') m_scratch += '/';
    m_scratch += "rowXXXXXX";
    ASSERT_NE(::mkdtemp(m_scratch.data()), nullptr);
    ::chmod(m_scratch.c_str(), 0755);
    // The unprivileged user an unreadable input is read as passes through the test's own folder.
    ::chmod(std::filesystem::path(m_scratch).parent_path().c_str(), 0711);
    for (const char* folder : {"/root", "/home", "/tmp", "/work"}) ::mkdir((m_scratch + folder).c_str(), 0700);
    // Mounts of the row's own, in a mount namespace of its own: they go when the process ends.
    m_canMount = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                 ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }

  void TearDown() override {
    if (m_canMount) {
      for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_scratch, ignored);
  }

  // A folder on a filesystem of its own: read-only once `fill` has made what it holds, or full.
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
    // Filled to its last block; a file may still be made, but nothing written into it.
    const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    std::vector<char> block(4096, 'x');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    while (fd >= 0 && ::write(fd, block.data(), 1) > 0) {
    }
    if (fd >= 0) ::close(fd);
    return folder;
  }

  // A good input of a type the test can make, or "".
  std::string GoodInput(const std::string& type, const std::string& path) {
    if (type == "module") return GADGET_SERVER;
    if (type == "page") return GADGET_PAGE;
    return ProgramDoc::MakeInput(type, path);
  }

  std::string m_scratch;
  bool m_canMount = false;
  std::vector<std::string> m_mounts;
  rlim_t m_fileSizeLimit = RLIM_INFINITY;
};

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

const std::vector<std::string> kFullReasons = {"No space left on device", "File too large", "Disk quota exceeded"};

TEST_P(ProgramTable, EndsWithItsJobDoneOrItsCodeNamingTheCause) {
  const Row& row = GetParam();
#ifdef ZPR_TABLE_SAMPLE
  // The sanitizer stage runs a fixed sample: each line as written and its first fault of each kind.
  static const std::set<std::string> kSample = {"done", "missing", "missing-folder", "refused", "taken", "no-home"};
  if (!kSample.count(row.fault)) GTEST_SKIP() << "the sanitizer stage runs a fixed sample of rows";
#endif
  const Line& line = row.line;
  const std::string work = m_scratch + "/work";
  uint16_t relayPort = FreePortPair();
  ASSERT_NE(relayPort, 0);
  // Arguments that hold a port the test picked (the relay's, or the one a server listens on), to
  // be written again when that port was taken by another process before it could be used.
  struct PortArgument {
    size_t index;
    std::string before, after;
    bool hostToo;
  };
  std::vector<PortArgument> relayArgs, serveArgs;
  const auto rewrite = [](std::vector<std::string>& args, const std::vector<PortArgument>& where, uint16_t port) {
    for (const PortArgument& at : where)
      args[at.index] = at.before + (at.hostToo ? "127.0.0.1:" : "") + std::to_string(port) + at.after;
  };
  RefusingPort refusing;
  std::unique_ptr<PeerThatFails> failingPeer;
  std::vector<std::unique_ptr<Process>> helpers;
  int takenFd = -1;

  Launch launch;
  launch.dir = work;
  launch.out = m_scratch + "/program.out";
  launch.err = m_scratch + "/program.err";
  std::string root = m_scratch + "/root";
  std::string home = m_scratch + "/home";
  std::vector<std::string> outFolders, outFiles;
  PathFault pathFault;
  std::string peerNames;
  std::vector<std::string> peerReasons;
  uint16_t servePort = 0;
  bool needsRelay = false;

  for (size_t i = 0; i < line.args.size(); ++i) {
    std::string arg = line.args[i];
    const size_t open = arg.find('{');
    if (i == 0) {
      const std::string name = arg;
      std::string path = std::string(PROGRAM_DIR) + "/" + name;
      if (::access(path.c_str(), X_OK) != 0) path = std::string(TOOLS_DIR) + "/" + name;
      if (::access(path.c_str(), X_OK) != 0) path = std::string(LIBRARY_DIR) + "/" + name;
      launch.args.push_back(path);
      continue;
    }
    if (open == std::string::npos) {
      launch.args.push_back(arg);
      continue;
    }
    const size_t close = arg.find('}', open);
    const std::string inside = arg.substr(open + 1, close - open - 1);
    const std::string kind = inside.substr(0, inside.find(':'));
    const std::string detail = inside.find(':') == std::string::npos ? "" : inside.substr(inside.find(':') + 1);
    const bool failing = static_cast<int>(i) == row.argument;
    std::string value;
    if (kind == "out-dir" || kind == "out-file") {
      const std::string name = kind == "out-dir" ? "out" + std::to_string(i) : detail;
      const std::string good = work + "/" + (kind == "out-dir" ? name : "o" + std::to_string(i) + "-" + name);
      if (!failing) {
        value = good;
        if (kind == "out-dir") {
          ::mkdir(good.c_str(), 0777);
          outFolders.push_back(good);
        } else {
          outFiles.push_back(good);
        }
      } else if (row.fault == "missing" || row.fault == "missing-folder") {
        // Its parent is missing too: a program that makes its folder cannot make this one.
        const std::string folder = work + "/missing" + std::to_string(i);
        value = folder + "/" + name;
        pathFault = Fault(value, folder, {"No such file or directory"});
      } else if (row.fault == "file") {
        value = good;
        std::ofstream(value) << "a file where a folder belongs\n";
        pathFault = Fault(value, value, {"Not a directory", "File exists"});
      } else if (row.fault == "folder") {
        value = good;
        ::mkdir(value.c_str(), 0777);
        pathFault = Fault(value, value, {"Is a directory"});
      } else if (row.fault == "read-only") {
        const std::string folder = ReadOnlyFolder([&](const std::string& at) {
          if (kind == "out-dir") ::mkdir((at + "/" + name).c_str(), 0777);
        });
        if (folder.empty()) GTEST_SKIP() << "no read-only filesystem can be made here";
        value = folder + "/" + name;
        pathFault = Fault(value, kind == "out-dir" ? value : folder,
                     {"Read-only file system", "Permission denied"});
      } else if (row.fault == "full-over-older") {
        // An empty older file: replacing it frees no room, and a run that wrote a part of the
        // new one, or nothing, and took the older file for its output is told from one that
        // failed.
        const std::string folder = FullFolder([&](const std::string& at) {
          const int older = ::open((at + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
          if (older >= 0) ::close(older);
        });
        if (folder.empty()) GTEST_SKIP() << "no full filesystem can be made here";
        value = folder + "/" + name;
        pathFault = Fault(value, value, kFullReasons);
        pathFault.fileToCheck = value;
        pathFault.olderMayStay = true;
      } else if (row.fault == "full") {
        const std::string folder = FullFolder();
        if (folder.empty()) GTEST_SKIP() << "no full filesystem can be made here";
        value = folder + "/" + name;
        if (kind == "out-dir") ::mkdir(value.c_str(), 0777);
        pathFault = Fault(value, kind == "out-dir" ? value : value, kFullReasons);
        if (kind == "out-dir")
          pathFault.folderToCheck = value;
        else
          pathFault.fileToCheck = value;
      }
      if (failing && kind == "out-file" && pathFault.fileToCheck.empty() && row.fault != "folder")
        pathFault.fileToCheck = value;
    } else if (kind == "in-file") {
      // Named as such a file is named: a page ends in .html.
      const std::string path = work + "/i" + std::to_string(i) + "-input." + (detail == "page" ? "html" : detail);
      if (!failing) {
        value = GoodInput(detail, path);
        if (value.empty()) GTEST_SKIP() << "no input of type " << detail << " to give";
      } else if (row.fault == "missing") {
        value = path;
        pathFault = Fault(value, value, {"No such file or directory"});
      } else if (row.fault == "folder") {
        value = path;
        ::mkdir(value.c_str(), 0755);
        pathFault = Fault(value, value, {"Is a directory"});
      } else if (row.fault == "unreadable") {
        value = path;
        // A good input made unreadable (a copy of a fixed one).
        const std::string made = GoodInput(detail, path);
        if (made.empty())
          std::ofstream(path) << "input\n";
        else if (made != path)
          std::filesystem::copy_file(made, path, std::filesystem::copy_options::overwrite_existing);
        ::chmod(value.c_str(), 0);
        pathFault = Fault(value, value, {"Permission denied"});
        pathFault.asNobody = ::geteuid() == 0;
      }
    } else if (kind == "peer" || kind == "peer-port") {
      const bool portOnly = kind == "peer-port";
      if (!failing) {
        needsRelay = true;
        value = portOnly ? std::to_string(relayPort) : "127.0.0.1:" + std::to_string(relayPort);
        relayArgs.push_back({launch.args.size(), arg.substr(0, open), arg.substr(close + 1), !portOnly});
      } else {
        std::string host = "127.0.0.1";
        uint16_t port = 0;
        std::string portText;
        if (row.fault == "refused") {
          port = refusing.Port();
          peerReasons = {"Connection refused", "refused"};
        } else if (row.fault == "silent" || row.fault == "closes" || row.fault == "unresolved") {
          failingPeer = std::make_unique<PeerThatFails>(row.fault == "closes");
          port = failingPeer->Port();
          if (row.fault == "unresolved") host = "nohost.invalid";
        }
        portText = row.fault == "port-0" ? "0" : row.fault == "port-65536" ? "65536" : std::to_string(port);
        value = portOnly ? portText : host + ":" + portText;
        peerNames = portOnly ? portText : row.fault == "unresolved" ? host : value;
      }
    } else if (kind == "port") {
      if (!failing) {
        servePort = FreePortPair();
        value = std::to_string(servePort);
        serveArgs.push_back({launch.args.size(), arg.substr(0, open), arg.substr(close + 1), false});
      } else if (row.fault == "taken") {
        uint16_t port = 0;
        takenFd = ::Testing::ListenOnLoopback(0, 16, &port);
        ASSERT_GE(takenFd, 0);
        value = std::to_string(port);
        peerNames = value;
        peerReasons = {"Address already in use", "in use", "taken", "cannot listen"};
      } else {
        value = "65536";
        peerNames = value;
      }
    } else if (kind == "gadget-page") {
      value = GADGET_PAGE;
    } else if (kind == "gadget") {
      value = GADGET_SERVER;
    } else {
      FAIL() << "the table names a kind this test does not know: " << kind;
    }
    launch.args.push_back(arg.substr(0, open) + value + arg.substr(close + 1));
  }

  // The bare environments. A read-only root that must hold a registration is made below, once
  // the registration is in the root it copies.
  if (row.fault == "read-only-root" && !line.registered) {
    const std::string folder = ReadOnlyFolder([](const std::string& at) { ::mkdir((at + "/root").c_str(), 0700); });
    if (folder.empty()) GTEST_SKIP() << "no read-only filesystem can be made here";
    root = folder + "/root";
  }
  launch.fewDescriptors = row.fault == "few-descriptors";
  launch.closedStandard = row.fault == "closed-standard";
  if (row.fault == "stdout-full") launch.out = kFullDevice;
  launch.asNobody = pathFault.asNobody;
  launch.fileSizeLimit = m_fileSizeLimit;
  if (launch.asNobody) {
    // The row's folders become the unprivileged user's, its input stays unreadable.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_scratch))
      if (::chown(entry.path().c_str(), kNobody, kNobody) != 0) {
      }
    ASSERT_EQ(::chown(m_scratch.c_str(), kNobody, kNobody), 0);
  }
  const char* keep[] = {"PATH", "LANG", "LC_ALL", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"};
  for (const char* name : keep)
    if (const char* value = std::getenv(name)) launch.env.push_back(std::string(name) + "=" + value);
  launch.env.push_back("TARVO_ROOT=" + root);
  if (row.fault != "no-home") launch.env.push_back("HOME=" + home);
  launch.env.push_back("TMPDIR=" + m_scratch + "/tmp");
  launch.env.push_back("TARVO_CAPTURE_DEVICES=synthetic");
  launch.env.push_back("TARVO_SOUND_OUT=none");
  launch.env.push_back("TARVO_SOUND_IN=null");

  // What comes before: a relay broadcasting the channel "livecam", the test module registered.
  const auto helper = [&](std::vector<std::string> args, const std::string& name) {
    Launch before = launch;
    before.args = std::move(args);
    before.fewDescriptors = false;
    before.closedStandard = false;
    // Helpers run as the program does: a root another user owns is refused to them.
    before.fileSizeLimit = RLIM_INFINITY;
    before.out = m_scratch + "/" + name + ".out";
    before.err = m_scratch + "/" + name + ".err";
    // Helpers keep a root of their own when the program's is read-only.
    for (std::string& pair : before.env)
      if (pair.rfind("TARVO_ROOT=", 0) == 0) pair = "TARVO_ROOT=" + m_scratch + "/root";
    return std::make_unique<Process>(before);
  };
  if (line.registered) {
    auto reg = helper({std::string(PROGRAM_DIR) + "/regsvr", GADGET_SERVER}, "regsvr");
    ASSERT_EQ(reg->Wait(kRowLimitMs), 0) << ReadText(m_scratch + "/regsvr.err");
    if (row.fault == "read-only-root") {
      // The registry as registering left it, on a file system that is then made read-only: the
      // program must still find the class registered there, though it can write nothing.
      const std::string made = m_scratch + "/root";
      const std::string folder = ReadOnlyFolder([&made](const std::string& at) {
        std::filesystem::copy(made, at + "/root", std::filesystem::copy_options::recursive);
      });
      if (folder.empty()) GTEST_SKIP() << "no read-only filesystem can be made here";
      root = folder + "/root";
      for (std::string& pair : launch.env)
        if (pair.rfind("TARVO_ROOT=", 0) == 0) pair = "TARVO_ROOT=" + root;
    }
  }
  if (needsRelay) {
    // Another process may take a port between its choice and its use: the relay then tries another.
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
      if (attempt > 0) relayPort = FreePortPair();
      helpers.push_back(helper({std::string(PROGRAM_DIR) + "/zprrelay", std::to_string(relayPort)}, "relay"));
      const uint64_t by = platform::NowMs() + kServeLimitMs;
      while (!Accepts(relayPort) && helpers.back()->Wait(0) == Process::kRunning && platform::NowMs() < by)
        platform::SleepMs(20);
      if (helpers.back()->Wait(0) == Process::kRunning) break;
    }
    ASSERT_TRUE(Accepts(relayPort)) << ReadText(m_scratch + "/relay.err");
    rewrite(launch.args, relayArgs, relayPort);
    if (line.program != "viewercapture") {
      helpers.push_back(helper({VIEWERCAPTURE, "127.0.0.1:" + std::to_string(relayPort), "livecam", "adm", "--fps",
                                "10", "--seconds", "60"},
                               "capture"));
      // The channel is on the air once the relay serves a viewer of it.
      ASSERT_TRUE(ZPRRelay::Testing::ServedViewer(relayPort, "livecam", kServeLimitMs))
          << ReadText(m_scratch + "/capture.err");
    }
  }

  auto started = std::make_unique<Process>(launch);
  int code = Process::kRunning;
  if (line.ends == "serves" && row.argument < 0) {
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
      if (attempt > 0) {
        // Its port was taken by another process after the test chose it: another port.
        servePort = FreePortPair();
        rewrite(launch.args, serveArgs, servePort);
        started.reset();
        started = std::make_unique<Process>(launch);
      }
      const uint64_t begun = platform::NowMs();
      bool serving = false;
      while (!serving && started->Wait(0) == Process::kRunning && platform::NowMs() - begun < kServeLimitMs) {
        serving = servePort != 0 && Accepts(servePort);
        if (!serving) platform::SleepMs(20);
      }
      if (serving) {
        started->Signal(SIGTERM);
        code = started->Wait(kServeLimitMs);
        ASSERT_NE(code, Process::kRunning) << "it did not end after SIGTERM";
        EXPECT_EQ(code, 0) << ReadText(launch.err);
        if (row.fault == "closed-standard")
          for (const std::string& file : FilesHoldingItsWords(m_scratch, line.program))
            ADD_FAILURE() << file << " holds lines " << line.program << " said on a standard descriptor";
        return;
      }
      // Ended with its code for a port it cannot listen on: what took the port need not listen
      // (a connection's own end may hold it), so the code alone sends the row to another port.
      const bool portTaken = line.fails.count("port") && started->Wait(0) == line.fails.at("port");
      if (!portTaken) break;
    }
  }
  Process& program = *started;
  code = program.Wait(kRowLimitMs);
  const std::string err = ReadText(launch.err);
  // A device that never ends is not read back.
  const std::string out = launch.out == kFullDevice ? "" : ReadText(launch.out);
  ASSERT_NE(code, Process::kRunning) << "still running after " << kRowLimitMs << " ms: it waits without end\n"
                                     << "stderr: " << err;
  EXPECT_FALSE(program.Signalled()) << "ended by signal " << code - 128 << "\nstderr: " << err;
  EXPECT_EQ(err.find("terminate called"), std::string::npos) << err;
  const std::string said = "\nstderr: " + err + "\nstdout: " + out;

  if (row.fault == "done") {
    EXPECT_EQ(std::to_string(code), line.ends) << said;
    if (code == 0) {
      for (const std::string& file : outFiles) {
        struct stat about {};
        EXPECT_TRUE(::stat(file.c_str(), &about) == 0 && about.st_size > 0) << file << " was not written" << said;
      }
    }
    return;
  }
  if (row.fault == "stdout-full") {
    // The result was not printed, so the job was not done: its code, said with the reason.
    EXPECT_EQ(code, line.fails.at("stdout")) << said;
    bool named = false;
    std::istringstream lines(err);
    for (std::string text; std::getline(lines, text);)
      named = named || (text.find("standard output") != std::string::npos &&
                        text.find("No space left on device") != std::string::npos);
    EXPECT_TRUE(named) << "no line of standard error names standard output with the system's reason" << said;
    return;
  }
  if (row.fault == "closed-standard") {
    // Started with its standard descriptors closed, it does its job as with them open, and what
    // it says goes nowhere: into none of its files.
    EXPECT_EQ(std::to_string(code), line.ends) << "started with descriptors 0, 1 and 2 closed" << said;
    for (const std::string& file : FilesHoldingItsWords(m_scratch, line.program))
      ADD_FAILURE() << file << " holds lines " << line.program << " said on a standard descriptor\n"
                    << ReadText(file).substr(0, 2000);
    return;
  }
  const auto documented = ReadExitCodes();
  if (row.argument < 0) {
    // A bare environment: its job done as written, or a documented code with its reason.
    const std::set<int> codes = documented.count(line.program) ? documented.at(line.program) : std::set<int>{};
    if (std::to_string(code) == line.ends) return;
    EXPECT_TRUE(code != 0 && codes.count(code)) << "ended with " << code << ", not a documented code" << said;
    EXPECT_FALSE(Trim(err).empty()) << "failed without a word" << said;
    // A root that cannot be written is the cause: named with the system's reason (a read-only
    // file system, or a folder without write permission where the test cannot mount one).
    if (row.fault == "read-only-root") {
      EXPECT_TRUE(err.find("Read-only file system") != std::string::npos ||
                  err.find("Permission denied") != std::string::npos)
          << "the read-only root is not named with the system's reason" << said;
    }
    return;
  }
  const std::string kind = KindOf(line.args[row.argument]);
  EXPECT_EQ(code, line.fails.at(kind)) << said;
  // One line of standard error names what it could not use and why.
  bool named = false;
  std::istringstream lines(err);
  for (std::string text; std::getline(lines, text);) {
    if (!pathFault.names.empty()) {
      if (text.find(pathFault.names) == std::string::npos) continue;
      for (const std::string& reason : pathFault.reasons) named = named || text.find(reason) != std::string::npos;
    } else if (text.find(peerNames) != std::string::npos) {
      named = peerReasons.empty();
      for (const std::string& reason : peerReasons) named = named || text.find(reason) != std::string::npos;
    }
    if (named) break;
  }
  // Without a disk of its own the full disk is a file size limit, which also stops the files the
  // program writes elsewhere before its output: it names one of those.
  if (!named && m_fileSizeLimit != RLIM_INFINITY && err.find(m_scratch) != std::string::npos &&
      err.find("File too large") != std::string::npos)
    GTEST_SKIP() << "another file of the run met the file size limit first" << said;
  EXPECT_TRUE(named) << "no line of standard error names "
                     << (pathFault.names.empty() ? peerNames : pathFault.names) << " with the system's reason" << said;
  // Nothing of a file it could not finish is left as if whole.
  if (!pathFault.fileToCheck.empty()) {
    struct stat about {};
    if (pathFault.olderMayStay && ::stat(pathFault.fileToCheck.c_str(), &about) == 0)
      EXPECT_EQ(about.st_size, 0) << pathFault.fileToCheck << " is not the older file it replaced" << said;
    else
      EXPECT_NE(::stat(pathFault.fileToCheck.c_str(), &about), 0) << pathFault.fileToCheck << " is left behind" << said;
  }
  if (!pathFault.folderToCheck.empty()) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(pathFault.folderToCheck)) {
      if (!entry.is_regular_file()) continue;
      EXPECT_GT(entry.file_size(), 0u) << entry.path() << " is left empty" << said;
      EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos)
          << entry.path() << " is left half written" << said;
    }
  }
  if (takenFd >= 0) ::close(takenFd);
}

INSTANTIATE_TEST_SUITE_P(EveryArgument, ProgramTable, ::testing::ValuesIn(MakeRows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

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
