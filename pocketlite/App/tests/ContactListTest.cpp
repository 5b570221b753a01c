// The main dialog against the messaging server fake: logging in, the tree of three groups and
// how contacts move between them, strangers, status choices, closing while connected, and the
// settings that decide whether and where to connect.
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ce/InputPanel.h"
#include "pocketlite/App/CallWindowMakers.h"
#include "pocketlite/App/SearchUserDialog.h"
#include "pocketlite/App/SiteViewer.h"
#include "pocketlite/App/tests/ClientTestSupport.h"
#include "pocketlite/Calls/CallWindow.h"
#include "pocketlite/Calls/MonitorWindow.h"
#include "pocketlite/Media/testing/LoopbackPorts.h"

using namespace PocketLite::Testing;

namespace {

// A top-level window of this process by its title, or null.
HWND TopLevelWindow(HWND any, const std::string& title) {
  for (HWND w = GetWindow(any, GW_HWNDFIRST); w != nullptr; w = GetWindow(w, GW_HWNDNEXT))
    if (GetWindowString(w) == title) return w;
  return nullptr;
}

}  // namespace

TEST_F(ClientTest, LoginListsContactsButNeverTheOwnIdAndFollowsTheirStatus) {
  Open();
  ASSERT_TRUE(LoggedIn());
  EXPECT_EQ(dialog->OwnUserId(), kAlice);
  EXPECT_EQ(dialog->ViewingLevel(), 3);
  // The login result lists alice herself and bob; only bob becomes a contact, named once his
  // details arrive.
  ASSERT_TRUE(Await(user, [&] { return dialog->TreeText() == "Online\nOffline\n  bob [4]\nOthers\n"; }))
      << dialog->TreeText();
  EXPECT_EQ(dialog->Contacts().count(kAlice), 0u);
  EXPECT_EQ(server.StatusOf(kAlice), kStatusAvailable);

  // Bob comes online: he moves to "Online" with the online icon.
  Fakes::SignalClient bob;
  ASSERT_TRUE(bob.Connect(server.Port()));
  ASSERT_EQ(bob.Login("bob@example.com", "bob-pass"), kBob);
  ASSERT_TRUE(Await(user, [&] { return dialog->TreeText() == "Online\n  bob [1]\nOffline\nOthers\n"; }))
      << dialog->TreeText();

  // Only the bits of 0x38 count: bit 0x02 and bits outside the mask change nothing.
  const struct {
    uint32_t sent;
    int image;
    const char* tree;
  } statuses[] = {
      {16 | 0x40 | 0x01, 2, "Online\n  bob [2]\nOffline\nOthers\n"},
      {8 | 0x02, 1, "Online\n  bob [1]\nOffline\nOthers\n"},
      {24, 5, "Online\n  bob [5]\nOffline\nOthers\n"},
      {32, 6, "Online\n  bob [6]\nOffline\nOthers\n"},
      {40, 7, "Online\n  bob [7]\nOffline\nOthers\n"},
      {0x40, 4, "Online\nOffline\n  bob [4]\nOthers\n"},
  };
  for (const auto& s : statuses) {
    SCOPED_TRACE(s.sent);
    CSignalMessage status(kMsgStatus);
    status.SetNumber(StatusField::UserId, kBob).SetNumber(StatusField::Status, s.sent);
    ASSERT_TRUE(server.Inject(kAlice, status));
    ASSERT_TRUE(Await(user, [&] { return dialog->TreeText() == s.tree; })) << dialog->TreeText();
    EXPECT_EQ(dialog->StateImageOf(kBob), s.image);
  }

  // The own status from the server shows on the Status button and becomes the chosen one.
  CSignalMessage own(kMsgStatus);
  own.SetNumber(StatusField::UserId, kAlice).SetNumber(StatusField::Status, kStatusNotAvailable);
  ASSERT_TRUE(server.Inject(kAlice, own));
  ASSERT_TRUE(Await(user, [&] { return dialog->ChosenStatus() == kStatusNotAvailable; }));
  EXPECT_EQ(dialog->GetDlgItem(IDC_STATUS_BUTTON)->GetWindowText(), "Non-available");

  // Status choices go to the server; Offline/Disconnect drops the link and every contact.
  Command(ID_STATUS_PRIVACY);
  ASSERT_TRUE(Await(user, [&] { return server.StatusOf(kAlice) == 0; }));
  EXPECT_EQ(dialog->GetDlgItem(IDC_STATUS_BUTTON)->GetWindowText(), "Privacy");
  Command(ID_STATUS_OFFLINE);
  EXPECT_FALSE(dialog->HasServerLink());
  EXPECT_EQ(dialog->TreeText(), "Online\nOffline\nOthers\n");
  EXPECT_EQ(dialog->GetDlgItem(IDC_STATUS_BUTTON)->GetWindowText(), "Offline");
  ASSERT_TRUE(server.WaitForUser(kAlice, false, kWaitMs));
}

