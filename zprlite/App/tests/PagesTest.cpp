// The settings pages as the main dialog owns them: the port rule on Apply, Cancel bringing the
// stored values back, an Apply without edits changing nothing, a bandwidth outside the list,
// switching between the local and public relay, pages moving together and with the dialog, and
// the availability check against loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/base/Log.h"
#include "zprlite/App/AppMessages.h"
#include "zprlite/App/tests/ProgramFixture.h"

namespace ZPRLite::Testing {
namespace {

using PagesTest = MainDialogTest;

constexpr int kApply = 1007;

TEST_F(PagesTest, PortsOutsideTwentyTo65535AreRefusedOnApply) {
  CBroadcastPublicDlg& page = *m_dlg->m_pPublicPage;
  m_dlg->SendMessage(s_uiBroadcastPublicSettings);
  const struct {
    const char* entered;
    bool stored;
    const char* message;
  } cases[] = {
      {"19", false, "Please enter an integer between 20 and 65535."},
      {"20", true, nullptr},
      {"65535", true, nullptr},
      {"65536", false, "Please enter an integer between 20 and 65535."},
      {"", false, "Please enter an integer."},
  };
  for (const auto& c : cases) {
    TheSettings().SetPublicServerPort(8080);
    page.ShowWindow(SW_SHOW);
    SetDlgItemText(page.m_hWnd, 1017, c.entered);
    const size_t boxes = m_user.MessageBoxes().size();
    m_user.ClickControl(page.m_hWnd, kApply);
    m_user.Pump();
    EXPECT_EQ(TheSettings().GetPublicServerPort(), c.stored ? std::atoi(c.entered) : 8080) << c.entered;
    EXPECT_EQ(IsWindowVisible(page.m_hWnd) != FALSE, !c.stored) << c.entered;  // Apply hides the page
    if (c.message != nullptr) {
      ASSERT_EQ(m_user.MessageBoxes().size(), boxes + 1) << c.entered;
      EXPECT_EQ(m_user.MessageBoxes().back().text, c.message);
    }
  }
}

TEST_F(PagesTest, CancelShowsTheStoredValuesAndAnApplyWithoutEditsChangesNothing) {
  TheSettings().SetPublicServerHost("relay.example");
  CBroadcastPublicDlg& page = *m_dlg->m_pPublicPage;
  page.Reload();
  m_dlg->SendMessage(s_uiBroadcastPublicSettings);
  SetDlgItemText(page.m_hWnd, 1016, "elsewhere.example");
  m_user.ClickControl(page.m_hWnd, IDCANCEL);
  EXPECT_FALSE(IsWindowVisible(page.m_hWnd));
  EXPECT_EQ(page.GetDlgItem(1016)->GetWindowText(), "relay.example");
  EXPECT_EQ(TheSettings().GetPublicServerHost(), "relay.example");
  page.ShowWindow(SW_SHOW);
  m_user.ClickControl(page.m_hWnd, kApply);
  m_user.Pump();
  EXPECT_EQ(page.Changed(), 0);

  // A host with a double quote would break the attribute lists it goes into.
  page.ShowWindow(SW_SHOW);
  SetDlgItemText(page.m_hWnd, 1016, "bad\"host");
  m_user.ClickControl(page.m_hWnd, kApply);
  m_user.Pump();
  EXPECT_EQ(TheSettings().GetPublicServerHost(), "relay.example");
  EXPECT_EQ(m_user.MessageBoxes().back().text, kBadCharacterText);
}

TEST_F(PagesTest, ABandwidthOutsideTheListShowsAsGsmAndIsStoredAs9600) {
  TheSettings().SetBandwidth(12345);
  CCaptureSettingsDlg& page = *m_dlg->m_pCapturePage;
  page.Reload();
  EXPECT_EQ(page.m_lstBandwidth.GetCurSel(), 0);
  EXPECT_EQ(page.m_lstBandwidth.GetLBText(0), "GSM (9.6 kbit/s)");
  m_dlg->SendMessage(WM_COMMAND, 1001);
  m_user.ClickControl(page.m_hWnd, kApply);
  m_user.Pump();
  EXPECT_EQ(TheSettings().GetBandwidth(), 9600);
  EXPECT_EQ(page.Changed(), 1);
}

TEST_F(PagesTest, SwitchingBetweenLocalAndPublicStopsARunningBroadcast) {
  m_user.ClickControl(m_dlg->m_hWnd, 1005);
  ASSERT_TRUE(PumpUntil([&] { return m_dlg->m_bSending == 1; }));
  // The local page again, unchanged: nothing stops.
  m_dlg->SendMessage(s_uiBroadcastLocalSettings);
  m_user.ClickControl(m_dlg->m_pLocalPage->m_hWnd, kApply);
  m_user.Pump();
  EXPECT_EQ(m_dlg->m_btnStart.IsDown(), 1);
  // The public page: the broadcast stops and the status bar says so.
  m_dlg->SendMessage(s_uiBroadcastPublicSettings);
  m_user.ClickControl(m_dlg->m_pPublicPage->m_hWnd, kApply);
  m_user.Pump();
  EXPECT_EQ(m_dlg->m_btnStart.IsDown(), 0);
  EXPECT_EQ(TheSettings().GetIsPublic(), 1);
  EXPECT_EQ(m_dlg->StatusText(2), "Public");
}

TEST_F(PagesTest, MovingOnePageMovesTheOthers) {
  CBroadcastLocalDlg& local = *m_dlg->m_pLocalPage;
  local.MoveWindow(40, 50, 300, 200, TRUE);
  m_user.Pump();
  for (CCommonDlg* page : {static_cast<CCommonDlg*>(m_dlg->m_pPublicPage.get()),
                           static_cast<CCommonDlg*>(m_dlg->m_pSecurityPage.get()),
                           static_cast<CCommonDlg*>(m_dlg->m_pCapturePage.get())}) {
    RECT r;
    page->GetWindowRect(&r);
    EXPECT_EQ(r.left, 40) << page->TemplateId();
    EXPECT_EQ(r.top, 50) << page->TemplateId();
    EXPECT_EQ(r.right - r.left, 300) << page->TemplateId();
  }
}

// Moved by the person or a window manager, the dialog takes its pages along: a settings button
// opens its page beside the dialog where it is now, not where the dialog was.
TEST_F(PagesTest, MovingTheDialogMovesThePagesWithIt) {
  m_dlg->ShowWindow(SW_SHOW);
  m_user.Pump();
  std::vector<RECT> before;
  const std::vector<CCommonDlg*> pages = {m_dlg->m_pLocalPage.get(), m_dlg->m_pPublicPage.get(),
                                          m_dlg->m_pSecurityPage.get(), m_dlg->m_pCapturePage.get()};
  for (CCommonDlg* page : pages) {
    RECT r;
    page->GetWindowRect(&r);
    before.push_back(r);
  }
  RECT dialog;
  m_dlg->GetWindowRect(&dialog);
  m_dlg->MoveWindow(dialog.left - 150, dialog.top + 60, dialog.right - dialog.left, dialog.bottom - dialog.top, TRUE);
  m_user.Pump();
  for (size_t i = 0; i < pages.size(); ++i) {
    RECT r;
    pages[i]->GetWindowRect(&r);
    EXPECT_EQ(r.left, before[i].left - 150) << pages[i]->TemplateId();
    EXPECT_EQ(r.top, before[i].top + 60) << pages[i]->TemplateId();
    EXPECT_EQ(r.right - r.left, before[i].right - before[i].left) << pages[i]->TemplateId();
  }
}

TEST_F(PagesTest, CheckAvailabilityAnswersFromTheTestServer) {
  CBroadcastLocalDlg& page = *m_dlg->m_pLocalPage;
  m_dlg->SendMessage(s_uiBroadcastLocalSettings);
  // 0.0.0.0 reaches this machine; loopback entries are never offered.
  m_addresses = {inet_addr("127.0.0.1"), inet_addr("0.0.0.0")};
  const std::string port = std::to_string(m_nPort);
  SetDlgItemText(page.m_hWnd, 1011, port.c_str());
  m_user.ClickControl(page.m_hWnd, 2014);
  ASSERT_FALSE(m_user.MessageBoxes().empty());
  EXPECT_EQ(m_user.MessageBoxes().back().caption, kAvailableCaption);
  EXPECT_EQ(m_user.MessageBoxes().back().text, std::string(kAvailableHead) + "0.0.0.0:" + port + ";\n");

  // The test server does not answer: the failure text.
  GetAppProfile().WriteInt("Settings", "PublicServerPortDefault", m_nPort + 10);
  m_user.ClickControl(page.m_hWnd, 2014);
  EXPECT_EQ(m_user.MessageBoxes().back().text, kNotAvailableText);

  // Ports outside the range are refused before anything restarts.
  for (const char* bad : {"19", "65536", "", "80x"}) {
    SetDlgItemText(page.m_hWnd, 1011, bad);
    m_user.ClickControl(page.m_hWnd, 2014);
    EXPECT_EQ(m_user.MessageBoxes().back().text, kInvalidPortText) << bad;
  }
  EXPECT_EQ(TheSettings().GetLocalServerPort(), m_nPort);
  EXPECT_TRUE(m_app->ServerListening());

  // No address table: said so.
  m_nAddressResult = -1;
  SetDlgItemText(page.m_hWnd, 1011, port.c_str());
  m_user.ClickControl(page.m_hWnd, 2013);
  EXPECT_EQ(m_user.MessageBoxes().back().text, kNoAddressListText);
  m_nAddressResult = 0;
  m_user.ClickControl(page.m_hWnd, 2013);
  EXPECT_EQ(m_user.MessageBoxes().back().text, std::string(kAddressListHead) + "0.0.0.0;\n");
}

TEST_F(PagesTest, EscapeInTheAboutBoxLeavesItOpen) {
  bool openAfterEscape = false;
  CAboutDlg about;
  m_user.WhenIdle([&] { m_user.Press(VK_ESCAPE); });
  m_user.WhenIdle([&] {
    openAfterEscape = IsWindowVisible(about.m_hWnd) != FALSE;
    m_user.ClickControl(about.m_hWnd, IDOK);
  });
  EXPECT_EQ(about.DoModal(), IDOK);
  EXPECT_TRUE(openAfterEscape);
}

// Logs (Escape too) opens the logging library's Log Settings window over the About box, which
// stays open behind it.
TEST_F(PagesTest, LogsInTheAboutBoxOpensTheLogSettingsOverIt) {
  ZPRKernel::InitLogBridge("ZPRLite", LOGWELL_PATH);
  ASSERT_TRUE(ZPRKernel::LogBridge::Get()->IsLoaded());
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Logs");
    CAboutDlg about;
    std::string caption;
    HWND settingsOwner = nullptr;
    bool aboutOpen = false;
    m_user.WhenIdle([&] {
      if (escape)
        m_user.Press(VK_ESCAPE);
      else
        m_user.ClickControl(about.m_hWnd, IDCANCEL);
    });
    m_user.WhenIdle([&] {
      HWND settings = GetActiveWindow();
      caption = GetWindowString(settings);
      settingsOwner = GetWindow(settings, GW_OWNER);
      m_user.ClickControl(settings, IDCANCEL);
    });
    m_user.WhenIdle([&] {
      aboutOpen = IsWindowVisible(about.m_hWnd) != FALSE;
      m_user.ClickControl(about.m_hWnd, IDOK);
    });
    EXPECT_EQ(about.DoModal(), IDOK);
    EXPECT_EQ(caption, "Log Settings");
    EXPECT_NE(settingsOwner, nullptr);
    EXPECT_TRUE(aboutOpen);
  }
  ZPRKernel::FreeLogBridge();
  EXPECT_FALSE(m_user.Stalled());
}

}  // namespace
}  // namespace ZPRLite::Testing
