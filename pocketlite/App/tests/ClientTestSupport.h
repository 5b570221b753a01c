#pragma once
// The client's main dialog against the messaging server fake in this process: users, the
// client's settings in the test's own registry, and waiting for what the links bring.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/audio/WaveAudio.h"
#include "platform/ce/HandheldScreen.h"
#include "platform/ce/HtmlView.h"
#include "platform/core/Clock.h"
#include "platform/core/testing/Eventually.h"
#include "platform/registry/AppProfile.h"
#include "platform/ui/Ui.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "pocketlite/App/CallWindowMakers.h"
#include "pocketlite/App/ChatDialog.h"
#include "pocketlite/App/ClientApp.h"
#include "pocketlite/App/ContactListDialog.h"
#include "pocketlite/App/OptionsSheet.h"
#include "pocketlite/App/ResourceIds.h"
#include "pocketlite/App/SiteViewer.h"
#include "pocketlite/Link/ClientProfile.h"
#include "pocketlite/Media/testing/LoopbackPorts.h"
#include "pocketlite/Store/CountryTable.h"
#include "tests/fakes/msgserver/FakeMsgServer.h"
#include "tests/fakes/msgserver/SignalClient.h"

namespace PocketLite::Testing {

using namespace platform;
using namespace PocketLite;

inline constexpr uint32_t kAlice = 1, kBob = 2, kCarol = 3, kDave = 4;
inline constexpr uint32_t kWaitMs = 5000;

// Pumps the thread's messages until cond holds (real time, at most ms).
inline bool Await(ScriptedUser& user, const std::function<bool()>& cond, uint32_t ms = kWaitMs) {
  return platform::Testing::Eventually(
      [&] {
        user.Pump();
        return cond();
      },
      ms);
}

// Runs action at an idle moment of the current modal loop once cond holds (polled, real time
// bound); a failed wait ends the step with a test failure.
inline void When(ScriptedUser& user, std::function<bool()> cond, std::function<void()> action) {
  auto deadline = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now() +
                                                                          std::chrono::milliseconds(kWaitMs));
  auto step = std::make_shared<std::function<void()>>();
  *step = [&user, cond, action, deadline, weak = std::weak_ptr<std::function<void()>>(step)] {
    if (cond()) {
      action();
      return;
    }
    if (std::chrono::steady_clock::now() > *deadline) {
      ADD_FAILURE() << "a condition never held";
      action();
      return;
    }
    SleepMs(2);
    if (auto self = weak.lock()) user.WhenIdle([self] { (*self)(); });
  };
  user.WhenIdle([step] { (*step)(); });
}

// Runs the steps one after another, each at its own idle moment of the current modal loop, so
// that input one step queues has been handled when the next one looks.
inline void Steps(ScriptedUser& user, std::vector<std::function<void()>> steps) {
  auto left = std::make_shared<std::deque<std::function<void()>>>(steps.begin(), steps.end());
  auto run = std::make_shared<std::function<void()>>();
  *run = [&user, left, weak = std::weak_ptr<std::function<void()>>(run)] {
    std::function<void()> step = std::move(left->front());
    left->pop_front();
    step();
    if (!left->empty())
      if (auto self = weak.lock()) user.WhenIdle([self] { (*self)(); });
  };
  user.WhenIdle([run] { (*run)(); });
}

class ClientTest : public testing::Test {
 protected:
  void SetUp() override {
    ce::UseHandheldScreen();
    ce::InitHTMLControl(nullptr);
    AfxSetAppName("TarvoCam");
    SetAppProfile(ClientProfile());
    SetWaveOutDeviceName("memory");
    ASSERT_TRUE(server.Running());
    server.AddUser(Fakes::TestUser(kAlice, "alice", {kAlice, kBob}));
    server.AddUser(Fakes::TestUser(kBob, "bob", {kAlice}));
    server.AddUser(Fakes::TestUser(kCarol, "carol", {}));
    server.AddUser(Fakes::TestUser(kDave, "dave", {kAlice}));
    Settings("alice@example.com", "alice-pass", 1);
  }

