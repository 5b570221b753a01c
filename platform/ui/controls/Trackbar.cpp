// The slider (trackbar) and the progress bar.
//
// Rules reproduced:
// - A slider tells its parent of every move with WM_HSCROLL (WM_VSCROLL for TBS_VERT) and its
//   handle: TB_THUMBTRACK while the thumb is dragged and TB_THUMBPOSITION at the release,
//   TB_LINEUP/TB_LINEDOWN for the arrows, TB_PAGEUP/TB_PAGEDOWN for a press on the channel or the
//   page keys, TB_TOP/TB_BOTTOM for Home and End, and TB_ENDTRACK when the mouse or key is let
//   go. Positions set by messages are not told.
// - The page size starts as a fifth of the range; positions stay within the range.
// - PBM_STEPIT wraps round to the start of the range when it passes the end.
#include <algorithm>
#include <string>

#include "platform/ui/InputCalls.h"
#include "platform/ui/PaintCalls.h"
#include "platform/ui/SystemClasses.h"
#include "platform/ui/controls/ControlSupport.h"
#include "platform/win32/Dialogs.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

// Runs two controls as message handlers over small state structs. HandleSlider passes mouse, key
// and TBM_ messages to functions that change SliderData; input and TBM_SETPOS move the thumb
// through SetPos, which clamps and repaints, and the input handlers then tell the parent with
// Notify. Measure works out the geometry afresh from the client area, so painting, hit testing and
// dragging share one mapping between pixels and positions. HandleProgress changes ProgressData,
// with position changes going through SetProgress, and PaintProgress turns the position into a
// filled length.
constexpr int kThumbLength = 11;   // along the channel
constexpr int kThumbBreadth = 20;  // across it
constexpr int kChannelBreadth = 4;

struct SliderData {
  int min = 0;
  int max = 100;
  int pos = 0;
  // A fifth of the default range 0 to 100, in line with what OnSetRange works out for a new range.
  int page = 20;
  int line = 1;
  // Set once TBM_SETPAGESIZE has chosen a page; from then on OnSetRange leaves the page alone.
  bool pageSet = false;
  bool focused = false;
  bool dragging = false;
  // Pixels from the thumb's centre to the press, along the axis. It has meaning only while
  // dragging is true.
  int grab = 0;  // where in the thumb it was taken
};

bool Vertical(HWND w) { return (GetWindowLongPtr(w, GWL_STYLE) & TBS_VERT) != 0; }

void UpdateNote(HWND w, int pos) { SetDumpNote(w, "pos=" + std::to_string(pos)); }

// Geometry in axis terms, so the same numbers serve both directions; callers swap x and y for a
// vertical slider.
struct SliderGeometry {
  int start = 0;  // the first and last positions the thumb's centre reaches, along the axis
  int end = 0;
  int across = 0;   // the channel's centre across the axis
  int breadth = 0;  // the thumb's breadth
};

SliderGeometry Measure(HWND w) {
  RECT c;
  GetClientRect(w, &c);
  const bool v = Vertical(w);
  const int length = v ? c.bottom : c.right, breadth = v ? c.right : c.bottom;
  SliderGeometry g;
  // Half a thumb plus a margin of 2 pixels. In a client 200 long the centre runs from 7 to 192, so
  // the thumb covers 2 to 13 at one end and 187 to 198 at the other, with 2 pixels free on both
  // sides.
  g.start = kThumbLength / 2 + 2;
  // A client too short for the thumb gives end equal to start, which ToPosition checks before it
  // divides.
  g.end = std::max(g.start, length - kThumbLength / 2 - 3);
  g.breadth = std::min(kThumbBreadth, std::max(6, breadth - 6));
  // With ticks the channel moves towards the top or left edge, which leaves room for the marks on
  // the other side of the thumb.
  g.across = (GetWindowLongPtr(w, GWL_STYLE) & TBS_AUTOTICKS) ? g.breadth / 2 + 3 : breadth / 2;
  return g;
}

