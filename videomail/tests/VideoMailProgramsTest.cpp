// The two video-mail programs as their user meets them on the handheld screen: mailgate opens a
// message's link, registers itself, lets one launcher run, and plays the message with the
// soft-key bar's Play; postcard shows the player dialog for the message's keys, plays it with
// Play and holds the player's mutex until OK. The message comes from the fake translator; its
// sound reaches the memory sound device. Screenshots of both are kept in the test's folder.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "codecs/Audio/Lpc/LpcCodec.h"
#include "tests/support/ChildProcess.h"
#include "outside/httprequest/testing/RegisterHttpRequest.h"
#include "outside/mvqcore/testing/SpeechSignals.h"
#include "platform/audio/MemoryWave.h"
#include "platform/audio/PlaySound.h"
#include "platform/audio/WaveAudio.h"
#include "platform/ce/HandheldScreen.h"
#include "platform/ipc/NamedObjects.h"
#include "platform/ipc/WindowSharing.h"
#include "platform/registry/testing/RegistryText.h"
#include "platform/ui/Inspect.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Ui.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "rv_pocket/Control/TarvoXCtrl.h"
#include "tests/fakes/http/FakeTranslator.h"
#include "tests/fakes/http/VideoMailBuilder.h"
#include "videomail/Launcher/PlayerSetup.h"
#include "videomail/mailgate/Mailgate.h"
#include "videomail/postcard/Postcard.h"

using namespace HttpRequestObject::Testing;

namespace VideoMail {
namespace {

using namespace platform;
using platform::Testing::RegistryText;

constexpr auto kWait = std::chrono::seconds(10);
// Four 400 ms frames of 8000 16-bit samples a second.
constexpr size_t kHeardBytes = 4 * 6400;

// A sound-only message of the high-rate speech codec: 400 ms a frame, six frames.
std::string SpokenMail() {
  Codecs::CLpcCodecB encoder(42.0f, 0);
  Mvq::Testing::SyntheticVoice voice(130);
  std::vector<Fakes::MailFrame> frames;
  for (int i = 0; i < 6; ++i) {
    const std::vector<uint8_t> pcm = voice.Next(3200);
    if (encoder.Encode(pcm.data(), static_cast<int>(pcm.size())))
      frames.push_back(
          {false, true, 400,
           std::string(reinterpret_cast<const char*>(encoder.GetOutput()), encoder.GetOutputLength())});
  }
  Fakes::MailLayout layout;
  layout.video = false;
  layout.audioChoice = true;
  return Fakes::BuildMail(frames, layout);
}

class VideoMailProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("http_proxy");
    setenv("TARVO_UI_BACKEND", "headless", 1);
    ASSERT_TRUE(server.Running());
    // An installation registers the HTTP request object the player fetches messages with.
    ASSERT_TRUE(HttpRequestObject::Testing::RegisterHttpRequestForTesting());
    translator.Keep("mailhost", "12", "m1", SpokenMail());
    previousDevice = GetWaveOutDeviceName();
    SetWaveOutDeviceName("memory");
    memory_wave::Clear();
    keys = "translator=\"" + server.Url(Fakes::FakeTranslator::kPath) +
           "\" server=\"mailhost\" uin=\"12\" guid=\"m1\"";
  }

  void TearDown() override { SetWaveOutDeviceName(previousDevice); }

  // Whether the translator was asked for message m1 of user 12 on mailhost.
  bool TranslatorAsked() const {
    for (const Fakes::FakeHttpRequest& request : server.Received()) {
      Fakes::TranslatorRequest parsed;
      if (request.path == Fakes::FakeTranslator::kPath &&
          Fakes::ParseTranslatorRequest(request.body, parsed) && parsed.uid == "m1" && parsed.uin == "12" &&
          parsed.server == "mailhost")
        return true;
    }
    return false;
  }

