/*
 * Runs the window of one conversation: a history box, a Send button and an input box that share
 * the screen with the handheld's input panel. Unread, incoming and sent messages all pass through
 * Append, which keeps a bounded queue of lines and rewrites the history from it. LayOut runs again
 * when the panel or the window size changes. Closing destroys the window but not the object.
 */
#include "pocketlite/App/ChatDialog.h"

#include "platform/ce/HandheldScreen.h"
#include "platform/ce/InputPanel.h"
#include "platform/ui/Ui.h"
#include "pocketlite/App/ContactListDialog.h"
#include "pocketlite/App/ResourceIds.h"

namespace PocketLite {

using namespace platform;

namespace {
constexpr int kSendRightGap = 10;
constexpr int kSendTopGap = 3;
constexpr int kButtonsGap = 6;
constexpr UINT kLowerPanelMessage = WM_APP + 1;
}  // namespace

// With date text "10:15", own name "Ann" and text "Hi", a sent message becomes "10:15, Ann> Hi".
// Any other direction shows the contact's name.
std::string ChatLine(const CMessageRecord& message, const std::string& ownName,
                     const std::string& contactName) {
  const std::string& name = message.Direction() == kDirectionSent ? ownName : contactName;
  return message.DateText() + ", " + name + "> " + message.Text();
}

// The unread messages wait in m_Unread until OnInitDialog, when there is a history box to show
// them in.
CChatDialog::CChatDialog(CContactListDialog& main, CMessageList unread, std::string ownName,
                         std::string contactName, uint32_t contactId)
    : m_Main(main),
      m_Unread(std::move(unread)),
      m_OwnName(std::move(ownName)),
      m_ContactName(std::move(contactName)),
      m_nContactId(contactId) {
  m_nIDTemplate = IDD_CHAT;
  m_pParentWnd = &main;
}

CChatDialog::~CChatDialog() {
  // Done here, while the object is still a CChatDialog, so that WM_DESTROY reaches this class's
  // WindowProc and the panel goes down.
  if (m_hWnd != nullptr) DestroyWindow();
}

bool CChatDialog::Open() {
  if (!Create(IDD_CHAT, &m_Main)) return false;
  ShowWindow(SW_SHOW);
  return true;
}

BOOL CChatDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_Main.Icon(IDI_MESSAGE), FALSE);
  // Must come before LayOut, which gives up while m_SendButton has no window.
  m_SendButton.SubclassDlgItem(IDC_CHAT_SEND, this);
  m_SendButton.SetIcon(m_Main.Icon(IDI_SEND));
  ce::SHINITDLGINFO info;
  info.dwMask = ce::SHIDIM_FLAGS;
  info.hDlg = m_hWnd;
  info.dwFlags = ce::SHIDIF_DONEBUTTON | ce::SHIDIF_SIPDOWN | ce::SHIDIF_SIZEDLGFULLSCREEN;
  ce::SHInitDialog(&info);
  LayOut();
  AddMessages(m_Unread);
  // The lines now live in m_Lines; keeping the records too would append them again at another
  // initialisation.
  m_Unread.clear();
  GetDlgItem(IDC_CHAT_INPUT)->SetFocus();
  Retitle(m_ContactName);
  SetForegroundWindow(m_hWnd);
  return FALSE;  // the focus is set
}

void CChatDialog::LayOut() {
  CWnd* history = GetDlgItem(IDC_CHAT_HISTORY);
  CWnd* input = GetDlgItem(IDC_CHAT_INPUT);
  // A WM_SIZE can arrive before the controls exist or the button is attached.
  if (history == nullptr || input == nullptr || m_SendButton.m_hWnd == nullptr) return;
  RECT client;
  GetClientRect(&client);
  ce::SIPINFO sip;
  // The raised panel covers the bottom of the screen, so its height is taken off the space to
  // share out.
  if (ce::InputPanelUp() && ce::SipGetInfo(&sip)) client.bottom -= sip.rcSipRect.bottom - sip.rcSipRect.top;
  const int h = client.bottom;
  RECT button;
  m_SendButton.GetWindowRect(&button);
  const int bw = button.right - button.left, bh = button.bottom - button.top;
  // The history gets 70 percent of what the button row leaves. With h 268 and bh 20 that is 242 *
  // 70 / 100 = 169; the button then sits at 172 and the input starts at 195 with a height of 73.
  // In a very low window the results can turn negative, hence the max with 0 below.
  const int historyHeight = (h - bh - kButtonsGap) * 70 / 100;
  history->MoveWindow(0, 0, client.right, std::max(0, historyHeight));
  m_SendButton.MoveWindow(client.right - kSendRightGap - bw, historyHeight + kSendTopGap, bw, bh);
  const int inputTop = historyHeight + bh + kButtonsGap;
  input->MoveWindow(0, inputTop, client.right, std::max(0, h - inputTop));
}

