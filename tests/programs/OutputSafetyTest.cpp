// Every output argument of the table "Arguments by kind" (docs/programs.md), as another local user
// and a long job would meet it. The program is run as root, as the line says; in a sticky folder
// every user may write (as /tmp), another user has planted what the output's name will meet:
//   planted-link  a link to a private file of root's: refused ("Permission denied", the out-file
//                 or out-dir code), the private file as it was;
//   planted-pipe  a pipe with a reader waiting: refused, and the reader gets nothing;
//   others-setid  that user's own file of mode 4777: replaced by root's own file with the umask's
//                 mode, never that user's mode or a set-ID bit.
// In a folder of root's own:
//   own-setid     root's own set-user-ID file: replaced, keeping its mode less the set-ID bit;
//   guessed-names the names a guesser who reads the process id would take first for the
//                 temporary file are taken: the job is done all the same, those files untouched;
//   killed        the program killed while its output is open: nothing of it is left. Its input
//                 comes through a pipe the test holds open, so a program that streams is caught
//                 with its output half written, waiting for more input; a line with no input, or
//                 whose program reads all of it before it writes, is skipped, saying so.
// The memory test: videocodec's decode and pictures under an address-space limit well below the
// output's size write their output whole.
//
// A line whose other arguments need a peer, a port or a registered module is left to the
// program table's test; each line's own run as written learns the names an out-dir receives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/programs/ProgramDocTable.h"