TEST_F(ClientTest, AStrangersMessageMakesAnEntryUnderOthersUntilItsDetailsArrive) {
  Open();
  ASSERT_TRUE(LoggedIn());
  Fakes::SignalClient carol;
  ASSERT_TRUE(carol.Connect(server.Port()));
  ASSERT_EQ(carol.Login("carol@example.com", "carol-pass"), kCarol);
  // A text from a user the server does not know: a record of its own, shown in the tree only
  // once a complete profile is known, which never comes.
  CSignalMessage unknown(kMsgText);
  unknown.SetNumber(TextField::From, 77).SetNumber(TextField::To, kAlice).SetNumber(TextField::Time, 1000);
  unknown.SetText(TextField::Text, "who am I");
  ASSERT_TRUE(server.Inject(kAlice, unknown));
  ASSERT_TRUE(Await(user, [&] { return dialog->Contacts().count(77) != 0; }));
  EXPECT_EQ(dialog->Contacts().at(77)->DisplayName(), "New Entry...");
  EXPECT_TRUE(dialog->Contacts().at(77)->NotInList());
  EXPECT_EQ(dialog->StateImageOf(77), -1);
  // A text from carol, who is no contact: her entry is named once her details arrive.
  CSignalMessage text(kMsgText);
  text.SetNumber(TextField::From, kCarol).SetNumber(TextField::To, kAlice).SetNumber(TextField::Time, 1000);
  text.SetText(TextField::Text, "hello");
  ASSERT_TRUE(server.Inject(kAlice, text));
  ASSERT_TRUE(Await(user, [&] { return dialog->Contacts().count(kCarol) != 0; }));
  ASSERT_TRUE(Await(user, [&] {
    return dialog->TreeText().find("Others\n  carol [1]\n") != std::string::npos;
  })) << dialog->TreeText();
  const CContactRecord& record = *dialog->Contacts().at(kCarol);
  EXPECT_TRUE(record.NotInList());
  ASSERT_EQ(record.Unread().size(), 1u);
  EXPECT_EQ(record.Unread()[0].Text(), "hello");

  // "Add to Contact List" tells the server and moves her into the list.
  Select(kCarol);
  Command(ID_CONTACT_ADD);
  ASSERT_TRUE(Await(user, [&] {
    const auto contacts = server.ContactsOf(kAlice);
    return std::find(contacts.begin(), contacts.end(), kCarol) != contacts.end();
  }));
  EXPECT_FALSE(dialog->Contacts().at(kCarol)->NotInList());
  EXPECT_EQ(dialog->TreeText().find("Others\n  carol"), std::string::npos) << dialog->TreeText();

  // Deleting a contact with unread messages asks first: No keeps it, Yes removes it.
  user.AnswerMessageBoxes({IDNO, IDYES});
  Select(kCarol);
  Command(ID_CONTACT_DELETE);
  EXPECT_EQ(dialog->Contacts().count(kCarol), 1u);
  Command(ID_CONTACT_DELETE);
  EXPECT_EQ(dialog->Contacts().count(kCarol), 0u);
  ASSERT_EQ(user.MessageBoxes().size(), 2u);
  EXPECT_EQ(user.MessageBoxes()[0].caption, "Removing contact list item...");
  ASSERT_TRUE(Await(user, [&] {
    const auto contacts = server.ContactsOf(kAlice);
    return std::find(contacts.begin(), contacts.end(), kCarol) == contacts.end();
  }));
}

TEST_F(ClientTest, ChoosingAvailableWhileOfflineConnectsAndSendsTheStatusAfterLogin) {
  Settings("alice@example.com", "alice-pass", 0);
  Open();
  user.Pump();
  EXPECT_FALSE(dialog->HasServerLink());
  EXPECT_EQ(dialog->GetDlgItem(IDC_STATUS_BUTTON)->GetWindowText(), "Offline");
  Command(ID_STATUS_NOT_AVAILABLE);
  ASSERT_TRUE(LoggedIn());
  ASSERT_TRUE(Await(user, [&] { return server.StatusOf(kAlice) == kStatusNotAvailable; }));
}

