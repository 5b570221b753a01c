// A program's output file is whole or absent, and what stands at its place keeps its kind: a
// device or a pipe given as the output (as /dev/null, /dev/stdout or a FIFO are) is written into
// and stays a device or a pipe, and a symbolic link stays a link naming the file written.
// Renaming a new file over such a path would replace the device itself (for a program run by
// root, the system's /dev/null) and leave the pipe's reader waiting for ever.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/WholeFile.h"

namespace {

std::string NewFolderIn(const std::string& parent) {
  std::string path = parent + "/wholefileXXXXXX";
  return ::mkdtemp(path.data()) ? path : std::string();
}

std::string NewFolder() { return NewFolderIn(std::filesystem::path(::testing::TempDir()).parent_path().string()); }

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The kind of what stands at path itself (a link as a link).
mode_t KindAt(const std::string& path) {
  struct stat about {};
  return ::lstat(path.c_str(), &about) == 0 ? (about.st_mode & S_IFMT) : 0;
}

// Nothing but the named entries in folder: no part of a write is left behind.
void ExpectOnly(const std::string& folder, std::initializer_list<std::string> names) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " is left in " << folder;
  }
}

// Whether the user `uid` can pass through to `folder` (every folder above it searchable).
std::string FolderOfPath(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

bool ReachableBy(uid_t uid, const std::string& folder) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(2);
    ::_exit(::access(folder.c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(WholeFile, WhatStandsAtTheOutputsPlaceKeepsItsKind) {
  const std::string folder = NewFolder();
  ASSERT_FALSE(folder.empty());
  const std::string bytes = "the program's output\n";

  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> make;  // makes it in the folder; "" to skip
    bool written;
    mode_t kindAfter;
    std::function<void(const std::string&)> check;
  };
  const Case cases[] = {
      {"a plain file is replaced whole, keeping its permissions (a private one stays private)",
       [&](const std::string& at) {
         std::ofstream(at + "/out.txt") << "old\n";
         ::chmod((at + "/out.txt").c_str(), 0600);
         return at + "/out.txt";
       },
       true, S_IFREG,
       [&](const std::string& path) {
         EXPECT_EQ(ReadText(path), bytes);
         struct stat about {};
         ASSERT_EQ(::stat(path.c_str(), &about), 0);
         EXPECT_EQ(about.st_mode & 07777, 0600u);
       }},
      {"a link stays a link and its file is written",
       [&](const std::string& at) {
         std::ofstream(at + "/target.txt") << "old\n";
         return ::symlink("target.txt", (at + "/link.txt").c_str()) == 0 ? at + "/link.txt" : "";
       },
       true, S_IFLNK,
       [&](const std::string& path) {
         EXPECT_EQ(ReadText(path), bytes);
         ExpectOnly(std::filesystem::path(path).parent_path().string(), {"target.txt", "link.txt"});
       }},
      {"a link to a file not made yet stays a link and makes its file",
       [&](const std::string& at) {
         return ::symlink("made.txt", (at + "/link.txt").c_str()) == 0 ? at + "/link.txt" : "";
       },
       true, S_IFLNK,
       [&](const std::string& path) {
         const std::string folder = std::filesystem::path(path).parent_path().string();
         EXPECT_EQ(ReadText(folder + "/made.txt"), bytes);
         ExpectOnly(folder, {"made.txt", "link.txt"});
       }},
      {"a character device (the null device) stays a device",
       [&](const std::string& at) {
         // Only root makes device nodes; the system's own /dev/null is never put at risk here.
         const std::string node = at + "/null";
         return ::geteuid() == 0 && ::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0 ? node : "";
       },
       true, S_IFCHR, [](const std::string&) {}},
      {"a pipe nobody reads fails at once, naming it, and stays a pipe",
       [&](const std::string& at) { return ::mkfifo((at + "/fifo").c_str(), 0600) == 0 ? at + "/fifo" : ""; },
       false, S_IFIFO, [](const std::string&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string at = folder + "/" + std::to_string(&c - cases);
    ASSERT_EQ(::mkdir(at.c_str(), 0755), 0);
    const std::string path = c.make(at);
    if (path.empty()) continue;
    std::string why;
    EXPECT_EQ(platform::WriteWholeFile(path, bytes, &why), c.written) << why;
    if (!c.written) {
      EXPECT_EQ(why.rfind(path + ": ", 0), 0u) << why;
    }
    EXPECT_EQ(KindAt(path), c.kindAfter);
    c.check(path);
    if (c.kindAfter != S_IFLNK) ExpectOnly(at, {std::filesystem::path(path).filename().string()});
  }
  std::filesystem::remove_all(folder);
}

// A pipe with a reader gets the bytes through it, as a shell's redirection into it would.
TEST(WholeFile, APipeWithAReaderGetsTheBytesThroughIt) {
  const std::string folder = NewFolder();
  ASSERT_FALSE(folder.empty());
  const std::string fifo = folder + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reader's end is open before the write, so the writer finds it at once.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::string why;
  EXPECT_TRUE(platform::WriteWholeFile(fifo, std::string("through the pipe\n"), &why)) << why;
  char buffer[64] = {};
  const ssize_t n = ::read(reader, buffer, sizeof buffer);
  ::close(reader);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "through the pipe\n");
  EXPECT_EQ(KindAt(fifo), static_cast<mode_t>(S_IFIFO));
  std::filesystem::remove_all(folder);
}

// The check made before a long job agrees with the write: a device that the user may write
// passes in a folder the user may not write in (as /dev/null in /dev), a link passes where the
// file it names can be replaced, and a missing file in a folder the user may not write in, or a
// folder in the file's place, is refused naming the path and the reason. Run as an unprivileged
// user, whom folders' permissions bind.
TEST(WholeFile, TheCheckBeforeAJobAgreesWithTheWrite) {
  constexpr uid_t kNobody = 65534;
  const bool root = ::geteuid() == 0;
  // The test's private scratch folder is closed to other users, and a test never opens up a
  // folder it did not make: the unprivileged user's folders go where that user can reach.
  std::string folder = NewFolder();
  if (root && !ReachableBy(kNobody, FolderOfPath(folder))) {
    std::filesystem::remove_all(folder);
    folder = NewFolderIn(std::filesystem::path(::testing::TempDir()).parent_path().parent_path().string());
  }
  ASSERT_FALSE(folder.empty());
  const std::string locked = folder + "/locked", open = folder + "/open";
  ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((open + "/sub").c_str(), 0755), 0);
  std::ofstream(open + "/target.bin") << "old\n";
  ASSERT_EQ(::symlink("missing/file.bin", (open + "/dangling.bin").c_str()), 0);
  ASSERT_EQ(::symlink((open + "/target.bin").c_str(), (locked + "/link.bin").c_str()), 0);
  // The unprivileged user owns the open folder, not the locked one, and passes through to both;
  // only the test's own folder is opened up, never one it did not make.
  ASSERT_EQ(::chmod(folder.c_str(), 0711), 0);
  if (root && !ReachableBy(kNobody, folder)) {
    std::filesystem::remove_all(folder);
    GTEST_SKIP() << folder << " cannot be reached by another user";
  }
  if (root) {
    for (const std::string& path : {open, open + "/sub", open + "/target.bin"})
      ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::lchown((open + "/dangling.bin").c_str(), kNobody, kNobody), 0);
  } else {
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  }
  const struct {
    const char* what;
    std::string path;
    bool writable;
    std::string why;  // how a refusal starts
  } cases[] = {
      {"a device the user may write, in a folder the user may not", "/dev/null", true, ""},
      {"a link in a locked folder to a file in an open one", locked + "/link.bin", true, ""},
      {"a new file in a folder the user may not write in", locked + "/new.bin", false,
       locked + "/new.bin: " + locked + ": Permission denied"},
      {"a folder in the file's place", open + "/sub", false, open + "/sub: Is a directory"},
      {"a link to a file in a folder that does not exist", open + "/dangling.bin", false,
       open + "/dangling.bin: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(report[0]);
      if (root && (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0))
        ::_exit(2);
      std::string why, wrote;
      const bool checked = platform::CanWriteFile(c.path, &why);
      const bool written = platform::WriteWholeFile(c.path, std::string("new\n"), &wrote);
      const std::string text = std::string(checked ? "1" : "0") + (written ? "1" : "0") + why + "\n" + wrote;
      if (::write(report[1], text.data(), text.size()) < 0) ::_exit(3);
      ::_exit(0);
    }
    ::close(report[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text[0] == '1', c.writable) << text;
    EXPECT_EQ(text[1] == '1', c.writable) << "the write did not do as the check said: " << text;
    if (!c.writable) {
      EXPECT_EQ(text.substr(2, text.find('\n') - 2), c.why);
    }
  }
  EXPECT_EQ(ReadText(open + "/target.bin"), "new\n");
  EXPECT_EQ(KindAt(locked + "/link.bin"), static_cast<mode_t>(S_IFLNK));
  std::filesystem::remove_all(folder);
}

// Another local user who may write in a sticky shared folder (as /tmp) plants what the output's
// name will meet there: the kernel's sticky-folder rule (fs.protected_symlinks, protected_fifos)
// refuses to follow or write into it when neither the user nor the folder's owner owns it, and
// the writer applies that rule itself, whatever the machine's settings. Links of one's own and of
// the folder's owner are followed, as the kernel follows them.
TEST(WholeFile, WhatAnotherUserPlantsInAStickyFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting as another user needs root";
  constexpr uid_t kOther = 65534;
  const std::string folder = NewFolder();
  ASSERT_FALSE(folder.empty());
  const std::string secret = folder + "/private", shared = folder + "/shared";
  ASSERT_EQ(::mkdir(secret.c_str(), 0700), 0);
  std::ofstream(secret + "/config") << "root's own\n";
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const auto plantedLink = [&](const std::string& name, const std::string& target, uid_t owner) {
    const std::string at = shared + "/" + name;
    EXPECT_EQ(::symlink(target.c_str(), at.c_str()), 0);
    EXPECT_EQ(::lchown(at.c_str(), owner, owner), 0);
    return at;
  };
  const int fifoReader = [&] {
    const std::string fifo = shared + "/out.pipe";
    if (::mkfifo(fifo.c_str(), 0666) != 0 || ::chown(fifo.c_str(), kOther, kOther) != 0) return -1;
    return ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a reader, so only the rule refuses
  }();
  ASSERT_GE(fifoReader, 0);
  ASSERT_EQ(::mkdir((shared + "/own").c_str(), 0755), 0);
  const struct {
    const char* what;
    std::string path;
    bool written;
  } cases[] = {
      {"another user's link to root's file", plantedLink("out.wav", secret + "/config", kOther), false},
      {"another user's link to a file not made yet", plantedLink("new.wav", secret + "/made", kOther), false},
      {"another user's link as a folder on the way", plantedLink("dir", secret, kOther) + "/config", false},
      {"another user's pipe", shared + "/out.pipe", false},
      {"a link of the user's own", plantedLink("mine.wav", shared + "/own/mine.wav", 0), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string checked, wrote;
    EXPECT_EQ(platform::CanWriteFile(c.path, &checked), c.written) << checked;
    EXPECT_EQ(platform::WriteWholeFile(c.path, std::string("the output\n"), &wrote), c.written) << wrote;
    if (!c.written) {
      EXPECT_EQ(wrote, c.path + ": Permission denied");
      EXPECT_EQ(checked, wrote);
    }
  }
  // A folder given for outputs is reached the same way: another user's link to root's folder is
  // refused before a job that would write there starts.
  std::string folderWhy;
  EXPECT_FALSE(platform::CanWriteIn(shared + "/dir", &folderWhy));
  EXPECT_EQ(folderWhy, shared + "/dir: Permission denied");
  EXPECT_TRUE(platform::CanWriteIn(shared + "/own", &folderWhy)) << folderWhy;
  char buffer[64];
  EXPECT_EQ(::read(fifoReader, buffer, sizeof buffer), 0) << "the planted pipe got the output";
  ::close(fifoReader);
  EXPECT_EQ(ReadText(secret + "/config"), "root's own\n");
  EXPECT_EQ(KindAt(secret + "/made"), 0u);
  EXPECT_EQ(ReadText(shared + "/own/mine.wav"), "the output\n");
  ExpectOnly(secret, {"config"});


  // A hard link another user made there to a file of root's does not choose the output's mode.
  std::ofstream(secret + "/open-to-all") << "root's own\n";
  ASSERT_EQ(::chmod((secret + "/open-to-all").c_str(), 0666), 0);
  ASSERT_EQ(::link((secret + "/open-to-all").c_str(), (shared + "/linked.wav").c_str()), 0);
  const mode_t umaskBefore = ::umask(022);
  std::string linkedWhy;
  EXPECT_TRUE(platform::WriteWholeFile(shared + "/linked.wav", std::string("new\n"), &linkedWhy)) << linkedWhy;
  ::umask(umaskBefore);
  struct stat linked {};
  ASSERT_EQ(::stat((shared + "/linked.wav").c_str(), &linked), 0);
  EXPECT_EQ(linked.st_mode & 07777, 0644u);
  EXPECT_EQ(ReadText(secret + "/open-to-all"), "root's own\n");

  // The folder's owner may leave links there for others to follow.
  const std::string owned = folder + "/owned";
  ASSERT_EQ(::mkdir(owned.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(owned.c_str(), 01777), 0);
  ASSERT_EQ(::chown(owned.c_str(), kOther, kOther), 0);
  ASSERT_EQ(::symlink((shared + "/own/by-owner.wav").c_str(), (owned + "/out.wav").c_str()), 0);
  ASSERT_EQ(::lchown((owned + "/out.wav").c_str(), kOther, kOther), 0);
  std::string why;
  EXPECT_TRUE(platform::WriteWholeFile(owned + "/out.wav", std::string("followed\n"), &why)) << why;
  EXPECT_EQ(ReadText(shared + "/own/by-owner.wav"), "followed\n");
  std::filesystem::remove_all(folder);
}

// What the written file's mode is: a new file takes the umask, a file of the user's own keeps its
// mode less the set-ID bits (a set-user-ID file replaced by root must not become a root program
// another user can write), and another user's mode is never copied.
TEST(WholeFile, TheWrittenFilesModeNeverCarriesSetIdOrAnotherUsersMode) {
  const std::string folder = NewFolder();
  ASSERT_FALSE(folder.empty());
  const bool root = ::geteuid() == 0;
  const struct {
    const char* what;
    mode_t before;  // 0: no file there
    bool othersFile;
    mode_t after;
  } cases[] = {
      {"a new file takes the umask", 0, false, 0640},
      {"one's own private file stays private", 0600, false, 0600},
      {"one's own set-user-ID file loses the bit", 04777, false, 0777},
      {"one's own set-group-ID file loses the bit", 02750, false, 0750},
      {"another user's set-user-ID file world-writable: the umask", 04777, true, 0640},
  };
  const mode_t umaskBefore = ::umask(027);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.othersFile && !root) continue;
    const std::string path = folder + "/out" + std::to_string(&c - cases);
    if (c.before != 0) {
      std::ofstream(path) << "old\n";
      if (c.othersFile) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
      }
      ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
    }
    std::string why;
    EXPECT_TRUE(platform::WriteWholeFile(path, std::string("new\n"), &why)) << why;
    struct stat about {};
    ASSERT_EQ(::stat(path.c_str(), &about), 0);
    EXPECT_EQ(about.st_mode & 07777, c.after);
    EXPECT_EQ(about.st_uid, ::geteuid());
  }
  ::umask(umaskBefore);
  std::filesystem::remove_all(folder);
}

// The file being written has no name another user could take first or find: while the write
// runs the folder holds nothing new, and where unnamed files cannot be made (some filesystems)
// the name is random. Names made from the process id, as a guesser would make them, do not stop
// the write; a failed or abandoned write leaves nothing, and neither does a process killed while
// writing.
TEST(WholeFile, TheFileBeingWrittenCannotBeNamedOrLeftBehind) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary file" : "random name, as where unnamed files cannot be made");
    platform::wholefile::UnnamedTemporariesAllowed() = unnamed;
    const std::string folder = NewFolder();
    ASSERT_FALSE(folder.empty());
    const std::string path = folder + "/out.rgb";
    for (int n = 0; n < 100; ++n)
      std::ofstream(path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(n)) << "guessed\n";
    const auto newNames = [&] {
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(std::to_string(::getpid()) + "-") == std::string::npos) names.push_back(name);
      }
      return names;
    };
    {
      platform::WholeFileWriter first, second;
      std::string why;
      ASSERT_TRUE(first.Open(path, &why)) << why;
      ASSERT_TRUE(second.Open(path, &why)) << why;
      ASSERT_TRUE(first.Write("part of it", &why)) << why;
      const std::vector<std::string> names = newNames();
      if (unnamed) {
        EXPECT_TRUE(names.empty()) << names.front();
      } else {
        ASSERT_EQ(names.size(), 2u);
        EXPECT_NE(names[0], names[1]);
        for (const std::string& name : names) {
          EXPECT_EQ(name.rfind("out.rgb.part-", 0), 0u) << name;
          EXPECT_EQ(name.size(), std::string("out.rgb.part-").size() + 16) << name;
        }
      }
      ASSERT_TRUE(second.Write("the whole output", &why)) << why;
      ASSERT_TRUE(second.Commit(&why)) << why;
      // first is dropped unfinished here.
    }
    EXPECT_EQ(ReadText(path), "the whole output");
    EXPECT_EQ(newNames(), std::vector<std::string>{"out.rgb"});

    // A write that fails part way (past the file size limit) leaves the old file and nothing else.
    const pid_t limited = ::fork();
    if (limited == 0) {
      platform::TakeFileSizeLimitAsError();
      const struct rlimit small = {4, 4};
      ::setrlimit(RLIMIT_FSIZE, &small);
      std::string why;
      ::_exit(platform::WriteWholeFile(path, std::string("longer than the limit"), &why) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(limited, &status, 0), limited);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write past the limit succeeded";
    EXPECT_EQ(ReadText(path), "the whole output");
    EXPECT_EQ(newNames(), std::vector<std::string>{"out.rgb"});

    // A process killed while it writes: with unnamed files nothing of it remains.
    if (unnamed) {
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      const pid_t writer = ::fork();
      if (writer == 0) {
        platform::WholeFileWriter w;
        std::string why;
        if (!w.Open(path, &why) || !w.Write(std::string(1 << 20, 'x'), &why)) ::_exit(1);
        if (::write(ready[1], "w", 1) != 1) ::_exit(1);
        for (;;) ::pause();
      }
      ::close(ready[1]);
      char byte = 0;
      ASSERT_EQ(::read(ready[0], &byte, 1), 1);
      ::close(ready[0]);
      ::kill(writer, SIGKILL);
      ASSERT_EQ(::waitpid(writer, &status, 0), writer);
      EXPECT_EQ(ReadText(path), "the whole output");
      EXPECT_EQ(newNames(), std::vector<std::string>{"out.rgb"});
    }
    std::filesystem::remove_all(folder);
  }
  platform::wholefile::UnnamedTemporariesAllowed() = true;
}

