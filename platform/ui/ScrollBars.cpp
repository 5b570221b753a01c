// The standard scroll bars: their state calls, geometry, drawing and mouse tracking.
#include "platform/ui/ScrollBars.h"

#include <algorithm>

#include "platform/gdi/Gdi.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/MouseTracking.h"
#include "platform/ui/NonClient.h"
#include "platform/ui/ScrollCalls.h"
#include "platform/ui/ThreadQueue.h"
#include "platform/ui/WindowCalls.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

// Also the shortest track that gets a thumb; a shorter one leaves just the arrows.
constexpr int kMinimumThumb = 8;

// Both ends count: 0 to 99 is 100 positions.
int Range(const ScrollBarState& s) { return s.max - s.min + 1; }
// A page of 0 means none was set; counting it as 1 lets MaxPos reach max.
int Page(const ScrollBarState& s) { return std::max(1, s.page); }
// The last position that still shows a full page: 0 to 99 with a page of 10 stops at 90.
int MaxPos(const ScrollBarState& s) { return std::max(s.min, s.max - Page(s) + 1); }

// A thumbLength of 0 means the bar has no thumb; hit testing and painting rely on that.
struct Geometry {
  int start = 0;  // along the bar's axis, in the bar's coordinates
  int length = 0;
  int arrow = 0;
  int thumbStart = 0;
  int thumbLength = 0;
};

// Hit testing, painting and dragging all measure here, so they agree on where the thumb is. With a
// track of 200, a range of 0 to 99, a page of 10 and position 45, the thumb is 200 * 10 / 100 = 20
// long and starts 45 * 180 / 90 = 90 into the track.
Geometry Measure(const RECT& r, bool vertical, const ScrollBarState& s) {
  Geometry g;
  g.start = vertical ? r.top : r.left;
  g.length = vertical ? RectHeight(r) : RectWidth(r);
  // A bar too short for two full arrows is split between them, leaving a track of 0 or 1.
  g.arrow = std::min(kScrollBarSize, g.length / 2);
  const int track = g.length - 2 * g.arrow;
  if (!ScrollBarActive(s) || track < kMinimumThumb) return g;
  g.thumbLength =
      s.page > 0 ? std::max(kMinimumThumb, track * s.page / Range(s)) : std::min(kScrollBarSize, track);
  g.thumbLength = std::min(g.thumbLength, track);
  const int positions = MaxPos(s) - s.min;
  // The thumb's start moves over the track less its own length, so at the last position its end
  // touches the far arrow.
  g.thumbStart =
      g.start + g.arrow +
      (positions > 0 ? (std::clamp(s.pos, s.min, MaxPos(s)) - s.min) * (track - g.thumbLength) / positions
                     : 0);
  return g;
}

RECT Part(const RECT& r, bool vertical, int from, int to) {
  return vertical ? RECT{r.left, from, r.right, to} : RECT{from, r.top, to, r.bottom};
}

// A small filled triangle pointing in the bar's direction (up/left when back).
void DrawArrow(HDC dc, const RECT& button, bool vertical, bool back, COLORREF color) {
  const int cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2;
  // Row i is 2i + 1 pixels wide, so row 0 is the tip: at -2 when back, at +1 otherwise, with the
  // 7-pixel base at the other end.
  for (int i = 0; i < 4; ++i) {
    const int along = back ? i - 2 : 1 - i;  // the tip is where `along` is most negative
    for (int across = -i; across <= i; ++across) {
      if (vertical)
        SetPixel(dc, cx + across, cy + along, color);
      else
        SetPixel(dc, cx + along, cy + across, color);
    }
  }
}

