// A program's output file is whole or absent, and what stands at its place keeps its kind: a
// device or a pipe given as the output (as /dev/null, /dev/stdout or a FIFO are) is written into
// and stays a device or a pipe, and a symbolic link stays a link naming the file written.
// Renaming a new file over such a path would replace the device itself (for a program run by
// root, the system's /dev/null) and leave the pipe's reader waiting for ever.
#include <fcntl.h>
#include <gtest/gtest.h>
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

#include "platform/shell/WholeFile.h"

namespace {

std::string NewFolder() {
  std::string path = ::testing::TempDir() + "wholefileXXXXXX";
  return ::mkdtemp(path.data()) ? path : std::string();
}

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
  const std::string folder = NewFolder();
  ASSERT_FALSE(folder.empty());
  const std::string locked = folder + "/locked", open = folder + "/open";
  ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((open + "/sub").c_str(), 0755), 0);
  std::ofstream(open + "/target.bin") << "old\n";
  ASSERT_EQ(::symlink((open + "/target.bin").c_str(), (locked + "/link.bin").c_str()), 0);
  // The unprivileged user owns the open folder, not the locked one, and passes through to both.
  ::chmod(::testing::TempDir().c_str(), 0711);
  ::chmod(folder.c_str(), 0711);
  if (root) {
    for (const std::string& path : {open, open + "/sub", open + "/target.bin"})
      ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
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

}  // namespace
