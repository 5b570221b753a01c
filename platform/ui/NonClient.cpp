/*
 * Works out, hit-tests and paints the parts of a window around its client area. LayoutFrame turns
 * styles and size into rectangles, and hit testing and painting both use it, so that a click lands
 * on what was drawn. PaintNonClient copies the window's state under the desktop lock and draws
 * from the copy once the lock is free. A change of the pressed part is stored in the window first
 * and then announced with WM_NCPAINT. CaptionWidthFor repeats the caption's spacing as numbers, so
 * the two have to change together.
 */
#include "platform/ui/NonClient.h"

#include <algorithm>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/MenuBar.h"
#include "platform/ui/MenuCalls.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/Painting.h"
#include "platform/ui/ResourceCalls.h"
#include "platform/ui/ScrollBars.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

// The first matching style wins. WS_CAPTION holds the WS_DLGFRAME bit, so a captioned window
// without a sizing frame gets the dialog width.
int FrameWidth(DWORD style, DWORD exStyle) {
  if (style & WS_THICKFRAME) return kSizingFrameWidth;
  if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) return kDialogFrameWidth;
  if (style & WS_BORDER) return kBorderWidth;
  return 0;
}

// WS_CAPTION is WS_BORDER and WS_DLGFRAME together; both bits have to be there, or a plain border
// would count as a caption.
bool HasCaption(DWORD style) { return (style & WS_CAPTION) == WS_CAPTION; }

int EdgeWidth(DWORD exStyle) {
  if (exStyle & WS_EX_CLIENTEDGE) return kClientEdgeWidth;
  if (exStyle & WS_EX_STATICEDGE) return kStaticEdgeWidth;
  return 0;
}

// Made on first use and shared by measuring and painting, so no caller may delete it.
HFONT CaptionFont() {
  static HFONT font = CreateFont(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "MS Shell Dlg");
  return font;
}

// A top-level window keeps its menu handle in id, where a child window keeps its number; hence the
// WS_CHILD test before id counts as a menu.
bool HasMenuBar(const WindowState& w) { return w.TopLevel() && w.id != 0 && (w.style & WS_CHILD) == 0; }

// A top-level caption with a system menu shows a minimise button when the style asks for one
// (for a child window the same bit is WS_GROUP); a tool window's small caption has none.
bool HasMinimizeButton(DWORD style, DWORD exStyle) {
  return (style & WS_MINIMIZEBOX) && (style & WS_SYSMENU) && HasCaption(style) && !(style & WS_CHILD) &&
         !(exStyle & WS_EX_TOOLWINDOW);
}

// What PaintNonClient needs of a window, read under the lock.
struct FrameSnapshot {
  DWORD style = 0;
  DWORD exStyle = 0;
  std::string text;
  bool active = false;
  bool enabled = true;
  bool closeEnabled = true;
  HICON icon = nullptr;
  HMENU menu = nullptr;
  int menuHot = -1;
  LRESULT pressed = HTNOWHERE;
  int scrollPart = 0;
  ScrollBarState scroll[2];
  SIZE size;
  FrameLayout layout;
};

// The little close mark of the close button.
void DrawCross(HDC dc, const RECT& r, COLORREF color) {
  // Centred by whole division: in a button from 0 to 16, x0 is (16 - 7) / 2 = 4. Each stroke is
  // two pixels wide, so the mark covers 8 columns and 7 rows.
  const int size = 7, x0 = (r.left + r.right - size) / 2, y0 = (r.top + r.bottom - size) / 2;
  for (int i = 0; i < size; ++i)
    for (int t = 0; t < 2; ++t) {
      SetPixel(dc, x0 + i + t, y0 + i, color);
      SetPixel(dc, x0 + size - 1 - i + t, y0 + i, color);
    }
}

// The little bar of the minimise button, along the bottom of its face.
void DrawMinimizeBar(HDC dc, const RECT& r, COLORREF color) {
  const int width = 6, x0 = (r.left + r.right - width) / 2, y = r.bottom - 5;
  for (int i = 0; i < width; ++i)
    for (int t = 0; t < 2; ++t) SetPixel(dc, x0 + i, y + t, color);
}