int ToPixel(const SliderData* d, const SliderGeometry& g, int pos) {
  // An empty range would divide by zero below, so the thumb rests at the start.
  if (d->max <= d->min) return g.start;
  // The product is taken in 64 bits because a wide range times the pixel length can pass the range
  // of int. With 0 to 100 over pixels 7 to 192, position 50 gives 7 + 50 * 185 / 100 = 99.
  return g.start + static_cast<int>(int64_t{pos - d->min} * (g.end - g.start) / (d->max - d->min));
}

int ToPosition(const SliderData* d, const SliderGeometry& g, int pixel) {
  if (g.end <= g.start) return d->min;
  const int64_t span = g.end - g.start;
  // Adding half the span rounds to the nearest position, which makes up for the truncation in
  // ToPixel: pixel 99 gives (92 * 100 + 92) / 185 = 50 again. The clamp covers a pointer dragged
  // past either end.
  return std::clamp(
      d->min + static_cast<int>((int64_t{pixel - g.start} * (d->max - d->min) + span / 2) / span), d->min,
      d->max);
}

RECT ThumbRect(HWND w, const SliderData* d) {
  const SliderGeometry g = Measure(w);
  const int at = ToPixel(d, g, d->pos);
  // Built as for a horizontal slider and turned round below. The halves breadth / 2 and (breadth +
  // 1) / 2 add up to the full breadth when it is odd as well.
  const RECT r{at - kThumbLength / 2, g.across - g.breadth / 2, at - kThumbLength / 2 + kThumbLength,
               g.across + (g.breadth + 1) / 2};
  return Vertical(w) ? RECT{r.top, r.left, r.bottom, r.right} : r;
}

// Tells the parent nothing, so TBM_SETPOS can use it directly; input handlers call Notify
// themselves afterwards. An unchanged position costs no repaint.
void SetPos(HWND w, SliderData* d, int pos) {
  pos = std::clamp(pos, d->min, d->max);
  if (pos == d->pos) return;
  d->pos = pos;
  UpdateNote(w, pos);
  Repaint(w);
}

// SendMessage returns after the parent has handled the message, so callers store the new position
// first and a TBM_GETPOS from the parent reads it. The high word holds just the low 16 bits of
// pos; the line, page and end codes pass 0.
void Notify(HWND w, WORD code, int pos) {
  SendMessage(GetParent(w), Vertical(w) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos)),
              reinterpret_cast<LPARAM>(w));
}

void PaintSlider(HWND w, SliderData* d) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  RECT client;
  GetClientRect(w, &client);
  // WM_ERASEBKGND is answered without drawing, so the whole client must be filled here or old
  // thumb pixels would stay.
  FillRect(dc, &client, ControlColors(w, dc, WM_CTLCOLORSTATIC));
  const SliderGeometry g = Measure(w);
  const bool v = Vertical(w);
  // The channel reaches half a thumb beyond the first and last centre positions, so the thumb
  // never hangs over its ends.
  RECT channel{g.start - kThumbLength / 2, g.across - kChannelBreadth / 2, g.end + kThumbLength / 2 + 1,
               g.across + kChannelBreadth / 2};
  if (v) channel = RECT{channel.top, channel.left, channel.bottom, channel.right};
  DrawEdge(dc, &channel, EDGE_SUNKEN, BF_RECT);
  if (GetWindowLongPtr(w, GWL_STYLE) & TBS_AUTOTICKS) {
    const int range = d->max - d->min;
    // Small ranges get a mark for each position, larger ones about ten steps: a range of 100 gives
    // a step of 10 and 11 marks.
    const int step = range <= 20 ? 1 : std::max(1, range / 10);
    for (int p = d->min; p <= d->max; p += step) {
      const int at = ToPixel(d, g, p), from = g.across + g.breadth / 2 + 2;
      for (int k = 0; k < 3; ++k)
        SetPixel(dc, v ? from + k : at, v ? at : from + k, GetSysColor(COLOR_BTNTEXT));
    }
  }
  RECT thumb = ThumbRect(w, d);
  FillRect(dc, &thumb, GetSysColorBrush(d->dragging ? COLOR_3DLIGHT : COLOR_BTNFACE));
  DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT);
  if (d->focused) {
    RECT focus = client;
    DrawFocusRect(dc, &focus);
  }
  EndPaint(w, &ps);
}