  // Runs step inside the program's loop once ready() holds, looking again every 20 ms.
  void When(std::function<bool()> ready, std::function<void()> step) {
    const auto until = std::chrono::steady_clock::now() + kWait;
    auto look = std::make_shared<std::function<void()>>();
    *look = [this, ready, step, until, weak = std::weak_ptr<std::function<void()>>(look)] {
      if (ready() || std::chrono::steady_clock::now() > until) {
        step();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (auto again = weak.lock()) user.WhenIdle([again] { (*again)(); });
    };
    looks.push_back(look);
    user.WhenIdle([look] { (*look)(); });
  }

  // Mailgate's soft-key Play, then, once kHeardBytes were played (their count kept in `heard`
  // and the screen saved as `screenshot`), its OK.
  void PlayUntilHeardThenOk(size_t& heard, const std::string& screenshot) {
    RECT bar;
    ASSERT_TRUE(GetWindowRect(MailgateMenuBar(), &bar));
    user.ClickScreen(POINT{bar.right - 30, (bar.top + bar.bottom) / 2});  // Play
    When([] { return memory_wave::PlayedBytes() >= kHeardBytes; },
         [this, &heard, bar, screenshot] {
           heard = memory_wave::PlayedBytes();
           SaveScreenScreenshot(::testing::TempDir() + screenshot);
           user.ClickScreen(POINT{bar.left + 30, (bar.top + bar.bottom) / 2});  // OK
         });
  }

  // OK ends a launcher's loop and leaves its window to the end of the process: one an earlier
  // test left here would be taken for a running launcher. Its going posts a quit, dropped here.
  static void ForgetEarlierLaunchers() {
    while (HWND earlier = LocalWindow(FindSharedWindow(kMailgateWindowName, kMailgateWindowName)))
      DestroyWindow(earlier);
    for (MSG pending; PeekMessage(&pending, nullptr, 0, 0, PM_REMOVE);) {
    }
  }

  Fakes::FakeHttpServer server;
  Fakes::FakeTranslator translator{server};
  std::string keys;
  std::string previousDevice;
  ScriptedUser user{ScriptedUser::Options{.ownClock = false}};
  std::vector<std::shared_ptr<std::function<void()>>> looks;
};

TEST_F(VideoMailProgramsTest, MailgatePlaysTheLinkedMessageWithTheSoftKeyBar) {
  server.ServeWith("/mail.zvt", [this](const Fakes::FakeHttpRequest&) {
    return Fakes::FakeHttpResponse::Body(200, keys + "\r\n");
  });
  std::string link = server.Url("/mail.zvt");
  link.replace(0, 4, "htzt");
  std::vector<char*> argv{const_cast<char*>("mailgate"), link.data()};

  bool secondEndedAtOnce = false;
  bool fetched = false;
  size_t heard = 0;
  When([this] { return MailgateSetUpResult() == kPlayerReady && TranslatorAsked(); },
       [&] {
         fetched = TranslatorAsked();
         // A second launcher finds this one's window and ends without a window of its own.
         EXPECT_EQ(MailgateMain(2, argv.data()), 0);
         secondEndedAtOnce = MailgateSetUpResult() == kPlayerReady;
         // The message's sound reaches the sound device as it plays.
         PlayUntilHeardThenOk(heard, "mailgate-playing.png");
       });
  EXPECT_EQ(MailgateMain(2, argv.data()), 0);
  EXPECT_EQ(MailgateSetUpResult(), kPlayerReady);
  EXPECT_TRUE(secondEndedAtOnce);
  EXPECT_TRUE(fetched) << "the player asked the translator for the linked message";
  EXPECT_GE(heard, kHeardBytes) << "four of the message's six 400 ms frames were heard";
  EXPECT_FALSE(user.Stalled());

  // What every start registers.
  EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, ".zvt"), "zvtfile");
  const std::string command = RegistryText(HKEY_CLASSES_ROOT, "htzt\\Shell\\Open\\Command");
  EXPECT_NE(command.find("/mailgate %1"), std::string::npos) << command;
  EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, "htzt", "URL Protocol"), "");
  EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, "MIME\\Database\\Content Type\\video/x-tarvo-zvt", "Extension"),
            ".zvt");
  EXPECT_NE(RegistryText(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Shell\\URLProtocols\\htzt"), "<no key>");
  EXPECT_NE(RegistryText(HKEY_CLASSES_ROOT, "CLSID\\{9D82A78B-359E-448C-9FCE-5178462BD6EE}\\InprocServer32"),
            "<no key>")
      << "the player control library registered itself";
}

// A message that cannot be read is named with the system's or the server's reason, in a box (a
// line on standard error too), and mailgate ends at once with its code: no window is left
// waiting for a person, whether one is there or not.
TEST_F(VideoMailProgramsTest, MailgateNamesAMessageItCannotReadAndEndsWithoutAWindow) {
  ForgetEarlierLaunchers();
  server.ServeWith("/gone.zvt", [](const Fakes::FakeHttpRequest&) { return Fakes::FakeHttpResponse::Body(404, ""); });
  const std::string missing = ::testing::TempDir() + "no-such-message.zvt";
  std::string gone = server.Url("/gone.zvt");
  gone.replace(0, 4, "htzt");
  const struct {
    std::string argument;
    std::string says;
  } cases[] = {
      {missing, "cannot read " + missing + ": No such file or directory"},
      {::testing::TempDir(), "cannot read " + ::testing::TempDir() + ": Is a directory"},
      {"htzt://no-such-host.invalid/mail.zvt",
       "cannot fetch http://no-such-host.invalid/mail.zvt: Could not resolve host: no-such-host.invalid"},
      {"htzt://127.0.0.1:99999/mail.zvt", "cannot fetch http://127.0.0.1:99999/mail.zvt: \"99999\" is no port"},
      {"htzt://127.0.0.1:80x/mail.zvt", "cannot fetch http://127.0.0.1:80x/mail.zvt: \"80x\" is no port from 1 to 65535"},
      {"htzt://127.0.0.1:9/mail.zvt", "cannot fetch http://127.0.0.1:9/mail.zvt: Failed to connect to 127.0.0.1 port 9"},
      {gone, "http" + gone.substr(4) + " answered 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    std::string argument = c.argument;
    std::vector<char*> argv{const_cast<char*>("mailgate"), argument.data()};
    std::vector<MessageBoxRequest> boxes;
    const MessageBoxResponder before = SetMessageBoxResponder([&](const MessageBoxRequest& box) {
      boxes.push_back(box);
      return IDOK;
    });
    ::testing::internal::CaptureStderr();
    const int code = MailgateMain(2, argv.data());
    const std::string said = ::testing::internal::GetCapturedStderr();
    SetMessageBoxResponder(before);
    EXPECT_EQ(code, kMailgateNoMessage) << said;
    ASSERT_EQ(boxes.size(), 1u) << said;
    EXPECT_EQ(boxes[0].caption, kMailgateWindowName);
    EXPECT_EQ(boxes[0].text.rfind("The message cannot be played: " + c.says, 0), 0u)
        << "the box names the message and the reason";
    EXPECT_NE(said.find(": Tarvo Video Mail: The message cannot be played: " + c.says), std::string::npos)
        << said;
    EXPECT_EQ(MailgateSetUpResult(), kNotSetUp) << "no window was made";
    EXPECT_EQ(LocalWindow(FindSharedWindow(kMailgateWindowName, kMailgateWindowName)), nullptr);
  }
  EXPECT_FALSE(user.Stalled());
}

// A message the player control will not take (its descriptor or arguments without the keys)
// ends either program with the step that failed in a box, never an empty window left waiting.
TEST_F(VideoMailProgramsTest, BothProgramsSayWhyThePlayerRefusedTheMessageAndEnd) {
  ForgetEarlierLaunchers();
  server.ServeWith("/empty.zvt", [](const Fakes::FakeHttpRequest&) {
    return Fakes::FakeHttpResponse::Body(200, "nothing=\"here\"\r\n");
  });
  std::string link = server.Url("/empty.zvt");
  link.replace(0, 4, "htzt");
  const struct {
    const char* name;
    std::vector<std::string> args;
    int (*main)(int, char**);
    int code;
  } programs[] = {
      {"mailgate", {"mailgate", link}, MailgateMain, kMailgateNotPlayed},
      {"postcard", {"postcard", "nothing=\"here\""}, PostcardMain, kPostcardNotPlayed},
  };
  for (const auto& program : programs) {
    SCOPED_TRACE(program.name);
    std::vector<std::string> args = program.args;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    std::vector<std::string> boxes;
    const MessageBoxResponder before = SetMessageBoxResponder([&](const MessageBoxRequest& box) {
      boxes.push_back(box.text);
      return IDOK;
    });
    const int code = program.main(static_cast<int>(argv.size()), argv.data());
    SetMessageBoxResponder(before);
    EXPECT_EQ(code, program.code);
    EXPECT_EQ(boxes, std::vector<std::string>{
                         "The message cannot be played: the player control refused the message's translator address."});
  }
  bool existed = true;
  EXPECT_TRUE(NamedMutex::Create(RvPocket::kPlayerMutexName, false, &existed));
  EXPECT_FALSE(existed) << "postcard let the player's mutex go";
  EXPECT_FALSE(user.Stalled());
}

// The video-mail fake as a program (for people to try the programs with) serves messages that
// mailgate plays: the link it prints opens, and the message's sound is heard.
TEST_F(VideoMailProgramsTest, MailgatePlaysAMessageOfTheVideoMailProgram) {
  DeskViewer::Testing::ChildProcess program({FAKEVIDEOMAIL_PROGRAM},
                                                    ::testing::TempDir() + "fakevideomail.out");
  ASSERT_TRUE(program.WaitForOutput("m2 (pictures and speech): mailgate ", 10000)) << program.Output();
  const std::string output = program.Output();
  const size_t at = output.find("htzt://");
  ASSERT_NE(at, std::string::npos) << output;
  std::string link = output.substr(at, output.find('\n', at) - at);
  std::vector<char*> argv{const_cast<char*>("mailgate"), link.data()};
  size_t heard = 0;
  // Play once the player has fetched the message from the program's translator.
  When(
      [&] {
        return MailgateSetUpResult() == kPlayerReady &&
               program.Output().find("POST /translator") != std::string::npos;
      },
      [&] { PlayUntilHeardThenOk(heard, "mailgate-program-playing.png"); });
  EXPECT_EQ(MailgateMain(2, argv.data()), 0);
  EXPECT_GE(heard, kHeardBytes) << "the message was heard\n" << program.Output();
  EXPECT_FALSE(user.Stalled());
}

TEST_F(VideoMailProgramsTest, PostcardPlaysTheMessageOfItsKeysAndHoldsThePlayersMutexUntilOk) {
  std::vector<std::string> arguments{"postcard"};
  // The player control passes each key as an argument of its own.
  for (const char* key : {"translator", "server", "uin", "guid"}) {
    const size_t at = keys.find(std::string(key) + "=");
    arguments.push_back(keys.substr(at, keys.find('"', keys.find('"', at) + 1) - at + 1));
  }
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());

  std::string title;
  bool mutexHeld = false, doneButton = false, fetched = false;
  const auto dialogShown = [] { return GetWindowString(GetActiveWindow()) == "Video Mail"; };
  When(dialogShown, [&] {
    HWND dialog = GetActiveWindow();
    title = GetWindowString(dialog);
    doneButton = ce::HasDoneButton(dialog);
    bool existed = false;
    mutexHeld = NamedMutex::Create(RvPocket::kPlayerMutexName, false, &existed) && existed;
    When([this] { return TranslatorAsked(); },
         [&] {
           fetched = TranslatorAsked();
           user.ClickControl(GetActiveWindow(), IDC_PLAY);
           user.ClickControl(GetActiveWindow(), IDC_STOP);
           SaveScreenScreenshot(::testing::TempDir() + "postcard-playing.png");
           user.ClickScreen(POINT{240 - 18, ce::kTitleStripHeight / 2});  // the title strip's OK
         });
  });
  EXPECT_EQ(PostcardMain(static_cast<int>(argv.size()), argv.data()), kPostcardDone);
  EXPECT_EQ(title, "Video Mail");
  EXPECT_TRUE(doneButton);
  EXPECT_TRUE(mutexHeld);
  bool existed = true;
  EXPECT_TRUE(NamedMutex::Create(RvPocket::kPlayerMutexName, false, &existed));
  EXPECT_FALSE(existed) << "OK lets the mutex go";
  EXPECT_TRUE(fetched) << "the player asked the translator for the message of the keys";
  EXPECT_FALSE(user.Stalled());
}

// A window the platform refuses to make: its procedure turns down WM_NCCREATE.
LRESULT RefusingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return message == WM_NCCREATE ? FALSE : DefWindowProc(window, message, wParam, lParam);
}

