// Searching for a user by e-mail and adding the one found, where the result shows on the 240x320
// screen, and the settings pages: what each refuses, what Default changes, and what is stored
// only on OK.
#include <thread>

#include "platform/ce/InputPanel.h"
#include "platform/core/Paths.h"
#include "platform/core/testing/ThreadAsleep.h"
#include "platform/ipc/NamedObjects.h"
#include "pocketlite/App/SearchUserDialog.h"
#include "pocketlite/App/SiteViewer.h"
#include "pocketlite/App/tests/ClientTestSupport.h"

using namespace PocketLite::Testing;

TEST(SearchUser, EmailPartsAreCheckedBeforeAnythingIsSent) {
  const struct {
    const char* user;
    const char* domain;
    EmailFault fault;
  } cases[] = {
      {"ann", "example.com", EmailFault::None},
      {"ann", "mail.example.co", EmailFault::None},
      {"", "example.com", EmailFault::UserPart},
      {"ann@x", "example.com", EmailFault::UserPart},
      {"ann", "", EmailFault::DomainPart},
      {"ann", ".example.com", EmailFault::DomainPart},
      {"ann", "example.com.", EmailFault::DomainPart},
      {"ann", "localhost", EmailFault::DomainPart},
      {"ann", "ex@mple.com", EmailFault::DomainPart},
      {"", "", EmailFault::UserPart},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " @ " + c.domain);
    EXPECT_EQ(CheckEmailParts(c.user, c.domain), c.fault);
  }
}

TEST_F(ClientTest, SearchFindsAUserAndAddsHimOrSaysNotFound) {
  Open();
  ASSERT_TRUE(LoggedIn());
  Command(ID_OPTIONS_SEARCH);
  CSearchUserDialog* search = dialog->SearchDialog();
  ASSERT_NE(search, nullptr);
  HWND s = search->m_hWnd;
  CWnd* add = search->GetDlgItem(IDC_SEARCH_ADD);
  EXPECT_EQ(search->GetDlgItem(IDC_SEARCH_AT)->GetWindowText(), "@");
  EXPECT_FALSE(add->IsWindowEnabled());

  // A bad address is refused before anything is sent, and its part gets the focus.
  SetDlgItemText(s, IDC_SEARCH_USER_PART, "carol");
  SetDlgItemText(s, IDC_SEARCH_DOMAIN_PART, "examplecom");
  Tap(s, IDC_SEARCH_BUTTON);
  ASSERT_FALSE(user.MessageBoxes().empty());
  EXPECT_EQ(user.MessageBoxes().back().text, "Unknown e-mail format.");
  EXPECT_EQ(GetFocus(), GetDlgItem(s, IDC_SEARCH_DOMAIN_PART));

  SetDlgItemText(s, IDC_SEARCH_USER_PART, "nobody");
  SetDlgItemText(s, IDC_SEARCH_DOMAIN_PART, "example.com");
  Tap(s, IDC_SEARCH_BUTTON);
  ASSERT_TRUE(Await(
      user, [&] { return search->GetDlgItem(IDC_SEARCH_RESULT)->GetWindowText() == "User not found."; }));
  EXPECT_FALSE(add->IsWindowEnabled());

  SetDlgItemText(s, IDC_SEARCH_USER_PART, "carol");
  Tap(s, IDC_SEARCH_BUTTON);
  ASSERT_TRUE(Await(user, [&] { return add->IsWindowEnabled(); }));
  EXPECT_EQ(search->GetDlgItem(IDC_SEARCH_RESULT)->GetWindowText(),
            "Nick: carol\r\nE-mail: carol@example.com\r\nFirst Name: carol\r\nLast Name: Tester\r\n"
            "Gender: Female\r\nBirthday: 5/6/1977\r\nCountry: Great Britain (UK)\r\nCategory: Family");
  Tap(s, IDC_SEARCH_ADD);
  EXPECT_FALSE(add->IsWindowEnabled());
  EXPECT_EQ(search->FoundId(), 0u);
  ASSERT_EQ(dialog->Contacts().count(kCarol), 1u);
  EXPECT_FALSE(dialog->Contacts().at(kCarol)->NotInList());
  ASSERT_TRUE(ServerLists(kAlice, kCarol));
  // Found again, she is a contact in the list already: nothing to add.
  Tap(s, IDC_SEARCH_BUTTON);
  ASSERT_TRUE(Await(user, [&] {
    return search->GetDlgItem(IDC_SEARCH_RESULT)->GetWindowText().rfind("Nick: carol", 0) == 0;
  }));
  EXPECT_FALSE(add->IsWindowEnabled());
}