// The output's place is held from the start: a folder on the way swapped for a link to another
// folder while the output is written does not move the output there, and a name that is a hard
// link to another file is replaced as a name, the other file left as it was.
TEST(WholeFile, NamesChangedDuringTheWriteDoNotRedirectIt) {
  const std::string folder = NewFolder();
  ASSERT_FALSE(folder.empty());
  ASSERT_EQ(::mkdir((folder + "/work").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((folder + "/elsewhere").c_str(), 0700), 0);
  platform::WholeFileWriter writer;
  std::string why;
  ASSERT_TRUE(writer.Open(folder + "/work/out.bin", &why)) << why;
  ASSERT_TRUE(writer.Write("held", &why)) << why;
  ASSERT_EQ(::rename((folder + "/work").c_str(), (folder + "/moved").c_str()), 0);
  ASSERT_EQ(::symlink("elsewhere", (folder + "/work").c_str()), 0);
  ASSERT_TRUE(writer.Commit(&why)) << why;
  EXPECT_EQ(ReadText(folder + "/moved/out.bin"), "held");
  ExpectOnly(folder + "/elsewhere", {});

  std::ofstream(folder + "/elsewhere/secret") << "kept\n";
  ASSERT_EQ(::link((folder + "/elsewhere/secret").c_str(), (folder + "/moved/hard.bin").c_str()), 0);
  EXPECT_TRUE(platform::WriteWholeFile(folder + "/moved/hard.bin", std::string("new\n"), &why)) << why;
  EXPECT_EQ(ReadText(folder + "/elsewhere/secret"), "kept\n");
  EXPECT_EQ(ReadText(folder + "/moved/hard.bin"), "new\n");
  std::filesystem::remove_all(folder);
}

// /dev/stdout names the process's own descriptor through the kernel's process links, which only
// the kernel can follow: the output goes to whatever standard output is, a pipe or a file.
TEST(WholeFile, StandardOutputByNameGetsTheBytes) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    std::string why;
    ::_exit(platform::WriteWholeFile("/dev/stdout", std::string("to standard output\n"), &why) ? 0 : 1);
  }
  ::close(out[1]);
  std::string text;
  char buffer[128];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(text, "to standard output\n");

  // Standard output sent to a file (">>" in a shell): the bytes follow what it held, and the file
  // stays the one the shell opened.
  const std::string folder = NewFolder();
  ASSERT_FALSE(folder.empty());
  const std::string file = folder + "/log.txt";
  std::ofstream(file) << "before\n";
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(2);
    std::string why;
    ::_exit(platform::WriteWholeFile("/dev/stdout", std::string("to standard output\n"), &why) ? 0 : 1);
  }
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadText(file), "before\nto standard output\n");
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  std::filesystem::remove_all(folder);
}

}  // namespace
