// The toolbar: a row of buttons with pictures and texts along the top of its parent.
//
// Rules reproduced:
// - Pictures come in strips (TB_ADDBITMAP: n pictures side by side), texts from TB_ADDSTRING
//   (one or more texts, each ended by a zero, the list by another); a button's iString is an
//   index into those texts or a text of its own.
// - A click on an enabled button sends WM_COMMAND (its id, BN_CLICKED) with the toolbar's handle
//   to the parent; a check button changes its checked state first.
// - TB_AUTOSIZE places the bar along its parent's top edge, as wide as the parent and as high as
//   its buttons and the divider line drawn along its top (unless CCS_NODIVIDER). TB_SETBUTTONINFO
//   may give a button a width of its own. A button without a picture takes only its text's room.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/GdiObjects.h"
#include "platform/ui/InputCalls.h"
#include "platform/ui/PaintCalls.h"
#include "platform/ui/ResourceCalls.h"
#include "platform/ui/SystemClasses.h"
#include "platform/ui/controls/ControlSupport.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

// Keeps a toolbar's buttons, pictures and texts in one ToolData record and lays them out afresh on
// each use: ButtonRect adds up the widths before a button, and painting, hit testing and
// TB_GETITEMRECT all go through it. HandleToolbar hands each message to its handler. Pictures and
// texts are normally added first, since buttons refer to them by index. A press is held in pressed
// and inside from button down to button up, with the mouse captured, and ends in Click, which
// tells the parent. Changes to the buttons refresh the dump note and repaint.
constexpr int kPad = 3;
constexpr int kSeparatorWidth = 8;
constexpr int kDividerHeight = 2;
// A button index that names no button: none pressed, none found.
constexpr int kNoButton = -1;
// What TB_ADDBITMAP answers for a strip it could not take, and TB_GETSTATE and TB_GETBUTTONINFO
// for a command no button carries.
constexpr LRESULT kToolbarMessageFailed = -1;

// One button or separator. A negative image means no picture, and text is the button's own copy,
// so it does not depend on the list it came from.
struct Button {
  int image = -1;
  int command = 0;
  BYTE state = TBSTATE_ENABLED;
  BYTE style = BTNS_BUTTON;
  std::string text;
  DWORD_PTR data = 0;
  int width = 0;  // 0: measured
};

// What one toolbar holds. images and strings only ever grow, so an index handed out earlier keeps
// its meaning. pressed is an index into buttons, and inside says whether the mouse is still over
// that button; it counts only while pressed names one. CLR_INVALID in a colour means the system's
// colour is used.
struct ToolData {
  HFONT font = nullptr;
  std::vector<Button> buttons;
  std::vector<std::string> strings;
  std::vector<std::shared_ptr<Surface>> images;
  SIZE imageSize{16, 15};
  int pressed = kNoButton;
  bool inside = false;
  COLORREF highlight = CLR_INVALID;
  COLORREF shadow = CLR_INVALID;
};

DWORD Style(HWND w) { return static_cast<DWORD>(GetWindowLongPtr(w, GWL_STYLE)); }
bool ListStyle(HWND w) { return (Style(w) & TBSTYLE_LIST) != 0; }
bool AnyText(const ToolData* d) {
  return std::any_of(d->buttons.begin(), d->buttons.end(), [](const Button& b) { return !b.text.empty(); });
}