// Every top-level window made on this thread while it is set is refused.
void RefuseTopLevelWindows(HWND window, void*) {
  if ((GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD) == 0)
    SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RefusingProc));
}

// A message whose window cannot be made is a failure of either program: it says so on standard
// error and ends with 1, never with the 0 of a message shown and closed.
TEST_F(VideoMailProgramsTest, BothProgramsSayTheirWindowCouldNotBeMadeAndEndWithOne) {
  ForgetEarlierLaunchers();
  server.ServeWith("/mail.zvt", [this](const Fakes::FakeHttpRequest&) {
    return Fakes::FakeHttpResponse::Body(200, keys + "\r\n");
  });
  std::string link = server.Url("/mail.zvt");
  link.replace(0, 4, "htzt");
  const struct {
    const char* name;
    std::vector<std::string> args;
    int (*main)(int, char**);
    const char* says;
  } programs[] = {
      {"mailgate", {"mailgate", link}, MailgateMain, "mailgate: the message's window could not be made"},
      {"postcard",
       {"postcard", "translator=\"http://127.0.0.1:9/t\"", "server=\"mailhost\"", "uin=\"12\"", "guid=\"m1\""},
       PostcardMain,
       "postcard: the message's window could not be made"},
  };
  for (const auto& program : programs) {
    SCOPED_TRACE(program.name);
    std::vector<std::string> args = program.args;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    const CreationHookSlot before = SetWindowCreationHook(CreationHookSlot{RefuseTopLevelWindows, nullptr});
    ::testing::internal::CaptureStderr();
    const int code = program.main(static_cast<int>(argv.size()), argv.data());
    const std::string said = ::testing::internal::GetCapturedStderr();
    SetWindowCreationHook(before);
    EXPECT_EQ(code, 1) << said;
    EXPECT_NE(said.find(program.says), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace VideoMail
