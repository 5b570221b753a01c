/*
 * Shows HTML text in a window that scrolls vertically. The window procedure appends incoming text
 * to a source string kept with the window, and the layout made from it is a cache that Page
 * rebuilds when the text or the client width has changed. Scrolling, painting and reading the text
 * all go through Page. Changes of text, size or position pass through UpdateScroll, which brings
 * the offset back into range before the next paint.
 */
#include "platform/ce/HtmlView.h"

#include <algorithm>
#include <optional>

#include "platform/ce/HtmlLayout.h"
#include "platform/core/Utf16.h"
#include "platform/ui/ScrollCalls.h"

namespace platform::ce {
namespace {

constexpr int kSmallerBy = 2;  // pixels of font height that <small> takes off
constexpr int kWheelPixels = 40;

// Owns its four font handles until the window's data is deleted. It must not be copied, since both
// copies would delete the same handles.
struct Fonts {
  HFONT normal = nullptr, bold = nullptr, small = nullptr, smallBold = nullptr;
  Fonts() {
    LOGFONT lf;
    GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
    normal = CreateFontIndirect(&lf);
    LOGFONT b = lf;
    b.lfWeight = FW_BOLD;
    bold = CreateFontIndirect(&b);
    LOGFONT s = lf;
    // A negative height means character height and a positive one cell height, so smaller means
    // closer to zero: -11 becomes -9, and 13 becomes 11.
    s.lfHeight = lf.lfHeight < 0 ? lf.lfHeight + kSmallerBy : std::max<LONG>(1, lf.lfHeight - kSmallerBy);
    small = CreateFontIndirect(&s);
    s.lfWeight = FW_BOLD;
    smallBold = CreateFontIndirect(&s);
  }
  ~Fonts() {
    for (HFONT f : {normal, bold, small, smallBold}) DeleteObject(f);
  }
  HFONT Of(bool isBold, bool isSmall) const {
    return isSmall ? (isBold ? smallBold : small) : (isBold ? bold : normal);
  }
};

// top is the page's y coordinate at the upper edge of the client area. page is valid only for
// laidOutWidth and is empty after the source changes.
struct ViewData {
  Fonts fonts;
  std::string source;
  bool complete = false;
  bool shrink = false;
  std::optional<HtmlPage> page;
  int laidOutWidth = -1;
  int top = 0;
};

class DcMeasure final : public HtmlMeasure {
 public:
  DcMeasure(HDC dc, const Fonts& fonts) : dc_(dc), fonts_(fonts) {}
  int Width(std::string_view text, bool bold, bool small) override {
    HGDIOBJ old = SelectObject(dc_, fonts_.Of(bold, small));
    SIZE size{};
    GetTextExtentPoint32(dc_, text.data(), static_cast<int>(text.size()), &size);
    SelectObject(dc_, old);
    return size.cx;
  }
  int LineHeight(bool small) override {
    HGDIOBJ old = SelectObject(dc_, fonts_.Of(false, small));
    TEXTMETRIC tm;
    GetTextMetrics(dc_, &tm);
    SelectObject(dc_, old);
    return tm.tmHeight;
  }

