// The status bar: a strip at the bottom of its parent with parts of text.
//
// Rules reproduced:
// - It places itself along its parent's bottom edge (CCS_TOP: the top), as wide as the parent's
//   client area and as high as its font needs, when it is made and whenever it gets WM_SIZE,
//   whatever rectangle it was given; CCS_NOPARENTALIGN leaves it where it is.
// - SB_SETPARTS gives each part's right edge (-1: to the end); a part keeps its text when the
//   parts change. SB_SETTEXT's wParam holds the part and its drawing kind (SBT_NOBORDERS,
//   SBT_POPOUT); SB_GETRECT measures a part in the bar's client coordinates.
// - Control characters (a line end in a message, say) are drawn as nothing.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/Inspect.h"
#include "platform/ui/PaintCalls.h"
#include "platform/ui/SystemClasses.h"
#include "platform/ui/controls/ControlSupport.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

constexpr int kGap = 2;  // between two parts
// A part's text keeps this clear of the part's edge line, or of its ends when it has none: parts
// are narrow (the capture-server program gives "Server:" and its port 40 and 30 pixels).
constexpr int kTextMargin = 1;
constexpr int kGripSize = 12;

struct Part {
  int right = -1;
  std::string text;
  WPARAM type = 0;
};

struct StatusData {
  HFONT font = nullptr;
  std::vector<Part> parts = std::vector<Part>(1);
  bool simple = false;
  Part simplePart;
  int minHeight = 0;
};

DWORD Style(HWND w) { return static_cast<DWORD>(GetWindowLongPtr(w, GWL_STYLE)); }

int BarHeight(StatusData* d) { return std::max(d->minHeight, FontHeight(d->font) + 7); }

void Dock(HWND w, StatusData* d) {
  const DWORD style = Style(w);
  if (style & CCS_NOPARENTALIGN) return;
  HWND parent = GetParent(w);
  RECT client;
  if (parent == nullptr || !GetClientRect(parent, &client)) return;
  const int height = BarHeight(d);
  const int y = (style & CCS_BOTTOM) == CCS_TOP ? 0 : client.bottom - height;
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  if (style & CCS_NORESIZE) flags |= SWP_NOSIZE;
  SetWindowPos(w, nullptr, 0, y, client.right, height, flags);
}

RECT PartRect(HWND w, const StatusData* d, int index) {
  RECT client;
  GetClientRect(w, &client);
  const int end = client.right - ((Style(w) & SBARS_SIZEGRIP) ? kGripSize : 0);
  if (d->simple) return RECT{0, kGap, client.right, client.bottom};
  const int left = index == 0 ? 0 : std::min(end, d->parts[static_cast<size_t>(index - 1)].right + kGap);
  const int right = d->parts[static_cast<size_t>(index)].right < 0
                        ? end
                        : std::min(end, d->parts[static_cast<size_t>(index)].right);
  return RECT{left, kGap, std::max(left, right), client.bottom};
}

std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  return out;
}

void UpdateNote(HWND w, const StatusData* d) {
  std::string note;
  if (d->simple) {
    note = Printable(d->simplePart.text);
  } else {
    for (size_t i = 0; i < d->parts.size(); ++i) note += (i == 0 ? "" : " | ") + Printable(d->parts[i].text);
  }
  SetDumpNote(w, std::move(note));
}

constexpr UINT kTextFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;

// Where a part's text goes inside the part's rectangle: inside its edge, if it has one.
RECT TextRect(RECT part, WPARAM type) {
  const int edge = (type & SBT_NOBORDERS) ? 0 : 1;
  InflateRect(&part, -(edge + kTextMargin), -1);
  return part;
}

