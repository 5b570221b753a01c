/*
 * Gives window controls their shared services: class registration, notices to the parent, colours,
 * text, fonts and repainting. Painting and repainting meet in one flag kept for the window,
 * showsParent. ControlColors sets or clears it from the brush it obtains, LeaveDrawingToParent
 * sets it, and Repaint and InvalidateControl read it to choose between redrawing the parent's area
 * and the control alone. The desktop's lock guards the window state and is released before a
 * message is sent or a window redrawn.
 */
#include "platform/ui/controls/ControlSupport.h"

#include "platform/gdi/GdiObjects.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/InputCalls.h"
#include "platform/ui/PaintCalls.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

void NoteShowsParent(HWND control, bool showsParent) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  if (WindowState* w = d.Find(control)) w->showsParent = showsParent;
}

// A handle that is not found as a brush counts as not hollow.
bool IsHollow(HBRUSH brush) {
  const auto object = FindGdiObject<BrushObject>(brush, GdiKind::Brush);
  return object && object->hollow;
}

// Where the control lies in its parent's client area when the parent is to paint under it
// (Repaint); false when the control repaints alone.
bool AreaToRepaintUnder(HWND control, HWND* parent, RECT* area) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  const WindowState* w = d.Find(control);
  if (w == nullptr || w->TopLevel() || !(w->style & WS_CHILD)) return false;
  const WindowState* p = d.Find(w->parent);
  if (p == nullptr || (p->style & WS_CLIPCHILDREN)) return false;
  // A subclassed control no longer has its class's procedure, so it takes the parent's path
  // whatever showsParent says.
  const bool ownDrawing = w->cls != nullptr && w->proc == w->cls->wc.lpfnWndProc;
  if (!w->showsParent && ownDrawing) return false;
  *parent = w->parent;
  *area = w->rect;
  // Parent and rectangle were copied out under the lock, so callers can redraw after it is
  // released.
  return true;
}

}  // namespace

void RegisterControlClass(const char* name, WNDPROC proc, UINT style, HCURSOR cursor, HBRUSH background) {
  WNDCLASSEX wc;
  wc.style = style | CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = kControlExtraBytes;
  wc.hCursor = cursor;
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  RegisterClassEx(&wc);
}

HFONT ControlFont(HFONT chosen) {
  return chosen != nullptr ? chosen : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

LRESULT NotifyParent(HWND control, WORD code) {
  HWND parent = GetParent(control);
  if (parent == nullptr) return 0;
  // With id 5 and EN_CHANGE (0x300), wParam is 0x03000005. The send is synchronous: the parent may
  // destroy the control before it returns, so callers that go on must check IsWindow.
  return SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(control)), code),
                     reinterpret_cast<LPARAM>(control));
}

HBRUSH ControlColors(HWND control, HDC dc, UINT ctlColorMessage) {
  HWND parent = GetParent(control);
  LRESULT brush = 0;
  // For a pop-up GetParent answers the owner, which is not asked for colours.
  if (parent != nullptr && (GetWindowLongPtr(control, GWL_STYLE) & WS_CHILD))
    brush =
        SendMessage(parent, ctlColorMessage, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
  // Zero means that no parent chose a brush; the default procedure then supplies it.
  if (brush == 0)
    brush = DefWindowProc(control, ctlColorMessage, reinterpret_cast<WPARAM>(dc),
                          reinterpret_cast<LPARAM>(control));
  NoteShowsParent(control, IsHollow(reinterpret_cast<HBRUSH>(brush)));
  return reinterpret_cast<HBRUSH>(brush);
}

void LeaveDrawingToParent(HWND control) { NoteShowsParent(control, true); }

void DrawControlText(HDC dc, std::string_view text, RECT r, UINT format, bool enabled) {
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  if (!enabled) {
    // The highlight goes first so that the grey text covers it where they overlap: text at (10, 4)
    // has its shadow at (11, 5).
    const COLORREF old = SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    RECT shadow = r;
    OffsetRect(&shadow, 1, 1);
    DrawText(dc, text.data(), static_cast<int>(text.size()), &shadow, format);
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawText(dc, text.data(), static_cast<int>(text.size()), &r, format);
    SetTextColor(dc, old);
  } else {
    DrawText(dc, text.data(), static_cast<int>(text.size()), &r, format);
  }
  SetBkMode(dc, oldMode);
}

void SetDumpNote(HWND control, std::string note) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  if (WindowState* w = d.Find(control)) w->dumpNote = std::move(note);
}

// GetFocus answers null when no window has the focus, which a null window would otherwise match.
bool HasFocus(HWND window) { return window != nullptr && GetFocus() == window; }

void Repaint(HWND window) {
  HWND parent;
  RECT area;
  if (AreaToRepaintUnder(window, &parent, &area))
    RedrawWindow(parent, &area, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  else
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void InvalidateControl(HWND window) {
  HWND parent;
  RECT area;
  if (AreaToRepaintUnder(window, &parent, &area))
    InvalidateRect(parent, &area, TRUE);
  else
    InvalidateRect(window, nullptr, TRUE);
}

ControlDC::ControlDC(HWND window, HFONT font) : window_(window), dc_(GetDC(window)) {
  old_ = SelectObject(dc_, ControlFont(font));
}

ControlDC::~ControlDC() {
  // The old font goes back before the DC is released, so that the control's font does not stay
  // selected in it.
  SelectObject(dc_, old_);
  ReleaseDC(window_, dc_);
}

int FontHeight(HFONT font) {
  // A memory DC suffices to measure the font, so no window is needed.
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, ControlFont(font));
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  DeleteDC(dc);
  return tm.tmHeight;
}

}  // namespace platform
