// Every program that reads a password, key, value or users file, given one that never ends, one
// longer than its bound, an empty name or none at all. A file past its bound is refused at the
// bound, named, with 1 (a file that cannot serve); a name that is empty or missing is a usage
// error (2), never taken as "no file". None of them waits for the end of what it was given.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "platform/core/PasswordInput.h"

using DeskViewer::Testing::ChildProcess;

namespace {

// Long enough for a program under a sanitizer to start and refuse; a program that reads to the
// end of /dev/zero never gets there.
constexpr uint32_t kEndLimitMs = 60000;
// The address space a program is given where it reads as much as the registry takes: far below
// that, so the bound it meets first is the memory's.
constexpr const char* kMemoryLimitKb = "400000";
// The bound of a users file.
constexpr size_t kUsersFileBytes = size_t{1} << 20;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A program and the option that names its file; the arguments before and after the file's.
struct Reader {
  const char* name;
  std::vector<std::string> before;  // the program's name first
  std::string option;
  std::vector<std::string> after;
  const char* kind;  // how the program names the file: "password file"
  bool wholeFile;    // bounded as a whole (a users file), not by its first line
};

class SecretFiles : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/secret_files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs `reader` with `file` in its file's place (none at all when `missing`), standard input
  // from `input`, after `prelude` (shell commands), in a fresh root folder unless `sameRoot`:
  // its exit code, its standard error in *said.
  int Run(const Reader& reader, const std::string& file, bool missing, const std::string& input,
          const std::string& prelude, std::string* said, bool sameRoot = false) {
    const std::string root = dir_ + "/root";
    if (!sameRoot) std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    std::string command = prelude + "exec /usr/bin/env -u DISPLAY -u WAYLAND_DISPLAY TARVO_ROOT=" + Quote(root) + " ";
    for (size_t i = 0; i < reader.before.size(); ++i)
      command += Quote(i == 0 ? std::string(PROGRAM_DIR) + "/" + reader.before[i] : reader.before[i]) + " ";
    command += Quote(reader.option) + " ";
    if (!missing) {
      command += Quote(file) + " ";
      for (const std::string& arg : reader.after) command += Quote(arg) + " ";
    }
    command += "<" + Quote(input);
    ChildProcess run({"/bin/sh", "-c", command}, dir_ + "/out.txt", dir_ + "/err.txt");
    const int code = run.Wait(kEndLimitMs);
    *said = run.ErrorOutput();
    return code;
  }

  std::string dir_;
};

TEST_F(SecretFiles, EachFileIsReadToItsBoundAndNeedsAName) {
  const std::string users = dir_ + "/users.txt";
  std::ofstream(users) << "id=1 email=ann@example.com password=pw nick=ann\n";
  const std::vector<Reader> readers = {
      {"zprlite", {"zprlite", "--login", "ann"}, "--password-file", {}, "password file", false},
      {"viewerplay", {"viewerplay", "127.0.0.1:1", "ann", "-", "ann"}, "--password-file", {}, "password file", false},
      {"deskviewer", {"deskviewer", "127.0.0.1:1", "ann", "-", "ann"}, "--password-file", {}, "password file", false},
      {"norvane", {"norvane", "127.0.0.1:1", "ann", "-", "ann"}, "--password-file", {}, "password file", false},
      {"pocketcall", {"pocketcall", "--server", "1", "--email", "ann@example.com"}, "--password-file", {},
       "password file", false},
      {"viewercapture", {"viewercapture", "127.0.0.1:1", "ann", "-"}, "--password-file", {}, "password file", false},
      {"fakemsgserver key", {"fakemsgserver", "--port", "0", "--users", users}, "--key-file", {}, "key file", false},
      {"fakeweb", {"fakeweb", "1"}, "--users-file", {}, "users file", true},
      {"fakemsgserver users", {"fakemsgserver", "--port", "0"}, "--users", {}, "users file", true},
  };
  // A file one byte past its bound: a line with no end, or lines of accounts.
  const std::string longLine = dir_ + "/long-line.txt";
  std::ofstream(longLine) << std::string(platform::kSecretLineBytes + 1, 'x') << "\n";
  const std::string longUsers = dir_ + "/long-users.txt";
  {
    std::ofstream out(longUsers);
    std::string text;
    while (text.size() <= kUsersFileBytes) text += "id=9 email=x@example.com password=x nick=x\n";
    out << text;
  }
  const std::string fifo = dir_ + "/endless";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string empty = dir_ + "/empty-input";
  std::ofstream(empty).flush();

  const struct {
    const char* name;
    std::string file;  // "LONG": the reader's file one byte too long
    bool missing;
    std::string input;
    std::string prelude;
    int code;
    bool named;  // the file is named with "at most"; else a usage error
  } kinds[] = {
      {"/dev/zero", "/dev/zero", false, empty, "", 1, true},
      {"a file past the bound", "LONG", false, empty, "", 1, true},
      {"standard input without an end", "-", false, "/dev/zero", "", 1, true},
      // The writer ends on SIGPIPE once the program has stopped reading.
      {"a pipe that never ends", fifo, false, empty, "cat /dev/zero >" + Quote(fifo) + " 2>/dev/null & ", 1, true},
      {"an empty name", "", false, empty, "", 2, false},
      {"no name", "", true, empty, "", 2, false},
  };
  for (const Reader& reader : readers) {
    for (const auto& kind : kinds) {
      // The messaging fake reads its users from a regular file only: a device or a pipe is
      // refused before it is opened (so the pipe's writer would wait for ever).
      const bool notRegular = std::string(reader.name) == "fakemsgserver users" && kind.named &&
                              std::string(kind.name) != "a file past the bound";
      if (notRegular && kind.file == fifo) continue;
      const std::string file = kind.file == "LONG" ? (reader.wholeFile ? longUsers : longLine) : kind.file;
      std::string said;
      const int code = Run(reader, file, kind.missing, kind.input, kind.prelude, &said);
      const std::string trace = std::string(reader.name) + ", " + kind.name + ": " + said;
      ASSERT_EQ(code, kind.code) << trace;
      if (kind.named && !notRegular) {
        EXPECT_NE(said.find(file + ": File too large"), std::string::npos) << trace;
        EXPECT_NE(said.find(reader.kind), std::string::npos) << trace;
        EXPECT_NE(said.find("at most"), std::string::npos) << trace;
      } else if (kind.named) {
        EXPECT_NE(said.find("cannot read " + file), std::string::npos) << trace;
      } else {
        EXPECT_NE(said.find("usage: "), std::string::npos) << trace;
      }
    }
  }
}