// The input panel the dialog raises takes the screen's lower 80 pixels: the result box, its
// scroll arrows included, ends above it, and takes back its place from the layout once the panel
// is down.
TEST_F(ClientTest, TheSearchResultStaysAboveTheRaisedInputPanel) {
  Open();
  Command(ID_OPTIONS_SEARCH);
  CSearchUserDialog* search = dialog->SearchDialog();
  ASSERT_NE(search, nullptr);
  HWND s = search->m_hWnd;
  HWND result = GetDlgItem(s, IDC_SEARCH_RESULT);
  user.Pump();
  ASSERT_TRUE(ce::InputPanelUp());
  ce::SIPINFO sip;
  ASSERT_TRUE(ce::SipGetInfo(&sip));
  const auto shown = [&] {
    RECT r{};
    GetWindowRect(result, &r);
    return r;
  };
  // Where the layout puts it, on the screen.
  RECT laidOut{4, 63, 4 + 152, 63 + 90};
  MapDialogRect(s, &laidOut);
  POINT origin{0, 0};
  ClientToScreen(s, &origin);
  OffsetRect(&laidOut, origin.x, origin.y);
  ASSERT_GT(laidOut.bottom, sip.rcSipRect.top) << "the layout alone reaches under the panel";

  RECT up = shown();
  EXPECT_LE(up.bottom, sip.rcSipRect.top);
  EXPECT_EQ(up.top, laidOut.top);
  EXPECT_GE(up.bottom - up.top, 3 * 13) << "room for a few lines of the profile";
  ce::SipShowIM(ce::SIPF_OFF);
  user.Pump();
  const RECT down = shown();
  EXPECT_TRUE(EqualRect(&laidOut, &down) != FALSE);
  ce::SipShowIM(ce::SIPF_ON);
  user.Pump();
  up = shown();
  EXPECT_LE(up.bottom, sip.rcSipRect.top);
}

// The search keeps the found user by id: a contact under "Others" that is found and then deleted
// from the main dialog before Add is added anew, not through the record that was freed.
TEST_F(ClientTest, AFoundContactDeletedBeforeAddIsAddedAnew) {
  Open();
  ASSERT_TRUE(LoggedIn());
  CSignalMessage text(kMsgText);
  text.SetNumber(TextField::From, kCarol).SetNumber(TextField::To, kAlice).SetText(TextField::Text, "hi");
  ASSERT_TRUE(server.Inject(kAlice, text));
  ASSERT_TRUE(Await(user, [&] { return dialog->Contacts().count(kCarol) == 1; }));
  ASSERT_TRUE(dialog->Contacts().at(kCarol)->NotInList());
  Command(ID_OPTIONS_SEARCH);
  CSearchUserDialog* search = dialog->SearchDialog();
  ASSERT_NE(search, nullptr);
  HWND s = search->m_hWnd;
  SetDlgItemText(s, IDC_SEARCH_USER_PART, "carol");
  SetDlgItemText(s, IDC_SEARCH_DOMAIN_PART, "example.com");
  Tap(s, IDC_SEARCH_BUTTON);
  ASSERT_TRUE(Await(user, [&] { return search->GetDlgItem(IDC_SEARCH_ADD)->IsWindowEnabled(); }));
  EXPECT_EQ(search->FoundId(), kCarol);

  // Her message is unread: deleting her asks first, and the user says yes.
  user.AnswerMessageBoxes({IDYES});
  Select(kCarol);
  Command(ID_CONTACT_DELETE);
  ASSERT_EQ(dialog->Contacts().count(kCarol), 0u);
  Tap(s, IDC_SEARCH_ADD);
  EXPECT_EQ(search->FoundId(), 0u);
  ASSERT_EQ(dialog->Contacts().count(kCarol), 1u);
  EXPECT_FALSE(dialog->Contacts().at(kCarol)->NotInList());
  ASSERT_TRUE(ServerLists(kAlice, kCarol));
  // Its details, asked for again, make it whole.
  ASSERT_TRUE(Await(user, [&] { return dialog->Contacts().at(kCarol)->DisplayName() == "carol"; }));
}

