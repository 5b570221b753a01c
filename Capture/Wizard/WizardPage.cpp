#include "Capture/Wizard/WizardPage.h"

#include <optional>
#include <utility>
#include <vector>

#include "Capture/Presets/WizardResources.h"
#include "Capture/Wizard/WizardDrawing.h"

namespace Capture {
namespace {

using namespace platform;

std::vector<std::pair<HWND, CWizardPage*>>& OpenPages() {
  static std::vector<std::pair<HWND, CWizardPage*>> pages;
  return pages;
}

// Where the last step page of the wizard stood as it ended (its top left): the next step opens
// there, so that a wizard the person (or a window manager) moved stays where they put it as they
// step through it. None at first: the first page opens where its template puts it.
std::optional<POINT>& StepPlace() {
  static std::optional<POINT> place;
  return place;
}

CWizardPage* FindPage(HWND window) {
  const auto& pages = OpenPages();
  for (auto it = pages.rbegin(); it != pages.rend(); ++it)
    if (it->first == window) return it->second;
  return nullptr;
}

}  // namespace

CWizardOwnerHold::CWizardOwnerHold(HWND parent) {
  const HWND top = parent != nullptr ? GetAncestor(parent, GA_ROOT) : nullptr;
  if (top == nullptr || !IsWindowEnabled(top)) return;
  m_hOwner = top;
  EnableWindow(top, FALSE);
}

CWizardOwnerHold::~CWizardOwnerHold() {
  if (m_hOwner == nullptr || !IsWindow(m_hOwner)) return;
  EnableWindow(m_hOwner, TRUE);
  SetActiveWindow(m_hOwner);
}

int OpenPageCount() { return static_cast<int>(OpenPages().size()); }

void ForgetPagePlace() { StepPlace().reset(); }

INT_PTR CWizardPage::Show() {
  const HINSTANCE module = GetWizardResourceModule();
  if (!module) return kShowFailed;
  return DialogBoxParam(module, MAKEINTRESOURCE(static_cast<WORD>(m_TemplateId)), m_hParent,
                        &CWizardPage::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CWizardPage::OnMessage(UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_PAINT) {
    PaintBackground();
    return 0;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == kCancelId) {
    End(kCancelId);
    return 1;
  }
  return 0;
}

void CWizardPage::End(int code) {
  OnEnd();
  SendMessage(m_hWnd, kEndPageMessage, static_cast<WPARAM>(code), 0);
}

void CWizardPage::PaintBackground() { PaintTiledBackground(m_hWnd); }

int CWizardPage::Message(const char* text, const char* caption, UINT flags) const {
  return MessageBox(m_hWnd, text, caption, flags);
}

void CWizardPage::Remind(const char* text, int focusId) const {
  Message(text, "Reminder", MB_OK | MB_ICONINFORMATION);
  SetFocus(Item(focusId));
}

INT_PTR CWizardPage::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& pages = OpenPages();
  if (message == WM_INITDIALOG) {
    auto* page = reinterpret_cast<CWizardPage*>(lParam);
    if (!page) return 1;
    // A step of the wizard opens with no other page open; one opened over a page (the
    // media-type editor) is centred over that page by its template.
    const bool step = pages.empty();
    if (static_cast<int>(pages.size()) < kMaxOpenPages && !FindPage(window)) pages.emplace_back(window, page);
    page->m_hWnd = window;
    if (step && StepPlace())
      SetWindowPos(window, nullptr, StepPlace()->x, StepPlace()->y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RefreshBackgroundTile(window);
    page->OnInitDialog();
    return 1;
  }
  if (message == kEndPageMessage) {
    // The newest pair is this page's: pages end in the reverse order of their opening.
    if (pages.size() == 1) {
      RECT place;
      GetWindowRect(window, &place);
      StepPlace() = POINT{place.left, place.top};
    }
    if (!pages.empty()) pages.pop_back();
    EndDialog(window, static_cast<INT_PTR>(wParam));
    return 1;
  }
  CWizardPage* page = FindPage(window);
  if (message == WM_NCDESTROY) {
    // A page whose loop ended some other way (WM_QUIT) must not stay in the stack.
    std::erase_if(pages, [window](const auto& pair) { return pair.first == window; });
    return 0;
  }
  return page ? page->OnMessage(message, wParam, lParam) : 0;
}

}  // namespace Capture
