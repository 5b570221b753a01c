// The capture-server program in real windows on a private X display (Xvfb), worked as a person
// works it through its automation endpoint: logged in, broadcasting (where xdotool is installed,
// started by the pointer's click on Start Broadcast after the main dialog was moved from outside,
// as a window manager moves it), and with its About box open when it is sent SIGTERM. The box, whose Cancel is "Logs", must not hold the stop up: within two
// seconds the user is logged off at the public pages and the capture window's settings are in
// win.ini, and the program ends with 0 having closed its channel, as its Exit does. Run by CTest
// as a display test (skipped with 77 where Xvfb is missing), once on a bare display and once under
// the window manager ZPR_TEST_WM names. Also: File > Exit with the capture window's device pages
// open ends the program cleanly.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Capture/Options/CaptureProfile.h"
#include "tests/support/ChildProcess.h"
#include "platform/registry/Profile.h"
#include "platform/ui/automation/AutomationEndpoint.h"
#include "relay/Server/tests/MediaClient.h"
#include "tests/mainroad/ZprliteProgram.h"

namespace Testing {
namespace {

using namespace platform;
using DeskViewer::Testing::ChildProcess;
using ZPRRelay::Testing::RelayClient;

constexpr uint32_t kDisplayWaitMs = 20000;
constexpr uint32_t kWindowWaitMs = 30000;
constexpr uint32_t kBroadcastWaitMs = 30000;
// What the person waits for after the signal: the logoff and the settings written.
constexpr uint32_t kStopWithinMs = 2000;
constexpr uint32_t kExitWaitMs = 10000;
constexpr const char* kEndpointName = "zprlite-window";

// Where the program is on PATH, "" when it is not.
std::string OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');)
    if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return folder + "/" + program;
  return "";
}

// Xvfb on a display number it picks itself; Name() is "" when it did not come up.
class PrivateDisplay {
 public:
  explicit PrivateDisplay(const std::string& xvfb) {
    // The display number goes to standard output once the server listens.
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{xvfb, "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
        ::testing::TempDir() + "zprlite-window-xvfb.out");
    std::string number;
    WaitFor(
        [&] {
          std::stringstream lines(server_->Output());
          for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) number = line;
          return !number.empty();
        },
        kDisplayWaitMs);
    if (number.empty()) return;
    // A first client is served before the program may come (a loaded machine is slow to).
    const std::string socketPath = "/tmp/.X11-unix/X" + number;
    if (WaitFor([&] { return Connects(socketPath); }, kDisplayWaitMs)) name_ = ":" + number;
  }
  const std::string& Name() const { return name_; }
  std::string Output() const { return server_->Output(); }

 private:
  static bool Connects(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
  }
  std::unique_ptr<ChildProcess> server_;
  std::string name_;
};

// The window manager ZPR_TEST_WM names (a desktop has one; a bare display none), started on the
// display named by DISPLAY; Ready() once it manages the screen, which it tells by naming itself
// on the root window.
class WindowManager {
 public:
  // A display that has just served its first client may still turn the next one away on a loaded
  // machine: a manager that ended without naming itself is started again, a few times.
  explicit WindowManager(const std::string& program) {
    const std::string xprop = OnPath("xprop");
    if (xprop.empty()) return;
    // xprop ends with 0 once the display took it as a client, and prints a window id once a
    // manager has named itself on the root window.
    bool served = false;
    const auto named = [&] {
      ChildProcess ask({xprop, "-root", "_NET_SUPPORTING_WM_CHECK"}, ::testing::TempDir() + "zprlite-window-xprop.out");
      served = ask.Wait(kDisplayWaitMs) == 0;
      return ask.Output().find("window id") != std::string::npos;
    };
    for (int tried = 0; tried < kManagerStartTries && !ready_; ++tried) {
      // The next manager comes once the display takes clients again.
      if (tried > 0 && !WaitFor([&] { named(); return served; }, kDisplayWaitMs)) break;
      manager_ = std::make_unique<ChildProcess>(std::vector<std::string>{program, "--sm-disable"},
                                                ::testing::TempDir() + "zprlite-window-wm.out");
      bool ended = false;
      WaitFor(
          [&] {
            ready_ = named();
            ended = !ready_ && manager_->Wait(0) != -1;
            return ready_ || ended;
          },
          kDisplayWaitMs);
      if (!ended) break;  // still running without naming itself: trying again would not help
    }
  }
  bool Ready() const { return ready_; }
  std::string Output() const { return manager_ ? manager_->Output() : std::string(); }

 private:
  static constexpr int kManagerStartTries = 3;
  std::unique_ptr<ChildProcess> manager_;
  bool ready_ = false;
};