// Offline, Search in the search dialog says "not connected" in a box that belongs to the search
// dialog: the box, shown as a person meets it, disables the search dialog, and after its OK the
// search dialog is active again with the main dialog open behind it (the main dialog, made active
// instead, would take the OK that follows and end the client).
TEST_F(ClientTest, NotConnectedWhileSearchingIsToldInABoxOfTheSearchDialog) {
  Open();
  ASSERT_TRUE(LoggedIn());
  Command(ID_STATUS_OFFLINE);
  ASSERT_FALSE(dialog->HasServerLink());
  Command(ID_OPTIONS_SEARCH);
  CSearchUserDialog* search = dialog->SearchDialog();
  ASSERT_NE(search, nullptr);
  HWND s = search->m_hWnd;
  user.Pump();
  ASSERT_EQ(GetActiveWindow(), s);
  SetDlgItemText(s, IDC_SEARCH_USER_PART, "carol");
  SetDlgItemText(s, IDC_SEARCH_DOMAIN_PART, "example.com");

  // The box shows as a dialog, which the user answers with Enter.
  std::vector<MessageBoxRequest> boxes;
  HWND boxOwner = nullptr;
  bool searchEnabled = true;
  const MessageBoxResponder scripted = SetMessageBoxResponder([&](const MessageBoxRequest& box) {
    boxes.push_back(box);
    user.WhenIdle([&] {
      boxOwner = GetWindow(GetActiveWindow(), GW_OWNER);
      searchEnabled = IsWindowEnabled(s) != FALSE;
      user.Press(VK_RETURN);
    });
    return ShowMessageBoxDialog(box);
  });
  Tap(s, IDC_SEARCH_BUTTON);
  SetMessageBoxResponder(scripted);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, s);
  EXPECT_EQ(boxOwner, s);
  EXPECT_FALSE(searchEnabled);
  EXPECT_EQ(GetActiveWindow(), s);
  EXPECT_TRUE(IsWindowEnabled(s));
  EXPECT_TRUE(IsWindowVisible(dialog->m_hWnd));
}

TEST_F(ClientTest, SettingsPagesRefuseEmptyValuesAndStoreOnlyOnOk) {
  Settings("alice@example.com", "alice-pass", 0);
  Open();
  COptionsSheet& sheet = *dialog->OptionsSheet();
  EXPECT_EQ(sheet.m_ServerPage.m_nPort, server.Port());
  Steps(user, {[&] {
                 // The User page first: an empty e-mail is refused and focused, then an empty
                 // password.
                 HWND userPage = sheet.m_UserPage.m_hWnd;
                 SetDlgItemText(userPage, IDC_USER_EMAIL, "");
                 sheet.SendMessage(WM_COMMAND, IDOK, 0);
                 EXPECT_EQ(GetFocus(), GetDlgItem(userPage, IDC_USER_EMAIL));
                 SetDlgItemText(userPage, IDC_USER_EMAIL, "new@example.com");
                 SetDlgItemText(userPage, IDC_USER_PASSWORD, "");
                 sheet.SendMessage(WM_COMMAND, IDOK, 0);
                 EXPECT_EQ(GetFocus(), GetDlgItem(userPage, IDC_USER_PASSWORD));
                 SetDlgItemText(userPage, IDC_USER_PASSWORD, "secret");
                 Tap(sheet.m_hWnd, platform::CPropertySheet::kFirstTabId + 1);
               },
               [&] {
                 // The Server page: Default fills its fields but stores nothing until OK.
                 HWND serverPage = sheet.m_ServerPage.m_hWnd;
                 ASSERT_NE(serverPage, nullptr);
                 SetDlgItemText(serverPage, IDC_SERVER_ADDRESS, "10.0.0.9");
                 Tap(serverPage, IDC_SERVER_DEFAULT);
               },
               [&] {
                 HWND serverPage = sheet.m_ServerPage.m_hWnd;
                 char text[128] = "";
                 GetDlgItemText(serverPage, IDC_SERVER_ADDRESS, text, sizeof(text));
                 EXPECT_STREQ(text, kDefaultServerAddress);
                 GetDlgItemText(serverPage, IDC_SERVER_PORT, text, sizeof(text));
                 EXPECT_STREQ(text, "1972");
                 GetDlgItemText(serverPage, IDC_SERVER_VMAIL, text, sizeof(text));
                 EXPECT_EQ(std::string(text), DefaultVideoMailAddress());
                 EXPECT_EQ(ClientProfile().GetInt(kSettingsSection, kPortSetting, 0), server.Port());
                 SetDlgItemText(serverPage, IDC_SERVER_ADDRESS, "");
                 sheet.SendMessage(WM_COMMAND, IDOK, 0);
                 EXPECT_EQ(GetFocus(), GetDlgItem(serverPage, IDC_SERVER_ADDRESS));
                 SetDlgItemText(serverPage, IDC_SERVER_ADDRESS, "10.0.0.9");
                 sheet.SendMessage(WM_COMMAND, IDOK, 0);
               }});
  Command(ID_OPTIONS_PREFERENCES);
  std::vector<std::string> texts;
  for (const MessageBoxRequest& box : user.MessageBoxes()) texts.push_back(box.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"E-mail must be non-empty.", "Password must be non-empty.",
                                             "Server address must be non-empty."}));
  const AppProfile p = ClientProfile();
  EXPECT_EQ(p.GetString(kSettingsSection, kEmailSetting, ""), "new@example.com");
  EXPECT_EQ(p.GetString(kSettingsSection, kPasswordSetting, ""), "secret");
  EXPECT_EQ(p.GetString(kSettingsSection, kServerSetting, ""), "10.0.0.9");
  EXPECT_EQ(p.GetInt(kSettingsSection, kPortSetting, 0), 1972);
  EXPECT_EQ(p.GetString(kSettingsSection, kVideoMailSetting, ""), DefaultVideoMailAddress());
}

