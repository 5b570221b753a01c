/*
 * Gives each widget an off-screen bitmap to paint in and passes one window's messages on to its
 * widgets. The base widget fills its canvas, declines messages and notices, and ignores focus, so
 * derived classes override what they need. The manager holds bare pointers, so a widget has to
 * stay alive while it is listed.
 */
#include "TarvoXIE/Widgets/Widget.h"

#include "platform/ui/Ui.h"

namespace TarvoXIE {

using namespace platform;

// A list holds at least this many places once used, as the widgets of one window are few.
constexpr size_t kListBlock = 10;

// What a person types or does with the mouse; a hidden widget still paints for when it is shown.
bool IsInput(UINT message) {
  // Hover and leave have codes outside the WM_MOUSEFIRST to WM_MOUSELAST range, so they are tested
  // separately.
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
         (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message == WM_MOUSEHOVER ||
         message == WM_MOUSELEAVE;
}

CWidget::CWidget(HWND window, CWidgetManager* manager, int left, int top, int right, int bottom,
                 COLORREF background)
    : m_pManager(manager),
      m_iLeft(left),
      m_iTop(top),
      m_iRight(right),
      m_iBottom(bottom),
      m_iWidth(right - left),
      m_iHeight(bottom - top),
      m_crBackground(background) {
  HDC windowDC = platform::GetDC(window);
  m_hdcCanvas = CreateCompatibleDC(windowDC);
  // Made from the window's context because a new memory context holds a 1 x 1 monochrome bitmap,
  // and matching that would lose colour.
  m_hbmCanvas = CreateCompatibleBitmap(windowDC, Width(), Height());
  if (m_hdcCanvas != nullptr && m_hbmCanvas != nullptr)
    m_hbmCanvasOld = SelectObject(m_hdcCanvas, m_hbmCanvas);
  if (windowDC != nullptr) ReleaseDC(window, windowDC);
}

CWidget::~CWidget() {
  // GDI does not delete a bitmap still selected into a context, so the original one goes back
  // first.
  if (m_hdcCanvas != nullptr && m_hbmCanvasOld != nullptr) SelectObject(m_hdcCanvas, m_hbmCanvasOld);
  if (m_hbmCanvas != nullptr) DeleteObject(m_hbmCanvas);
  if (m_hdcCanvas != nullptr) DeleteDC(m_hdcCanvas);
}

void CWidget::Draw() {
  HBRUSH brush = CreateSolidBrush(m_crBackground);
  HGDIOBJ old = SelectObject(m_hdcCanvas, brush);
  Rectangle(m_hdcCanvas, 0, 0, Width(), Height());
  SelectObject(m_hdcCanvas, old);
  DeleteObject(brush);
}

LRESULT CWidget::OnMessage(UINT, WPARAM, LPARAM, BOOL* handled) {
  if (handled != nullptr) *handled = FALSE;
  return 0;
}

void CWidget::SetFocus(bool) {}

void CWidget::MoveTo(int left, int top) {
  m_iLeft = left;
  m_iTop = top;
  m_iRight = left + m_iWidth;
  m_iBottom = top + m_iHeight;
}

LRESULT CWidget::OnNotify(DWORD, void*) { return kNotifyIgnored; }

CWidgetManager::~CWidgetManager() { RemoveAll(); }

void CWidgetManager::AddWidget(CWidget* widget) {
  // Grows in steps of ten: the first widget reserves 10 places, the eleventh 20.
  if (m_widgets.capacity() == m_widgets.size()) m_widgets.reserve(m_widgets.size() + kListBlock);
  m_widgets.push_back(widget);
}

void CWidgetManager::RemoveAll() { m_widgets.clear(); }

void CWidgetManager::SetFocus(CWidget* widget) {
  if (widget == nullptr) return;
  for (CWidget* w : m_widgets)
    if (w != nullptr) w->SetFocus(w == widget);
}

LRESULT CWidgetManager::Dispatch(UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled) {
  BOOL ignored = FALSE;
  // Lets callers pass null when they do not need the outcome.
  if (handled == nullptr) handled = &ignored;
  *handled = FALSE;
  if (message == WM_SETCURSOR) {
    platform::SetCursor(nullptr);
    *handled = TRUE;
    return TRUE;
  }
  LRESULT result = 0;
  for (CWidget* w : m_widgets) {
    if (w == nullptr) break;
    if (!w->Shown() && IsInput(message)) continue;
    // Starts afresh for each widget, so one that declines cannot undo an earlier widget's
    // acceptance.
    BOOL took = FALSE;
    const LRESULT answer = w->OnMessage(message, wParam, lParam, &took);
    // The loop goes on after a taker, since a message such as WM_PAINT concerns several widgets.
    if (took) {
      *handled = TRUE;
      result = answer;
    }
  }
  return result;
}

}  // namespace TarvoXIE