 private:
  HDC dc_;
  const Fonts& fonts_;
};

// The pointer sits in the window's extra bytes, which start at zero, so this gives null before
// WM_NCCREATE has stored it.
ViewData* Data(HWND w) { return reinterpret_cast<ViewData*>(GetWindowLongPtr(w, 0)); }

int ClientWidth(HWND w) {
  RECT r;
  GetClientRect(w, &r);
  return r.right;
}
int ClientHeight(HWND w) {
  RECT r;
  GetClientRect(w, &r);
  return r.bottom;
}

// The reference points into the cache and holds only until the text changes or a later call finds
// another width.
const HtmlPage& Page(HWND w, ViewData* d) {
  const int width = ClientWidth(w);
  if (!d->page || d->laidOutWidth != width) {
    HDC dc = GetDC(w);
    DcMeasure measure(dc, d->fonts);
    d->page = LayOutHtml(d->source, width, measure);
    ReleaseDC(w, dc);
    d->laidOutWidth = width;
  }
  return *d->page;
}

void UpdateScroll(HWND w, ViewData* d) {
  const int height = Page(w, d).height;
  // For a page of 500 pixels and a client height of 300, top may reach 200. The scroll bar agrees:
  // its last position is 499 - 300 + 1.
  d->top = std::clamp(d->top, 0, std::max(0, height - ClientHeight(w)));
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = std::max(0, height - 1);
  si.nPage = static_cast<UINT>(std::max(1, ClientHeight(w)));
  si.nPos = d->top;
  SetScrollInfo(w, SB_VERT, &si, TRUE);
}

void Changed(HWND w, ViewData* d) {
  // Page compares only widths and would miss new text, so the old layout must go before
  // UpdateScroll asks for the height.
  d->page.reset();
  UpdateScroll(w, d);
  InvalidateRect(w, nullptr, TRUE);
}

void Paint(HWND w, ViewData* d) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  RECT client;
  GetClientRect(w, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
  const HtmlPage& page = Page(w, d);
  for (const HtmlFill& f : page.fills) {
    RECT r = f.rect;
    OffsetRect(&r, 0, -d->top);
    HBRUSH brush = CreateSolidBrush(f.color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
  }
  // Text is drawn without a background of its own, or it would cover the cell colours just
  // painted.
  SetBkMode(dc, TRANSPARENT);
  for (const HtmlRun& run : page.runs) {
    const int y = run.y - d->top;
    // y is the top of the line, so a run that starts above the window may still reach into it; up
    // to 64 pixels above are allowed for that.
    if (y > client.bottom || y < -64) continue;
    HGDIOBJ old = SelectObject(dc, d->fonts.Of(run.bold, run.small));
    SetTextColor(dc, run.color);
    TextOut(dc, run.x, y, run.text.c_str(), static_cast<int>(run.text.size()));
    SelectObject(dc, old);
  }
  EndPaint(w, &ps);
}

void ScrollTo(HWND w, ViewData* d, int top) {
  d->top = top;
  UpdateScroll(w, d);
  InvalidateRect(w, nullptr, TRUE);
}

// Plain text joins the same source as HTML, so both can be mixed on a page. Escaping & makes a
// typed &lt; show as written.
std::string PlainAsHtml(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else if (c == '\n')
      out += "<br>";
    else
      out += c;
  }
  return out;
}

LRESULT ViewProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  ViewData* d = Data(w);
  switch (message) {
    case WM_NCCREATE:
      SetWindowLongPtr(w, 0, reinterpret_cast<LONG_PTR>(new ViewData));
      return DefWindowProc(w, message, wParam, lParam);
    case WM_NCDESTROY:
      delete d;
      // With the slot cleared, a later message finds no data and goes to DefWindowProc instead of
      // using the deleted object.
      SetWindowLongPtr(w, 0, 0);
      return DefWindowProc(w, message, wParam, lParam);
    default: break;
  }
  if (d == nullptr) return DefWindowProc(w, message, wParam, lParam);
  switch (message) {
    case DTM_ADDTEXT:
    case DTM_ADDTEXTW: {
      if (lParam == 0) return 0;
      std::string text = message == DTM_ADDTEXT ? std::string(reinterpret_cast<const char*>(lParam))
                                                : Utf16ToUtf8(reinterpret_cast<const char16_t*>(lParam));
      // Pieces are joined before they are parsed, so an HTML tag may be split across two messages;
      // it stays hidden until its end arrives.
      d->source += wParam ? PlainAsHtml(text) : text;
      Changed(w, d);
      return 0;
    }
    case DTM_ENDOFSOURCE:
      d->complete = true;
      InvalidateRect(w, nullptr, TRUE);
      return 0;
    case DTM_ENABLESHRINK:
      // Pages are always laid out to the window's width; the setting is kept for callers to read.
      d->shrink = lParam != 0;
      return 0;
    case DTM_CLEAR:
      d->source.clear();
      d->complete = false;
      d->top = 0;
      Changed(w, d);
      return 0;
    case WM_SIZE:
      UpdateScroll(w, d);
      InvalidateRect(w, nullptr, TRUE);
      return 0;
    // Paint fills the whole client area itself, so there is nothing to erase first.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: Paint(w, d); return 0;
    case WM_MOUSEWHEEL:
      // A positive amount scrolls up: 120 takes 40 pixels off top, and -240 adds 80.
      ScrollTo(w, d, d->top - static_cast<SHORT>(HIWORD(wParam)) / WHEEL_DELTA * kWheelPixels);
      return 0;
    case WM_VSCROLL: {
      // A page step keeps 16 pixels of the previous view in sight: 284 for a client height of 300.
      const int line = 16, pageStep = std::max(1, ClientHeight(w) - line);
      switch (LOWORD(wParam)) {
        case SB_LINEUP: ScrollTo(w, d, d->top - line); break;
        case SB_LINEDOWN: ScrollTo(w, d, d->top + line); break;
        case SB_PAGEUP: ScrollTo(w, d, d->top - pageStep); break;
        case SB_PAGEDOWN: ScrollTo(w, d, d->top + pageStep); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: ScrollTo(w, d, static_cast<SHORT>(HIWORD(wParam))); break;
        default: break;
      }
      return 0;
    }
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace

BOOL InitHTMLControl(HINSTANCE) {
  // Registration runs once, on the first call; its result, failure included, is what later calls
  // return.
  static const bool registered = [] {
    WNDCLASSEX wc;
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = ViewProc;
    wc.cbWndExtra = static_cast<int>(sizeof(LONG_PTR));
    wc.lpszClassName = DISPLAYCLASS;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    return RegisterClassEx(&wc) != 0;
  }();
  return registered ? TRUE : FALSE;
}

std::string HtmlViewSource(HWND view) {
  ViewData* d = IsWindow(view) ? Data(view) : nullptr;
  return d != nullptr ? d->source : std::string();
}

std::string HtmlViewText(HWND view) {
  // The layout is made on demand, so the text is current even if the window has not painted yet.
  ViewData* d = IsWindow(view) ? Data(view) : nullptr;
  if (d == nullptr) return {};
  std::string out;
  for (const std::string& line : Page(view, d).Lines()) out += line + "\n";
  return out;
}

bool HtmlViewComplete(HWND view) {
  ViewData* d = IsWindow(view) ? Data(view) : nullptr;
  return d != nullptr && d->complete;
}

}  // namespace platform::ce
