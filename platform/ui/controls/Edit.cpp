// The edit control: single-line and multi-line text with a caret and a selection.
//
// Rules reproduced:
// - Typing replaces the selection; Backspace and Delete remove the selection when there is one,
//   else one character (Backspace also a whole line break of a multi-line edit). Shift with the
//   arrows, Home and End extends the selection. Every change the user makes, and WM_SETTEXT,
//   tell the parent EN_UPDATE then EN_CHANGE.
// - ES_NUMBER refuses characters other than digits; ES_PASSWORD shows '*' for every character;
//   ES_READONLY refuses all changes by the keyboard; EM_LIMITTEXT bounds the text (EN_MAXTEXT
//   when a change would pass the limit, which is then refused).
// - A multi-line edit breaks its text at line ends ("\r\n") and, without ES_AUTOHSCROLL, at
//   blanks to fit its width; EM_GETLINECOUNT counts those lines and EM_LINESCROLL scrolls them.
//   Enter types a line break only with ES_WANTRETURN (else the dialog's default button takes
//   it). The view scrolls to keep the caret visible.
// - A read-only or disabled edit takes its colours from WM_CTLCOLORSTATIC, others from
//   WM_CTLCOLOREDIT.
// - WM_COPY puts the selection on the desktop's clipboard, WM_CUT does so and removes it,
//   WM_PASTE replaces the selection with the clipboard's text; Ctrl+C, Ctrl+X and Ctrl+V (typed as
//   their control characters), Ctrl+Insert, Shift+Delete and Shift+Insert send them. Nothing is
//   copied out of a password edit, and a cut there removes nothing either; a read-only edit
//   copies on a cut but keeps its text and takes no paste. A paste is typed as the keyboard types:
//   a single-line edit takes the first line, a digits-only edit refuses anything but digits, the
//   limit cuts it (EN_MAXTEXT).
// - As X programs do, what a person selects with the mouse or Shift and a key becomes the
//   display's primary selection (not in a password edit), and a middle click pastes the primary
//   selection where it points.
// Positions (EM_GETSEL, EM_SETSEL, EM_LINEINDEX...) count bytes of the UTF-8 text and always fall
// on character boundaries.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/Utf8.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/InputCalls.h"
#include "platform/ui/Inspect.h"
#include "platform/ui/PaintCalls.h"
#include "platform/ui/ScrollCalls.h"
#include "platform/ui/SystemClasses.h"
#include "platform/ui/controls/ControlSupport.h"
#include "platform/win32/Dialogs.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

constexpr size_t kDefaultLimit = 32767;
constexpr size_t kLargestLimit = 0x7FFFFFFE;
constexpr int kMargin = 2;  // pixels between the client edge and the text
constexpr int kWheelLines = 3;
// EM_LINEINDEX's answer for a line past the last.
constexpr LRESULT kNoSuchLine = -1;
// The characters Ctrl+C, Ctrl+V and Ctrl+X type.
constexpr char32_t kCopyCharacter = 0x03;
constexpr char32_t kPasteCharacter = 0x16;
constexpr char32_t kCutCharacter = 0x18;

struct Line {
  size_t start = 0;
  size_t end = 0;  // the line's text ends here; a line break (if any) follows
};

struct EditData {
  HFONT font = nullptr;
  size_t anchor = 0;
  size_t caret = 0;
  size_t limit = kDefaultLimit;
  int scrollX = 0;
  int firstLine = 0;
  bool modified = false;
  bool focused = false;
  bool tracking = false;
  char32_t passwordChar = 0;
};

DWORD Style(HWND w) { return static_cast<DWORD>(GetWindowLongPtr(w, GWL_STYLE)); }
bool Multi(HWND w) { return (Style(w) & ES_MULTILINE) != 0; }