int TextWidth(HWND w, ToolData* d, const std::string& text) {
  if (text.empty()) return 0;
  // Measures with the control's own font, so the width matches what Paint draws.
  ControlDC dc(w, d->font);
  SIZE size;
  GetTextExtentPoint32(dc.get(), text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

int ButtonHeight(HWND w, ToolData* d) {
  // One button with a text makes the whole row taller, so that all buttons share a height.
  const int text = AnyText(d) ? FontHeight(d->font) : 0;
  // With 15 pixel pictures and a 13 pixel font, a list style bar is max(15, 13) + 6 = 21 high;
  // otherwise the text goes below the picture and it is 15 + 15 + 6 = 36.
  return (ListStyle(w) ? std::max<int>(d->imageSize.cy, text) : d->imageSize.cy + (text > 0 ? text + 2 : 0)) +
         2 * kPad;
}

int Divider(HWND w) { return (Style(w) & CCS_NODIVIDER) ? 0 : kDividerHeight; }

// Null for a negative index and for one beyond the pictures added so far; the callers then treat
// the button as text only.
std::shared_ptr<Surface> ImageOf(const ToolData* d, const Button& b) {
  return b.image >= 0 && static_cast<size_t>(b.image) < d->images.size()
             ? d->images[static_cast<size_t>(b.image)]
             : nullptr;
}

int ButtonWidth(HWND w, ToolData* d, const Button& b) {
  // Comes before the width check, so a separator keeps its fixed width even if TB_SETBUTTONINFO
  // gave it one.
  if (b.style & BTNS_SEP) return kSeparatorWidth;
  if (b.width > 0) return b.width;
  const int text = TextWidth(w, d, b.text);
  if (!ImageOf(d, b)) return text + 4 * kPad;
  // For a 16 pixel picture and a 30 pixel text this gives 16 + 34 + 6 = 56. Below, with the text
  // under the picture, it is max(16, 30) + 8 = 38, and without a picture the line above gives 30 +
  // 12 = 42.
  if (ListStyle(w)) return d->imageSize.cx + (text > 0 ? text + 4 : 0) + 2 * kPad;
  return std::max<int>(d->imageSize.cx, text) + 2 * kPad + 2;
}

// The index must name an existing button. Nothing is cached, so a changed font, text or state
// shows up in the next call.
RECT ButtonRect(HWND w, ToolData* d, int index) {
  const int top = Divider(w);
  int x = 0;
  for (int i = 0; i < index; ++i)
    if (!(d->buttons[static_cast<size_t>(i)].state & TBSTATE_HIDDEN))
      x += ButtonWidth(w, d, d->buttons[static_cast<size_t>(i)]);
  const Button& b = d->buttons[static_cast<size_t>(index)];
  // An empty rectangle at the place the button would take: PtInRect finds no point in it, so a
  // hidden button cannot be clicked.
  if (b.state & TBSTATE_HIDDEN) return RECT{x, top, x, top};
  return RECT{x, top, x + ButtonWidth(w, d, b), top + ButtonHeight(w, d)};
}

// The index of the button that carries the command, or kNoButton.
int IndexOf(const ToolData* d, WPARAM command) {
  // If several buttons carry the same command, the first one answers for them.
  for (size_t i = 0; i < d->buttons.size(); ++i)
    if (d->buttons[i].command == static_cast<int>(command)) return static_cast<int>(i);
  return kNoButton;
}

// The button under p, or kNoButton (also over a separator).
int ButtonAt(HWND w, ToolData* d, POINT p) {
  for (size_t i = 0; i < d->buttons.size(); ++i) {
    const RECT r = ButtonRect(w, d, static_cast<int>(i));
    if (PtInRect(&r, p) && !(d->buttons[i].style & BTNS_SEP)) return static_cast<int>(i);
  }
  return kNoButton;
}

void UpdateNote(HWND w, const ToolData* d) {
  std::string note;
  for (const Button& b : d->buttons) {
    if (b.style & BTNS_SEP) continue;
    std::string s = std::to_string(b.command);
    if (b.state & TBSTATE_CHECKED) s += " checked";
    if (!(b.state & TBSTATE_ENABLED)) s += " disabled";
    note += (note.empty() ? "" : ", ") + s;
  }
  SetDumpNote(w, std::move(note));
}

void AutoSize(HWND w, ToolData* d) {
  // CCS_NOPARENTALIGN leaves both place and size alone, while CCS_NORESIZE below keeps only the
  // size and still moves the bar to the parent's top left corner.
  if (Style(w) & CCS_NOPARENTALIGN) return;
  RECT client;
  if (!GetClientRect(GetParent(w), &client)) return;
  // A 21 pixel button row under a divider gives 2 + 21 + 2 = 25.
  RECT frame{0, 0, client.right, Divider(w) + ButtonHeight(w, d) + 2};
  SetWindowPos(w, nullptr, 0, 0, RectWidth(frame), RectHeight(frame),
               SWP_NOZORDER | SWP_NOACTIVATE | ((Style(w) & CCS_NORESIZE) ? SWP_NOSIZE : 0));
}

// A picture drawn faded, for a disabled button.
void DrawFaded(HDC dc, int x, int y, const Surface& image) {
  for (int py = 0; py < image.Height(); ++py)
    for (int px = 0; px < image.Width(); ++px) {
      if (image.Row(py)[px * 4 + 3] == 0 && image.Pixel(px, py) == RGB(255, 0, 255)) continue;
      const COLORREF c = image.Pixel(px, py);
      const int grey = (GetRValue(c) * 3 + GetGValue(c) * 6 + GetBValue(c)) / 10;
      // Squeezes the greys into the upper half of the range: black becomes 128, white 128 + 127 =
      // 255, and pure red, with a grey of 76, becomes 166. The picture keeps its shapes but loses
      // contrast.
      const int light = 128 + grey / 2;
      SetPixel(dc, x + px, y + py, RGB(light, light, light));
    }
}

void DrawImage(HDC dc, int x, int y, const Surface& image, bool enabled) {
  if (!enabled) {
    DrawFaded(dc, x, y, image);
    return;
  }
  // Magenta is the strips' transparent colour.
  for (int py = 0; py < image.Height(); ++py)
    for (int px = 0; px < image.Width(); ++px) {
      const COLORREF c = image.Pixel(px, py);
      if (c != RGB(255, 0, 255)) SetPixel(dc, x + px, y + py, c);
    }
}

void Paint(HWND w, ToolData* d) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  HGDIOBJ old = SelectObject(dc, ControlFont(d->font));
  const bool flat = (Style(w) & TBSTYLE_FLAT) != 0;
  // Colours set by CCM_SETCOLORSCHEME take precedence, each on its own, over the system's.
  const COLORREF light = d->highlight != CLR_INVALID ? d->highlight : GetSysColor(COLOR_BTNHIGHLIGHT);
  const COLORREF dark = d->shadow != CLR_INVALID ? d->shadow : GetSysColor(COLOR_BTNSHADOW);
  if (Divider(w) > 0) {
    RECT client;
    GetClientRect(w, &client);
    DrawEdge(dc, &client, EDGE_ETCHED, BF_TOP);
  }
  for (size_t i = 0; i < d->buttons.size(); ++i) {
    const Button& b = d->buttons[i];
    if (b.state & TBSTATE_HIDDEN) continue;
    // The same rectangle ButtonAt tests, so what is drawn is what can be clicked.
    RECT r = ButtonRect(w, d, static_cast<int>(i));
    if (b.style & BTNS_SEP) {
      // A two pixel wide strip in the middle: a separator from 0 to 8 has its line between 3 and
      // 5.
      RECT line{(r.left + r.right) / 2 - 1, r.top + 2, (r.left + r.right) / 2 + 1, r.bottom - 2};
      DrawEdge(dc, &line, EDGE_ETCHED, BF_LEFT);
      continue;
    }
    const bool enabled = (b.state & TBSTATE_ENABLED) != 0;
    // A held button looks pressed only while the mouse is over it; a checked one or one set by
    // TB_PRESSBUTTON stays down regardless.
    const bool down =
        (static_cast<int>(i) == d->pressed && d->inside) || (b.state & (TBSTATE_PRESSED | TBSTATE_CHECKED));
    // On a flat bar only buttons that are down get an edge.
    if (down || !flat) {
      // Swapping the two colours is what turns a raised edge into a sunken one.
      HBRUSH top = CreateSolidBrush(down ? dark : light), bottom = CreateSolidBrush(down ? light : dark);
      RECT e = r;
      RECT t{e.left, e.top, e.right, e.top + 1}, l{e.left, e.top, e.left + 1, e.bottom};
      RECT b2{e.left, e.bottom - 1, e.right, e.bottom}, rr{e.right - 1, e.top, e.right, e.bottom};
      FillRect(dc, &t, top);
      FillRect(dc, &l, top);
      // Painted after the top and left lines, so the corners where they meet take the bottom
      // colour.
      FillRect(dc, &b2, bottom);
      FillRect(dc, &rr, bottom);
      DeleteObject(top);
      DeleteObject(bottom);
    }
    // Picture and text move one pixel right and down together, which makes the button seem to
    // sink.
    const int shift = down ? 1 : 0;
    const std::shared_ptr<Surface> image = ImageOf(d, b);
    RECT text = r;
    UINT align = DT_CENTER;
    if (!image) {
      align |= DT_VCENTER;
    } else if (ListStyle(w)) {
      // Replaces DT_CENTER instead of adding to it, so the text starts at the left, right after
      // the picture.
      align = DT_VCENTER;
      DrawImage(dc, r.left + kPad + shift, (r.top + r.bottom - d->imageSize.cy) / 2 + shift, *image, enabled);
      text.left += kPad + d->imageSize.cx + 4;
    } else {
      DrawImage(dc, (r.left + r.right - d->imageSize.cx) / 2 + shift, r.top + kPad + shift, *image, enabled);
      // Moves the text's top below the picture; DrawControlText then centres it across the button.
      text.top += kPad + d->imageSize.cy + 1;
    }
    OffsetRect(&text, shift, shift);
    DrawControlText(dc, b.text, text, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | align, enabled);
  }
  SelectObject(dc, old);
  EndPaint(w, &ps);
}

// Cuts the strip into count pictures: the index of the first, or kToolbarMessageFailed.
LRESULT AddBitmap(HWND w, ToolData* d, WPARAM count, const TBADDBITMAP* add) {
  if (add == nullptr || count == 0) return kToolbarMessageFailed;
  HBITMAP bitmap = add->hInst != nullptr
                       ? LoadBitmap(add->hInst, MAKEINTRESOURCE(static_cast<WORD>(add->nID)))
                       : reinterpret_cast<HBITMAP>(add->nID);
  auto object = FindGdiObject<BitmapObject>(bitmap, GdiKind::Bitmap);
  if (!object) return kToolbarMessageFailed;
  const Surface& strip = *object->surface;
  // Whole pixels only: a strip 100 wide cut into 6 gives pictures of 16, and the last 4 columns go
  // unused. More pictures than columns gives 0 and is refused.
  const int width = strip.Width() / static_cast<int>(count);
  if (width <= 0) return kToolbarMessageFailed;
  const LRESULT first = static_cast<LRESULT>(d->images.size());
  for (WPARAM i = 0; i < count; ++i) {
    std::shared_ptr<Surface> image = Surface::Create(width, strip.Height(), 32, true);
    // Each picture gets its own copy of the pixels, so the toolbar no longer needs the strip
    // afterwards.
    for (int y = 0; y < strip.Height(); ++y)
      for (int x = 0; x < width; ++x) image->SetPixel(x, y, strip.Pixel(static_cast<int>(i) * width + x, y));
    d->images.push_back(std::move(image));
  }
  // There is a single picture size for the whole bar, so the strip added last decides the layout
  // of every button.
  d->imageSize = SIZE{width, strip.Height()};
  // Only a bitmap loaded here is deleted; a handle passed in stays with its sender.
  if (add->hInst != nullptr) DeleteObject(bitmap);
  (void)w;
  return first;
}

LRESULT AddStrings(ToolData* d, HINSTANCE module, LPARAM value) {
  // Taken before anything is added, so it is the index of the first new text.
  const LRESULT first = static_cast<LRESULT>(d->strings.size());
  if (module != nullptr) {
    d->strings.push_back(LoadStringText(module, static_cast<UINT>(value)));
    return first;
  }
  // Steps from text to text over each closing zero until it meets an empty one. With three texts
  // already held, "Open", "Save" and the final zero become indexes 3 and 4, and the answer is 3.
  for (const char* s = reinterpret_cast<const char*>(value); s != nullptr && *s != '\0';
       s += std::strlen(s) + 1)
    d->strings.emplace_back(s);
  return first;
}

void Click(HWND w, ToolData* d, int index) {
  Button& b = d->buttons[static_cast<size_t>(index)];
  // Flipped before the parent is told, so that a TB_ISBUTTONCHECKED from its WM_COMMAND handler
  // sees the new state.
  if (b.style & BTNS_CHECK) b.state ^= TBSTATE_CHECKED;
  UpdateNote(w, d);
  InvalidateControl(w);
  // Must stay the last step: the parent may add or delete buttons while it handles the command,
  // which would leave b dangling.
  SendMessage(GetParent(w), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(b.command), BN_CLICKED),
              reinterpret_cast<LPARAM>(w));
}