// The settings sheet keeps its tabs and OK/Cancel above the input panel, whether the panel rises
// while the sheet is open or was up already when it opened, and gets its full height back once the
// panel is down.
TEST_F(ClientTest, TheSettingsTabsAndButtonsStayAboveTheRaisedInputPanel) {
  Open();
  COptionsSheet& sheet = *dialog->OptionsSheet();
  const UINT firstTab = platform::CPropertySheet::kFirstTabId;
  const std::vector<UINT> ids = {firstTab, firstTab + 1, IDOK, IDCANCEL};
  const auto rectOf = [&](UINT id) {
    RECT r{};
    GetWindowRect(GetDlgItem(sheet.m_hWnd, static_cast<int>(id)), &r);
    return r;
  };
  // Every button lies above the panel and within the sheet, and the page ends above the buttons.
  const auto expectAbovePanel = [&] {
    ASSERT_TRUE(ce::InputPanelUp());
    ce::SIPINFO sip;
    ASSERT_TRUE(ce::SipGetInfo(&sip));
    RECT sheetRect{}, page{};
    GetWindowRect(sheet.m_hWnd, &sheetRect);
    GetWindowRect(sheet.GetActivePage()->m_hWnd, &page);
    for (UINT id : ids) {
      SCOPED_TRACE(id);
      const RECT r = rectOf(id);
      EXPECT_TRUE(IsWindowVisible(GetDlgItem(sheet.m_hWnd, static_cast<int>(id))));
      EXPECT_LE(r.bottom, sip.rcSipRect.top);
      EXPECT_LE(r.bottom, sheetRect.bottom);
      EXPECT_GE(r.top, page.bottom);
      EXPECT_GT(r.bottom - r.top, 0);
    }
  };
  std::vector<RECT> full;
  Steps(user, {[&] {
                 for (UINT id : ids) full.push_back(rectOf(id));
                 ce::SIPINFO sip;
                 ce::SipGetInfo(&sip);
                 ASSERT_GT(full.back().bottom, sip.rcSipRect.top) << "the sheet alone reaches under the panel";
                 ce::SHSipPreference(sheet.m_hWnd, ce::SIP_UP);
               },
               [&] {
                 expectAbovePanel();
                 ce::SipShowIM(ce::SIPF_OFF);
               },
               [&] {
                 for (size_t i = 0; i < ids.size(); ++i) {
                   const RECT now = rectOf(ids[i]);
                   EXPECT_TRUE(EqualRect(&full[i], &now) != FALSE) << ids[i];
                 }
                 ce::SipShowIM(ce::SIPF_ON);
               },
               [&] {
                 expectAbovePanel();
                 sheet.SendMessage(WM_COMMAND, IDCANCEL, 0);
               }});
  Command(ID_OPTIONS_PREFERENCES);
  EXPECT_FALSE(ce::InputPanelUp()) << "the panel goes with the sheet that raised it";

  // Up already for the main dialog, the panel gets no notice when the sheet opens.
  ce::SHSipPreference(dialog->m_hWnd, ce::SIP_UP);
  user.Pump();
  Steps(user, {[&] {
    expectAbovePanel();
    sheet.SendMessage(WM_COMMAND, IDCANCEL, 0);
  }});
  Command(ID_OPTIONS_PREFERENCES);
  ce::SipShowIM(ce::SIPF_OFF);
}