TEST_F(ClientTest, SettingsDecideWhereAndWhetherToConnect) {
  // A server that is not a dotted address: "Can't find server." and no link.
  Settings("alice@example.com", "alice-pass", 1, "msg.example.com");
  Open();
  user.Pump();
  EXPECT_FALSE(dialog->HasServerLink());
  ASSERT_FALSE(user.MessageBoxes().empty());
  EXPECT_EQ(user.MessageBoxes().back().text, "Can't find server.");
  dialog->DestroyWindow();

  // "Always show connection dialog." stores no password, so the sheet opens at the connection;
  // Cancel there leaves the client offline.
  Settings("alice@example.com", "alice-pass", 1);
  ClientProfile().WriteInt(kSettingsSection, kShowAlwaysSetting, 1);
  bool sheetShown = false;
  user.WhenIdle([&] {
    HWND sheet = GetActiveWindow();
    char title[64] = "";
    GetWindowText(sheet, title, sizeof(title));
    sheetShown = std::string(title) == "TarvoCam Lite Settings";
    PostMessage(sheet, WM_COMMAND, IDCANCEL, 0);
  });
  Open();
  user.Pump();
  EXPECT_TRUE(sheetShown);
  EXPECT_FALSE(dialog->HasServerLink());
  EXPECT_EQ(dialog->OptionsSheet()->m_UserPage.m_Password, "");
}

TEST_F(ClientTest, ClosingWhileConnectedHidesFirstAndEndsOnlyAfterTheLinkHasClosed) {
  ClientProfile().WriteInt(kSettingsSection, kStateSetting, 16);
  bool waitedHidden = false;
  dialog = std::make_unique<CContactListDialog>();
  When(
      user, [&] { return dialog->LoggedIn(); },
      [&] {
        dialog->PostMessage(WM_CLOSE);
        // Hidden at once; the dialog ends only on the check after the link has reported its end.
        When(
            user, [&] { return !dialog->IsWindowVisible() && !dialog->HasServerLink(); },
            [&] {
              waitedHidden = IsWindow(dialog->m_hWnd) != FALSE;
              user.AdvanceClock(kCloseCheckMs);
            });
      });
  EXPECT_EQ(dialog->DoModal(), IDOK);
  EXPECT_TRUE(waitedHidden);
  EXPECT_TRUE(server.WaitForUser(kAlice, false, kWaitMs));
  EXPECT_FALSE(user.Stalled());
  // The main dialog starts with status 8 whatever was stored, and stores its last choice.
  dialog.reset();
  EXPECT_EQ(ClientProfile().GetInt(kSettingsSection, kStateSetting, -1), 8);
}