// Shared by the messages that turn one state bit on or off. The other bits keep their values, and
// an unknown command gives FALSE.
LRESULT SetState(HWND w, ToolData* d, WPARAM command, BYTE bit, bool on) {
  const int i = IndexOf(d, command);
  if (i < 0) return FALSE;
  BYTE& state = d->buttons[static_cast<size_t>(i)].state;
  state = on ? (state | bit) : (state & ~bit);
  UpdateNote(w, d);
  InvalidateControl(w);
  return TRUE;
}

LRESULT OnSetFont(HWND w, ToolData* d, WPARAM wParam, LPARAM lParam) {
  d->font = reinterpret_cast<HFONT>(wParam);
  if (lParam) InvalidateControl(w);
  return 0;
}

LRESULT OnLButtonDown(HWND w, ToolData* d, UINT, WPARAM, LPARAM lParam) {
  const int i = ButtonAt(w, d, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
  // A disabled button takes no press, so no capture starts and no click can follow.
  if (i < 0 || !(d->buttons[static_cast<size_t>(i)].state & TBSTATE_ENABLED)) return 0;
  d->pressed = i;
  d->inside = true;
  // With the capture, moves and the release arrive here even when the mouse has left the bar;
  // otherwise the press could stay open.
  SetCapture(w);
  Repaint(w);
  return 0;
}

LRESULT OnMouseMove(HWND w, ToolData* d, WPARAM, LPARAM lParam) {
  if (d->pressed >= 0) {
    const bool inside = ButtonAt(w, d, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) == d->pressed;
    // Repaints only when the mouse crosses the button's border, not at every move.
    if (inside != d->inside) {
      d->inside = inside;
      Repaint(w);
    }
  }
  return 0;
}

LRESULT OnLButtonUp(HWND w, ToolData* d, WPARAM, LPARAM lParam) {
  const int i = d->pressed;
  // Counts as a click only if the release falls on the button that was pressed; letting go
  // elsewhere cancels it.
  const bool click = i >= 0 && ButtonAt(w, d, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) == i;
  // Cleared before the capture is released, because ReleaseCapture sends WM_CAPTURECHANGED at
  // once, and before Click, so the parent's handler runs with no press open.
  d->pressed = kNoButton;
  if (GetCapture() == w) ReleaseCapture();
  Repaint(w);
  if (click) Click(w, d, i);
  return 0;
}

LRESULT OnCaptureChanged(HWND w, ToolData* d, WPARAM, LPARAM lParam) {
  // Another window took the mouse, so the press is dropped without a click.
  if (d->pressed >= 0 && reinterpret_cast<HWND>(lParam) != w) {
    d->pressed = kNoButton;
    InvalidateControl(w);
  }
  return 0;
}

LRESULT OnAddButtons(HWND w, ToolData* d, WPARAM wParam, LPARAM lParam) {
  const auto* add = reinterpret_cast<const TBBUTTON*>(lParam);
  for (WPARAM i = 0; add != nullptr && i < wParam; ++i) {
    Button b;
    b.image = add[i].iBitmap;
    b.command = add[i].idCommand;
    b.state = add[i].fsState;
    b.style = add[i].fsStyle;
    b.data = add[i].dwData;
    const INT_PTR s = add[i].iString;
    // An index into the added texts comes first. A value above 0xFFFF is taken as a pointer to a
    // text, and anything else, such as -1 or an index past the end, leaves the button without one.
    if (s >= 0 && static_cast<size_t>(s) < d->strings.size())
      b.text = d->strings[static_cast<size_t>(s)];
    else if (s > 0xFFFF)
      b.text = reinterpret_cast<const char*>(s);
    d->buttons.push_back(std::move(b));
  }
  UpdateNote(w, d);
  InvalidateControl(w);
  return TRUE;
}

LRESULT OnDeleteButton(HWND w, ToolData* d, WPARAM wParam, LPARAM) {
  if (wParam >= d->buttons.size()) return FALSE;
  d->buttons.erase(d->buttons.begin() + static_cast<ptrdiff_t>(wParam));
  UpdateNote(w, d);
  InvalidateControl(w);
  return TRUE;
}

LRESULT OnGetItemRect(HWND w, ToolData* d, WPARAM wParam, LPARAM lParam) {
  if (wParam >= d->buttons.size() || lParam == 0) return FALSE;
  *reinterpret_cast<RECT*>(lParam) = ButtonRect(w, d, static_cast<int>(wParam));
  return TRUE;
}

LRESULT OnIsButtonChecked(HWND, ToolData* d, WPARAM wParam, LPARAM) {
  const int i = IndexOf(d, wParam);
  return i >= 0 && (d->buttons[static_cast<size_t>(i)].state & TBSTATE_CHECKED) ? TRUE : FALSE;
}

LRESULT OnGetState(HWND, ToolData* d, WPARAM wParam, LPARAM) {
  const int i = IndexOf(d, wParam);
  return i >= 0 ? d->buttons[static_cast<size_t>(i)].state : kToolbarMessageFailed;
}

LRESULT OnSetState(HWND w, ToolData* d, WPARAM wParam, LPARAM lParam) {
  const int i = IndexOf(d, wParam);
  if (i < 0) return FALSE;
  // Replaces the whole state, unlike SetState: a value without TBSTATE_ENABLED also disables the
  // button.
  d->buttons[static_cast<size_t>(i)].state = static_cast<BYTE>(LOWORD(static_cast<uintptr_t>(lParam)));
  UpdateNote(w, d);
  InvalidateControl(w);
  return TRUE;
}

// Serves both directions, and only fields named in dwMask are read or written. Getting answers
// with the button's index, or -1 if none carries the command; setting answers TRUE or FALSE.
LRESULT OnSetButtonInfo(HWND w, ToolData* d, UINT message, WPARAM wParam, LPARAM lParam) {
  const int i = IndexOf(d, wParam);
  auto* info = reinterpret_cast<TBBUTTONINFO*>(lParam);
  if (i < 0 || info == nullptr) return message == TB_GETBUTTONINFO ? kToolbarMessageFailed : FALSE;
  Button& b = d->buttons[static_cast<size_t>(i)];
  if (message == TB_GETBUTTONINFO) {
    if (info->dwMask & TBIF_IMAGE) info->iImage = b.image;
    if (info->dwMask & TBIF_STATE) info->fsState = b.state;
    if (info->dwMask & TBIF_STYLE) info->fsStyle = b.style;
    if (info->dwMask & TBIF_COMMAND) info->idCommand = b.command;
    if (info->dwMask & TBIF_LPARAM) info->lParam = b.data;
    // Gives the width in use, measured if need be, not the stored one, which may be 0.
    if (info->dwMask & TBIF_SIZE) info->cx = static_cast<WORD>(ButtonWidth(w, d, b));
    if ((info->dwMask & TBIF_TEXT) && info->pszText != nullptr && info->cchText > 0) {
      // Leaves room for the closing zero: with cchText 5, "Search" is returned as "Sear".
      const std::string cut = b.text.substr(0, static_cast<size_t>(info->cchText - 1));
      std::memcpy(info->pszText, cut.c_str(), cut.size() + 1);
    }
    return i;
  }
  if (info->dwMask & TBIF_IMAGE) b.image = info->iImage;
  if (info->dwMask & TBIF_STATE) b.state = info->fsState;
  if (info->dwMask & TBIF_STYLE) b.style = info->fsStyle;
  if (info->dwMask & TBIF_COMMAND) b.command = info->idCommand;
  if (info->dwMask & TBIF_LPARAM) b.data = info->lParam;
  // A width of 0 brings back the measured one.
  if (info->dwMask & TBIF_SIZE) b.width = info->cx;
  if ((info->dwMask & TBIF_TEXT) && info->pszText != nullptr) b.text = info->pszText;
  UpdateNote(w, d);
  InvalidateControl(w);
  return TRUE;
}

LRESULT OnSetColorScheme(HWND w, ToolData* d, WPARAM, LPARAM lParam) {
  const auto* scheme = reinterpret_cast<const COLORSCHEME*>(lParam);
  if (scheme != nullptr) d->highlight = scheme->clrBtnHighlight, d->shadow = scheme->clrBtnShadow;
  InvalidateControl(w);
  return 0;
}

LRESULT OnGetColorScheme(HWND, ToolData* d, WPARAM, LPARAM lParam) {
  auto* scheme = reinterpret_cast<COLORSCHEME*>(lParam);
  if (scheme == nullptr) return FALSE;
  // Gives back CLR_INVALID for a colour that was never set, not the system colour used in its
  // place.
  scheme->clrBtnHighlight = d->highlight, scheme->clrBtnShadow = d->shadow;
  return TRUE;
}

LRESULT HandleToolbar(HWND w, ToolData* d, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETFONT: return OnSetFont(w, d, wParam, lParam);
    case WM_PAINT: Paint(w, d); return 0;
    case WM_LBUTTONDOWN:
    // In a class with CS_DBLCLKS the second press of a quick pair arrives as a double click;
    // treating it as a press lets fast clicks all count.
    case WM_LBUTTONDBLCLK: return OnLButtonDown(w, d, message, wParam, lParam);
    case WM_MOUSEMOVE: return OnMouseMove(w, d, wParam, lParam);
    case WM_LBUTTONUP: return OnLButtonUp(w, d, wParam, lParam);
    case WM_CAPTURECHANGED: return OnCaptureChanged(w, d, wParam, lParam);
    case TB_BUTTONSTRUCTSIZE: return 0;
    case TB_ADDBITMAP: return AddBitmap(w, d, wParam, reinterpret_cast<const TBADDBITMAP*>(lParam));
    case TB_ADDSTRING: return AddStrings(d, reinterpret_cast<HINSTANCE>(wParam), lParam);
    case TB_ADDBUTTONS: return OnAddButtons(w, d, wParam, lParam);
    case TB_DELETEBUTTON: return OnDeleteButton(w, d, wParam, lParam);
    case TB_BUTTONCOUNT: return static_cast<LRESULT>(d->buttons.size());
    case TB_AUTOSIZE: AutoSize(w, d); return 0;
    case TB_SETBITMAPSIZE:
      // The low word is the width, the high word the height. Adding a strip later overrides this.
      d->imageSize = SIZE{LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam))};
      return TRUE;
    case TB_SETBUTTONSIZE: return TRUE;
    case TB_GETITEMRECT: return OnGetItemRect(w, d, wParam, lParam);
    case TB_ENABLEBUTTON:
      return SetState(w, d, wParam, TBSTATE_ENABLED, LOWORD(static_cast<uintptr_t>(lParam)) != 0);
    case TB_CHECKBUTTON:
      return SetState(w, d, wParam, TBSTATE_CHECKED, LOWORD(static_cast<uintptr_t>(lParam)) != 0);
    case TB_PRESSBUTTON:
      return SetState(w, d, wParam, TBSTATE_PRESSED, LOWORD(static_cast<uintptr_t>(lParam)) != 0);
    case TB_HIDEBUTTON:
      return SetState(w, d, wParam, TBSTATE_HIDDEN, LOWORD(static_cast<uintptr_t>(lParam)) != 0);
    case TB_ISBUTTONCHECKED: return OnIsButtonChecked(w, d, wParam, lParam);
    case TB_GETSTATE: return OnGetState(w, d, wParam, lParam);
    case TB_SETSTATE: return OnSetState(w, d, wParam, lParam);
    case TB_SETBUTTONINFO:
    case TB_GETBUTTONINFO: return OnSetButtonInfo(w, d, message, wParam, lParam);
    case CCM_SETCOLORSCHEME: return OnSetColorScheme(w, d, wParam, lParam);
    case CCM_GETCOLORSCHEME: return OnGetColorScheme(w, d, wParam, lParam);
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace

void RegisterToolbarClass() {
  // The background brush is given as a system colour number plus one, the form a window class
  // accepts in place of a handle. Paint relies on it, as it does not fill the bar itself.
  RegisterControlClass(TOOLBARCLASSNAME, ControlProc<ToolData, HandleToolbar>, CS_DBLCLKS,
                       LoadCursor(nullptr, IDC_ARROW),
                       reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1)));
}

}  // namespace platform
