/*
 * Shows several dialog pages in one modal sheet, with a row of push buttons along the bottom
 * serving as tabs beside OK and Cancel. DoModal selects the built-in template, OnInitDialog adds
 * the buttons and SetActivePage makes each page's window when it is first shown. pages_, tabs_ and
 * active_ share one index, with -1 for no active page. OK checks and applies the pages that were
 * made, and a refusal keeps the sheet open.
 */
#include "platform/ui/framework/PropertySheet.h"

#include "platform/ui/Resources.h"
#include "platform/ui/Ui.h"

namespace platform {
namespace {

constexpr int kButtonHeight = 22;
constexpr int kTabWidth = 52;
constexpr int kGap = 2;
// Must match the number after "dialog" in the template text below.
constexpr UINT kSheetTemplate = 1;

// The sheet's own template lives in resources of its own, apart from any program's.
HINSTANCE SheetModule() {
  // Only its address matters: it is unique in the process and so serves as a module handle that no
  // other module has.
  static char anchor;
  // A static initialiser, so the template is registered once however many sheets are opened.
  static const bool registered = [] {
    return RegisterResources(reinterpret_cast<HINSTANCE>(&anchor),
                             "dialog 1 0 0 160 170\n"
                             "  caption \"\"\n"
                             "  style WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT\n"
                             "end\n");
  }();
  (void)registered;
  return reinterpret_cast<HINSTANCE>(&anchor);
}

}  // namespace

CPropertySheet::CPropertySheet(std::string caption, CWnd* parent) : caption_(std::move(caption)) {
  m_pParentWnd = parent;
}

// The title comes from the caption of the page's template, so m_hResource and m_nIDTemplate must
// be set before this call. The sheet keeps the pointer, so the page has to outlive its use here.
// Tabs are made in OnInitDialog, so a page added later gets none in the open sheet.
void CPropertySheet::AddPage(CPropertyPage* page) {
  if (page == nullptr) return;
  if (std::shared_ptr<const ResourceSet> set = FindResources(page->m_hResource)) {
    auto it = set->dialogs.find(NameKey(static_cast<int>(page->m_nIDTemplate)));
    if (it != set->dialogs.end()) page->title_ = it->second.caption;
  }
  page->sheet_ = this;
  pages_.push_back(page);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? pages_[static_cast<size_t>(index)] : nullptr;
}

CPropertyPage* CPropertySheet::GetActivePage() const { return GetPage(active_); }

INT_PTR CPropertySheet::DoModal() {
  m_hResource = SheetModule();
  m_nIDTemplate = kSheetTemplate;
  // With -1 the first SetActivePage(0) does not take page 0 for the one already showing.
  active_ = -1;
  tabs_.clear();
  return CDialog::DoModal();
}

BOOL CPropertySheet::OnInitDialog() {
  SetWindowText(caption_.c_str());
  HFONT font = GetFont();
  for (int i = 0; i < GetPageCount(); ++i) {
    // Created at 0, 0; LayOut places the tabs once all the buttons exist. The id carries the page
    // index, which OnCommand reads back.
    HWND tab = CreateWindowEx(
        0, WC_BUTTON, pages_[static_cast<size_t>(i)]->Title().c_str(),
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, kTabWidth, kButtonHeight, m_hWnd,
        reinterpret_cast<HMENU>(static_cast<uintptr_t>(kFirstTabId + static_cast<UINT>(i))), nullptr,
        nullptr);
    platform::SendMessage(tab, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    tabs_.push_back(tab);
  }
  const struct {
    UINT id;
    const char* text;
  } buttons[] = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
  for (const auto& b : buttons) {
    const DWORD kind = b.id == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    HWND button = CreateWindowEx(0, WC_BUTTON, b.text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | kind, 0, 0,
                                 kTabWidth, kButtonHeight, m_hWnd,
                                 reinterpret_cast<HMENU>(static_cast<uintptr_t>(b.id)), nullptr, nullptr);
    platform::SendMessage(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  // OK applies the pages: it is the default button, which Enter presses from a page's field.
  platform::SendMessage(m_hWnd, DM_SETDEFID, IDOK, 0);
  SetActivePage(0);
  LayOut();
  // The sheet opens on the first page's first field.
  if (CPropertyPage* page = GetActivePage())
    if (HWND first = platform::GetNextDlgTabItem(page->m_hWnd, nullptr, FALSE);
        first != nullptr && first != page->m_hWnd) {
      platform::SetFocus(first);
      // FALSE keeps the dialog code from moving the focus that was just set.
      return FALSE;
    }
  return TRUE;
}

BOOL CPropertyPage::PreTranslateMessage(MSG* msg) {
  // Inside a sheet the page leaves keys to the sheet, whose IsDialogMessage covers the tabs, OK
  // and Cancel as well as the page's fields.
  return sheet_ != nullptr ? FALSE : CDialog::PreTranslateMessage(msg);
}

// Makes the page's window once and keeps it, so that its fields hold their contents while other
// pages are shown.
bool CPropertySheet::MakePage(int index) {
  CPropertyPage* page = GetPage(index);
  if (page == nullptr) return false;
  if (page->m_hWnd != nullptr) return true;
  if (!page->Create(page->m_nIDTemplate, this)) return false;
  // The template may describe a framed popup; as a child without a caption the page sits inside
  // the sheet.
  page->ModifyStyle(WS_CAPTION | WS_POPUP | DS_MODALFRAME, WS_CHILD);
  // Lets Tab go into the page's own controls instead of treating the page as a single stop.
  page->ModifyStyleEx(0, WS_EX_CONTROLPARENT);
  return true;
}

// The steps are ordered so that a refusal changes nothing on screen: the current page must first
// agree to be left and the new one must exist, and only then is the old page hidden and active_
// moved.
BOOL CPropertySheet::SetActivePage(int index) {
  if (GetPage(index) == nullptr) return FALSE;
  if (index == active_) return TRUE;
  if (CPropertyPage* current = GetActivePage())
    if (!current->OnKillActive()) return FALSE;
  if (!MakePage(index)) return FALSE;
  if (CPropertyPage* current = GetActivePage()) current->ShowWindow(SW_HIDE);
  active_ = index;
  for (size_t i = 0; i < tabs_.size(); ++i)
    platform::SendMessage(tabs_[i], BM_SETSTATE, static_cast<int>(i) == index ? TRUE : FALSE, 0);
  // Sizes the new page before it is shown; LayOut moves only the active page, so active_ must be
  // set by now.
  LayOut();
  CPropertyPage* page = GetActivePage();
  page->OnSetActive();
  page->ShowWindow(SW_SHOW);
  return TRUE;
}

void CPropertySheet::LayOut() {
  if (m_hWnd == nullptr) return;
  RECT client;
  GetClientRect(&client);
  // For a client area of 400 by 300 the row starts at 300 - 22 - 2 = 276. Tabs stand at x = 2, 56,
  // 110 and so on, OK at 292 and Cancel at 346, and the page gets the 274 pixels above.
  const int row = client.bottom - kButtonHeight - kGap;
  for (size_t i = 0; i < tabs_.size(); ++i)
    platform::MoveWindow(tabs_[i], kGap + static_cast<int>(i) * (kTabWidth + kGap), row, kTabWidth,
                         kButtonHeight, TRUE);
  if (CWnd* ok = GetDlgItem(IDOK))
    ok->MoveWindow(client.right - 2 * (kTabWidth + kGap), row, kTabWidth, kButtonHeight);
  if (CWnd* cancel = GetDlgItem(IDCANCEL))
    cancel->MoveWindow(client.right - kTabWidth - kGap, row, kTabWidth, kButtonHeight);
  if (CPropertyPage* page = GetActivePage())
    page->MoveWindow(0, 0, client.right, std::max<LONG>(0, row - kGap));
}

void CPropertySheet::OnOK() {
  for (int i = 0; i < GetPageCount(); ++i) {
    CPropertyPage* page = GetPage(i);
    // A page that was never shown has no window, so it is neither checked nor applied.
    if (page->m_hWnd == nullptr) continue;
    // The active page is asked through OnKillActive, as when switching tabs; the others just save
    // their fields.
    if (i == active_ ? !page->OnKillActive() : !page->UpdateData(TRUE)) {
      // Brings the refusing page to the front so that the user can correct it.
      SetActivePage(i);
      return;
    }
    if (!page->OnApply()) {
      SetActivePage(i);
      return;
    }
  }
  // Runs only after each made page has passed, so no page gets OnOK while another still refuses.
  for (CPropertyPage* page : pages_)
    if (page->m_hWnd != nullptr) page->OnOK();
  EndDialog(IDOK);
}

void CPropertySheet::OnCancel() {
  for (CPropertyPage* page : pages_)
    if (page->m_hWnd != nullptr) page->OnCancel();
  EndDialog(IDCANCEL);
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  // With three pages, kFirstTabId + 2 selects page 2 and kFirstTabId + 3 goes on to CDialog.
  if (id >= kFirstTabId && id < kFirstTabId + static_cast<UINT>(GetPageCount())) {
    if (HIWORD(wParam) == BN_CLICKED) SetActivePage(static_cast<int>(id - kFirstTabId));
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

LRESULT CPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CDialog::WindowProc(message, wParam, lParam);
  if (message == WM_SIZE) LayOut();
  if (message == WM_DESTROY) {
    // The tab windows go with the sheet, so their handles are dropped; pages_ stays for another
    // DoModal.
    tabs_.clear();
    active_ = -1;
  }
  return result;
}

}  // namespace platform