void DrawButton(HDC dc, RECT r, bool vertical, bool back, bool pressed, bool enabled) {
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(dc, &r, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  // The face and edge are already drawn, so this shifts just the arrow.
  if (pressed) OffsetRect(&r, 1, 1);
  // A disabled arrow looks engraved: a highlight copy one pixel down and right, then the grey
  // arrow over it.
  if (!enabled) {
    OffsetRect(&r, 1, 1);
    DrawArrow(dc, r, vertical, back, GetSysColor(COLOR_BTNHIGHLIGHT));
    OffsetRect(&r, -1, -1);
  }
  DrawArrow(dc, r, vertical, back, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
}

// The track: a fine checker of the highlight and face colours (darker where pressed).
void DrawTrack(HDC dc, const RECT& r, bool pressed) {
  const COLORREF a = GetSysColor(pressed ? COLOR_3DDKSHADOW : COLOR_BTNHIGHLIGHT),
                 b = GetSysColor(COLOR_BTNFACE);
  // The pattern follows the device context's coordinates, not the rectangle's corner, so pieces
  // drawn separately meet without a seam.
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) SetPixel(dc, x, y, ((x + y) & 1) ? a : b);
}

// A wParam of 1 asks for the whole frame.
void Redraw(HWND window) { SendMessage(window, WM_NCPAINT, 1, 0); }

// The desktop lock is released before the repaint, since the message runs window code that may
// take the same non-recursive lock.
void SetPressed(HWND window, LRESULT bar, ScrollPart part) {
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    WindowState* w = d.Find(window);
    if (w == nullptr) return;
    w->scrollPartPressed = static_cast<int>(part);
  }
  SetFramePressed(window, part == ScrollPart::None ? HTNOWHERE : bar);
  Redraw(window);
}

SIZE ClientSizeOf(HWND window) {
  RECT r;
  GetClientRect(window, &r);
  return SIZE{r.right, r.bottom};
}

}  // namespace

// Strictly greater, since a page covering the whole range leaves nothing to scroll: 0 to 9 is
// active with a page of 9 but not with 10.
bool ScrollBarActive(const ScrollBarState& s) { return Range(s) > Page(s); }

// The rectangle and the point must share one coordinate system. The arrows are tested first, so
// they answer even on a bar without a thumb, whose track gives None.
ScrollPart ScrollPartAt(const RECT& r, bool vertical, const ScrollBarState& s, POINT p) {
  if (!PtInRect(&r, p)) return ScrollPart::None;
  const Geometry g = Measure(r, vertical, s);
  const int at = vertical ? p.y : p.x;
  if (at < g.start + g.arrow) return ScrollPart::LineUp;
  if (at >= g.start + g.length - g.arrow) return ScrollPart::LineDown;
  if (g.thumbLength == 0) return ScrollPart::None;
  if (at < g.thumbStart) return ScrollPart::PageUp;
  if (at >= g.thumbStart + g.thumbLength) return ScrollPart::PageDown;
  return ScrollPart::Thumb;
}

void PaintScrollBar(HDC dc, const RECT& r, bool vertical, const ScrollBarState& s, ScrollPart pressed,
                    bool enabled) {
  const Geometry g = Measure(r, vertical, s);
  // Without a thumb the arrows are greyed too, even when the caller passes enabled.
  const bool active = enabled && g.thumbLength > 0;
  const int end = g.start + g.length;
  DrawButton(dc, Part(r, vertical, g.start, g.start + g.arrow), vertical, true, pressed == ScrollPart::LineUp,
             active);
  DrawButton(dc, Part(r, vertical, end - g.arrow, end), vertical, false, pressed == ScrollPart::LineDown,
             active);
  const int trackStart = g.start + g.arrow, trackEnd = end - g.arrow;
  if (!active) {
    DrawTrack(dc, Part(r, vertical, trackStart, trackEnd), false);
    return;
  }
  DrawTrack(dc, Part(r, vertical, trackStart, g.thumbStart), pressed == ScrollPart::PageUp);
  DrawTrack(dc, Part(r, vertical, g.thumbStart + g.thumbLength, trackEnd), pressed == ScrollPart::PageDown);
  RECT thumb = Part(r, vertical, g.thumbStart, g.thumbStart + g.thumbLength);
  FillRect(dc, &thumb, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT);
}