TEST(ProgramsTheClientStarts, AreGivenByArgumentVectorAndOnlyWebAddressesOpen) {
  std::vector<std::vector<std::string>> started;
  std::vector<std::vector<std::string>> environments;
  SetProgramStarter([&](const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    started.push_back(argv);
    environments.push_back(environment);
    return true;
  });
  // The display name stays one argument whatever it holds; the password comes from the settings
  // and goes in the viewer's environment, "-" in its place on the command line (which every user
  // of the machine can read in the process list).
  EXPECT_EQ(SiteViewerArguments(0x0A000001, 8554, "Ann \"the\" Archer; rm -rf"),
            (std::vector<std::string>{"10.0.0.1:8554", "Ann \"the\" Archer; rm -rf", "-", ""}));
  EXPECT_EQ(SiteViewerEnvironment(), std::vector<std::string>{"NORVANE_PASSWORD=LANTERNS_GRID"});
  ClientProfile().WriteString(kSettingsSection, kSitePasswordSetting, "other");
  EXPECT_EQ(SiteViewerEnvironment(), std::vector<std::string>{"NORVANE_PASSWORD=other"});

  const struct {
    const char* url;
    bool opens;
  } urls[] = {{"http://127.0.0.1/tarvoce", true},
              {"HTTPS://mail.example.com/x y", true},
              {"file:///etc/passwd", false},
              {"javascript:alert(1)", false},
              {"--help", false},
              {"", false}};
  for (const auto& u : urls) {
    SCOPED_TRACE(u.url);
    started.clear();
    environments.clear();
    EXPECT_EQ(OpenVideoMailPage(u.url), u.opens);
    if (u.opens) {
      EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{kBrowserProgram, u.url}}));
      EXPECT_EQ(environments.back(), std::vector<std::string>{}) << "the browser gets no password";
    } else {
      EXPECT_TRUE(started.empty());
    }
  }
  SetProgramStarter(nullptr);
}

// The site viewer tells the client it runs by setting the named event "TarvoCamLite10SiteClient";
// the client waits for it with its own windows still served, and gives up after its time-out,
// when the viewer could not start, or when the program is ending.
TEST(ProgramsTheClientStarts, TheSiteViewerIsAwaitedThroughItsNamedEvent) {
  SetSiteClientWaitForTesting(1000);
  const std::string viewer = platform::ExecutableDir() + "/" + kSiteViewerProgram;
  const struct {
    const char* name;
    bool starts;
    bool setsEvent;
    bool quits;
    bool result;
  } cases[] = {
      {"the viewer answers", true, true, false, true},
      {"the viewer never answers", true, false, false, false},
      {"the viewer cannot start", false, false, false, false},
      {"the program ends while waiting", true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::string>> started;
    std::vector<std::string> environment;
    std::thread viewerProcess;
    SetProgramStarter([&](const std::vector<std::string>& argv, const std::vector<std::string>& given) {
      started.push_back(argv);
      environment = given;
      // The viewer answers once the client waits for it.
      if (c.setsEvent)
        viewerProcess = platform::Testing::WhenAsleep(platform::GetCurrentThreadId(), [] {
          if (auto event = platform::NamedEvent::Open(kSiteClientEvent)) event->Set();
        });
      if (c.quits) platform::PostQuitMessage(3);
      return c.starts;
    });
    EXPECT_EQ(StartSiteViewer(0x7F000001, 8554, "Ann Archer"), c.result);
    if (viewerProcess.joinable()) viewerProcess.join();
    std::vector<std::string> expected{viewer};
    for (const std::string& a : SiteViewerArguments(0x7F000001, 8554, "Ann Archer")) expected.push_back(a);
    EXPECT_EQ(started, std::vector<std::vector<std::string>>{expected});
    EXPECT_EQ(environment, SiteViewerEnvironment());
    // WM_QUIT taken by the wait is posted again, so the program still ends.
    platform::MSG msg;
    const bool quitLeft =
        platform::PeekMessage(&msg, nullptr, 0, 0, platform::PM_REMOVE) && msg.message == platform::WM_QUIT;
    EXPECT_EQ(quitLeft, c.quits);
    if (quitLeft) {
      EXPECT_EQ(msg.wParam, 3u);
    }
  }
  SetProgramStarter(nullptr);
  SetSiteClientWaitForTesting(0);
}