// The screen rectangle at the end of the first line of a window tree (Inspect.h) that holds
// `marker`; false when no line does.
bool ShownRect(const std::string& tree, const std::string& marker, RECT* r) {
  std::stringstream lines(tree);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(marker) == std::string::npos) continue;
    const size_t at = line.rfind(" (");
    int left = 0, top = 0, right = 0, bottom = 0;
    if (at == std::string::npos ||
        std::sscanf(line.c_str() + at, " (%d,%d)-(%d,%d)", &left, &top, &right, &bottom) != 4)
      return false;
    *r = RECT{left, top, right, bottom};
    return true;
  }
  return false;
}

// Runs xdotool with the arguments; its output, "" when it failed.
std::string Xdotool(const std::string& xdotool, std::vector<std::string> args) {
  args.insert(args.begin(), xdotool);
  ChildProcess run(args, ::testing::TempDir() + "zprlite-window-xdotool.out");
  return run.Wait(kDisplayWaitMs) == 0 ? run.Output() : "";
}

// The program's windows, worked through its automation endpoint.
class Driver {
 public:
  Driver() : socket_(AutomationSocketPath(kEndpointName)) {}
  // The answer to a request of fields, "" when it failed (why, in LastError()).
  std::string Ask(const std::vector<std::string>& fields) {
    std::string request;
    for (const std::string& f : fields) request += (request.empty() ? "" : "\t") + f;
    std::string answer;
    if (AskAutomation(socket_, request, answer)) return answer.empty() ? "ok" : answer;
    error_ = request + ": " + answer;
    return "";
  }
  // A top-level window by its title, waited for; "" when none showed.
  std::string Find(const std::string& title) {
    std::string window;
    WaitFor([&] { return !(window = Ask({"find", title})).empty(); }, kWindowWaitMs);
    return window;
  }
  const std::string& LastError() const { return error_; }

 private:
  std::string socket_;
  std::string error_;
};

// zprlite started on its own display (under the manager ZPR_TEST_WM names, if any) and logged in:
// main is its main dialog.
class ZprliteWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string xvfb = OnPath("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is missing";
    display = std::make_unique<PrivateDisplay>(xvfb);
    ASSERT_NE(display->Name(), "") << display->Output();
    side = std::make_unique<PublicSide>();
    ASSERT_TRUE(side->Ready());
    setenv("DISPLAY", display->Name().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (const char* wm = std::getenv("ZPR_TEST_WM"); wm != nullptr && *wm != '\0') {
      const std::string program = OnPath(wm);
      if (program.empty() || OnPath("xprop").empty()) GTEST_SKIP() << wm << " or xprop is missing";
      manager = std::make_unique<WindowManager>(program);
      ASSERT_TRUE(manager->Ready()) << manager->Output();
    }
    setenv(kAutomationVariable, kEndpointName, 1);
    zprlite = std::make_unique<ChildProcess>(std::vector<std::string>{ZPRLITE_PROGRAM},
                                             ::testing::TempDir() + "zprlite-window.out");
    ASSERT_TRUE(zprlite->Started());
    // The login dialog (it has no title of its own): name, password, OK.
    std::string login;
    ASSERT_TRUE(WaitFor([&] { return !(login = driver.Ask({"find", ""})).empty() &&
                                     driver.Ask({"text", login, "2012"}) == "OK"; },
                        kWindowWaitMs))
        << driver.LastError() << "\n" << zprlite->Output();
    ASSERT_NE(driver.Ask({"settext", login, "2009", "alice"}), "") << driver.LastError();
    ASSERT_NE(driver.Ask({"settext", login, "2010", "pw"}), "") << driver.LastError();
    ASSERT_NE(driver.Ask({"click", login, "2012"}), "") << driver.LastError();
    main = driver.Find("Tarvo Sight Lite 1.0");
    ASSERT_NE(main, "") << driver.LastError() << "\n" << zprlite->Output();
  }

  std::unique_ptr<PrivateDisplay> display;
  std::unique_ptr<PublicSide> side;
  std::unique_ptr<WindowManager> manager;
  std::unique_ptr<ChildProcess> zprlite;
  Driver driver;
  std::string main;
};