void CChatDialog::Retitle(const std::string& contactName) {
  m_ContactName = contactName;
  if (m_hWnd != nullptr) SetWindowText((contactName + " - Messaging.").c_str());
  ce::RefreshTitleStrip();
}

void CChatDialog::AddMessages(const CMessageList& messages) {
  for (const CMessageRecord& m : messages) Append(m);
}

void CChatDialog::AddMessage(const CMessageRecord& message) { Append(message); }

void CChatDialog::Append(const CMessageRecord& message) {
  m_Lines.push_back(ChatLine(message, m_OwnName, m_ContactName));
  // A long conversation keeps its newest lines: the control never grows past what it can hold.
  while (m_Lines.size() > kChatLineLimit) m_Lines.pop_front();
  // The line is already stored, so without the control only the display is skipped; the next
  // successful Append shows it.
  CWnd* history = GetDlgItem(IDC_CHAT_HISTORY);
  if (history == nullptr) return;
  // The whole text is set again because old lines may have left the front of the queue.
  history->SetWindowText(HistoryText().c_str());
  // Scrolls down by the total line count, which is at least the distance to the end; the control
  // stops at its last line.
  history->SendMessage(EM_LINESCROLL, 0, history->SendMessage(EM_GETLINECOUNT));
}

std::string CChatDialog::HistoryText() const {
  std::string text;
  for (const std::string& line : m_Lines) {
    // Breaks go between lines only, so the text has no trailing empty line. The emptiness test
    // finds the first line reliably because ChatLine always adds its separators.
    if (!text.empty()) text += "\r\n";
    text += line;
  }
  return text;
}

void CChatDialog::Send() {
  CWnd* input = GetDlgItem(IDC_CHAT_INPUT);
  const CMessageRecord record(input->GetWindowText(), std::nullopt, kDirectionSent);
  // On any other result the typed text stays in the input box and the history gets no line, so the
  // user can try again.
  if (m_Main.SendText(m_nContactId, record) != kTextSent) return;
  input->SetWindowText("");
  Append(record);
}

// The dialog is modeless, made by Create in Open, so closing it means destroying its window.
void CChatDialog::OnOK() { DestroyWindow(); }
void CChatDialog::OnCancel() { DestroyWindow(); }

BOOL CChatDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (id == IDC_CHAT_SEND && HIWORD(wParam) == BN_CLICKED) {
    Send();
    return TRUE;
  }
  if (id == IDC_CHAT_INPUT && HIWORD(wParam) == EN_SETFOCUS) {
    // Raise first, then lay out, so that LayOut measures the client area with the panel up.
    ce::SHSipPreference(m_hWnd, ce::SIP_UP);
    LayOut();
    return TRUE;
  }
  if (id == IDC_CHAT_INPUT && HIWORD(wParam) == EN_KILLFOCUS) {
    // Lowered once the focus has settled: a tap on Send takes the focus on the press, and
    // moving the button away under the pen would lose the tap.
    PostMessage(kLowerPanelMessage);
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

LRESULT CChatDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kLowerPanelMessage) {
    HWND focus = platform::GetFocus();
    // Checked when the posted message arrives, not when the focus left: if it went to Send or came
    // back to the input, the panel stays up and the button stays put.
    if (focus != GetDlgItem(IDC_CHAT_INPUT)->m_hWnd && focus != m_SendButton.m_hWnd) {
      ce::SipShowIM(ce::SIPF_OFF);
      LayOut();
    }
    return 0;
  }
  if (message == WM_SETTINGCHANGE) {
    // Other setting changes do not affect the layout; they are answered here and do not reach the
    // base class.
    if (wParam != ce::SPI_SETSIPINFO) return 1;
    LayOut();
    return 0;
  }
  // A chat that goes while its input has the focus takes the input panel down with it.
  if (message == WM_DESTROY) ce::SipShowIM(ce::SIPF_OFF);
  const LRESULT result = CDialog::WindowProc(message, wParam, lParam);
  if (message == WM_SIZE) LayOut();
  return result;
}

void CChatDialog::PostNcDestroy() {
  // The object stays with the main dialog, which finds the window gone and makes a new one.
}

}  // namespace PocketLite
