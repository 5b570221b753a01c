/*
 * Turns a contact's stored messages into an HTML table and shows it in the handheld's HTML view
 * above a Clear button. OnInitDialog readies the button, creates the view, lays both out and only
 * then reads the archive and feeds the page in. HistoryPage builds the same page as one string
 * from the same head, row and tail helpers, so a change to the row choice in one place belongs in
 * the other too. Clear deletes nothing here: it ends the dialog with a result that the caller acts
 * on.
 */
#include "pocketlite/App/HistoryDialog.h"

#include "platform/ce/HandheldScreen.h"
#include "platform/ce/HtmlView.h"
#include "platform/ce/InputPanel.h"
#include "platform/core/Utf16.h"
#include "platform/ui/Ui.h"
#include "pocketlite/App/ResourceIds.h"

namespace PocketLite {

using namespace platform;

namespace {

constexpr int kClearRightGap = 10;
constexpr int kClearTopGap = 3;
constexpr int kBottomGap = 6;

constexpr const char* kPageHead =
    "<html><body topmargin=0 leftmargin=0><table border=0 cellspacing=0 width=\"100%\">";
constexpr const char* kPageTail = "</table></body></html>";

// Name, time and text are escaped here, so callers pass them raw; colour goes into the markup
// unchanged and must be a plain colour word.
std::string RowPair(const std::string& name, const std::string& time, const std::string& text,
                    const char* colour) {
  std::string row;
  row += "<tr><td bgcolor=\"darkblue\"><font color=\"";
  row += "white";
  row += "\"><small>&nbsp;<b>";
  row += EscapeForPage(name);
  row += "</b>&nbsp;";
  row += EscapeForPage(time);
  row += "</small></font><br></td></tr><tr><td bgcolor=\"";
  row += "white";
  row += "\"><blockquote><b><font color=\"";
  row += colour;
  row += "\">";
  row += EscapeForPage(text);
  row += "</font></b></blockquote></td></tr>";
  return row;
}

// SendMessage returns only after the view has handled the message, so the local UTF-16 buffer
// outlives its use.
void AddText(HWND view, const std::string& text) {
  const std::u16string wide = Utf8ToUtf16(text);
  SendMessage(view, ce::DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

}  // namespace

// A single pass over the input means the ampersand of an entity just written is not escaped again.
// Working byte by byte is fine for UTF-8, whose multi-byte characters contain no byte equal to
// these three. Quotes pass through, so the result suits element text, not attribute values.
std::string EscapeForPage(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

std::string HistoryPage(const CMessageList& messages, const std::string& contactName,
                        const std::string& ownName) {
  std::string page = kPageHead;
  for (const CMessageRecord& m : messages) {
    const bool sent = m.Direction() == kDirectionSent;
    page += RowPair(sent ? ownName : contactName, m.DateText(), m.Text(), sent ? "blue" : "black");
  }
  page += kPageTail;
  return page;
}

// The contact is held by reference and own by pointer, so both records must outlive the dialog.
CHistoryDialog::CHistoryDialog(const CContactRecord& contact, const CContactRecord* own, CWnd* parent,
                               HICON clearIcon)
    : CDialog(IDD_HISTORY, parent), m_Contact(contact), m_pOwn(own), m_hClearIcon(clearIcon) {}

BOOL CHistoryDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  m_ClearButton.SubclassDlgItem(IDC_HISTORY_CLEAR, this);
  m_ClearButton.SetIcon(m_hClearIcon);
  ce::SHINITDLGINFO info;
  info.dwMask = ce::SHIDIM_FLAGS;
  info.hDlg = m_hWnd;
  info.dwFlags = ce::SHIDIF_DONEBUTTON | ce::SHIDIF_SIZEDLGFULLSCREEN;
  ce::SHInitDialog(&info);
  RECT client;
  GetClientRect(&client);
  ce::SIPINFO sip;
  if (ce::InputPanelUp() && ce::SipGetInfo(&sip)) client.bottom -= sip.rcSipRect.bottom - sip.rcSipRect.top;
  m_hView =
      CreateWindowEx(0, ce::DISPLAYCLASS, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_VSCROLL, 0, 0,
                     client.right, client.bottom, m_hWnd,
                     reinterpret_cast<HMENU>(static_cast<intptr_t>(IDC_HISTORY_VIEW)), nullptr, nullptr);
  if (m_hView != nullptr) platform::SendMessage(m_hView, ce::DTM_ENABLESHRINK, 0, -1);
  // A WM_SIZE that came before this point found no view to place, so the layout is done once both
  // controls exist.
  LayOut();
  CMessageList messages;
  // Without a view or a readable archive the dialog still opens, just with no page in it.
  if (m_hView != nullptr && m_Contact.ReadArchive(messages)) {
    platform::SendMessage(m_hView, ce::DTM_CLEAR, 0, 0);
    // The page goes to the view in pieces, as it is built: head, each row pair, tail.
    AddText(m_hView, kPageHead);
    const std::string own = m_pOwn != nullptr ? m_pOwn->DisplayName() : std::string();
    for (const CMessageRecord& m : messages) {
      const bool sent = m.Direction() == kDirectionSent;
      AddText(m_hView,
              RowPair(sent ? own : m_Contact.DisplayName(), m.DateText(), m.Text(), sent ? "blue" : "black"));
    }
    AddText(m_hView, kPageTail);
    platform::SendMessage(m_hView, ce::DTM_ENDOFSOURCE, 0, 0);
  }
  return TRUE;
}

// For a 240 by 268 client and a 60 by 20 button, the view gets 268 - 6 - 20 = 242 pixels of height
// and the button lands at (170, 245), leaving 3 pixels below it.
void CHistoryDialog::LayOut() {
  // WM_SIZE can arrive before OnInitDialog has attached the button.
  if (m_ClearButton.m_hWnd == nullptr) return;
  RECT client;
  GetClientRect(&client);
  RECT button;
  m_ClearButton.GetWindowRect(&button);
  const int bw = button.right - button.left, bh = button.bottom - button.top;
  // The floor of 0 keeps the height from going negative when the client area is lower than the
  // button and its gap.
  const int viewHeight = std::max(0, static_cast<int>(client.bottom) - kBottomGap - bh);
  if (m_hView != nullptr) platform::MoveWindow(m_hView, 0, 0, client.right, viewHeight, TRUE);
  m_ClearButton.MoveWindow(client.right - kClearRightGap - bw, viewHeight + kClearTopGap, bw, bh);
}

BOOL CHistoryDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == IDC_HISTORY_CLEAR && HIWORD(wParam) == BN_CLICKED) {
    EndDialog(kHistoryCleared);
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

LRESULT CHistoryDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CDialog::WindowProc(message, wParam, lParam);
  if (message == WM_SIZE) LayOut();
  return result;
}

}  // namespace PocketLite