// Reads just the fields named in fMask and returns the position after clamping, which can differ
// from nPos.
int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL redraw) {
  if (info == nullptr || (bar != SB_HORZ && bar != SB_VERT)) return 0;
  int pos;
  bool show, hide;
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    WindowState* w = d.Find(window);
    if (w == nullptr) return 0;
    ScrollBarState& s = w->scroll[bar];
    // The range comes first because the page is limited by it. A maximum below the minimum is
    // raised to the minimum.
    if (info->fMask & SIF_RANGE) s.min = info->nMin, s.max = std::max(info->nMin, info->nMax);
    // Compared as unsigned, so a huge nPage is cut to the range instead of turning negative: 0 to
    // 9 limits a page of 50 to 10.
    if (info->fMask & SIF_PAGE)
      s.page = static_cast<int>(std::min<UINT>(info->nPage, static_cast<UINT>(Range(s))));
    if (info->fMask & SIF_POS) s.pos = info->nPos;
    // Taken afresh from each call, so a caller that wants to keep it must pass the flag again, as
    // SetScrollPos does.
    s.keepWhenFull = (info->fMask & SIF_DISABLENOSCROLL) != 0;
    // Needed even when the position was not given: at 90 in 0 to 99, growing the page from 10 to
    // 20 moves it back to 80.
    s.pos = std::clamp(s.pos, s.min, MaxPos(s));
    pos = s.pos;
    const DWORD bit = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    const bool wanted = ScrollBarActive(s) || s.keepWhenFull;
    show = wanted && !(w->style & bit);
    hide = !wanted && (w->style & bit);
    // Without a change of visibility the frame is just marked and the window's queue woken.
    // Otherwise ShowScrollBar, called once the lock is released, updates the frame.
    if (redraw && !show && !hide) {
      w->frameDirty = true;
      w->queue->Wake();
    }
  }
  if (show || hide) ShowScrollBar(window, bar, show ? TRUE : FALSE);
  return pos;
}

// Fields not named in fMask keep the caller's values.
BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info) {
  if (info == nullptr || (bar != SB_HORZ && bar != SB_VERT)) return FALSE;
  return WithWindow(window, FALSE, [&](Desktop&, WindowState& w) {
    const ScrollBarState& s = w.scroll[bar];
    if (info->fMask & SIF_RANGE) info->nMin = s.min, info->nMax = s.max;
    if (info->fMask & SIF_PAGE) info->nPage = static_cast<UINT>(s.page);
    if (info->fMask & SIF_POS) info->nPos = s.pos;
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s.trackPos;
    return TRUE;
  });
}

int SetScrollPos(HWND window, int bar, int pos, BOOL redraw) {
  // Read before the change, because the old position is the result; 0 when it cannot be read.
  const int previous = GetScrollPos(window, bar);
  SCROLLINFO si;
  si.fMask = SIF_POS;
  si.nPos = pos;
  // Keep SIF_DISABLENOSCROLL as it was set.
  if (WithWindow(window, false, [bar](Desktop&, WindowState& w) { return w.scroll[bar].keepWhenFull; }))
    si.fMask |= SIF_DISABLENOSCROLL;
  SetScrollInfo(window, bar, &si, redraw);
  return previous;
}

int GetScrollPos(HWND window, int bar) {
  SCROLLINFO si;
  si.fMask = SIF_POS;
  return GetScrollInfo(window, bar, &si) ? si.nPos : 0;
}

BOOL SetScrollRange(HWND window, int bar, int min, int max, BOOL redraw) {
  SCROLLINFO si;
  si.fMask = SIF_RANGE;
  si.nMin = min;
  si.nMax = max;
  SetScrollInfo(window, bar, &si, redraw);
  return IsWindow(window);
}

// On failure the outputs are left as they were; either pointer may be null.
BOOL GetScrollRange(HWND window, int bar, int* min, int* max) {
  SCROLLINFO si;
  si.fMask = SIF_RANGE;
  if (!GetScrollInfo(window, bar, &si)) return FALSE;
  if (min != nullptr) *min = si.nMin;
  if (max != nullptr) *max = si.nMax;
  return TRUE;
}