void PaintPart(HDC dc, RECT r, const Part& part) {
  if (!(part.type & SBT_NOBORDERS))
    DrawEdge(dc, &r, (part.type & SBT_POPOUT) ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
  RECT text = TextRect(r, part.type);
  const std::string shown = Printable(part.text);
  SetBkMode(dc, TRANSPARENT);
  DrawText(dc, shown.c_str(), static_cast<int>(shown.size()), &text, kTextFormat);
}

void Paint(HWND w, StatusData* d) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  RECT client;
  GetClientRect(w, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  HGDIOBJ old = SelectObject(dc, ControlFont(d->font));
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  if (d->simple) {
    PaintPart(dc, PartRect(w, d, 0), d->simplePart);
  } else {
    for (size_t i = 0; i < d->parts.size(); ++i)
      PaintPart(dc, PartRect(w, d, static_cast<int>(i)), d->parts[i]);
  }
  if (Style(w) & SBARS_SIZEGRIP) {
    for (int k = 0; k < 3; ++k) {
      const int off = 3 + 4 * k;
      for (int i = 0; i < off; ++i) {
        SetPixel(dc, client.right - 1 - i, client.bottom - off + i, GetSysColor(COLOR_BTNSHADOW));
        SetPixel(dc, client.right - 1 - i, client.bottom - off + i + 1, GetSysColor(COLOR_BTNHIGHLIGHT));
      }
    }
  }
  SelectObject(dc, old);
  EndPaint(w, &ps);
}

Part* PartOf(StatusData* d, WPARAM wParam) {
  const size_t index = wParam & 0xFF;
  if (index == SB_SIMPLEID || d->simple) return &d->simplePart;
  return index < d->parts.size() ? &d->parts[index] : nullptr;
}

LRESULT HandleStatus(HWND w, StatusData* d, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: Dock(w, d); return 0;
    case WM_SIZE:
      Dock(w, d);
      InvalidateControl(w);
      return 0;
    case WM_SETFONT:
      d->font = reinterpret_cast<HFONT>(wParam);
      Dock(w, d);
      if (lParam) InvalidateControl(w);
      return 0;
    case WM_SETTEXT:
      d->parts[0].text = lParam != 0 ? reinterpret_cast<const char*>(lParam) : "";
      UpdateNote(w, d);
      InvalidateControl(w);
      return DefWindowProc(w, message, wParam, lParam);
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: Paint(w, d); return 0;
    case SB_SETTEXT: {
      Part* part = PartOf(d, wParam);
      if (part == nullptr) return FALSE;
      part->text = lParam != 0 ? reinterpret_cast<const char*>(lParam) : "";
      part->type = wParam & 0xFF00;
      UpdateNote(w, d);
      InvalidateControl(w);
      return TRUE;
    }
    case SB_GETTEXT:
    case SB_GETTEXTLENGTH: {
      const Part* part = PartOf(d, wParam);
      if (part == nullptr) return 0;
      if (message == SB_GETTEXT && lParam != 0)
        std::memcpy(reinterpret_cast<char*>(lParam), part->text.c_str(), part->text.size() + 1);
      return MAKELONG(static_cast<WORD>(part->text.size()), static_cast<WORD>(part->type));
    }
    case SB_SETPARTS: {
      const int count = static_cast<int>(wParam);
      if (count < 1 || count > 255 || lParam == 0) return FALSE;
      const auto* rights = reinterpret_cast<const int*>(lParam);
      d->parts.resize(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) d->parts[static_cast<size_t>(i)].right = rights[i];
      UpdateNote(w, d);
      InvalidateControl(w);
      return TRUE;
    }
    case SB_GETPARTS: {
      auto* rights = reinterpret_cast<int*>(lParam);
      for (size_t i = 0; rights != nullptr && i < d->parts.size() && i < wParam; ++i)
        rights[i] = d->parts[i].right;
      return static_cast<LRESULT>(d->parts.size());
    }
    case SB_GETBORDERS: {
      auto* borders = reinterpret_cast<int*>(lParam);
      if (borders == nullptr) return FALSE;
      borders[0] = 0, borders[1] = kGap, borders[2] = kGap;
      return TRUE;
    }
    case SB_SETMINHEIGHT: d->minHeight = static_cast<int>(wParam) + 2 * kGap; return 0;
    case SB_SIMPLE:
      d->simple = wParam != 0;
      UpdateNote(w, d);
      InvalidateControl(w);
      return 0;
    case SB_ISSIMPLE: return d->simple ? TRUE : FALSE;
    case SB_GETRECT: {
      if (lParam == 0 || (!d->simple && wParam >= d->parts.size())) return FALSE;
      *reinterpret_cast<RECT*>(lParam) = PartRect(w, d, static_cast<int>(wParam));
      return TRUE;
    }
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace

bool StatusBarTextPlace(HWND w, int part, TextPlace* place) {
  StatusData* d = ControlData<StatusData>(w);
  if (d == nullptr || part < 0 || (!d->simple && static_cast<size_t>(part) >= d->parts.size())) return false;
  const Part& shown = d->simple ? d->simplePart : d->parts[static_cast<size_t>(part)];
  place->area = TextRect(PartRect(w, d, d->simple ? 0 : part), shown.type);
  place->format = kTextFormat;
  place->font = ControlFont(d->font);
  place->text = Printable(shown.text);
  return true;
}

void RegisterStatusBarClass() {
  RegisterControlClass(STATUSCLASSNAME, ControlProc<StatusData, HandleStatus>,
                       CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, LoadCursor(nullptr, IDC_ARROW), nullptr);
}

}  // namespace platform
