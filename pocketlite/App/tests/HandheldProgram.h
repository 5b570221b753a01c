#pragma once
// A pocketlite program for tests that drive whole client processes: its own root folder with
// the settings to log in to the messaging server fake, started headless with an automation
// endpoint, and worked through that endpoint as a person would work the 240x320 screen.
// Screenshots land in the scratch folder (or in $TARVO_SCREENSHOTS) for people to look at.
//
// The test target defines POCKETLITE_PROGRAM and TARVOREG_PROGRAM and
// links the child-process runner (tests/support).
#include <gtest/gtest.h>
#include <sys/un.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "platform/core/Clock.h"
#include "platform/core/RuntimeFolder.h"
#include "platform/gdi/Png.h"
#include "platform/ui/automation/AutomationEndpoint.h"
#include "pocketlite/App/ResourceIds.h"
#include "pocketlite/Media/testing/LoopbackPorts.h"

namespace PocketLite::Testing {

inline constexpr uint32_t kStepMs = 15000;  // one step of a started program, on a loaded machine
inline constexpr const char* kSettingsKey = "HKCU\\Software\\Tarvo Labs\\TarvoCam\\Settings";

inline std::string Scratch() { return ::testing::TempDir(); }

inline std::string ScreenshotFolder() {
  const char* folder = std::getenv("TARVO_SCREENSHOTS");
  return folder != nullptr && *folder != '\0' ? folder : Scratch();
}

// A setting for the client's registry: {"--dword", name, number} or {name, text}.
using Setting = std::vector<std::string>;

// Writes settings below the key (the client's settings unless given) into the registry of the
// root folder with the tarvoreg program.
inline void WriteSettings(const std::string& root, const std::vector<Setting>& settings,
                          const std::string& key = kSettingsKey) {
  for (const Setting& setting : settings) {
    std::vector<std::string> args = {"/usr/bin/env", "TARVO_ROOT=" + root, TARVOREG_PROGRAM, "set"};
    const bool number = setting[0] == "--dword";
    if (number) args.push_back("--dword");
    args.push_back(key);
    for (size_t i = number ? 1 : 0; i < setting.size(); ++i) args.push_back(setting[i]);
    DeskViewer::Testing::ChildProcess reg(args, root + "-reg.out");
    EXPECT_EQ(reg.Wait(kStepMs), 0) << reg.Output();
  }
}

// Asks an automation endpoint until the answer is ok and `wanted` holds for it (or the step's
// time is up).
inline bool AskEndpointUntil(const std::string& socketPath, const std::string& request, std::string& answer,
                             const std::function<bool(const std::string&)>& wanted) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepMs);
  for (;;) {
    if (platform::AskAutomation(socketPath, request, answer) && wanted(answer)) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    platform::SleepMs(50);
  }
}

// The automation socket of endpoint `name` in the runtime folder of root folder `root`.
inline std::string EndpointPath(const std::string& root, const std::string& name) {
  const std::string path = root + "/run/" + platform::RuntimeFileName("automation", name);
  // Longer paths put the runtime folder elsewhere (RuntimeFolder.h), where a test would not look.
  EXPECT_LT(path.size(), sizeof(sockaddr_un::sun_path)) << path;
  return path;
}

// Takes the endpoint's screen as PNG into the screenshot folder as `file`, checks it is a
// 240x320 picture and gives its bytes ("" when there was none).
inline std::string SaveScreenshot(const std::string& socketPath, const std::string& file) {
  std::string png;
  if (!AskEndpointUntil(socketPath, "screenshot", png, [](const std::string&) { return true; })) {
    ADD_FAILURE() << file << ": " << png;
    return "";
  }
  const std::string path = ScreenshotFolder() + "/" + file + ".png";
  std::ofstream(path, std::ios::binary) << png;
  std::shared_ptr<platform::Surface> picture = platform::ReadPng(path);
  EXPECT_NE(picture, nullptr) << path;
  if (picture == nullptr) return "";
  EXPECT_EQ(picture->Width(), 240);
  EXPECT_EQ(picture->Height(), 320);
  std::printf("screenshot %s\n", path.c_str());
  return png;
}