int Along(HWND w, LPARAM lParam) { return Vertical(w) ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam); }

LRESULT OnSetFocus(HWND w, SliderData* d, UINT message, WPARAM, LPARAM) {
  d->focused = message == WM_SETFOCUS;
  Repaint(w);
  return 0;
}

LRESULT OnLButtonDown(HWND w, SliderData* d, WPARAM, LPARAM lParam) {
  SetFocus(w);
  const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  const RECT thumb = ThumbRect(w, d);
  if (PtInRect(&thumb, p)) {
    d->dragging = true;
    // Keeps the thumb from jumping under the pointer: with the centre at 99 and a press at 102,
    // grab is 3, and OnMouseMove takes it off again before it converts the pixel.
    d->grab = Along(w, lParam) - ToPixel(d, Measure(w), d->pos);
    // With the capture, moves and the release still arrive when the pointer leaves the slider.
    SetCapture(w);
    Repaint(w);
    return 0;
  }
  const bool before = Along(w, lParam) < ToPixel(d, Measure(w), d->pos);
  SetPos(w, d, d->pos + (before ? -d->page : d->page));
  Notify(w, before ? TB_PAGEUP : TB_PAGEDOWN, 0);
  // A page press starts no drag, and OnLButtonUp reports only the end of a drag, so the end is
  // told here.
  Notify(w, TB_ENDTRACK, 0);
  return 0;
}

LRESULT OnMouseMove(HWND w, SliderData* d, WPARAM, LPARAM lParam) {
  if (d->dragging) {
    const int pos = ToPosition(d, Measure(w), Along(w, lParam) - d->grab);
    // Several pixels can fall on one position; the parent hears of a move only when the position
    // differs.
    if (pos != d->pos) {
      SetPos(w, d, pos);
      Notify(w, TB_THUMBTRACK, pos);
    }
  }
  return 0;
}

LRESULT OnLButtonUp(HWND w, SliderData* d, WPARAM, LPARAM) {
  if (d->dragging) {
    // Cleared before ReleaseCapture, so the WM_CAPTURECHANGED it causes finds no drag to cancel.
    d->dragging = false;
    ReleaseCapture();
    Repaint(w);
    Notify(w, TB_THUMBPOSITION, d->pos);
    Notify(w, TB_ENDTRACK, 0);
  }
  return 0;
}

// Ends a drag when another window takes the capture, since the release would not arrive here. The
// position stays where the drag had brought it.
LRESULT OnCaptureChanged(HWND w, SliderData* d, WPARAM, LPARAM lParam) {
  if (d->dragging && reinterpret_cast<HWND>(lParam) != w) {
    d->dragging = false;
    Repaint(w);
  }
  return 0;
}

// The target may lie outside the range, as SetPos clamps it. The code is sent even when the thumb
// is already at the end. A held key sends its code at each repeat, and OnKeyUp closes the series
// once.
LRESULT OnKeyDown(HWND w, SliderData* d, WPARAM wParam, LPARAM) {
  WORD code;
  int pos;
  switch (wParam) {
    case VK_LEFT:
    case VK_UP: code = TB_LINEUP, pos = d->pos - d->line; break;
    case VK_RIGHT:
    case VK_DOWN: code = TB_LINEDOWN, pos = d->pos + d->line; break;
    case VK_PRIOR: code = TB_PAGEUP, pos = d->pos - d->page; break;
    case VK_NEXT: code = TB_PAGEDOWN, pos = d->pos + d->page; break;
    case VK_HOME: code = TB_TOP, pos = d->min; break;
    case VK_END: code = TB_BOTTOM, pos = d->max; break;
    default: return 0;
  }
  SetPos(w, d, pos);
  Notify(w, code, 0);
  return 0;
}

