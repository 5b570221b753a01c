#include "platform/ui/NonClient.h"

#include <algorithm>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Painting.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

int FrameWidth(DWORD style, DWORD exStyle) {
  if (style & WS_THICKFRAME) return kSizingFrameWidth;
  if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) return kDialogFrameWidth;
  if (style & WS_BORDER) return kBorderWidth;
  return 0;
}

bool HasCaption(DWORD style) { return (style & WS_CAPTION) == WS_CAPTION; }

int EdgeWidth(DWORD exStyle) {
  if (exStyle & WS_EX_CLIENTEDGE) return kClientEdgeWidth;
  if (exStyle & WS_EX_STATICEDGE) return kStaticEdgeWidth;
  return 0;
}

HFONT CaptionFont() {
  static HFONT font = CreateFont(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "MS Shell Dlg");
  return font;
}

}  // namespace

RECT NonClientInsets(DWORD style, DWORD exStyle, bool menu) {
  const int frame = FrameWidth(style, exStyle) + EdgeWidth(exStyle);
  RECT in{frame, frame, frame, frame};
  if (HasCaption(style)) in.top += kCaptionHeight;
  if (menu) in.top += kMenuBarHeight;
  return in;
}

LRESULT NonClientHitTest(HWND window, POINT screen) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  const WindowState* w = d.Find(window);
  if (w == nullptr) return HTNOWHERE;
  const POINT o = d.OriginOnScreen(*w);
  const RECT outer{o.x, o.y, o.x + w->Width(), o.y + w->Height()};
  if (!PtInRect(&outer, screen)) return HTNOWHERE;
  const RECT in = d.ClientInsets(*w);
  const RECT client{outer.left + in.left, outer.top + in.top, outer.right - in.right, outer.bottom - in.bottom};
  if (PtInRect(&client, screen)) return HTCLIENT;
  // Inside the frame, from the top: the caption, then the menu bar, then the client edge.
  const int frame = FrameWidth(w->style, w->exStyle);
  const int captionBottom = outer.top + frame + (HasCaption(w->style) ? kCaptionHeight : 0);
  const int menuBottom = client.top - EdgeWidth(w->exStyle);
  if (screen.x >= outer.left + frame && screen.x < outer.right - frame && screen.y >= outer.top + frame) {
    if (screen.y < captionBottom) return HTCAPTION;
    if (screen.y < menuBottom) return HTMENU;
  }
  return HTBORDER;
}

void PaintNonClient(HWND window) {
  DWORD style, exStyle;
  std::string text;
  bool active;
  RECT insets;
  SIZE size;
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    const WindowState* w = d.Find(window);
    if (w == nullptr) return;
    style = w->style, exStyle = w->exStyle, text = w->text;
    active = d.active == d.TopLevelOf(*w).handle;
    insets = d.ClientInsets(*w);
    size = SIZE{w->Width(), w->Height()};
  }
  HDC dc = GetFrameDC(window);
  if (dc == nullptr) return;
  RECT r{0, 0, size.cx, size.cy};
  if (style & WS_THICKFRAME) {
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    for (int i = 0; i < kSizingFrameWidth - 2; ++i) {
      FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
      InflateRect(&r, -1, -1);
    }
  } else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) {
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    InflateRect(&r, -1, -1);
  } else if (style & WS_BORDER) {
    FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
    InflateRect(&r, -1, -1);
  }
  if (HasCaption(style)) {
    RECT caption{r.left, r.top, r.right, r.top + kCaptionHeight};
    FillRect(dc, &caption, GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    HGDIOBJ old = SelectObject(dc, CaptionFont());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    RECT label{caption.left + 4, caption.top, caption.right - 2, caption.bottom};
    DrawText(dc, text.c_str(), static_cast<int>(text.size()), &label,
             DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    SelectObject(dc, old);
  }
  RECT edge{insets.left, insets.top, size.cx - insets.right, size.cy - insets.bottom};
  if (exStyle & WS_EX_CLIENTEDGE) {
    InflateRect(&edge, kClientEdgeWidth, kClientEdgeWidth);
    DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
  } else if (exStyle & WS_EX_STATICEDGE) {
    InflateRect(&edge, kStaticEdgeWidth, kStaticEdgeWidth);
    DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
  }
  ReleaseFrameDC(window, dc);
}

}  // namespace platform