namespace {

constexpr uid_t kOther = 65534;
// A row's program that has not ended by then is killed and the row fails.
constexpr int kRunLimitMs = 60000;
// The guesser's names: NAME.part-PID-0 to NAME.part-PID-99.
constexpr int kGuessedNames = 100;
// The umask the programs run with, so that the mode a new file takes is known.
constexpr mode_t kUmask = 022;

const char* const kAttacks[] = {"planted-link", "planted-pipe", "others-setid", "own-setid", "guessed-names",
                                "killed"};

struct Row {
  ProgramDoc::Line line;
  int argument = 0;  // the output argument attacked
  std::string kind;  // out-file or out-dir
  std::string attack;
  std::string name;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// The lines whose every argument the test can give: outputs and inputs of a type it can make.
bool Runnable(const ProgramDoc::Line& line) {
  if (line.ends != "0" || line.registered) return false;
  for (size_t i = 1; i < line.args.size(); ++i) {
    const std::string& arg = line.args[i];
    const size_t open = arg.find('{');
    if (open == std::string::npos) continue;
    const std::string inside = arg.substr(open + 1, arg.find('}', open) - open - 1);
    if (inside.rfind("out-", 0) == 0) continue;
    if (inside.rfind("in-file:", 0) == 0 && !ProgramDoc::MakeInput(inside.substr(8), "/dev/null").empty() &&
        inside != "in-file:users")
      continue;
    return false;
  }
  return true;
}

std::vector<Row> MakeRows() {
  std::vector<Row> rows;
  for (const ProgramDoc::Line& line : ProgramDoc::ReadTable()) {
    if (!Runnable(line)) continue;
    for (size_t i = 1; i < line.args.size(); ++i) {
      const std::string& arg = line.args[i];
      const std::string kind = arg.find("{out-file") != std::string::npos ? "out-file"
                               : arg.find("{out-dir") != std::string::npos ? "out-dir"
                                                                           : "";
      if (kind.empty()) continue;
      for (const char* attack : kAttacks) {
        Row row{line, static_cast<int>(i), kind, attack, ""};
        std::string name = "line" + std::to_string(line.number) + "_" + line.program + "_arg" +
                           std::to_string(i) + "_" + attack;
        for (char& c : name)
          if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        row.name = name;
        rows.push_back(row);
      }
    }
  }
  return rows;
}

std::string ProgramPath(const std::string& name) {
  for (const char* folder : {PROGRAM_DIR, TOOLS_DIR, LIBRARY_DIR}) {
    const std::string path = std::string(folder) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return name;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What a folder holds, with what its folders hold, as paths below it.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored))
    names.insert(std::filesystem::relative(entry.path(), folder, ignored).string());
  return names;
}

// The files a folder holds, as paths below it.
std::set<std::string> Files(const std::string& folder) {
  std::set<std::string> files;
  for (const std::string& name : Names(folder))
    if (std::filesystem::is_regular_file(folder + "/" + name)) files.insert(name);
  return files;
}

// A program started held before its exec, so that the test knows its process id first.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::string& dir, const std::string& out,
        const std::string& err, rlim_t addressSpace = RLIM_INFINITY) {
    int gate[2];
    if (::pipe2(gate, O_CLOEXEC) != 0) return;
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::string root = "TARVO_ROOT=" + dir + "/root", home = "HOME=" + dir + "/home",
                      tmp = "TMPDIR=" + dir + "/tmp";
    std::vector<std::string> kept;
    for (const char* name : {"PATH", "LANG", "LC_ALL", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) kept.push_back(std::string(name) + "=" + value);
    std::vector<char*> envp = {const_cast<char*>(root.c_str()), const_cast<char*>(home.c_str()),
                               const_cast<char*>(tmp.c_str()), const_cast<char*>("TARVO_CAPTURE_DEVICES=synthetic"),
                               const_cast<char*>("TARVO_SOUND_OUT=none"), const_cast<char*>("TARVO_SOUND_IN=null")};
    for (const std::string& pair : kept) envp.push_back(const_cast<char*>(pair.c_str()));
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ != 0) {
      ::close(gate[0]);
      gate_ = gate[1];
      return;
    }
    // The child: only async-signal-safe calls until exec.
    ::close(gate[1]);
    ::setpgid(0, 0);
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(126);
    ::umask(kUmask);
    if (addressSpace != RLIM_INFINITY) {
      const rlimit limit{addressSpace, addressSpace};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    char go = 0;
    if (::read(gate[0], &go, 1) != 1) ::_exit(126);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ~Child() {
    Release();
    if (pid_ > 0 && code_ < 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  void Release() {
    if (gate_ < 0) return;
    const char go = 1;
    if (::write(gate_, &go, 1) != 1) {
    }
    ::close(gate_);
    gate_ = -1;
  }
  // Whether it has ended, without waiting.
  bool Ended() {
    if (code_ >= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }
  // Its exit code (128 + the signal that ended it); killed, and -1, past the row's limit.
  int Wait() {
    Release();
    for (int waited = 0; !Ended(); ++waited) {
      if (waited >= kRunLimitMs) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        code_ = 999;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return code_;
  }
  void Kill() {
    ::kill(-pid_, SIGKILL);
    Wait();
  }

 private:
  pid_t pid_ = -1;
  int gate_ = -1;
  int code_ = -1;
};

// Whether the process has a file open in `folder` that has no name there (the unnamed file an
// output is written into) or is a temporary file beside the output.
bool WritingIn(pid_t pid, const std::string& folder) {
  std::error_code ignored;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, ignored)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
    if (target.rfind(folder + "/", 0) == 0 && target.find('/', folder.size() + 1) == std::string::npos &&
        (target.find(" (deleted)") != std::string::npos || target.find(".part-") != std::string::npos))
      return true;
  }
  return false;
}

// Whether a thread of the process waits in read() on the file `path` (a pipe it holds open).
bool ReadingFrom(pid_t pid, const std::string& path) {
  std::error_code ignored;
  const std::string task = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& thread : std::filesystem::directory_iterator(task, ignored)) {
    std::istringstream call(ReadText(thread.path().string() + "/syscall"));
    long number = -1;
    std::string fd;
    if (!(call >> number >> fd) || number != SYS_read) continue;
    const long descriptor = std::strtol(fd.c_str(), nullptr, 16);
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(descriptor);
    if (std::filesystem::read_symlink(link, ignored).string() == path) return true;
  }
  return false;
}

class OutputSafety : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's files are planted as root";
    scratch_ = ::testing::TempDir();
    if (scratch_.empty() || scratch_.back() != '/') scratch_ += '/';
    scratch_ += "outXXXXXX";
    ASSERT_NE(::mkdtemp(scratch_.data()), nullptr);
    for (const char* folder : {"/root", "/home", "/tmp", "/work", "/probe", "/private"})
      ASSERT_EQ(::mkdir((scratch_ + folder).c_str(), 0700), 0);
    std::ofstream(scratch_ + "/private/config") << "root's own\n";
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }

  // The line's arguments with inputs made and outputs placed: out-file `i` as `folder`/NAME, out-dir
  // `i` as `folder`/out-i (the attacked argument's folder is `attacked`).
  std::vector<std::string> Arguments(const Row& row, const std::string& folder, const std::string& attacked,
                                     std::vector<std::string>* inputs = nullptr) {
    std::vector<std::string> args;
    for (size_t i = 0; i < row.line.args.size(); ++i) {
      const std::string& arg = row.line.args[i];
      if (i == 0) {
        args.push_back(ProgramPath(arg));
        continue;
      }
      const size_t open = arg.find('{');
      if (open == std::string::npos) {
        args.push_back(arg);
        continue;
      }
      const size_t close = arg.find('}', open);
      const std::string inside = arg.substr(open + 1, close - open - 1);
      const std::string kind = inside.substr(0, inside.find(':'));
      const std::string detail = inside.find(':') == std::string::npos ? "" : inside.substr(inside.find(':') + 1);
      const std::string at = static_cast<int>(i) == row.argument ? attacked : folder;
      std::string value;
      if (kind == "out-file") {
        value = at + "/" + detail;
      } else if (kind == "out-dir") {
        value = static_cast<int>(i) == row.argument ? at : at + "/out" + std::to_string(i);
        ::mkdir(value.c_str(), 0755);
      } else {
        value = ProgramDoc::MakeInput(detail, scratch_ + "/work/in" + std::to_string(i) + "-" + detail);
        if (inputs != nullptr) inputs->push_back(value);
      }
      args.push_back(arg.substr(0, open) + value + arg.substr(close + 1));
    }
    return args;
  }

  std::string scratch_;
};