LRESULT OnKeyUp(HWND w, SliderData*, WPARAM wParam, LPARAM) {
  if (wParam == VK_LEFT || wParam == VK_RIGHT || wParam == VK_UP || wParam == VK_DOWN || wParam == VK_PRIOR ||
      wParam == VK_NEXT || wParam == VK_HOME || wParam == VK_END)
    Notify(w, TB_ENDTRACK, 0);
  return 0;
}

LRESULT OnSetRange(HWND w, SliderData* d, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == TBM_SETRANGE) {
    // The words are read as signed, so negative limits work: a low word of 0xFFF6 becomes -10.
    d->min = static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(lParam)));
    d->max = static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(lParam)));
  } else if (message == TBM_SETRANGEMIN) {
    d->min = static_cast<int>(lParam);
  } else {
    d->max = static_cast<int>(lParam);
  }
  // At least 1, so that page keys still move in a tiny range: 0 to 3 would give 3 / 5 = 0.
  if (!d->pageSet) d->page = std::max(1, (d->max - d->min) / 5);
  // The limits can be set one at a time, so min may be above max for a moment, and std::clamp
  // needs its lower bound not above the upper. With min 200 and max still 100 the position becomes
  // 200.
  d->pos = std::clamp(d->pos, d->min, std::max(d->min, d->max));
  UpdateNote(w, d->pos);
  if (wParam) Repaint(w);
  return 0;
}

LRESULT OnSetPageSize(HWND, SliderData* d, WPARAM, LPARAM lParam) {
  const int old = d->page;
  d->page = static_cast<int>(lParam);
  d->pageSet = true;
  return old;
}

LRESULT OnSetLineSize(HWND, SliderData* d, WPARAM, LPARAM lParam) {
  const int old = d->line;
  d->line = static_cast<int>(lParam);
  return old;
}

LRESULT HandleSlider(HWND w, SliderData* d, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Gives the dump a position from the start. The default result is passed on because a zero
    // answer to WM_NCCREATE would stop the creation.
    case WM_NCCREATE: UpdateNote(w, 0); return DefWindowProc(w, message, wParam, lParam);
    // Without this a dialog would use the arrow keys to move between its controls.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintSlider(w, d); return 0;
    case WM_ENABLE:
    case WM_SIZE: InvalidateControl(w); return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: return OnSetFocus(w, d, message, wParam, lParam);
    case WM_LBUTTONDOWN: return OnLButtonDown(w, d, wParam, lParam);
    case WM_MOUSEMOVE: return OnMouseMove(w, d, wParam, lParam);
    case WM_LBUTTONUP: return OnLButtonUp(w, d, wParam, lParam);
    case WM_CAPTURECHANGED: return OnCaptureChanged(w, d, wParam, lParam);
    case WM_KEYDOWN: return OnKeyDown(w, d, wParam, lParam);
    case WM_KEYUP: return OnKeyUp(w, d, wParam, lParam);
    case TBM_GETPOS: return d->pos;
    case TBM_GETRANGEMIN: return d->min;
    case TBM_GETRANGEMAX: return d->max;
    case TBM_SETPOS: SetPos(w, d, static_cast<int>(lParam)); return 0;
    case TBM_SETRANGE:
    case TBM_SETRANGEMIN:
    case TBM_SETRANGEMAX: return OnSetRange(w, d, message, wParam, lParam);
    case TBM_SETPAGESIZE: return OnSetPageSize(w, d, wParam, lParam);
    case TBM_GETPAGESIZE: return d->page;
    case TBM_SETLINESIZE: return OnSetLineSize(w, d, wParam, lParam);
    case TBM_GETLINESIZE: return d->line;
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

struct ProgressData {
  int min = 0;
  int max = 100;
  int pos = 0;
  int step = 10;
};

void PaintProgress(HWND w, ProgressData* d) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  RECT r;
  GetClientRect(w, &r);
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  // BF_ADJUST shrinks r to the inside of the border, and the next line leaves a gap of one pixel;
  // the length is measured after both.
  DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  InflateRect(&r, -1, -1);
  const bool vertical = (GetWindowLongPtr(w, GWL_STYLE) & PBS_VERTICAL) != 0;
  const int length = vertical ? RectHeight(r) : RectWidth(r);
  const int filled =
      d->max > d->min ? static_cast<int>(int64_t{d->pos - d->min} * length / (d->max - d->min)) : 0;
  HBRUSH bar = GetSysColorBrush(COLOR_HIGHLIGHT);
  if (GetWindowLongPtr(w, GWL_STYLE) & PBS_SMOOTH) {
    // A vertical bar grows from the bottom edge upwards.
    RECT f = vertical ? RECT{r.left, r.bottom - filled, r.right, r.bottom}
                      : RECT{r.left, r.top, r.left + filled, r.bottom};
    FillRect(dc, &f, bar);
  } else {
    // Blocks are two thirds as long as the bar is thick, with gaps of 2. At thickness 12 a block
    // is 8 long; 25 filled pixels give 0 to 8, 10 to 18 and a cut block from 20 to 25.
    const int block = std::max(4, (vertical ? RectWidth(r) : RectHeight(r)) * 2 / 3);
    for (int at = 0; at < filled; at += block + 2) {
      const int end = std::min(filled, at + block);
      RECT f = vertical ? RECT{r.left, r.bottom - end, r.right, r.bottom - at}
                        : RECT{r.left + at, r.top, r.left + end, r.bottom};
      FillRect(dc, &f, bar);
    }
  }
  EndPaint(w, &ps);
}

