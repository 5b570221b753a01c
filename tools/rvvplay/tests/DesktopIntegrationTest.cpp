// The player's desktop integration: the application entry, the clip type and the defaults, with
// the associations another program left in the defaults file kept.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "tools/rvvplay/DesktopIntegration.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DesktopIntegration, WritesTheEntryTheTypeAndTheDefaultsKeepingOtherAssociations) {
  const std::string folder = testing::TempDir() + "desktop";
  std::filesystem::create_directories(folder);
  const RvvPlay::DesktopFiles files{folder + "/apps/rvvplay.desktop",
                                    folder + "/mime/packages/tarvox-rvv.xml", folder + "/mimeapps.list"};
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"no defaults yet", "",
       "[Default Applications]\nvideo/x-rvv=rvvplay.desktop\nx-scheme-handler/rvvp=rvvplay.desktop\n"},
      {"other defaults and an old entry of ours",
       "[Added Associations]\ntext/plain=edit.desktop\n\n[Default Applications]\nvideo/x-rvv=old.desktop\n"
       "image/png=view.desktop\n",
       "[Added Associations]\ntext/plain=edit.desktop\n\n[Default "
       "Applications]\nvideo/x-rvv=rvvplay.desktop\n"
       "x-scheme-handler/rvvp=rvvplay.desktop\nimage/png=view.desktop\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(files.defaults, std::ios::trunc) << c.before;
    std::string why;
    ASSERT_TRUE(RvvPlay::RegisterDesktop("/opt/tarvo bin/rvvplay", files, &why)) << why;
    EXPECT_EQ(Read(files.defaults), c.after);
  }
  const std::string entry = Read(files.entry);
  EXPECT_NE(entry.find("Exec=\"/opt/tarvo bin/rvvplay\" %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=video/x-rvv;x-scheme-handler/rvvp;\n"), std::string::npos);
  EXPECT_NE(Read(files.mimeType).find("<glob pattern=\"*.rvv\"/>"), std::string::npos);
}

// Runs body in a child process (its limits and user its own): whether it ended with true, and
// the text it left in *said.
bool InChild(const std::function<bool(std::string*)>& body, std::string* said) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeEnds[0]);
    std::string text;
    const bool done = body(&text);
    if (write(pipeEnds[1], text.data(), text.size()) < 0) _exit(3);
    _exit(done ? 0 : 1);
  }
  close(pipeEnds[1]);
  char buffer[512];
  ssize_t n = 0;
  said->clear();
  while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) said->append(buffer, static_cast<size_t>(n));
  close(pipeEnds[0]);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The defaults file holds other programs' associations: a registration that cannot be written
// whole (a file size limit, as a full disk) or cannot read the file first leaves it as it was and
// says why, with the path and the system's reason.
TEST(DesktopIntegration, ADefaultsFileItCannotReadOrWriteWholeIsLeftAsItWas) {
  const std::string folder = testing::TempDir() + "desktop-kept-" + std::to_string(getpid());
  // The unprivileged user passes through the test's own folder to the files it owns.
  chmod(testing::TempDir().c_str(), 0711);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const RvvPlay::DesktopFiles files{folder + "/apps/rvvplay.desktop", folder + "/mime/tarvox-rvv.xml",
                                    folder + "/mimeapps.list"};
  std::string others = "[Default Applications]\n";
  for (int i = 0; i < 200; ++i) others += "application/x-other" + std::to_string(i) + "=other.desktop\n";
  struct Case {
    const char* what;
    std::function<void()> limit;  // in the child, before it registers
    const char* reason;
  };
  const Case cases[] = {
      {"a file size limit below the defaults file's size",
       [&] {
         signal(SIGXFSZ, SIG_IGN);
         const rlimit limit{others.size() / 2, others.size() / 2};
         setrlimit(RLIMIT_FSIZE, &limit);
       },
       "File too large"},
      {"a defaults file its user may not read",
       [&] {
         // Root reads every file: the registration runs as an unprivileged user owning the files.
         if (geteuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
           _exit(2);
       },
       "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(files.defaults, std::ios::trunc) << others;
    const bool unreadable = std::string(c.reason) == "Permission denied";
    if (unreadable) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        ASSERT_EQ(chown(entry.path().c_str(), 65534, 65534), 0);
      ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
      ASSERT_EQ(chmod(files.defaults.c_str(), 0200), 0);
    }
    std::string why;
    const bool registered = InChild(
        [&](std::string* said) {
          c.limit();
          return RvvPlay::RegisterDesktop("/opt/tarvo/rvvplay", files, said);
        },
        &why);
    chmod(files.defaults.c_str(), 0600);
    EXPECT_FALSE(registered);
    EXPECT_NE(why.find(files.defaults + ": " + c.reason), std::string::npos) << why;
    EXPECT_TRUE(Read(files.defaults) == others) << "the other programs' associations were not kept";
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
  }
  std::filesystem::remove_all(folder);
}

// Without HOME the defaults go to the user's home folder in the password database, as the other
// XDG folders do, never to "/.config" at the top of the file system.
TEST(DesktopIntegration, WithoutHomeTheDefaultsGoToTheUsersOwnHomeFolder) {
  const char* home = std::getenv("HOME");
  const std::string savedHome = home != nullptr ? home : "";
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string savedConfig = config != nullptr ? config : "";
  unsetenv("HOME");
  unsetenv("XDG_CONFIG_HOME");
  const std::string defaults = RvvPlay::UserDesktopFiles().defaults;
  if (home != nullptr) setenv("HOME", savedHome.c_str(), 1);
  if (config != nullptr) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(defaults, std::string(user->pw_dir) + "/.config/mimeapps.list");
}

}  // namespace