void PaintCaption(HDC dc, const FrameSnapshot& f) {
  const FrameLayout& l = f.layout;
  FillRect(dc, &l.caption, GetSysColorBrush(f.active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
  RECT label{l.caption.left + 4, l.caption.top, l.caption.right - 2, l.caption.bottom};
  // An empty rectangle means the window lacks that part. Each part present takes its room from the
  // label, so that the text stays clear of it.
  if (!IsRectEmpty(&l.systemMenuButton)) {
    DrawIconEx(dc, l.systemMenuButton.left, l.systemMenuButton.top, f.icon, RectWidth(l.systemMenuButton),
               RectHeight(l.systemMenuButton), 0, nullptr, DI_NORMAL);
    label.left = l.systemMenuButton.right + 3;
  }
  if (!IsRectEmpty(&l.closeButton)) {
    RECT button = l.closeButton;
    const bool pressed = f.pressed == HTCLOSE;
    FillRect(dc, &button, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &button, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    if (pressed) OffsetRect(&button, 1, 1);
    // A disabled mark is a light copy one pixel right and down with the grey one over it, which
    // looks engraved. The rectangle moves back between the two.
    if (!f.closeEnabled) {
      OffsetRect(&button, 1, 1);
      DrawCross(dc, button, GetSysColor(COLOR_BTNHIGHLIGHT));
      OffsetRect(&button, -1, -1);
    }
    DrawCross(dc, button, GetSysColor(f.closeEnabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    label.right = l.closeButton.left - 2;
  }
  if (!IsRectEmpty(&l.minimizeButton)) {
    RECT button = l.minimizeButton;
    const bool pressed = f.pressed == HTMINBUTTON;
    FillRect(dc, &button, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &button, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    if (pressed) OffsetRect(&button, 1, 1);
    DrawMinimizeBar(dc, button, GetSysColor(COLOR_BTNTEXT));
    label.right = l.minimizeButton.left - 2;
  }
  HGDIOBJ old = SelectObject(dc, CaptionFont());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(f.active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
  DrawText(dc, f.text.c_str(), static_cast<int>(f.text.size()), &label,
           DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  SelectObject(dc, old);
}

}  // namespace

// Frame and sunken edge count on all four sides, caption and menu bar only at the top, scroll bars
// only at the right and bottom. LayoutFrame derives the client rectangle from this.
RECT NonClientInsets(DWORD style, DWORD exStyle, bool menu) {
  const int frame = FrameWidth(style, exStyle) + EdgeWidth(exStyle);
  RECT in{frame, frame, frame, frame};
  if (HasCaption(style)) in.top += kCaptionHeight;
  if (menu) in.top += kMenuBarHeight;
  if (style & WS_VSCROLL) in.right += kScrollBarSize;
  if (style & WS_HSCROLL) in.bottom += kScrollBarSize;
  return in;
}

// Measures on a memory DC; DT_CALCRECT sets r to the text's size and draws nothing. The caller has
// to say whether the caption will show an icon.
int CaptionWidthFor(const std::string& text, DWORD style, DWORD exStyle, bool icon) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, CaptionFont());
  RECT r{0, 0, 0, 0};
  DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  DeleteDC(dc);
  // As PaintCaption lays the label out: 4 pixels in from the caption's left (3 past the icon),
  // 2 before the close button, which sits 2 in from the caption's right.
  int width = 2 * FrameWidth(style, exStyle) + RectWidth(r);
  width += icon ? 2 + 16 + 3 : 4;
  width += (style & WS_SYSMENU) ? 2 + kCaptionButtonWidth + 2 : 2;
  if (HasMinimizeButton(style, exStyle)) width += kCaptionButtonWidth + 2;
  return width;
}

// All rectangles are relative to the window's outer top-left corner. top moves down past the
// frame, then the caption, so each strip begins where the last one ended.
FrameLayout LayoutFrame(const WindowState& w) {
  FrameLayout l;
  const RECT in = NonClientInsets(w.style, w.exStyle, HasMenuBar(w));
  const int width = w.Width(), height = w.Height();
  const int frame = FrameWidth(w.style, w.exStyle);
  l.client = RECT{in.left, in.top, width - in.right, height - in.bottom};
  int top = frame;
  if (HasCaption(w.style)) {
    l.caption = RECT{frame, top, width - frame, top + kCaptionHeight};
    if (w.style & WS_SYSMENU) {
      const int buttonTop = top + (kCaptionHeight - kCaptionButtonHeight) / 2;
      l.closeButton = RECT{l.caption.right - 2 - kCaptionButtonWidth, buttonTop, l.caption.right - 2,
                           buttonTop + kCaptionButtonHeight};
      if (HasMinimizeButton(w.style, w.exStyle))
        l.minimizeButton = RECT{l.closeButton.left - 2 - kCaptionButtonWidth, buttonTop, l.closeButton.left - 2,
                                buttonTop + kCaptionButtonHeight};
      // Dialogs with a modal frame show the system-menu icon only once they were given an icon.
      const bool icon = w.icons[ICON_SMALL] != nullptr || w.icons[ICON_BIG] != nullptr;
      // Only icons given to the window itself count here, not its class's, which PaintNonClient
      // falls back on when drawing.
      if (!(w.exStyle & WS_EX_TOOLWINDOW) && (!(w.exStyle & WS_EX_DLGMODALFRAME) || icon)) {
        const int iconTop = top + (kCaptionHeight - 16) / 2;
        // With the caption's left at 4 the icon runs from 6 to 22, and PaintCaption starts the
        // label at 25.
        l.systemMenuButton = RECT{l.caption.left + 2, iconTop, l.caption.left + 18, iconTop + 16};
      }
    }
    top += kCaptionHeight;
  }
  if (HasMenuBar(w)) l.menuBar = RECT{frame, top, width - frame, top + kMenuBarHeight};
  // The bars lie just outside the client area and end with it, so two bars leave a corner free,
  // which PaintNonClient fills.
  if (w.style & WS_VSCROLL)
    l.verticalScroll = RECT{l.client.right, l.client.top, l.client.right + kScrollBarSize, l.client.bottom};
  if (w.style & WS_HSCROLL)
    l.horizontalScroll =
        RECT{l.client.left, l.client.bottom, l.client.right, l.client.bottom + kScrollBarSize};
  return l;
}

LRESULT NonClientHitTest(HWND window, POINT screen) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  const WindowState* w = d.Find(window);
  if (w == nullptr) return HTNOWHERE;
  const POINT o = d.OriginOnScreen(*w);
  const POINT p{screen.x - o.x, screen.y - o.y};
  const RECT outer{0, 0, w->Width(), w->Height()};
  if (!PtInRect(&outer, p)) return HTNOWHERE;
  const FrameLayout l = LayoutFrame(*w);
  if (PtInRect(&l.client, p)) return HTCLIENT;
  // The buttons lie within the caption, so they are tested before it.
  if (PtInRect(&l.closeButton, p)) return HTCLOSE;
  if (PtInRect(&l.minimizeButton, p)) return HTMINBUTTON;
  if (PtInRect(&l.systemMenuButton, p)) return HTSYSMENU;
  if (PtInRect(&l.caption, p)) return HTCAPTION;
  if (PtInRect(&l.menuBar, p)) return HTMENU;
  if (PtInRect(&l.verticalScroll, p)) return HTVSCROLL;
  if (PtInRect(&l.horizontalScroll, p)) return HTHSCROLL;
  // What is left inside the window: the frame, the sunken edge and the corner between two scroll
  // bars.
  return HTBORDER;
}

bool CloseBoxEnabled(HWND window) {
  HMENU system = nullptr;
  bool noClose = true;
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    const WindowState* w = d.Find(window);
    if (w == nullptr) return false;
    system = w->systemMenu;
    noClose = (w->cls->wc.style & CS_NOCLOSE) != 0;
  }
  if (noClose) return false;
  const UINT state = system != nullptr ? GetMenuState(system, SC_CLOSE, MF_BYCOMMAND) : 0;
  // A window without a system menu has state 0 and counts as enabled, and so does a menu without
  // SC_CLOSE. That answer is tested first, as its bits are no item state.
  return state == kNoSuchMenuItem || !(state & (MF_GRAYED | MF_DISABLED));
}

void SetFramePressed(HWND window, LRESULT part) {
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    WindowState* w = d.Find(window);
    // An unchanged part returns early, so repeated calls with the same part repaint once.
    if (w == nullptr || w->framePressed == part) return;
    w->framePressed = part;
  }
  // Sent after the block, because SendMessage takes the desktop lock itself and one thread cannot
  // lock a std::mutex twice.
  SendMessage(window, WM_NCPAINT, 1, 0);
}

void PaintNonClient(HWND window) {
  FrameSnapshot f;
  RECT insets;
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    const WindowState* w = d.Find(window);
    if (w == nullptr) return;
    f.style = w->style, f.exStyle = w->exStyle, f.text = w->text;
    // A child window with a caption looks active when its top-level window is.
    f.active = d.active == d.TopLevelOf(*w).handle;
    f.enabled = !(w->style & WS_DISABLED);
    // The window's small icon, then its big one, then the class's small and big; the stock
    // application icon below comes last.
    f.icon = w->icons[ICON_SMALL] != nullptr ? w->icons[ICON_SMALL]
             : w->icons[ICON_BIG] != nullptr ? w->icons[ICON_BIG]
             : w->cls->wc.hIconSm != nullptr ? w->cls->wc.hIconSm
                                             : w->cls->wc.hIcon;
    f.menu = HasMenuBar(*w) ? reinterpret_cast<HMENU>(w->id) : nullptr;
    f.menuHot = w->menuBarHot;
    f.pressed = w->framePressed;
    f.scrollPart = w->scrollPartPressed;
    f.scroll[0] = w->scroll[0], f.scroll[1] = w->scroll[1];
    insets = d.ClientInsets(*w);
    f.size = SIZE{w->Width(), w->Height()};
    f.layout = LayoutFrame(*w);
  }
  if (f.icon == nullptr) f.icon = LoadIcon(nullptr, IDI_APPLICATION);
  // Locks the desktop itself, so it has to come after the block above.
  f.closeEnabled = CloseBoxEnabled(window);
  HDC dc = GetFrameDC(window);
  if (dc == nullptr) return;
  RECT r{0, 0, f.size.cx, f.size.cy};
  if (f.style & WS_THICKFRAME) {
    // BF_ADJUST shrinks r by the two pixels of the raised edge; the loop fills the rest of the
    // frame width one line at a time, hence the - 2.
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    for (int i = 0; i < kSizingFrameWidth - 2; ++i) {
      FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
      InflateRect(&r, -1, -1);
    }
  } else if ((f.style & WS_DLGFRAME) || (f.exStyle & WS_EX_DLGMODALFRAME)) {
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    InflateRect(&r, -1, -1);
  } else if (f.style & WS_BORDER) {
    FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
    InflateRect(&r, -1, -1);
  }
  if (HasCaption(f.style)) PaintCaption(dc, f);
  if (f.menu != nullptr) PaintMenuBar(dc, f.menu, f.layout.menuBar, f.menuHot, f.active);
  // Starts from the client area and grows by the scroll bars, since the sunken edge runs around
  // both, then by the edge's own width.
  RECT edge{insets.left, insets.top, f.size.cx - insets.right, f.size.cy - insets.bottom};
  if (f.style & WS_VSCROLL) edge.right += kScrollBarSize;
  if (f.style & WS_HSCROLL) edge.bottom += kScrollBarSize;
  if (f.exStyle & WS_EX_CLIENTEDGE) {
    InflateRect(&edge, kClientEdgeWidth, kClientEdgeWidth);
    DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
  } else if (f.exStyle & WS_EX_STATICEDGE) {
    InflateRect(&edge, kStaticEdgeWidth, kStaticEdgeWidth);
    DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
  }
  const auto part = [&](LRESULT which) {
    // Only the bar being pressed gets a pressed part; the other is drawn with None.
    return f.pressed == which ? static_cast<ScrollPart>(f.scrollPart) : ScrollPart::None;
  };
  if (f.style & WS_VSCROLL)
    PaintScrollBar(dc, f.layout.verticalScroll, true, f.scroll[SB_VERT], part(HTVSCROLL), f.enabled);
  if (f.style & WS_HSCROLL)
    PaintScrollBar(dc, f.layout.horizontalScroll, false, f.scroll[SB_HORZ], part(HTHSCROLL), f.enabled);
  if ((f.style & WS_VSCROLL) && (f.style & WS_HSCROLL)) {
    RECT corner{f.layout.verticalScroll.left, f.layout.horizontalScroll.top, f.layout.verticalScroll.right,
                f.layout.horizontalScroll.bottom};
    FillRect(dc, &corner, GetSysColorBrush(COLOR_BTNFACE));
  }
  ReleaseFrameDC(window, dc);
}

}  // namespace platform