// Returns the position before the change, which the PBM_ messages hand back as their result.
// Values outside the range stop at its nearer end.
int SetProgress(HWND w, ProgressData* d, int pos) {
  const int old = d->pos;
  d->pos = std::clamp(pos, d->min, std::max(d->min, d->max));
  UpdateNote(w, d->pos);
  if (d->pos != old) InvalidateControl(w);
  return old;
}

LRESULT HandleProgress(HWND w, ProgressData* d, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: UpdateNote(w, 0); return DefWindowProc(w, message, wParam, lParam);
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintProgress(w, d); return 0;
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
      const LRESULT old = MAKELONG(static_cast<WORD>(d->min), static_cast<WORD>(d->max));
      if (message == PBM_SETRANGE) {
        // Read unsigned here, unlike the slider's limits, so max can reach 65535; PBM_SETRANGE32
        // takes full signed values.
        d->min = LOWORD(static_cast<uintptr_t>(lParam));
        d->max = HIWORD(static_cast<uintptr_t>(lParam));
      } else {
        d->min = static_cast<int>(wParam);
        d->max = static_cast<int>(lParam);
      }
      SetProgress(w, d, d->pos);
      // Repaints even if the position stayed the same, because its share changes: 50 fills half of
      // 0 to 100 but a quarter of 0 to 200.
      InvalidateControl(w);
      return old;
    }
    case PBM_GETRANGE: return wParam ? d->min : d->max;
    case PBM_SETPOS: return SetProgress(w, d, static_cast<int>(wParam));
    case PBM_DELTAPOS: return SetProgress(w, d, d->pos + static_cast<int>(wParam));
    case PBM_SETSTEP: {
      const int old = d->step;
      d->step = static_cast<int>(wParam);
      return old;
    }
    case PBM_STEPIT: {
      const int next = d->pos + d->step;
      // From 95 with a step of 10 and a maximum of 100, next is 105 and the bar goes to 0 + 5 = 5.
      // Landing exactly on the maximum does not wrap.
      return SetProgress(w, d, next > d->max ? d->min + (next - d->max) : next);
    }
    case PBM_GETPOS: return d->pos;
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace

void RegisterTrackbarClass() {
  RegisterControlClass(TRACKBAR_CLASS, ControlProc<SliderData, HandleSlider>, CS_DBLCLKS,
                       LoadCursor(nullptr, IDC_ARROW), nullptr);
}

void RegisterProgressClass() {
  // The two redraw styles repaint the whole bar on a size change, for which HandleProgress has no
  // case of its own.
  RegisterControlClass(PROGRESS_CLASS, ControlProc<ProgressData, HandleProgress>, CS_HREDRAW | CS_VREDRAW,
                       LoadCursor(nullptr, IDC_ARROW), nullptr);
}

}  // namespace platform