// tarvoreg takes a value file as large as the registry takes, far more than memory may allow:
// /dev/zero, or standard input without an end, is refused named when memory runs out, never
// ended by an exception; a name left off or empty is a usage error that stores nothing.
TEST_F(SecretFiles, TheRegistryToolsValueFileIsBoundedAndNeedsAName) {
  const Reader tarvoreg = {"tarvoreg", {"tarvoreg", "set", "HKCU\\Software\\Secret", "Value"}, "--value-file", {},
                           "value file", false};
  const std::string empty = dir_ + "/empty-input";
  std::ofstream(empty).flush();
  // Under a sanitizer the address space cannot be limited: the run would read 1 GB first.
  const std::string limit = std::string("ulimit -v ") + kMemoryLimitKb + "; ";
  const struct {
    const char* name;
    std::string file;
    bool missing;
    std::string input;
    int code;
    const char* says;
  } cases[] = {
      {"/dev/zero", "/dev/zero", false, empty, 1, "cannot read the value file /dev/zero: Cannot allocate memory"},
      {"standard input without an end", "-", false, "/dev/zero", 1,
       "cannot read the value file -: Cannot allocate memory"},
      {"an empty name", "", false, empty, 2, "--value-file takes a file name"},
      {"no name", "", true, empty, 2, "--value-file takes a file name"},
  };
  for (const auto& c : cases) {
    if (kSanitized && c.code == 1) continue;
    std::string said;
    const int code = Run(tarvoreg, c.file, c.missing, c.input, c.code == 1 ? limit : "", &said);
    ASSERT_EQ(code, c.code) << c.name << ": " << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << c.name << ": " << said;
    if (c.code == 1) {
      EXPECT_NE(said.find("the most the registry takes"), std::string::npos) << said;
    }
    // Nothing was stored: not the text "--value-file", not part of the file.
    const Reader get = {"tarvoreg get", {"tarvoreg", "get", "HKCU\\Software\\Secret"}, "Value", {}, "", false};
    std::string got;
    EXPECT_EQ(Run(get, "", true, empty, "", &got, true), 1) << c.name << ": " << got;
  }
}

// The main job hands ZPR_PASSWORD to zprlite alone: every other program it starts begins without
// it in its environment (what /proc/PID/environ shows), whether the caller exported it or not.
// The job runs here on stand-ins for its programs that write down their environment.
TEST_F(SecretFiles, TheMainJobHandsThePasswordToZprliteAlone) {
  const std::string bin = dir_ + "/build/bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(dir_ + "/build/lib");
  const std::string record = "env > " + Quote(dir_) + "/\"$(basename \"$0\")-$$.env\"\n";
  const struct {
    const char* name;
    std::string body;
  } standIns[] = {
      {"tarvoreg", "exit 0\n"},
      {"fakeweb", "echo \"fakeweb: public web pages at http://127.0.0.1:$1\"\nexec sleep 600\n"},
      {"viewerplay", "exit 3\n"},
      // Ends once a viewer has looked for its channel, so that one has run meanwhile.
      {"zprlite",
       "i=0\nwhile ! ls " + Quote(dir_) + "/viewerplay-*.env >/dev/null 2>&1 && [ $i -lt 600 ]; do sleep 0.1; "
       "i=$((i+1)); done\nexit 3\n"},
  };
  for (const auto& standIn : standIns) {
    const std::string path = bin + "/" + standIn.name;
    std::ofstream(path) << "#!/bin/sh\n" << record << standIn.body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  const std::string command = "exec /usr/bin/env -u DISPLAY -u WAYLAND_DISPLAY ZPR_PASSWORD=s3cret-pw ZPR_BUILD_DIR=" +
                              Quote(dir_ + "/build") + " TARVO_ROOT=" + Quote(dir_ + "/root") +
                              " ZPR_WEB_PORT=1 ZPR_RELAY_PORT=2 ZPR_STOP_WAIT_SECONDS=5 " SCRIPTS_DIR "/run.sh";
  std::filesystem::create_directories(dir_ + "/root");
  ChildProcess run({"/bin/sh", "-c", command}, dir_ + "/run.out");
  ASSERT_EQ(run.Wait(kEndLimitMs), 3) << run.Output();
  std::vector<std::string> seen;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".env") continue;
    seen.push_back(name);
    std::ifstream in(entry.path());
    const std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool isZprlite = name.rfind("zprlite-", 0) == 0;
    EXPECT_EQ(env.find("s3cret-pw") != std::string::npos, isZprlite) << name << ":\n" << env;
  }
  for (const char* program : {"tarvoreg", "fakeweb", "viewerplay", "zprlite"})
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const std::string& name) {
      return name.rfind(std::string(program) + "-", 0) == 0;
    })) << program << " did not run: " << run.Output();
}

}  // namespace