std::string TextOf(HWND w) {
  const int n = static_cast<int>(DefWindowProc(w, WM_GETTEXTLENGTH, 0, 0));
  std::string text(static_cast<size_t>(n) + 1, '\0');
  text.resize(
      static_cast<size_t>(DefWindowProc(w, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
  return text;
}
void StoreText(HWND w, const std::string& text) {
  DefWindowProc(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

size_t NextBoundary(const std::string& t, size_t pos) {
  if (pos >= t.size()) return t.size();
  if (t.compare(pos, 2, "\r\n") == 0) return pos + 2;
  DecodeUtf8(t, pos);
  return pos;
}
size_t PreviousBoundary(const std::string& t, size_t pos) {
  if (pos == 0) return 0;
  if (pos >= 2 && t.compare(pos - 2, 2, "\r\n") == 0) return pos - 2;
  --pos;
  while (pos > 0 && (static_cast<unsigned char>(t[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}
size_t Snap(const std::string& t, size_t pos) {
  pos = std::min(pos, t.size());
  while (pos > 0 && pos < t.size() && (static_cast<unsigned char>(t[pos]) & 0xC0) == 0x80) --pos;
  if (pos > 0 && pos < t.size() && t[pos] == '\n' && t[pos - 1] == '\r') --pos;
  return pos;
}

// What the control shows for text[from, to): stars for a password edit.
std::string Shown(const EditData* d, const std::string& t, size_t from, size_t to) {
  if (d->passwordChar == 0) return t.substr(from, to - from);
  std::string out;
  for (size_t pos = from; pos < to;) {
    DecodeUtf8(t, pos);
    AppendUtf8(out, d->passwordChar);
  }
  return out;
}

int Width(HDC dc, const std::string& s) {
  SIZE size{};
  if (!s.empty()) GetTextExtentPoint32(dc, s.c_str(), static_cast<int>(s.size()), &size);
  return size.cx;
}

RECT TextArea(HWND w) {
  RECT r;
  GetClientRect(w, &r);
  InflateRect(&r, -kMargin, 0);
  return r;
}

// The lines of the text: at line ends, and for a multi-line edit without ES_AUTOHSCROLL at
// blanks so that each line fits width.
std::vector<Line> Lines(HWND w, EditData* d, HDC dc, const std::string& t) {
  std::vector<Line> lines;
  if (!Multi(w)) {
    lines.push_back(Line{0, t.size()});
    return lines;
  }
  const bool wrap = !(Style(w) & ES_AUTOHSCROLL);
  const int width = std::max(1, RectWidth(TextArea(w)));
  size_t start = 0;
  for (;;) {
    size_t end = t.find('\n', start);
    const bool last = end == std::string::npos;
    size_t textEnd = last ? t.size() : end;
    if (!last && textEnd > start && t[textEnd - 1] == '\r') --textEnd;
    size_t lineStart = start;
    while (wrap && lineStart < textEnd && Width(dc, Shown(d, t, lineStart, textEnd)) > width) {
      // The longest run up to a blank that fits; a word longer than the width is cut.
      size_t cut = lineStart, lastBlank = std::string::npos;
      for (size_t pos = lineStart; pos < textEnd;) {
        const size_t next = NextBoundary(t, pos);
        if (Width(dc, Shown(d, t, lineStart, next)) > width) break;
        if (t[pos] == ' ') lastBlank = next;
        cut = pos = next;
      }
      if (lastBlank != std::string::npos && lastBlank > lineStart) cut = lastBlank;
      if (cut == lineStart) cut = NextBoundary(t, lineStart);
      lines.push_back(Line{lineStart, cut});
      lineStart = cut;
    }
    lines.push_back(Line{lineStart, textEnd});
    if (last) break;
    start = end + 1;
  }
  return lines;
}

size_t LineOf(const std::vector<Line>& lines, size_t pos) {
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (pos < lines[i + 1].start) return i;
  return lines.size() - 1;
}

int LineHeight(HDC dc) {
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  return std::max<int>(1, tm.tmHeight);
}

int VisibleLines(HWND w, HDC dc) {
  RECT client;
  GetClientRect(w, &client);
  return std::max(1, static_cast<int>(client.bottom) / LineHeight(dc));
}

// The top of the text of a single-line edit: centred in its height.
int SingleLineTop(HWND w, HDC dc) {
  RECT client;
  GetClientRect(w, &client);
  return std::max(0, (static_cast<int>(client.bottom) - LineHeight(dc)) / 2);
}

// The position in line nearest to x (text-area coordinates with scrolling applied).
size_t PositionAtX(EditData* d, HDC dc, const std::string& t, const Line& line, int x) {
  size_t best = line.start;
  int bestDistance = std::abs(x);
  for (size_t pos = line.start; pos < line.end;) {
    pos = NextBoundary(t, pos);
    const int distance = std::abs(Width(dc, Shown(d, t, line.start, pos)) - x);
    if (distance < bestDistance) best = pos, bestDistance = distance;
  }
  return best;
}

// Where a line's text starts in client coordinates: scrolled to keep the caret in view, or
// placed by ES_RIGHT or ES_CENTER when it fits. A centred line wider than the text area is
// centred and cut on both sides while the edit has no focus (a read-only "@" narrower than its
// box still shows its middle); with the focus it scrolls so that the caret shows.
int LineLeft(HWND w, EditData* d, HDC dc, const std::string& t, const Line& line, const RECT& area) {
  int x = area.left - d->scrollX;
  const DWORD style = Style(w);
  if (!(style & (ES_CENTER | ES_RIGHT))) return x;
  const int slack = RectWidth(area) - Width(dc, Shown(d, t, line.start, line.end));
  if (slack > 0) return x + ((style & ES_RIGHT) ? slack : slack / 2);
  if (!(style & ES_RIGHT) && !d->focused && d->scrollX == 0) return x + slack / 2;
  return x;
}

size_t PositionAtPoint(HWND w, EditData* d, POINT p) {
  ControlDC dc(w, d->font);
  const std::string t = TextOf(w);
  const std::vector<Line> lines = Lines(w, d, dc.get(), t);
  const RECT area = TextArea(w);
  int index = 0;
  if (Multi(w))
    index = std::clamp(d->firstLine + static_cast<int>(p.y) / LineHeight(dc.get()), 0,
                       static_cast<int>(lines.size()) - 1);
  const Line& line = lines[static_cast<size_t>(index)];
  return PositionAtX(d, dc.get(), t, line, p.x - LineLeft(w, d, dc.get(), t, line, area));
}

void UpdateScrollBar(HWND w, EditData* d, int lineCount, int visible) {
  if (!(Style(w) & WS_VSCROLL)) return;
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  si.nMin = 0;
  si.nMax = std::max(0, lineCount - 1);
  si.nPage = static_cast<UINT>(visible);
  si.nPos = d->firstLine;
  SetScrollInfo(w, SB_VERT, &si, TRUE);
}

// Scrolls so that the caret is in view.
void ShowCaret(HWND w, EditData* d) {
  ControlDC dc(w, d->font);
  const std::string t = TextOf(w);
  const std::vector<Line> lines = Lines(w, d, dc.get(), t);
  const size_t line = LineOf(lines, d->caret);
  const int width = RectWidth(TextArea(w));
  const int x = Width(dc.get(), Shown(d, t, lines[line].start, d->caret));
  if (x - d->scrollX > width - 1) d->scrollX = x - width + 1;
  if (x < d->scrollX) d->scrollX = std::max(0, x - width / 3);
  if (Multi(w)) {
    const int visible = VisibleLines(w, dc.get());
    if (static_cast<int>(line) < d->firstLine) d->firstLine = static_cast<int>(line);
    if (static_cast<int>(line) >= d->firstLine + visible) d->firstLine = static_cast<int>(line) - visible + 1;
    d->firstLine = std::clamp(d->firstLine, 0, std::max(0, static_cast<int>(lines.size()) - visible));
    UpdateScrollBar(w, d, static_cast<int>(lines.size()), visible);
  }
}

void Changed(HWND w, EditData* d) {
  d->modified = true;
  ShowCaret(w, d);
  Repaint(w);
  NotifyParent(w, EN_UPDATE);
  if (IsWindow(w)) NotifyParent(w, EN_CHANGE);
}

// Replaces the selection with text (the caret after it); false when the limit refuses it.
bool ReplaceSelection(HWND w, EditData* d, const std::string& text) {
  std::string t = TextOf(w);
  const size_t from = std::min(d->anchor, d->caret), to = std::max(d->anchor, d->caret);
  if (t.size() - (to - from) + text.size() > d->limit) {
    NotifyParent(w, EN_MAXTEXT);
    return false;
  }
  t.replace(from, to - from, text);
  StoreText(w, t);
  d->anchor = d->caret = from + text.size();
  return true;
}

bool HasSelection(const EditData* d) { return d->anchor != d->caret; }

// A password edit lets none of its text out.
bool HidesText(HWND w, const EditData* d) { return d->passwordChar != 0 || (Style(w) & ES_PASSWORD) != 0; }

// The selected text with "\n" line ends, as other programs take it.
std::string SelectedText(HWND w, const EditData* d) {
  const std::string t = TextOf(w);
  const size_t from = std::min(d->anchor, d->caret), to = std::min(std::max(d->anchor, d->caret), t.size());
  std::string out;
  for (size_t i = from; i < to; ++i)
    if (!(t[i] == '\r' && i + 1 < to && t[i + 1] == '\n')) out += t[i];
  return out;
}

// What a person selected becomes the display's primary selection.
void OfferPrimary(HWND w, const EditData* d) {
  if (HasSelection(d) && !HidesText(w, d)) PutSelectionText(SelectionKind::Primary, SelectedText(w, d));
}

// A character as the style has the edit take it: in upper or lower case.
char32_t StyledCase(DWORD style, char32_t c) {
  if ((style & ES_UPPERCASE) && c < 0x80) return static_cast<char32_t>(std::toupper(static_cast<int>(c)));
  if ((style & ES_LOWERCASE) && c < 0x80) return static_cast<char32_t>(std::tolower(static_cast<int>(c)));
  return c;
}

// What pasting text inserts, as typing it would: the first line only in a single-line edit,
// "\r\n" line ends in a multi-line one, no other control characters (tabs only where typing takes
// them). False when the edit refuses the text whole: anything but digits in a digits-only edit.
bool PastedText(HWND w, const std::string& text, std::string* out) {
  const DWORD style = Style(w);
  const bool multi = (style & ES_MULTILINE) != 0;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = DecodeUtf8(text, pos);
    if (c == '\r' || c == '\n') {
      if (!multi) break;
      if (c == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
      out->append("\r\n");
    } else if (c == '\t' && multi) {
      out->push_back('\t');
    } else if (c >= 0x20 && c != 0x7F) {
      if ((style & ES_NUMBER) && (c < '0' || c > '9')) return false;
      AppendUtf8(*out, StyledCase(style, c));
    }
  }
  return true;
}

// Replaces the selection with pasted text, cut to the room the limit leaves (EN_MAXTEXT).
void Paste(HWND w, EditData* d, const std::string& text) {
  if (Style(w) & ES_READONLY) return;
  std::string insert;
  if (!PastedText(w, text, &insert) || insert.empty()) return;
  const size_t kept = TextOf(w).size() - (std::max(d->anchor, d->caret) - std::min(d->anchor, d->caret));
  const size_t room = d->limit > kept ? d->limit - kept : 0;
  if (insert.size() > room) {
    insert = CutUtf8(insert, room);
    if (!insert.empty() && insert.back() == '\r') insert.pop_back();  // never half a line end
    NotifyParent(w, EN_MAXTEXT);
    if (!IsWindow(w) || insert.empty()) return;
  }
  if (ReplaceSelection(w, d, insert)) Changed(w, d);
}

void SetSelection(HWND w, EditData* d, size_t anchor, size_t caret) {
  const std::string t = TextOf(w);
  d->anchor = Snap(t, anchor);
  d->caret = Snap(t, caret);
  ShowCaret(w, d);
  Repaint(w);
}

// Moves the caret (extending the selection with Shift).
void MoveCaret(HWND w, EditData* d, size_t to) {
  const bool extend = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  SetSelection(w, d, extend ? d->anchor : to, to);
  if (extend) OfferPrimary(w, d);
}

void OnKeyDown(HWND w, EditData* d, WPARAM key) {
  const std::string t = TextOf(w);
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  ControlDC dc(w, d->font);
  const std::vector<Line> lines = Lines(w, d, dc.get(), t);
  const size_t line = LineOf(lines, d->caret);
  const auto vertical = [&](int delta) {
    const int target = std::clamp(static_cast<int>(line) + delta, 0, static_cast<int>(lines.size()) - 1);
    const int x = Width(dc.get(), Shown(d, t, lines[line].start, d->caret));
    MoveCaret(w, d, PositionAtX(d, dc.get(), t, lines[static_cast<size_t>(target)], x));
  };
  switch (key) {
    case VK_LEFT:
      if (HasSelection(d) && !shift)
        SetSelection(w, d, std::min(d->anchor, d->caret), std::min(d->anchor, d->caret));
      else
        MoveCaret(w, d, PreviousBoundary(t, d->caret));
      break;
    case VK_RIGHT:
      if (HasSelection(d) && !shift)
        SetSelection(w, d, std::max(d->anchor, d->caret), std::max(d->anchor, d->caret));
      else
        MoveCaret(w, d, NextBoundary(t, d->caret));
      break;
    case VK_HOME: MoveCaret(w, d, control ? 0 : lines[line].start); break;
    case VK_END: MoveCaret(w, d, control ? t.size() : lines[line].end); break;
    case VK_UP:
      if (Multi(w)) vertical(-1);
      break;
    case VK_DOWN:
      if (Multi(w)) vertical(1);
      break;
    case VK_PRIOR:
      if (Multi(w)) vertical(-VisibleLines(w, dc.get()));
      break;
    case VK_NEXT:
      if (Multi(w)) vertical(VisibleLines(w, dc.get()));
      break;
    case VK_INSERT:
      if (control && !shift) SendMessage(w, WM_COPY, 0, 0);
      if (shift && !control) SendMessage(w, WM_PASTE, 0, 0);
      break;
    case VK_DELETE:
      if (shift && !control) {
        SendMessage(w, WM_CUT, 0, 0);
        break;
      }
      if (Style(w) & ES_READONLY) break;
      if (!HasSelection(d)) d->anchor = NextBoundary(t, d->caret);
      if (HasSelection(d) && ReplaceSelection(w, d, std::string())) Changed(w, d);
      break;
    default: break;
  }
}

void OnChar(HWND w, EditData* d, char32_t c) {
  const UINT clipboardMessage = c == kCopyCharacter    ? WM_COPY
                                : c == kCutCharacter   ? WM_CUT
                                : c == kPasteCharacter ? WM_PASTE
                                                       : 0;
  if (clipboardMessage != 0) {
    SendMessage(w, clipboardMessage, 0, 0);
    return;
  }
  const DWORD style = Style(w);
  if (style & ES_READONLY) return;
  std::string insert;
  if (c == '\b') {
    if (!HasSelection(d)) d->anchor = PreviousBoundary(TextOf(w), d->caret);
    if (HasSelection(d) && ReplaceSelection(w, d, std::string())) Changed(w, d);
    return;
  }
  if (c == '\r' || c == '\n') {
    if (!(style & ES_MULTILINE)) return;
    insert = "\r\n";
  } else if (c == '\t') {
    if (!(style & ES_MULTILINE)) return;
    insert = "\t";
  } else if (c < 0x20 || c == 0x7F) {
    return;
  } else {
    if ((style & ES_NUMBER) && (c < '0' || c > '9')) return;
    AppendUtf8(insert, StyledCase(style, c));
  }
  if (ReplaceSelection(w, d, insert)) Changed(w, d);
}

void DrawLine(HDC dc, EditData* d, const std::string& t, const Line& line, int x, int y, int height,
              bool focused, const RECT& area) {
  const size_t selFrom = std::min(d->anchor, d->caret), selTo = std::max(d->anchor, d->caret);
  const size_t a = std::clamp(selFrom, line.start, line.end), b = std::clamp(selTo, line.start, line.end);
  const std::string before = Shown(d, t, line.start, a), selected = Shown(d, t, a, b),
                    after = Shown(d, t, b, line.end);
  const int x1 = x + Width(dc, before), x2 = x1 + Width(dc, selected);
  SetBkMode(dc, TRANSPARENT);
  if (!before.empty()) TextOut(dc, x, y, before.c_str(), static_cast<int>(before.size()));
  if (!after.empty()) TextOut(dc, x2, y, after.c_str(), static_cast<int>(after.size()));
  // The line break itself shows as a selected blank when the selection runs past it.
  const bool breakSelected = selFrom <= line.end && selTo > line.end;
  if (focused && (!selected.empty() || breakSelected)) {
    RECT hi{x1, y, x2 + (breakSelected ? 4 : 0), y + height};
    IntersectRect(&hi, &hi, &area);
    FillRect(dc, &hi, GetSysColorBrush(COLOR_HIGHLIGHT));
    const COLORREF old = SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    if (!selected.empty()) TextOut(dc, x1, y, selected.c_str(), static_cast<int>(selected.size()));
    SetTextColor(dc, old);
  } else if (!selected.empty()) {
    TextOut(dc, x1, y, selected.c_str(), static_cast<int>(selected.size()));
  }
}

void Paint(HWND w, EditData* d) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  RECT client;
  GetClientRect(w, &client);
  const DWORD style = Style(w);
  const bool enabled = IsWindowEnabled(w) != FALSE;
  HBRUSH brush =
      ControlColors(w, dc, (style & ES_READONLY) || !enabled ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
  FillRect(dc, &client, brush);
  if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  HGDIOBJ old = SelectObject(dc, ControlFont(d->font));
  const std::string t = TextOf(w);
  const std::vector<Line> lines = Lines(w, d, dc, t);
  const RECT area = TextArea(w);
  const int height = LineHeight(dc);
  const int top = Multi(w) ? 0 : SingleLineTop(w, dc);
  IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  const bool showSelection = d->focused || (style & ES_NOHIDESEL);
  for (size_t i = static_cast<size_t>(Multi(w) ? d->firstLine : 0); i < lines.size(); ++i) {
    const int y = top + (static_cast<int>(i) - (Multi(w) ? d->firstLine : 0)) * height;
    if (y >= client.bottom) break;
    const int x = LineLeft(w, d, dc, t, lines[i], area);
    DrawLine(dc, d, t, lines[i], x, y, height, showSelection, area);
    if (d->focused && LineOf(lines, d->caret) == i) {
      const int cx = x + Width(dc, Shown(d, t, lines[i].start, d->caret));
      RECT caret{cx, y, cx + 1, y + height};
      FillRect(dc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
    }
  }
  SelectObject(dc, old);
  EndPaint(w, &ps);
}

// Scrolls a multi-line edit to first visible line `line`.
void ScrollTo(HWND w, EditData* d, int line) {
  ControlDC dc(w, d->font);
  const std::vector<Line> lines = Lines(w, d, dc.get(), TextOf(w));
  // The view scrolls no further than to show the last line at the bottom.
  const int top =
      std::clamp(line, 0, std::max(0, static_cast<int>(lines.size()) - VisibleLines(w, dc.get())));
  if (top == d->firstLine) return;
  d->firstLine = top;
  UpdateScrollBar(w, d, static_cast<int>(lines.size()), VisibleLines(w, dc.get()));
  Repaint(w);
  NotifyParent(w, EN_VSCROLL);
}

bool InCombo(HWND w) {
  char name[16] = {};
  GetClassName(GetParent(w), name, sizeof name);
  return strcasecmp(name, WC_COMBOBOX) == 0;
}

LRESULT OnNcCreate(HWND w, EditData* d, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
  if (cs->style & ES_PASSWORD) d->passwordChar = '*';
  return DefWindowProc(w, message, wParam, lParam);
}

LRESULT OnGetDialogCode(HWND w, EditData*, WPARAM, LPARAM) {
  LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
  if (Multi(w) && (Style(w) & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
  // Enter and Escape close an open drop-down list of the combo box holding the edit.
  if (InCombo(w) && SendMessage(GetParent(w), CB_GETDROPPEDSTATE, 0, 0)) code |= DLGC_WANTALLKEYS;
  return code;
}

LRESULT OnSetFont(HWND w, EditData* d, WPARAM wParam, LPARAM lParam) {
  d->font = reinterpret_cast<HFONT>(wParam);
  ShowCaret(w, d);
  if (lParam) InvalidateControl(w);
  return 0;
}

LRESULT OnSetText(HWND w, EditData* d, UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT r = DefWindowProc(w, message, wParam, lParam);
  d->anchor = d->caret = 0;
  d->scrollX = 0;
  d->firstLine = 0;
  d->modified = false;
  ShowCaret(w, d);
  Repaint(w);
  NotifyParent(w, EN_UPDATE);
  if (IsWindow(w)) NotifyParent(w, EN_CHANGE);
  return r;
}

LRESULT OnSize(HWND w, EditData* d, WPARAM, LPARAM) {
  ShowCaret(w, d);
  InvalidateControl(w);
  return 0;
}

LRESULT OnSetFocus(HWND w, EditData* d, WPARAM, LPARAM) {
  d->focused = true;
  Repaint(w);
  NotifyParent(w, EN_SETFOCUS);
  return 0;
}

LRESULT OnKillFocus(HWND w, EditData* d, WPARAM, LPARAM) {
  d->focused = false;
  Repaint(w);
  NotifyParent(w, EN_KILLFOCUS);
  return 0;
}

LRESULT OnKeyDown(HWND w, EditData* d, UINT message, WPARAM wParam, LPARAM lParam) {
  if (InCombo(w) && (wParam == VK_UP || wParam == VK_DOWN || wParam == VK_PRIOR || wParam == VK_NEXT ||
                     wParam == VK_F4 || wParam == VK_RETURN || wParam == VK_ESCAPE)) {
    SendMessage(GetParent(w), message, wParam, lParam);
    return 0;
  }
  OnKeyDown(w, d, wParam);
  return 0;
}

LRESULT OnChar(HWND w, EditData* d, WPARAM wParam, LPARAM) {
  if (InCombo(w) && (wParam == '\r' || wParam == 0x1B)) return 0;
  OnChar(w, d, static_cast<char32_t>(wParam));
  return 0;
}

LRESULT OnLButtonDown(HWND w, EditData* d, WPARAM wParam, LPARAM lParam) {
  if (!d->focused) SetFocus(w);
  const size_t pos = PositionAtPoint(w, d, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
  SetSelection(w, d, (wParam & MK_SHIFT) ? d->anchor : pos, pos);
  SetCapture(w);
  d->tracking = true;
  return 0;
}

LRESULT OnMouseMove(HWND w, EditData* d, WPARAM, LPARAM lParam) {
  if (d->tracking)
    SetSelection(w, d, d->anchor, PositionAtPoint(w, d, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
  return 0;
}

LRESULT OnLButtonUp(HWND w, EditData* d, WPARAM, LPARAM) {
  if (d->tracking) {
    d->tracking = false;
    ReleaseCapture();
    OfferPrimary(w, d);
  }
  return 0;
}

LRESULT OnLButtonDoubleClick(HWND w, EditData* d, WPARAM, LPARAM lParam) {
  const std::string t = TextOf(w);
  const size_t pos = PositionAtPoint(w, d, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
  const auto word = [&](size_t i) { return i < t.size() && !std::isspace(static_cast<unsigned char>(t[i])); };
  size_t from = pos, to = pos;
  while (from > 0 && word(from - 1)) --from;
  while (word(to)) ++to;
  SetSelection(w, d, Snap(t, from), Snap(t, to));
  OfferPrimary(w, d);
  return 0;
}

// X's middle click: the primary selection goes in where the pointer is.
LRESULT OnMButtonDown(HWND w, EditData* d, WPARAM, LPARAM lParam) {
  if (!d->focused) SetFocus(w);
  std::string text;
  if (!IsWindow(w) || (Style(w) & ES_READONLY) || !ReadSelectionText(SelectionKind::Primary, &text)) return 0;
  const size_t pos = PositionAtPoint(w, d, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
  SetSelection(w, d, pos, pos);
  Paste(w, d, text);
  return 0;
}

LRESULT OnMouseWheel(HWND w, EditData* d, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!Multi(w)) return DefWindowProc(w, message, wParam, lParam);
  ScrollTo(w, d, d->firstLine - static_cast<SHORT>(HIWORD(wParam)) / WHEEL_DELTA * kWheelLines);
  return 0;
}

LRESULT OnVScroll(HWND w, EditData* d, WPARAM wParam, LPARAM) {
  ControlDC dc(w, d->font);
  const int page = VisibleLines(w, dc.get());
  switch (LOWORD(wParam)) {
    case SB_LINEUP: ScrollTo(w, d, d->firstLine - 1); break;
    case SB_LINEDOWN: ScrollTo(w, d, d->firstLine + 1); break;
    case SB_PAGEUP: ScrollTo(w, d, d->firstLine - page); break;
    case SB_PAGEDOWN: ScrollTo(w, d, d->firstLine + page); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: ScrollTo(w, d, static_cast<SHORT>(HIWORD(wParam))); break;
    case SB_TOP: ScrollTo(w, d, 0); break;
    case SB_BOTTOM: ScrollTo(w, d, 1 << 30); break;
    default: break;
  }
  return 0;
}

LRESULT OnCopy(HWND w, EditData* d, WPARAM, LPARAM) {
  if (HasSelection(d) && !HidesText(w, d)) PutSelectionText(SelectionKind::Clipboard, SelectedText(w, d));
  return 0;
}

LRESULT OnCut(HWND w, EditData* d, WPARAM, LPARAM) {
  if (!HasSelection(d) || HidesText(w, d)) return 0;
  PutSelectionText(SelectionKind::Clipboard, SelectedText(w, d));
  if (!(Style(w) & ES_READONLY) && ReplaceSelection(w, d, std::string())) Changed(w, d);
  return 0;
}

LRESULT OnPaste(HWND w, EditData* d, WPARAM, LPARAM) {
  std::string text;
  if (!(Style(w) & ES_READONLY) && ReadSelectionText(SelectionKind::Clipboard, &text)) Paste(w, d, text);
  return 0;
}

LRESULT OnClear(HWND w, EditData* d, WPARAM, LPARAM) {
  if (HasSelection(d) && !(Style(w) & ES_READONLY) && ReplaceSelection(w, d, std::string())) Changed(w, d);
  return 0;
}

LRESULT OnGetSel(HWND, EditData* d, WPARAM wParam, LPARAM lParam) {
  const auto from = static_cast<DWORD>(std::min(d->anchor, d->caret)),
             to = static_cast<DWORD>(std::max(d->anchor, d->caret));
  if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = from;
  if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = to;
  return MAKELONG(static_cast<WORD>(std::min<DWORD>(from, 0xFFFF)),
                  static_cast<WORD>(std::min<DWORD>(to, 0xFFFF)));
}

LRESULT OnSetSel(HWND w, EditData* d, WPARAM wParam, LPARAM lParam) {
  const auto start = static_cast<int>(static_cast<intptr_t>(wParam)), end = static_cast<int>(lParam);
  const size_t size = TextOf(w).size();
  if (start == -1) {
    SetSelection(w, d, d->caret, d->caret);
    return 0;
  }
  SetSelection(w, d, static_cast<size_t>(std::max(0, start)), end < 0 ? size : static_cast<size_t>(end));
  return 0;
}

LRESULT OnSetReadOnly(HWND w, EditData*, WPARAM wParam, LPARAM) {
  SetWindowLongPtr(w, GWL_STYLE, wParam ? (Style(w) | ES_READONLY) : (Style(w) & ~ES_READONLY));
  Repaint(w);
  return TRUE;
}

LRESULT OnSetPasswordChar(HWND w, EditData* d, WPARAM wParam, LPARAM) {
  d->passwordChar = static_cast<char32_t>(wParam);
  SetWindowLongPtr(w, GWL_STYLE, wParam ? (Style(w) | ES_PASSWORD) : (Style(w) & ~ES_PASSWORD));
  Repaint(w);
  return 0;
}

LRESULT OnScrollCaret(HWND w, EditData* d, WPARAM, LPARAM) {
  ShowCaret(w, d);
  Repaint(w);
  return TRUE;
}

LRESULT OnLineScroll(HWND w, EditData* d, WPARAM, LPARAM lParam) {
  if (!Multi(w)) return FALSE;
  ScrollTo(w, d, d->firstLine + static_cast<int>(lParam));
  return TRUE;
}

LRESULT OnScroll(HWND w, EditData* d, WPARAM wParam, LPARAM) {
  if (!Multi(w)) return FALSE;
  ControlDC dc(w, d->font);
  const int before = d->firstLine, page = VisibleLines(w, dc.get());
  const int delta = wParam == SB_LINEUP     ? -1
                    : wParam == SB_LINEDOWN ? 1
                    : wParam == SB_PAGEUP   ? -page
                    : wParam == SB_PAGEDOWN ? page
                                            : 0;
  ScrollTo(w, d, d->firstLine + delta);
  return MAKELONG(static_cast<WORD>(d->firstLine - before), TRUE);
}

LRESULT OnGetLineCount(HWND w, EditData* d, UINT message, WPARAM wParam, LPARAM lParam) {
  ControlDC dc(w, d->font);
  const std::string t = TextOf(w);
  const std::vector<Line> lines = Lines(w, d, dc.get(), t);
  const auto lineAt = [&](WPARAM index) {
    return static_cast<intptr_t>(index) < 0 ? LineOf(lines, d->caret) : static_cast<size_t>(index);
  };
  switch (message) {
    case EM_GETLINECOUNT: return static_cast<LRESULT>(lines.size());
    case EM_LINEINDEX: {
      const size_t line = lineAt(wParam);
      return line < lines.size() ? static_cast<LRESULT>(lines[line].start) : kNoSuchLine;
    }
    case EM_LINELENGTH: {
      const size_t line = static_cast<intptr_t>(wParam) < 0 ? LineOf(lines, d->caret) : LineOf(lines, wParam);
      return static_cast<LRESULT>(lines[line].end - lines[line].start);
    }
    case EM_LINEFROMCHAR:
      return static_cast<LRESULT>(static_cast<intptr_t>(wParam) < 0 ? LineOf(lines, d->caret)
                                                                    : LineOf(lines, wParam));
    default: {  // EM_GETLINE: the buffer's first WORD gives its size; no terminating zero
      const size_t line = static_cast<size_t>(wParam);
      auto* buffer = reinterpret_cast<char*>(lParam);
      if (buffer == nullptr || line >= lines.size()) return 0;
      WORD size;
      std::memcpy(&size, buffer, sizeof size);
      const std::string text =
          CutUtf8(t.substr(lines[line].start, lines[line].end - lines[line].start), size);
      std::memcpy(buffer, text.data(), text.size());
      return static_cast<LRESULT>(text.size());
    }
  }
}

LRESULT HandleEdit(HWND w, EditData* d, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: return OnNcCreate(w, d, message, wParam, lParam);
    case WM_CREATE: ShowCaret(w, d); return 0;
    case WM_GETDLGCODE: return OnGetDialogCode(w, d, wParam, lParam);
    case WM_SETFONT: return OnSetFont(w, d, wParam, lParam);
    case WM_SETTEXT: return OnSetText(w, d, message, wParam, lParam);
    case WM_SIZE: return OnSize(w, d, wParam, lParam);
    case WM_ENABLE: Repaint(w); return 0;
    case WM_ERASEBKGND: return 1;  // painting covers the whole control
    case WM_PAINT: Paint(w, d); return 0;
    case WM_SETFOCUS: return OnSetFocus(w, d, wParam, lParam);
    case WM_KILLFOCUS: return OnKillFocus(w, d, wParam, lParam);
    case WM_KEYDOWN: return OnKeyDown(w, d, message, wParam, lParam);
    case WM_CHAR: return OnChar(w, d, wParam, lParam);
    case WM_LBUTTONDOWN: return OnLButtonDown(w, d, wParam, lParam);
    case WM_MOUSEMOVE: return OnMouseMove(w, d, wParam, lParam);
    case WM_LBUTTONUP: return OnLButtonUp(w, d, wParam, lParam);
    case WM_LBUTTONDBLCLK: return OnLButtonDoubleClick(w, d, wParam, lParam);
    case WM_CAPTURECHANGED: d->tracking = false; return 0;
    case WM_MOUSEWHEEL: return OnMouseWheel(w, d, message, wParam, lParam);
    case WM_VSCROLL: return OnVScroll(w, d, wParam, lParam);
    case WM_MBUTTONDOWN: return OnMButtonDown(w, d, wParam, lParam);
    case WM_CLEAR: return OnClear(w, d, wParam, lParam);
    case WM_COPY: return OnCopy(w, d, wParam, lParam);
    case WM_CUT: return OnCut(w, d, wParam, lParam);
    case WM_PASTE: return OnPaste(w, d, wParam, lParam);
    case EM_GETSEL: return OnGetSel(w, d, wParam, lParam);
    case EM_SETSEL: return OnSetSel(w, d, wParam, lParam);
    case EM_REPLACESEL:
      if (ReplaceSelection(w, d, lParam != 0 ? reinterpret_cast<const char*>(lParam) : "")) Changed(w, d);
      return 0;
    case EM_LIMITTEXT: d->limit = wParam == 0 ? kLargestLimit : static_cast<size_t>(wParam); return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(d->limit);
    case EM_GETMODIFY: return d->modified ? TRUE : FALSE;
    case EM_SETMODIFY: d->modified = wParam != 0; return 0;
    case EM_SETREADONLY: return OnSetReadOnly(w, d, wParam, lParam);
    case EM_SETPASSWORDCHAR: return OnSetPasswordChar(w, d, wParam, lParam);
    case EM_GETPASSWORDCHAR: return static_cast<LRESULT>(d->passwordChar);
    case EM_CANUNDO: return FALSE;
    case EM_GETRECT:
      if (lParam != 0) *reinterpret_cast<RECT*>(lParam) = TextArea(w);
      return 0;
    case EM_SCROLLCARET: return OnScrollCaret(w, d, wParam, lParam);
    case EM_GETFIRSTVISIBLELINE: return Multi(w) ? d->firstLine : 0;
    case EM_LINESCROLL: return OnLineScroll(w, d, wParam, lParam);
    case EM_SCROLL: return OnScroll(w, d, wParam, lParam);
    case EM_GETLINECOUNT:
    case EM_LINEINDEX:
    case EM_LINELENGTH:
    case EM_LINEFROMCHAR:
    case EM_GETLINE: return OnGetLineCount(w, d, message, wParam, lParam);
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace

bool EditTextPlace(HWND w, TextPlace* place) {
  EditData* d = ControlData<EditData>(w);
  if (d == nullptr) return false;
  const DWORD style = Style(w);
  place->area = TextArea(w);
  UINT align = DT_LEFT;
  if (style & ES_RIGHT)
    align = DT_RIGHT;
  else if (style & ES_CENTER)
    align = DT_CENTER;
  place->format = (Multi(w) ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER) | DT_NOPREFIX | align;
  place->font = ControlFont(d->font);
  const std::string t = TextOf(w);
  place->text = Shown(d, t, 0, t.size());
  return true;
}

void RegisterEditClass() {
  RegisterControlClass(WC_EDIT, ControlProc<EditData, HandleEdit>, CS_DBLCLKS | CS_PARENTDC,
                       LoadCursor(nullptr, IDC_IBEAM), nullptr);
}

}  // namespace platform