// One client program: its root folder with the settings to log in, and its endpoint.
class HandheldProgram {
 public:
  // `more` settings are written after the login's; `environment` entries ("NAME=value") are
  // given to the program besides its root folder and endpoint name.
  HandheldProgram(const std::string& who, uint16_t serverPort, const std::vector<Setting>& more = {},
                  const std::vector<std::string>& environment = {})
      : m_Who(who), m_Root(Scratch() + "/" + who) {
    const MediaPorts ports = FreeMediaPorts();
    std::vector<Setting> settings = {{"Server", "127.0.0.1"},
                                     {"--dword", "Port", std::to_string(serverPort)},
                                     {"Email", who + "@example.com"},
                                     {"Password", who + "-pass"},
                                     {"--dword", "VideoPort", std::to_string(ports.video)},
                                     {"--dword", "SoundPort", std::to_string(ports.sound)}};
    settings.insert(settings.end(), more.begin(), more.end());
    WriteSettings(m_Root, settings);
    m_SocketPath = EndpointPath(m_Root, who);
    std::vector<std::string> args = {"/usr/bin/env",
                                     "-u",
                                     "DISPLAY",
                                     "TARVO_ROOT=" + m_Root,
                                     "TARVO_AUTOMATION=" + who,
                                     "TARVO_UI_BACKEND=headless",
                                     "TARVO_SOUND_OUT=null"};
    args.insert(args.end(), environment.begin(), environment.end());
    args.push_back(POCKETLITE_PROGRAM);
    m_pProgram = std::make_unique<DeskViewer::Testing::ChildProcess>(args, m_Root + ".out");
  }

  const std::string& Root() const { return m_Root; }

  bool AskUntil(
      const std::string& request, std::string& answer,
      const std::function<bool(const std::string&)>& wanted = [](const std::string&) { return true; }) {
    return AskEndpointUntil(m_SocketPath, request, answer, wanted);
  }
  std::string Ask(const std::string& request) {
    std::string answer;
    EXPECT_TRUE(AskUntil(request, answer)) << m_Who << ": " << request << ": " << answer;
    return answer;
  }
  std::string Window(const std::string& title) { return Ask("find\t" + title); }
  // The main dialog: the window titled "TarvoCam Lite" that holds the contact tree (while the
  // program starts, another window may carry that title for a moment).
  std::string MainDialog() {
    std::string handle, tree;
    EXPECT_TRUE(AskUntil("find\tTarvoCam Lite", handle,
                         [&](const std::string& found) {
                           return platform::AskAutomation(
                               m_SocketPath, "tree\t" + found + "\t" + std::to_string(IDC_CONTACT_TREE),
                               tree);
                         }))
        << m_Who << ": " << handle << ": " << tree;
    return handle;
  }
  // Waits until no window has the title.
  bool WindowGone(const std::string& title) {
    std::string answer;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepMs);
    while (platform::AskAutomation(m_SocketPath, "find\t" + title, answer)) {
      if (std::chrono::steady_clock::now() > end) return false;
      platform::SleepMs(50);
    }
    return true;
  }
  // Sends a command (a menu choice) or a click to a control of a window.
  void Command(const std::string& window, unsigned id) {
    Ask("command\t" + window + "\t" + std::to_string(id));
  }
  void Click(const std::string& window, int id) { Ask("click\t" + window + "\t" + std::to_string(id)); }
  // Selects the contact in the main dialog's tree.
  void SelectContact(const std::string& mainDialog, const std::string& name) {
    Ask("select\t" + mainDialog + "\t" + std::to_string(IDC_CONTACT_TREE) + "\t" + name);
  }
  bool TreeShows(const std::string& dialog, const std::string& tree) {
    std::string answer;
    const bool shown = AskUntil("tree\t" + dialog + "\t" + std::to_string(IDC_CONTACT_TREE), answer,
                                [&](const std::string& a) { return a == tree; });
    EXPECT_TRUE(shown) << m_Who << "'s tree:\n" << answer;
    return shown;
  }
  // Waits until the control's text holds `part`.
  bool TextShows(const std::string& window, int id, const std::string& part) {
    std::string text;
    const bool shown = AskUntil("text\t" + window + "\t" + std::to_string(id), text,
                                [&](const std::string& t) { return t.find(part) != std::string::npos; });
    EXPECT_TRUE(shown) << m_Who << ": " << text;
    return shown;
  }
  void Screenshot(const std::string& name) { SaveScreenshot(m_SocketPath, m_Who + "-" + name); }
  std::string Output() const { return m_pProgram->Output(); }

 private:
  std::string m_Who;
  std::string m_Root;
  std::string m_SocketPath;
  std::unique_ptr<DeskViewer::Testing::ChildProcess> m_pProgram;
};

}  // namespace PocketLite::Testing