TEST_F(ZprliteWindow, WithTheAboutBoxOpenASignalEndsItAsExitDoes) {
  // The main dialog: Start Broadcast, then Help > About.
  if (const std::string xdotool = OnPath("xdotool"); !xdotool.empty()) {
    // Moved by another program or the window manager, the dialog takes the pointer's click on
    // Start Broadcast where the display now shows the button.
    std::string xwindow;
    ASSERT_TRUE(WaitFor([&] {
      std::stringstream found(Xdotool(xdotool, {"search", "--onlyvisible", "--name", "^Tarvo Sight Lite 1.0$"}));
      return static_cast<bool>(std::getline(found, xwindow)) && !xwindow.empty();
    }, kWindowWaitMs));
    Xdotool(xdotool, {"windowmove", "--sync", xwindow, "20", "30"});
    long shownX = -1, shownY = -1;
    std::stringstream geometry(Xdotool(xdotool, {"getwindowgeometry", "--shell", xwindow}));
    for (std::string line; std::getline(geometry, line);) {
      if (line.rfind("X=", 0) == 0) shownX = std::atol(line.c_str() + 2);
      if (line.rfind("Y=", 0) == 0) shownY = std::atol(line.c_str() + 2);
    }
    ASSERT_TRUE(shownX >= 0 && shownY >= 0) << "the display told no place";
    RECT dialog{}, button{};
    ASSERT_TRUE(WaitFor([&] {
      const std::string tree = driver.Ask({"windows"});
      return ShownRect(tree, "\"Tarvo Sight Lite 1.0\"", &dialog) && dialog.left == shownX && dialog.top == shownY &&
             ShownRect(tree, " id=1005 ", &button);
    }, kWindowWaitMs))
        << "the dialog stands at " << dialog.left << "," << dialog.top << ", the display shows it at " << shownX
        << "," << shownY;
    Xdotool(xdotool, {"mousemove", std::to_string((button.left + button.right) / 2),
                      std::to_string((button.top + button.bottom) / 2), "click", "1"});
  } else {
    ASSERT_NE(driver.Ask({"click", main, "1005"}), "") << driver.LastError();
  }
  ASSERT_TRUE(ZPRRelay::Testing::ServedViewer(side->relay.MediaPort(), "alice", kBroadcastWaitMs))
      << zprlite->Output();
  RelayClient client(side->relay.BrokerAddress());
  ASSERT_NE(client.OpenChannel("alice"), "") << "the channel is on the air";
  ASSERT_NE(driver.Ask({"command", main, "16"}), "") << driver.LastError();
  ASSERT_NE(driver.Find("About ZPRLite"), "") << driver.LastError();
  EXPECT_TRUE(side->web.Logouts().empty());

  ASSERT_EQ(::kill(zprlite->Pid(), SIGTERM), 0);
  EXPECT_TRUE(WaitFor([&] { return !side->web.Logouts().empty(); }, kStopWithinMs)) << "the user is logged off";
  EXPECT_TRUE(WaitFor([&] { return GetProfileString(Capture::kCaptureProfileSection, "R", "none") != "none"; },
                      kStopWithinMs))
      << "the capture window's settings are in win.ini";
  EXPECT_EQ(zprlite->Wait(kExitWaitMs), 0) << zprlite->Output();
  EXPECT_EQ(client.OpenChannel("alice"), "") << "the program closed its channel";
  EXPECT_NE(GetProfileString(Capture::kCaptureProfileSection, "VideoDevice", "none"), "none");
}


// Broadcasting, the capture window's video device pages opened from Devices (the keyboard choosing
// the item from the menu at the pointer), then File > Exit while the pages are open, as a window
// the pages leave enabled or a program's own command may give it: the capture window is let go
// inside the pages' loop, and what follows the pages must not touch it. The program ends with 0
// once the pages are closed, without a crash.
TEST_F(ZprliteWindow, ExitWithTheDevicePagesOpenEndsWithoutACrash) {
  const std::string xdotool = OnPath("xdotool");
  if (xdotool.empty()) GTEST_SKIP() << "xdotool is missing";
  ASSERT_NE(driver.Ask({"click", main, "1005"}), "") << driver.LastError();
  ASSERT_TRUE(ZPRRelay::Testing::ServedViewer(side->relay.MediaPort(), "alice", kBroadcastWaitMs))
      << zprlite->Output();
  ASSERT_NE(driver.Ask({"command", main, "32776"}), "") << driver.LastError();  // Devices
  ASSERT_TRUE(WaitFor([&] { return driver.Ask({"windows"}).find("#32768 id=0 \"\" style=") != std::string::npos; },
                      kWindowWaitMs))
      << "the Capture menu opened";
  Xdotool(xdotool, {"key", "d"});  // Video &Device Control
  const std::string pages = driver.Find("Synthetic Camera Properties");
  ASSERT_NE(pages, "") << driver.LastError() << "\n" << zprlite->Output();
  ASSERT_NE(driver.Ask({"command", main, "32771"}), "") << driver.LastError();  // File > Exit
  // The pages go with the program's windows, or are closed by the person.
  WaitFor([&] { return driver.Ask({"command", pages, "2"}).empty(); }, kExitWaitMs);
  EXPECT_EQ(zprlite->Wait(kExitWaitMs), 0) << zprlite->Output();
}

}  // namespace
}  // namespace Testing