TEST_F(ClientTest, PreferencesChangedWhileLoggedInReconnectWithTheNewAccount) {
  Open();
  ASSERT_TRUE(LoggedIn());
  user.WhenIdle([&] {
    HWND sheet = GetActiveWindow();
    HWND page = nullptr;
    for (HWND child = GetWindow(sheet, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
      if (GetDlgItem(child, IDC_USER_EMAIL) != nullptr) page = child;
    ASSERT_NE(page, nullptr);
    SetDlgItemText(page, IDC_USER_EMAIL, "dave@example.com");
    SetDlgItemText(page, IDC_USER_PASSWORD, "dave-pass");
    PostMessage(sheet, WM_COMMAND, IDOK, 0);
  });
  Command(ID_OPTIONS_PREFERENCES);
  EXPECT_EQ(ClientProfile().GetString(kSettingsSection, kEmailSetting, ""), "dave@example.com");
  // The old link may take its whole graceful close before it reports its end.
  ASSERT_TRUE(Await(
      user, [&] { return dialog->OwnUserId() == kDave && dialog->LoggedIn(); }, kCloseTimeoutMs + kWaitMs));
  ASSERT_TRUE(server.WaitForUser(kAlice, false, kWaitMs));
  EXPECT_TRUE(server.WaitForUser(kDave, true, 0));
}

// A monitoring answer (kind 3) opens the monitoring window and a site answer (kind 6) starts the
// site viewer, each only while the user's own request to that contact waits: another user cannot
// make the client connect to an address of its choosing.
TEST_F(ClientTest, AMonitoringOrSiteAnswerCountsOnlyWhileTheOwnRequestWaits) {
  int opened = 0;
  CallWindowMakers makers;
  makers.monitoring = [&](const CallContext& context, std::shared_ptr<CPeerConnection> link,
                          const CSignalMessage&) {
    ++opened;
    EXPECT_EQ(context.contact->UserId(), kBob);
    EXPECT_EQ(link->RemotePort(), 4321);
    return std::make_unique<CKeptCallWindow>();
  };
  SetCallWindowMakers(makers);
  int viewers = 0;
  SetProgramStarter([&](const std::vector<std::string>& argv, const std::vector<std::string>&) {
    ++viewers;
    EXPECT_EQ(argv.at(1), "127.0.0.1:4321");
    return false;  // no viewer runs: the client does not wait for it
  });
  std::unique_ptr<Fakes::SignalClient> bobClient = OpenWithBobOnline();
  Fakes::SignalClient& bob = *bobClient;
  // A text from bob sent after an answer comes to the client on the same link and is handled
  // after it: once it is among bob's unread lines, the answer before it was handled too.
  size_t texts = 0;
  const auto handledUpToHere = [&] {
    CSignalMessage text(kMsgText);
    text.SetNumber(TextField::From, kBob).SetNumber(TextField::To, kAlice).SetNumber(TextField::Time, 1000);
    text.SetText(TextField::Text, "after the answer " + std::to_string(++texts));
    return server.Inject(kAlice, text) &&
           Await(user, [&] { return dialog->Contacts().at(kBob)->Unread().size() == texts; });
  };
  const struct {
    const char* name;
    uint32_t kind;
    int* started;
  } cases[] = {{"monitoring answer", kRequestMonitorAnswer, &opened}, {"site answer", kRequestSite, &viewers}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int openedBefore = opened, viewersBefore = viewers;
    CSignalMessage answer(kMsgRequest);
    answer.SetNumber(RequestField::From, kBob).SetNumber(RequestField::To, kAlice);
    answer.SetNumber(RequestField::Address, 0x7F000001).SetNumber(RequestField::Port, 4321);
    answer.SetNumber(RequestField::Kind, c.kind);
    // Unasked: nothing opens, wherever the answer points.
    ASSERT_TRUE(server.Inject(kAlice, answer));
    ASSERT_TRUE(handledUpToHere());
    EXPECT_EQ(opened, openedBefore);
    EXPECT_EQ(viewers, viewersBefore);
    // Asked for: bob hears the request, and his answer starts what it names once.
    Select(kBob);
    Command(ID_CONTACT_MONITOR);
    std::unique_ptr<CSignalMessage> request = bob.Expect(kMsgRequest);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->Number(RequestField::Kind), kRequestMonitor);
    ASSERT_TRUE(server.Inject(kAlice, answer));
    ASSERT_TRUE(Await(user, [&] { return *c.started == (c.kind == kRequestSite ? viewersBefore : openedBefore) + 1; }));
    ASSERT_TRUE(server.Inject(kAlice, answer));
    ASSERT_TRUE(handledUpToHere());
    EXPECT_EQ(opened + viewers, openedBefore + viewersBefore + 1);
  }
  SetCallWindowMakers({});
  SetProgramStarter(nullptr);
}

// A link let go (here by going offline and straight back online) may report its end only after
// the fresh link has logged in; that late end leaves the user logged in and the contacts online.
TEST_F(ClientTest, AReplacedLinksLateEndLeavesTheNewLoginAlone) {
  std::unique_ptr<Fakes::SignalClient> bob = OpenWithBobOnline();
  // Held here, the old link stays findable by its handle however late its end is taken, as it
  // is whenever its worker has not let it go yet.
  const std::shared_ptr<CPeerConnection> oldLink = dialog->ServerLink();
  ASSERT_NE(oldLink, nullptr);
  const LinkHandle old = oldLink->Handle();
  // The old link's notices come to the test from here on, before it is let go: taken off the
  // dialog's queue instead, a notice posted between that and the next pump would reach the
  // dialog on time, and the test would wait for a late one that never comes.
  // Shared with the poster, which the old link's worker may still run after the test.
  struct Held {
    std::mutex lock;
    std::vector<LinkHandle> handles;
  };
  const auto held = std::make_shared<Held>();
  oldLink->SetOwner([held](LinkHandle handle) {
    std::lock_guard<std::mutex> hold(held->lock);
    held->handles.push_back(handle);
  });
  const auto heldNotices = [held] {
    std::lock_guard<std::mutex> hold(held->lock);
    return held->handles;
  };
  Command(ID_STATUS_OFFLINE);
  Command(ID_STATUS_AVAILABLE);
  ASSERT_NE(dialog->ServerLink(), oldLink);
  // The new link logs in and lists bob online while the old link's end is held back.
  ASSERT_TRUE(Await(user, [&] {
    return dialog->LoggedIn() && dialog->TreeText().find("bob [1]") != std::string::npos;
  })) << dialog->TreeText();
  ASSERT_TRUE(platform::Testing::Eventually([&] { return !heldNotices().empty(); }, kWaitMs));
  for (LinkHandle handle : heldNotices()) {
    EXPECT_EQ(handle, old);
    PostMessage(dialog->m_hWnd, kLinkMessage, 0, static_cast<LPARAM>(handle));
  }
  user.Pump();
  EXPECT_TRUE(dialog->LoggedIn());
  EXPECT_TRUE(dialog->HasServerLink());
  EXPECT_NE(dialog->TreeText().find("bob [1]"), std::string::npos) << dialog->TreeText();
}

// The program's makers open the windows of the call and monitoring code: an outgoing call
// invites the contact, an invitation asks the user, a monitoring answer watches the webcam; each
// window that closes itself is dropped by the main dialog, so the next one may open.
TEST_F(ClientTest, TheContactMenuOpensTheCallAndMonitoringWindows) {
  std::unique_ptr<Fakes::SignalClient> bob = OpenWithCallWindows();
  ASSERT_TRUE(Await(user, [&] { return dialog->Contacts().count(Fakes::kCamUserId) == 1; }));

  // Outgoing: the window waits and bob is invited to its listening port.
  Select(kBob);
  Command(ID_CONTACT_CALL);
  EXPECT_TRUE(CallWindowExists());
  std::unique_ptr<CSignalMessage> invitation = bob->Expect(kMsgRequest);
  ASSERT_NE(invitation, nullptr);
  EXPECT_EQ(invitation->Number(RequestField::Kind), kRequestCall);
  EXPECT_EQ(invitation->Number(RequestField::From), kAlice);
  EXPECT_NE(invitation->Number(RequestField::Port), 0u);
  HWND call = TopLevelWindow(dialog->m_hWnd, std::string("bob") + kCallTitleSuffix);
  ASSERT_NE(call, nullptr);
  // While it lasts, no other call or monitoring starts.
  Command(ID_CONTACT_CALL);
  EXPECT_EQ(bob->Expect(kMsgRequest, 200), nullptr);
  PostMessage(call, WM_COMMAND, MAKEWPARAM(kCloseButton, BN_CLICKED), 0);
  ASSERT_TRUE(Await(user, [&] { return !CallWindowExists(); }));

  // Incoming: the user is asked, and No closes the window without connecting.
  user.AnswerMessageBoxes({IDNO});
  ASSERT_EQ(bob->Send(Fakes::Request(kBob, kAlice, 0x7F000001, 9, kRequestCall)), kSendQueued);
  ASSERT_TRUE(Await(user, [&] {
    for (const MessageBoxRequest& box : user.MessageBoxes())
      if (box.text == kAcceptQuestion) return true;
    return false;
  }));
  ASSERT_TRUE(Await(user, [&] { return !CallWindowExists(); }));

  // Monitoring: the server answers for its webcam, whose window then opens.
  Select(Fakes::kCamUserId);
  Command(ID_CONTACT_MONITOR);
  ASSERT_TRUE(Await(user, [&] { return MonitorWindowExists(); }));
}

// The input panel goes down with the chat or search dialog that raised it, and while it is up the
// main list's Options and Status buttons and the call window's Audio In, Audio Out and Close stay
// above it, within the user's reach.
TEST_F(ClientTest, TheInputPanelGoesWithItsDialogAndNeverCoversButtons) {
  std::unique_ptr<Fakes::SignalClient> bob = OpenWithCallWindows();
  ce::SipShowIM(ce::SIPF_OFF);
  const auto panelTop = [] {
    ce::SIPINFO sip;
    ce::SipGetInfo(&sip);
    return sip.rcSipRect.top;
  };
  const auto bottomOf = [](HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return r.bottom;
  };
  const auto buttonsAbovePanel = [&](HWND parent, std::initializer_list<int> ids) {
    for (int id : ids) {
      HWND button = GetDlgItem(parent, id);
      if (button == nullptr) return testing::AssertionFailure() << "no control " << id;
      if (bottomOf(button) > panelTop())
        return testing::AssertionFailure() << "control " << id << " ends at " << bottomOf(button);
    }
    return testing::AssertionSuccess();
  };
  const LONG fullBottom = bottomOf(dialog->GetDlgItem(IDC_STATUS_BUTTON)->m_hWnd);
  const struct {
    const char* name;
    std::function<HWND()> open;
  } raisers[] = {{"search",
                  [&] {
                    Command(ID_OPTIONS_SEARCH);
                    return dialog->SearchDialog() ? dialog->SearchDialog()->m_hWnd : nullptr;
                  }},
                 {"chat", [&] {
                    Select(kBob);
                    Command(ID_CONTACT_MESSAGES);
                    return dialog->ChatOf(kBob) ? dialog->ChatOf(kBob)->m_hWnd : nullptr;
                  }}};
  for (const auto& r : raisers) {
    SCOPED_TRACE(r.name);
    HWND raiser = r.open();
    ASSERT_NE(raiser, nullptr);
    user.Pump();
    ASSERT_TRUE(ce::InputPanelUp());
    EXPECT_TRUE(buttonsAbovePanel(dialog->m_hWnd, {IDC_OPTIONS_BUTTON, IDC_STATUS_BUTTON}));
    // Done closes the dialog; the panel goes with it and the buttons return to the bottom.
    PostMessage(raiser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(Await(user, [&] { return !IsWindow(raiser); }));
    EXPECT_FALSE(ce::InputPanelUp());
    EXPECT_EQ(bottomOf(dialog->GetDlgItem(IDC_STATUS_BUTTON)->m_hWnd), fullBottom);
  }

  // A call window opened under a raised panel, and one that sees it rise, keep their buttons
  // above it.
  Command(ID_OPTIONS_SEARCH);
  ASSERT_TRUE(ce::InputPanelUp());
  Select(kBob);
  Command(ID_CONTACT_CALL);
  HWND call = TopLevelWindow(dialog->m_hWnd, std::string("bob") + kCallTitleSuffix);
  ASSERT_NE(call, nullptr);
  EXPECT_TRUE(buttonsAbovePanel(call, {kAudioInButton, kAudioOutButton, kCloseButton}));
  PostMessage(dialog->SearchDialog()->m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  ASSERT_TRUE(Await(user, [&] { return !ce::InputPanelUp(); }));
  EXPECT_EQ(bottomOf(GetDlgItem(call, kCloseButton)) > panelTop(), true);
  ce::SHSipPreference(call, ce::SIP_UP);
  EXPECT_TRUE(buttonsAbovePanel(call, {kAudioInButton, kAudioOutButton, kCloseButton}));
  ce::SHSipPreference(call, ce::SIP_DOWN);
  PostMessage(call, WM_COMMAND, MAKEWPARAM(kCloseButton, BN_CLICKED), 0);
  ASSERT_TRUE(Await(user, [&] { return !CallWindowExists(); }));

  // The webcam's pictures, watched while the panel rises, stay clear of Close as well.
  Select(Fakes::kCamUserId);
  Command(ID_CONTACT_MONITOR);
  ASSERT_TRUE(Await(user, [&] { return MonitorWindowExists(); }));
  HWND monitor = TopLevelWindow(dialog->m_hWnd, std::string("cam") + kMonitorTitleSuffix);
  ASSERT_NE(monitor, nullptr);
  HWND view = nullptr;
  ASSERT_TRUE(Await(user, [&] { return (view = GetDlgItem(monitor, 1)) != nullptr; }));
  ce::SHSipPreference(monitor, ce::SIP_UP);
  EXPECT_TRUE(buttonsAbovePanel(monitor, {kMonitorCloseButton}));
  RECT picture{}, close{};
  GetWindowRect(view, &picture);
  GetWindowRect(GetDlgItem(monitor, kMonitorCloseButton), &close);
  EXPECT_LE(picture.bottom, close.top);
  ce::SHSipPreference(monitor, ce::SIP_DOWN);
  PostMessage(monitor, WM_COMMAND, MAKEWPARAM(kMonitorCloseButton, BN_CLICKED), 0);
  ASSERT_TRUE(Await(user, [&] { return !MonitorWindowExists(); }));
}