BOOL ShowScrollBar(HWND window, int bar, BOOL show) {
  // A bar that is neither SB_VERT nor SB_HORZ stands for both.
  DWORD bits = bar == SB_VERT ? WS_VSCROLL : bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL | WS_HSCROLL;
  const SIZE before = ClientSizeOf(window);
  const LONG_PTR style = GetWindowLongPtr(window, GWL_STYLE);
  const LONG_PTR next = show ? (style | bits) : (style & ~static_cast<LONG_PTR>(bits));
  // Also ends the recursion when a WM_SIZE handler sets its scroll range again and the style
  // already fits.
  if (next == style) return TRUE;
  SetWindowLongPtr(window, GWL_STYLE, next);
  // A style change alone does not move the client area; SWP_FRAMECHANGED has the frame calculated
  // again.
  SetWindowPos(window, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  const SIZE after = ClientSizeOf(window);
  // The window keeps its outer size, but a bar takes or gives back client space, so the window is
  // told its new client size.
  if (after.cx != before.cx || after.cy != before.cy)
    SendMessage(window, WM_SIZE, SIZE_RESTORED,
                MAKELPARAM(static_cast<WORD>(after.cx), static_cast<WORD>(after.cy)));
  return TRUE;
}

// Runs a whole press, returning after the tracking ends. The geometry and state are copied under
// the lock and used after it, so a drag is measured against the range at the press even if the
// window changes it meanwhile. The position itself is not set here: the window must do that when
// it handles the messages.
void TrackScrollBar(HWND window, int bar, POINT screen) {
  const bool vertical = bar == SB_VERT;
  const UINT message = vertical ? WM_VSCROLL : WM_HSCROLL;
  const LRESULT hit = vertical ? HTVSCROLL : HTHSCROLL;
  RECT r;
  ScrollBarState s;
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    WindowState* w = d.Find(window);
    if (w == nullptr) return;
    const FrameLayout l = LayoutFrame(*w);
    r = vertical ? l.verticalScroll : l.horizontalScroll;
    const POINT o = d.OriginOnScreen(*w);
    OffsetRect(&r, o.x, o.y);
    s = w->scroll[bar];
  }
  const ScrollPart part = ScrollPartAt(r, vertical, s, screen);
  if (part == ScrollPart::None) return;
  // The message carries just the low 16 bits of the position; during a drag the full value is in
  // trackPos, which GetScrollInfo returns for SIF_TRACKPOS.
  const auto send = [&](WORD code, int pos) {
    SendMessage(window, message, MAKEWPARAM(code, static_cast<WORD>(pos)), 0);
  };
  SetPressed(window, hit, part);
  if (part == ScrollPart::Thumb) {
    const Geometry g = Measure(r, vertical, s);
    const int press = vertical ? screen.y : screen.x;
    // The distance the thumb can travel, not the whole track.
    const int track = g.length - 2 * g.arrow - g.thumbLength;
    const int positions = MaxPos(s) - s.min;
    int last = s.pos;
    const auto follow = [&](POINT p) {
      if (!IsWindow(window) || track <= 0) return;
      // Adds the thumb's offset at the press, so the grabbed point stays under the pointer. With
      // 180 pixels of travel, 90 positions and a thumb 50 pixels in, moving 10 pixels gives 60,
      // and (60 * 90 + 90) / 180 is position 30.
      const int offset = (vertical ? p.y : p.x) - press + (g.thumbStart - g.start - g.arrow);
      // Adding half the travel rounds to the nearest position, and the clamp holds a pointer
      // dragged past either end.
      const int pos = s.min + std::clamp((offset * positions + track / 2) / track, 0, positions);
      if (pos == last) return;
      last = pos;
      WithWindow(window, 0, [&](Desktop&, WindowState& w) { return w.scroll[bar].trackPos = pos; });
      send(SB_THUMBTRACK, pos);
    };
    // A handler may have destroyed the window during the drag, so it is checked again before the
    // final position is sent.
    if (TrackMouse(window, follow, nullptr) && IsWindow(window)) send(SB_THUMBPOSITION, last);
  } else {
    const WORD code = part == ScrollPart::LineUp     ? SB_LINEUP
                      : part == ScrollPart::LineDown ? SB_LINEDOWN
                      : part == ScrollPart::PageUp   ? SB_PAGEUP
                                                     : SB_PAGEDOWN;
    // Sent at the press, before waiting for the release; moves in between are ignored.
    send(code, 0);
    TrackMouse(
        window, [](POINT) {}, nullptr);
  }
  if (!IsWindow(window)) return;
  send(SB_ENDSCROLL, 0);
  SetPressed(window, hit, ScrollPart::None);
}

}  // namespace platform