  void TearDown() override {
    if (dialog && dialog->m_hWnd != nullptr) dialog->DestroyWindow();
    dialog.reset();
    SetCallWindowMakers({});
    SetProgramStarter(nullptr);
  }

  void Settings(const std::string& email, const std::string& password, int autoConnect,
                const std::string& server_address = "127.0.0.1") {
    const AppProfile p = ClientProfile();
    p.WriteString(kSettingsSection, kServerSetting, server_address);
    p.WriteInt(kSettingsSection, kPortSetting, server.Port());
    p.WriteInt(kSettingsSection, kAutoConnectSetting, autoConnect);
    p.WriteString(kSettingsSection, kEmailSetting, email);
    p.WriteString(kSettingsSection, kPasswordSetting, password);
    p.WriteInt(kSettingsSection, kShowAlwaysSetting, 0);
  }

  // The main dialog, modeless, started as the program starts it.
  CContactListDialog& Open() {
    dialog = std::make_unique<CContactListDialog>();
    EXPECT_TRUE(dialog->Create(IDD_CONTACT_LIST));
    dialog->ShowWindow(SW_SHOW);
    return *dialog;
  }

  bool LoggedIn() {
    return Await(user, [&] { return dialog->LoggedIn() && server.WaitForUser(kAlice, true, 0); });
  }

  // The user's own details come after the login, in an answer of their own: until then the
  // dialog calls her "MySelf".
  bool KnowsOwnName() {
    return Await(user, [&] { return dialog->OwnRecord() && dialog->OwnRecord()->DisplayName() == "alice"; });
  }

  // The dialog logged in as alice with bob listed, and bob logged in on a link of his own.
  std::unique_ptr<Fakes::SignalClient> OpenWithBobOnline() {
    Open();
    EXPECT_TRUE(LoggedIn());
    EXPECT_TRUE(Await(user, [&] { return dialog->TreeText().find("bob [4]") != std::string::npos; }));
    EXPECT_TRUE(KnowsOwnName());
    auto bob = std::make_unique<Fakes::SignalClient>();
    EXPECT_TRUE(bob->Connect(server.Port()));
    EXPECT_EQ(bob->Login("bob@example.com", "bob-pass"), kBob);
    return bob;
  }

  // The program's call and monitoring windows on free media ports, the webcam among alice's
  // contacts, and the dialog open as in OpenWithBobOnline.
  std::unique_ptr<Fakes::SignalClient> OpenWithCallWindows() {
    InstallCallWindowMakers();
    const MediaPorts ports = FreeMediaPorts();
    ClientProfile().WriteInt(kSettingsSection, kVideoPortSetting, ports.video);
    ClientProfile().WriteInt(kSettingsSection, kSoundPortSetting, ports.sound);
    server.AddUser(Fakes::TestUser(kAlice, "alice", {kAlice, kBob, Fakes::kCamUserId}));
    return OpenWithBobOnline();
  }

  // Whether the server has `contact` in the user's own list by now (waits a while).
  bool ServerLists(uint32_t owner, uint32_t contact) {
    return Await(user, [&] {
      const auto contacts = server.ContactsOf(owner);
      return std::find(contacts.begin(), contacts.end(), contact) != contacts.end();
    });
  }

  // A tap on a control, far enough in time from the last one not to make a double tap.
  void Tap(HWND parent, int id) {
    user.AdvanceClock(1000);
    EXPECT_TRUE(user.ClickControl(parent, id));
  }

  // A command as a menu choice sends it.
  void Command(unsigned id) { dialog->SendMessage(WM_COMMAND, id, 0); }
  void Select(uint32_t contactId) {
    CTreeCtrl& tree = dialog->Tree();
    for (HTREEITEM g = tree.GetRootItem(); g != nullptr; g = tree.GetNextSiblingItem(g))
      for (HTREEITEM i = tree.GetChildItem(g); i != nullptr; i = tree.GetNextSiblingItem(i))
        if (tree.GetItemData(i) == contactId) tree.SelectItem(i);
  }

  ScriptedUser user;
  Fakes::FakeMsgServer server{DefaultLinkKey()};
  std::unique_ptr<CContactListDialog> dialog;
};

}  // namespace PocketLite::Testing