TEST_P(OutputSafety, TheOutputIsWrittenThroughTheKernelsOwnChecks) {
  const Row& row = GetParam();
#ifdef ZPR_TABLE_SAMPLE
  // The sanitizer stage runs a fixed sample: the refusals and the replaced file's mode.
  if (row.attack != "planted-link" && row.attack != "planted-pipe" && row.attack != "own-setid")
    GTEST_SKIP() << "the sanitizer stage runs a fixed sample of rows";
#endif
  const std::string outFile = scratch_ + "/program.out", errFile = scratch_ + "/program.err";
  // The line as written, into a folder of its own: what the attacked output receives.
  const std::string probe = scratch_ + "/probe/attacked";
  ASSERT_EQ(::mkdir(probe.c_str(), 0755), 0);
  {
    Child run(Arguments(row, scratch_ + "/probe", probe), scratch_, outFile, errFile);
    ASSERT_EQ(run.Wait(), 0) << "the line as written did not do its job: " << ReadText(errFile);
  }
  std::set<std::string> written;
  std::map<std::string, std::string> bytes;
  if (row.kind == "out-file") {
    const std::string arg = row.line.args[static_cast<size_t>(row.argument)];
    const size_t colon = arg.find(':'), close = arg.find('}');
    written.insert(arg.substr(colon + 1, close - colon - 1));
  } else {
    written = Files(probe);
  }
  for (const std::string& name : written) bytes[name] = ReadText(probe + "/" + name);
  if (written.empty()) GTEST_SKIP() << "the line as written put no file in its out-dir";

  const bool sticky = row.attack == "planted-link" || row.attack == "planted-pipe" || row.attack == "others-setid";
  const std::string place = scratch_ + (sticky ? "/shared" : "/own");
  ASSERT_EQ(::mkdir(place.c_str(), 0755), 0);
  if (sticky) {
    ASSERT_EQ(::chmod(place.c_str(), 01777), 0);
  }
  std::vector<int> readers;
  for (const std::string& name : written) {
    const std::string at = place + "/" + name;
    // An out-dir's own folders are made as the program makes them, shared as the folder is.
    std::filesystem::path folder;
    for (const auto& part : std::filesystem::path(name).parent_path()) {
      folder /= part;
      const std::string made = place + "/" + folder.string();
      if (::mkdir(made.c_str(), 0755) == 0 && sticky) ::chmod(made.c_str(), 01777);
    }
    if (row.attack == "planted-link") {
      ASSERT_EQ(::symlink((scratch_ + "/private/config").c_str(), at.c_str()), 0);
      ASSERT_EQ(::lchown(at.c_str(), kOther, kOther), 0);
    } else if (row.attack == "planted-pipe") {
      ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0);
      ASSERT_EQ(::chown(at.c_str(), kOther, kOther), 0);
      readers.push_back(::open(at.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
      ASSERT_GE(readers.back(), 0);
    } else if (row.attack == "others-setid" || row.attack == "own-setid") {
      std::ofstream(at) << "older\n";
      if (row.attack == "others-setid") {
        ASSERT_EQ(::chown(at.c_str(), kOther, kOther), 0);
      }
      ASSERT_EQ(::chmod(at.c_str(), 04777), 0);
    }
  }
  const std::set<std::string> before = Names(place);
  std::vector<std::string> inputs;
  Child run(Arguments(row, scratch_ + "/work", place, &inputs), scratch_, outFile, errFile);
  if (row.attack == "guessed-names") {
    for (const std::string& name : written)
      for (int n = 0; n < kGuessedNames; ++n)
        std::ofstream(place + "/" + name + ".part-" + std::to_string(run.Pid()) + "-" + std::to_string(n))
            << "guessed\n";
  }
  if (row.attack == "killed") {
    // The first input is given through a pipe that stays open once its bytes are in it.
    std::string fifo;
    int held = -1;
    if (!inputs.empty()) {
      fifo = inputs.front();
      const std::string content = ReadText(fifo);
      ::unlink(fifo.c_str());
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      held = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(held, 0);
      ASSERT_EQ(::write(held, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    }
    run.Release();
    // Waits for the output's file to be open, for the program to wait on the held input having
    // opened none, or for its end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunLimitMs);
    bool caught = false, waitsForInput = false;
    while (!run.Ended() && std::chrono::steady_clock::now() < deadline) {
      if ((caught = WritingIn(run.Pid(), place))) break;
      if ((waitsForInput = held >= 0 && ReadingFrom(run.Pid(), fifo) && !WritingIn(run.Pid(), place))) break;
      std::this_thread::yield();
    }
    if (held >= 0) ::close(held);
    if (!caught) {
      if (waitsForInput) run.Kill();
      const int code = run.Wait();
      GTEST_SKIP() << (inputs.empty()          ? "no input to hold the program at: "
                       : waitsForInput         ? "it reads its whole input before it writes: "
                                               : "it ended before it could be caught writing: ")
                   << "ended " << code;
    }
    run.Kill();
    for (const std::string& name : Files(place)) {
      ASSERT_TRUE(bytes.count(name)) << name << " is left in the output's folder after a kill";
      EXPECT_EQ(ReadText(place + "/" + name), bytes[name]) << name << " is not whole";
    }
    return;
  }
  const int code = run.Wait();
  const std::string said = ReadText(errFile);
  if (row.attack == "planted-link" || row.attack == "planted-pipe") {
    EXPECT_EQ(code, row.line.fails.at(row.kind)) << said;
    EXPECT_NE(said.find("Permission denied"), std::string::npos) << said;
    EXPECT_NE(said.find(place), std::string::npos) << "the output is not named: " << said;
    EXPECT_EQ(ReadText(scratch_ + "/private/config"), "root's own\n");
    EXPECT_EQ(Names(scratch_ + "/private"), std::set<std::string>{"config"});
    for (const int reader : readers) {
      char buffer[16];
      EXPECT_LE(::read(reader, buffer, sizeof buffer), 0) << "the planted pipe got the output";
      ::close(reader);
    }
    EXPECT_EQ(Names(place), before) << "something of the refused write is left";
    return;
  }
  ASSERT_EQ(code, 0) << said;
  for (const std::string& name : written) {
    SCOPED_TRACE(name);
    struct stat about {};
    ASSERT_EQ(::lstat((place + "/" + name).c_str(), &about), 0);
    EXPECT_TRUE(S_ISREG(about.st_mode));
    EXPECT_EQ(about.st_uid, 0u);
    EXPECT_EQ(about.st_mode & (S_ISUID | S_ISGID), 0u);
    if (row.attack == "others-setid") {
      EXPECT_EQ(about.st_mode & 07777, 0666 & ~kUmask);
    }
    if (row.attack == "own-setid") {
      EXPECT_EQ(about.st_mode & 07777, 0777u);
    }
    EXPECT_EQ(ReadText(place + "/" + name).size(), bytes[name].size());
  }
  std::set<std::string> expected = written;
  for (const std::string& name : Files(place)) {
    if (row.attack == "guessed-names" && name.find(".part-" + std::to_string(run.Pid()) + "-") != std::string::npos) {
      EXPECT_EQ(ReadText(place + "/" + name), "guessed\n") << name;
      expected.insert(name);
    }
  }
  EXPECT_EQ(Files(place), expected);
}

INSTANTIATE_TEST_SUITE_P(EveryOutput, OutputSafety, ::testing::ValuesIn(MakeRows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

// The pictures videocodec's decode and pictures write reach the disk as they are made: under an
// address space far smaller than the output, both write it whole.
TEST(OutputMemory, AnOutputLargerThanTheMemoryAllowedIsWrittenWhole) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory takes more address space than the limit";
#endif
  constexpr rlim_t kAddressSpace = 96u << 20;
  constexpr int kPictures = 200;  // 640x480: 184 MB of pictures
  constexpr size_t kOutputBytes = size_t(kPictures) * 640 * 480 * 3;
  static_assert(kOutputBytes > 1.5 * kAddressSpace);
  std::string scratch = ::testing::TempDir() + "/memXXXXXX";
  ASSERT_NE(::mkdtemp(scratch.data()), nullptr);
  for (const char* folder : {"/root", "/home", "/tmp"}) ::mkdir((scratch + folder).c_str(), 0700);
  const std::string videocodec = ProgramPath("videocodec"), err = scratch + "/err", out = scratch + "/out";
  const std::string stream = scratch + "/stream.zvid";
  {
    Child encode({videocodec, "encode", "--codec", "1", "--bitrate", "400000", "--synthetic",
                  std::to_string(kPictures), "--size", "640x480", "--out", stream},
                 scratch, out, err);
    ASSERT_EQ(encode.Wait(), 0) << ReadText(err);
  }
  const struct {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"decode", {videocodec, "decode", stream, "--out", scratch + "/decoded.rgb"}},
      {"pictures",
       {videocodec, "pictures", "--synthetic", std::to_string(kPictures), "--size", "640x480", "--out",
        scratch + "/pictures.rgb"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Child run(c.args, scratch, out, err, kAddressSpace);
    EXPECT_EQ(run.Wait(), 0) << ReadText(err);
    struct stat about {};
    ASSERT_EQ(::stat(c.args.back().c_str(), &about), 0);
    EXPECT_EQ(static_cast<size_t>(about.st_size), kOutputBytes);
    ::unlink(c.args.back().c_str());
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
}

}  // namespace
