// Whether there is a display, decided where the backend is chosen. Where no display answers, SDL
// starts on its invisible "offscreen" driver; a program that took that for a display would wait
// for ever on a box nobody can see. The invisible drivers count only when the user names them,
// and without a display a box is answered at once as the headless backend answers it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "platform/ui/Backend.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/sdl/ProgramDisplay.h"
#include "platform/ui/sdl/SdlBackend.h"

using namespace platform;

namespace {

// The variables that choose the display, as the test found them; each test starts with none set.
class DisplayEnvironment : public ::testing::Test {
 protected:
  static constexpr const char* kVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "TARVO_UI_BACKEND"};

  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    StopDisplayBackend();
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  static void Set(const char* name, const char* value) {
    if (value != nullptr) setenv(name, value, 1);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct DriverCase {
  const char* name;
  const char* waylandDisplay;  // WAYLAND_DISPLAY, null: unset
  const char* sdlVideoDriver;  // SDL_VIDEODRIVER, null: unset
  const char* ourBackend;      // TARVO_UI_BACKEND, null: unset
  bool display;
};

void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.name; }

class DriverChoice : public DisplayEnvironment, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(DriverChoice, OnlyANamedInvisibleDriverCountsAsADisplay) {
  const DriverCase& c = GetParam();
  Set("WAYLAND_DISPLAY", c.waylandDisplay);
  Set("SDL_VIDEODRIVER", c.sdlVideoDriver);
  Set("TARVO_UI_BACKEND", c.ourBackend);
  EXPECT_EQ(UseDisplayBackend(), c.display);
  ASSERT_EQ(CurrentBackend().Presents(), c.display);
  if (!c.display) {
    // Nobody could see a box: it is answered with its default button without waiting.
    EXPECT_EQ(MessageBox(nullptr, "Go on?", "Question", MB_YESNO | MB_DEFBUTTON2), IDNO);
  }
}

// DISPLAY is unset in every case, and WAYLAND_DISPLAY names no server that answers: SDL has
// nothing but its invisible drivers. (An X display that does not answer would do as well, but
// SDL's probing then leaves memory of the system's message bus library behind, which the
// address-checked build reports.)
constexpr const char* kNoServer = "no-such-display-here";
INSTANTIATE_TEST_SUITE_P(
    WithoutADisplay, DriverChoice,
    ::testing::Values(DriverCase{"NothingNamed", nullptr, nullptr, nullptr, false},
                      DriverCase{"ADisplayThatDoesNotAnswer", kNoServer, nullptr, nullptr, false},
                      DriverCase{"SdlNamesOffscreen", nullptr, "offscreen", nullptr, true},
                      DriverCase{"SdlNamesDummy", nullptr, "dummy", nullptr, true},
                      DriverCase{"OursNamesOffscreen", nullptr, nullptr, "offscreen", true},
                      DriverCase{"OursNamesDummyOverSdlsX11", nullptr, "x11", "dummy", true},
                      DriverCase{"AListFallingBackToANamedOne", kNoServer, "wayland,offscreen", nullptr, true},
                      DriverCase{"HeadlessOverANamedDriver", nullptr, "dummy", "headless", false},
                      DriverCase{"AnUnknownDriver", nullptr, "nosuchdriver", nullptr, false}),
    [](const ::testing::TestParamInfo<DriverCase>& info) { return std::string(info.param.name); });

struct KindCase {
  const char* name;
  WithoutDisplay kind;
  bool headlessAsked;      // TARVO_UI_BACKEND=headless
  const char* otherwise;   // the program's other way, or null
  bool goesOn;
  const char* says;        // on standard error; empty: nothing
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class ProgramStart : public DisplayEnvironment, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ProgramStart, WithoutADisplayAProgramGoesOnHeadlessOrSaysHowToGiveItOne) {
  const KindCase& c = GetParam();
  if (c.headlessAsked) Set("TARVO_UI_BACKEND", "headless");
  ::testing::internal::CaptureStderr();
  const bool goesOn = StartDisplay(c.kind, c.otherwise);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(goesOn, c.goesOn);
  EXPECT_FALSE(CurrentBackend().Presents());
  if (*c.says == '\0') {
    EXPECT_EQ(said, "");
  } else {
    EXPECT_NE(said.find(": no display to show its windows on: "), std::string::npos) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ProgramStart,
    ::testing::Values(
        KindCase{"HeadlessJob", WithoutDisplay::kRunHeadless, false, nullptr, true, ""},
        KindCase{"PersonNeeded", WithoutDisplay::kHeadlessIfAsked, false, nullptr, false,
                 "DISPLAY and WAYLAND_DISPLAY are unset or empty; set DISPLAY"},
        KindCase{"PersonNeededButHeadlessAsked", WithoutDisplay::kHeadlessIfAsked, true, nullptr, true, ""},
        KindCase{"WindowsOnlyWithHeadlessAsked", WithoutDisplay::kCannotRun, true, nullptr, false,
                 "TARVO_UI_BACKEND=headless keeps it off the display"},
        KindCase{"WindowsOnlyWithAnotherWay", WithoutDisplay::kCannotRun, false, "use --headless", false,
                 "(or WAYLAND_DISPLAY), or use --headless."}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

struct NamedNothingCase {
  const char* name;
  const char* variable;  // the display variable set
  const char* display;   // its value
  const char* says;      // what the program's first line holds after its "no display" words
};

void PrintTo(const NamedNothingCase& c, std::ostream* os) { *os << c.name; }

class DisplayNamesNothingThatAnswers : public DisplayEnvironment,
                                       public ::testing::WithParamInterface<NamedNothingCase> {};

// DISPLAY set but empty, or naming an X server that is not there, or WAYLAND_DISPLAY set in a
// session without XDG_RUNTIME_DIR (a remote shell, a cron job): the first line a person reads is
// the program's own reason, naming the display that did not answer, not a complaint of a display
// library (the Wayland client's three lines) nor SDL's "not available". The start runs in a
// child process of its own, whose standard error the test reads, so that what SDL's probing
// keeps stays out of this process.
TEST_P(DisplayNamesNothingThatAnswers, TheProgramsOwnReasonIsTheFirstLine) {
  const NamedNothingCase& c = GetParam();
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(pipeEnds[1], STDERR_FILENO);
    setenv(c.variable, c.display, 1);
    unsetenv("XDG_RUNTIME_DIR");
    const bool goesOn = StartDisplay(WithoutDisplay::kHeadlessIfAsked, nullptr);
    std::fflush(stderr);
    _exit(goesOn ? 0 : kExitNoDisplay);  // no exit handlers: they belong to the test process
  }
  ::close(pipeEnds[1]);
  std::string said;
  char buffer[512];
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(got));
  ::close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << said;
  EXPECT_EQ(WEXITSTATUS(status), kExitNoDisplay) << said;
  const std::string firstLine = said.substr(0, said.find('\n'));
  EXPECT_EQ(
      firstLine.rfind(
          std::string(program_invocation_short_name) + ": no display to show its windows on: " + c.says, 0),
      0u)
      << said;
}

INSTANTIATE_TEST_SUITE_P(
    WithoutXdgRuntimeDir, DisplayNamesNothingThatAnswers,
    ::testing::Values(
        NamedNothingCase{"EmptyDisplay", "DISPLAY", "", "DISPLAY and WAYLAND_DISPLAY are unset or empty"},
        NamedNothingCase{
            "DisplayOfNoServer", "DISPLAY", ":4711",
            "DISPLAY=:4711 did not answer: no X server answered at /tmp/.X11-unix/X4711; name a display"},
        NamedNothingCase{
            "WaylandWithoutRuntimeFolder", "WAYLAND_DISPLAY", "wayland-0",
            "WAYLAND_DISPLAY=wayland-0 did not answer: its socket cannot be found: XDG_RUNTIME_DIR is "
            "unset"},
        NamedNothingCase{"WaylandOfNoCompositor", "WAYLAND_DISPLAY", "/nonexistent/wayland-4711",
                         "WAYLAND_DISPLAY=/nonexistent/wayland-4711 did not answer: no compositor answered"}),
    [](const ::testing::TestParamInfo<NamedNothingCase>& info) { return std::string(info.param.name); });

}  // namespace
