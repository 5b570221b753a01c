/*
 * Draws the wizard's controls and backgrounds with GDI, taking pictures and strings from the
 * resource module. Two function-local statics carry state between calls: the tinted tile, which
 * RefreshBackgroundTile must build before PaintTiledBackground can show it, and the window
 * procedures that the subclassing constructors save before installing their own. Those installed
 * procedures then run on each message, forwarding presses to the dialog or painting the button,
 * and pass the rest to the saved procedure. The item functions work on the context of a
 * DRAWITEMSTRUCT, and shared helpers measure, clip and shorten the text.
 */
#include "Capture/Wizard/WizardDrawing.h"

#include <algorithm>
#include <cstring>

#include "Capture/Presets/WizardResources.h"
#include "platform/gdi/Dib24.h"

namespace Capture {
namespace {

using namespace platform;

constexpr const char* kBannerFace = "MS Sans Serif";
constexpr int kBannerPoints = 8;
constexpr int kBoldWeight = 700;
constexpr int kNormalWeight = 400;
constexpr BYTE kCyrillicCharset = 204;
constexpr int kStringCapacity = 128;

// The size and the face colour have meaning while tile is set; they are reset together with it, so
// a non-null tile implies a non-zero width and height.
struct TileState {
  HBITMAP tile = nullptr;
  int width = 0;
  int height = 0;
  COLORREF face = 0;
};

TileState& Tile() {
  static TileState state;
  return state;
}

// The previous window procedures of the replaced controls (one list, all skinned buttons).
struct ReplacedProcedures {
  // Set before ForwardingListProc is installed, because that procedure hands unhandled messages to
  // it from the first one on.
  WNDPROC list = nullptr;
  HWND listDialog = nullptr;
  int listId = 0;
  // One slot serves all skinned buttons, so they are expected to share the same original
  // procedure.
  WNDPROC button = nullptr;
};

ReplacedProcedures& Replaced() {
  static ReplacedProcedures procedures;
  return procedures;
}

// The caller owns the returned bitmap and must delete it; null when there is no resource module or
// the bitmap fails to load.
HBITMAP LoadPackBitmap(int id) {
  const HINSTANCE module = GetWizardResourceModule();
  return module ? LoadBitmap(module, MAKEINTRESOURCE(static_cast<WORD>(id))) : nullptr;
}

// A null bitmap gives a zero size, which BlitBitmap then skips, so callers can go on without
// checking for a missing picture.
SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP info;
  if (!bitmap || GetObject(bitmap, sizeof info, &info) == 0) return SIZE{0, 0};
  return SIZE{info.bmWidth, info.bmHeight};
}

// Copies part of a bitmap into dc with a raster operation.
void BlitBitmap(HDC dc, int x, int y, int w, int h, HBITMAP bitmap, int sx, int sy, DWORD rop) {
  if (!bitmap || w <= 0 || h <= 0) return;
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source, bitmap);
  BitBlt(dc, x, y, w, h, source, sx, sy, rop);
  // The bitmap has to leave the memory context before its owner can delete it.
  SelectObject(source, old);
  DeleteDC(source);
}

HFONT MakeFont(HDC dc, const char* face, int points, int weight) {
  // A negative height asks for the character height rather than the cell height. At 96 dots per
  // inch, 8 points give 8 * 96 / 64 = 12, passed as -12.
  const int height = -(points * GetDeviceCaps(dc, LOGPIXELSY) / 64);
  return CreateFont(height, 0, 0, 0, weight, 0, 0, 0, kCyrillicCharset, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FF_SWISS, face);
}

// Measures the font selected into dc at the moment of the call, so select the font first.
int TextHeight(HDC dc) {
  TEXTMETRIC metrics;
  GetTextMetrics(dc, &metrics);
  return metrics.tmHeight;
}

int TextWidth(HDC dc, const std::string& text) {
  SIZE size{0, 0};
  GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

// The text is cut at 511 characters; a window without text gives an empty string.
std::string WindowText(HWND window) {
  char text[512] = {};
  GetWindowText(window, text, sizeof text);
  return text;
}

// A caption drawn at r, embossed when the control is disabled.
void DrawCaption(HDC dc, HWND control, const std::string& text, RECT r) {
  // The highlight copy goes down first so that the grey text lies over it. The text colour stays
  // grey in dc afterwards, so a caller that goes on drawing has to restore it. An enabled
  // control's caption uses whatever colour dc already has.
  if (!IsWindowEnabled(control)) {
    RECT shadow = r;
    OffsetRect(&shadow, 1, 1);
    SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    DrawText(dc, text.c_str(), static_cast<int>(text.size()), &shadow, 0);
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  }
  DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r, 0);
}

// Whether an owner-drawn item is drawn as the current one: the focused item of a focused list,
// or the caret item of a list without the focus.
bool IsCurrentItem(const DRAWITEMSTRUCT& item) {
  if (GetFocus() == item.hwndItem) return (item.itemState & ODS_FOCUS) != 0;
  return static_cast<int>(SendMessage(item.hwndItem, LB_GETCARETINDEX, 0, 0)) ==
         static_cast<int>(item.itemID);
}

// Fills an item in its current or plain colours, with the focus rectangle when it has the focus;
// leaves the text colours set and answers the background colour.
COLORREF PrepareItem(const DRAWITEMSTRUCT& item) {
  const bool current = IsCurrentItem(item);
  const COLORREF back = GetSysColor(current ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  SetTextColor(item.hDC, GetSysColor(current ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  SetBkColor(item.hDC, back);
  HBRUSH brush = CreateSolidBrush(back);
  FillRect(item.hDC, &item.rcItem, brush);
  DeleteObject(brush);
  // DrawFocusRect inverts pixels, so a second call would erase the first; the fill above wipes any
  // old rectangle before this one is drawn.
  if (item.itemState & ODS_FOCUS) DrawFocusRect(item.hDC, &item.rcItem);
  return back;
}

bool DrawsItem(const DRAWITEMSTRUCT& item) {
  // An empty list box asks for item -1 to show its focus; the unsigned itemID becomes negative
  // through the cast and is skipped.
  return static_cast<int>(item.itemID) >= 0 &&
         (item.itemAction & (ODA_DRAWENTIRE | ODA_SELECT | ODA_FOCUS)) != 0;
}

void TextAt(HDC dc, int x, int y, const std::string& text) {
  TextOut(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

// A line of an owner-drawn item from x to the item's right edge less a margin; a text too long
// for it ends in "...".
void ItemTextAt(HDC dc, const RECT& item, int x, int y, const std::string& text) {
  constexpr int kRightMargin = 2;
  RECT r{x, y, item.right - kRightMargin, y + TextHeight(dc)};
  if (r.right <= r.left) return;
  // DT_NOPREFIX keeps an ampersand in a name visible instead of turning it into an underline.
  DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r,
           DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

// SendMessage returns after the dialog has dealt with the press, so the block can live on the
// stack and its Handled field can be read straight away. A handled press never reaches the list's
// own procedure, so the list neither selects nor moves its caret for it.
LRESULT ForwardingListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  ReplacedProcedures& replaced = Replaced();
  if (message == WM_LBUTTONDOWN) {
    ForwardedPress press;
    press.List = list;
    press.wParam = wParam;
    press.lParam = lParam;
    SendMessage(replaced.listDialog, WM_COMMAND,
                MAKEWPARAM(static_cast<WORD>(replaced.listId), kForwardedPress),
                reinterpret_cast<LPARAM>(&press));
    if (press.Handled) return 0;
  }
  return CallWindowProc(replaced.list, list, message, wParam, lParam);
}

enum class ButtonSkin { kNone, kCheckBox, kRadio, kGroup };

// Tested in this order, as the button styles share bits.
ButtonSkin SkinOf(DWORD style) {
  // With the type in the low bits, 9 (auto radio) matches here, and 7 (group box) must be caught
  // before the test of bit 4, which would call it a radio button. 2 and 3 fall through to the
  // check box, and the push buttons 0 and 1 match nothing.
  if ((style & 9) == 9) return ButtonSkin::kRadio;
  if ((style & 7) == 7) return ButtonSkin::kGroup;
  if (style & 4) return ButtonSkin::kRadio;
  if ((style & 3) == 3 || (style & 2)) return ButtonSkin::kCheckBox;
  return ButtonSkin::kNone;
}

LRESULT SkinnedButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  const WNDPROC previous = Replaced().button;
  // Reporting the background as erased leaves the page's tile standing under the button, where the
  // transparent caption lets it show through.
  if (message == WM_ERASEBKGND) return 1;
  if (message == WM_PAINT &&
      SkinOf(static_cast<DWORD>(GetWindowLong(button, GWL_STYLE))) != ButtonSkin::kNone) {
    PAINTSTRUCT ps;
    // BeginPaint also validates the update region; without it Windows would keep sending WM_PAINT.
    HDC dc = BeginPaint(button, &ps);
    PaintSkinnedButton(button, dc);
    EndPaint(button, &ps);
    return 0;
  }
  return CallWindowProc(previous, button, message, wParam, lParam);
}

}  // namespace

// Works in two passes: the first finds the mean of each channel, the second adds the difference to
// the face colour. With a mean blue of 100 and a face blue of 192 the shift is 92, so 50 becomes
// 142 and 180 becomes 272, clamped to 255. Clamped pixels leave the resulting mean slightly off
// the target.
void TintPixels(uint8_t* bits, int width, int height, size_t stride, COLORREF face) {
  if (width <= 0 || height <= 0) return;
  // The sums are 32 bits wide, which at 255 per pixel holds pictures of up to about 16.8 million
  // pixels.
  uint32_t sums[3] = {0, 0, 0};  // blue, green, red
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = bits + stride * static_cast<size_t>(y);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) sums[c] += row[3 * x + c];
  }
  const uint32_t pixels = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  const int target[3] = {GetBValue(face), GetGValue(face), GetRValue(face)};
  int shift[3];
  // The mean is cast to int before the subtraction so that a picture brighter than the face gets a
  // negative shift.
  for (int c = 0; c < 3; ++c) shift[c] = target[c] - static_cast<int>(sums[c] / pixels);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bits + stride * static_cast<size_t>(y);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        row[3 * x + c] = static_cast<uint8_t>(std::clamp(row[3 * x + c] + shift[c], 0, 255));
  }
}

void RefreshBackgroundTile(HWND page) {
  TileState& state = Tile();
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  // With no tile this test fails, so each call tries again to load the bitmap.
  if (state.tile && state.face == face) return;
  if (state.tile) DeleteObject(state.tile);
  // Cleared before loading, so that the early returns below leave no tile instead of a deleted
  // handle.
  state = TileState{};

  HBITMAP source = LoadPackBitmap(kBackgroundTileBitmap);
  const SIZE size = BitmapSize(source);
  if (!source || size.cx <= 0 || size.cy <= 0) {
    if (source) DeleteObject(source);
    return;
  }
  BITMAPINFO info;
  info.bmiHeader.biWidth = size.cx;
  info.bmiHeader.biHeight = size.cy;  // bottom-up
  info.bmiHeader.biBitCount = 24;
  // GDI pads each 24-bit row to a multiple of four bytes: 10 pixels take 32 bytes, not 30. The
  // buffer and TintPixels must use this same stride.
  const size_t stride = Dib24::RowBytes(static_cast<uint32_t>(size.cx));
  std::vector<uint8_t> bits(stride * static_cast<size_t>(size.cy));
  HDC dc = GetDC(page);
  const int rows = GetDIBits(dc, source, 0, static_cast<UINT>(size.cy), bits.data(), &info, DIB_RGB_COLORS);
  DeleteObject(source);
  if (rows < size.cy) {
    ReleaseDC(page, dc);
    return;
  }
  TintPixels(bits.data(), size.cx, size.cy, stride, face);
  state.tile = CreateDIBitmap(dc, &info.bmiHeader, CBM_INIT, bits.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(page, dc);
  if (!state.tile) return;
  // Recorded after the tile exists, since PaintTiledBackground divides by the width and height
  // whenever the tile is set.
  state.width = size.cx;
  state.height = size.cy;
  state.face = face;
}

// The tile state keeps ownership: callers must not delete the handle, nor hold it across a
// RefreshBackgroundTile, which may replace it.
HBITMAP BackgroundTile() { return Tile().tile; }

COLORREF BackgroundTileFace() { return Tile().face; }

void PaintTiledBackground(HWND page) {
  PAINTSTRUCT ps;
  // BeginPaint and EndPaint run even without a tile, so that the update region is validated.
  HDC dc = BeginPaint(page, &ps);
  const TileState& state = Tile();
  if (state.tile) {
    const RECT& update = ps.rcPaint;
    // Rounds down to a tile edge so the pattern stays in step whichever part is repainted: with a
    // tile 32 wide and an update starting at 70, 70 / 32 * 32 = 64.
    const int firstX = update.left / state.width * state.width;
    const int firstY = update.top / state.height * state.height;
    for (int y = firstY; y < update.bottom; y += state.height)
      for (int x = firstX; x < update.right; x += state.width) {
        // Clips the tile to the update rectangle and moves the source by the same amount: the tile
        // at 64 is drawn from 70, starting at its own column 6.
        const int left = std::max<int>(x, update.left), top = std::max<int>(y, update.top);
        const int right = std::min<int>(x + state.width, update.right);
        const int bottom = std::min<int>(y + state.height, update.bottom);
        BlitBitmap(dc, left, top, right - left, bottom - top, state.tile, left - x, top - y, SRCCOPY);
      }
  }
  EndPaint(page, &ps);
}

void DrawFaceText(HDC dc, int x, int y, const std::string& text, const char* face, int points, int weight) {
  HFONT font = nullptr;
  HGDIOBJ old = nullptr;
  // A font is created and later deleted just for a request that differs from the default;
  // otherwise dc's current font is used, so the caller must have the dialog font selected.
  if (std::strcmp(face, kBannerFace) != 0 || points != kBannerPoints || weight != kNormalWeight) {
    font = MakeFont(dc, face, points, weight);
    old = SelectObject(dc, font);
  }
  SetBkColor(dc, RGB(255, 255, 255));
  TextAt(dc, x, y, text);
  if (font) {
    // The font must be out of dc before it is deleted.
    SelectObject(dc, old);
    DeleteObject(font);
  }
}

void DrawBannerItem(const DRAWITEMSTRUCT& item, const int (&strings)[3]) {
  // Filled before the module check, so the banner is white even when its strings cannot be loaded.
  FillRect(item.hDC, &item.rcItem, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  const HINSTANCE module = GetWizardResourceModule();
  if (!module) return;
  // These places are not offset by the item's rectangle; they count on a static's rectangle
  // starting at (0, 0).
  const POINT places[3] = {{8, 4}, {24, 24}, {24, 40}};
  for (int i = 0; i < 3; ++i) {
    // Zeroed so that a string that fails to load draws as empty text.
    char text[kStringCapacity] = {};
    LoadString(module, static_cast<UINT>(strings[i]), text, kStringCapacity);
    DrawFaceText(item.hDC, places[i].x, places[i].y, text, kBannerFace, kBannerPoints,
                 i == 0 ? kBoldWeight : kNormalWeight);
  }
}

// The text comes from the control's window, so a changed caption shows at the next draw. The
// background mode stays set in the context afterwards.
void DrawLabelItem(const DRAWITEMSTRUCT& item, int backgroundMode) {
  const std::string text = WindowText(item.hwndItem);
  SetBkMode(item.hDC, backgroundMode);
  DrawCaption(item.hDC, item.hwndItem, text, item.rcItem);
}

// Where the last character of a UTF-8 text starts.
size_t LastCharacterStart(const std::string& text) {
  size_t at = text.size();
  // Steps back over continuation bytes, whose top two bits are 10. For the bytes 61 C3 A9 it
  // passes A9 and stops at C3, answering 1. An empty text or a single character gives 0, which
  // FitNamesLine reads as nothing left to cut.
  while (at > 0 && (static_cast<unsigned char>(text[--at]) & 0xC0) == 0x80) {
  }
  return at;
}

// Rebuilds and measures the whole line after each cut. "Media: abcdef; xy;" becomes "Media:
// abcde...; xy;", so a name's first cut can widen the line before later ones narrow it. The loop
// ends because each pass removes at least one byte from a name, until the line fits or no name can
// be cut.
std::string FitNamesLine(HDC dc, const std::string& prefix, const std::vector<std::string>& names, int width) {
  std::vector<std::string> shown = names;
  std::vector<bool> shortened(names.size(), false);
  for (;;) {
    std::string line = prefix;
    for (size_t i = 0; i < shown.size(); ++i) line += " " + shown[i] + (shortened[i] ? "...;" : ";");
    if (TextWidth(dc, line) <= width) return line;
    // The longest name that has more than one character loses its last; past that the line
    // stays as wide as it is.
    size_t longest = shown.size();
    // Length is compared in bytes, and the strict comparison lets the earliest of equally long
    // names be cut first.
    for (size_t i = 0; i < shown.size(); ++i)
      if (LastCharacterStart(shown[i]) > 0 && (longest == shown.size() || shown[i].size() > shown[longest].size()))
        longest = i;
    if (longest == shown.size()) return line;
    shown[longest].resize(LastCharacterStart(shown[longest]));
    shortened[longest] = true;
  }
}

void MeasureChannelItem(HWND page, MEASUREITEMSTRUCT& item) {
  // The list passes the new item's text as its data.
  const char* text = reinterpret_cast<const char*>(item.itemData);
  // Leaves itemHeight at the value the list passed in.
  if (text && std::strcmp(text, "<Create New>") == 0) return;
  HDC dc = GetDC(page);
  // DrawChannelItem divides this height into thirds, one for each line.
  item.itemHeight = static_cast<UINT>(3 * TextHeight(dc));
  ReleaseDC(page, dc);
}

void DrawChannelItem(const DRAWITEMSTRUCT& item, const ChannelItemLines* lines) {
  if (!DrawsItem(item)) return;
  HDC dc = item.hDC;
  // PrepareItem changes both colours, so they are saved here and put back at the end.
  const COLORREF oldText = GetTextColor(dc), oldBack = GetBkColor(dc);
  PrepareItem(item);
  HFONT bold = MakeFont(dc, kBannerFace, kBannerPoints, kBoldWeight);
  HGDIOBJ dialogFont = SelectObject(dc, bold);
  const int top = item.rcItem.top, height = item.rcItem.bottom - item.rcItem.top;
  char name[512] = {};
  SendMessage(item.hwndItem, LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(name));
  const RECT& r = item.rcItem;
  if (lines) {
    // Centres the name in the top third; the server line is centred in the whole item and the
    // media line in the bottom third. With top 100, height 48 and a text height of 16 the lines
    // start at 100, 116 and 132.
    ItemTextAt(dc, r, 4, (height / 3 + 2 * top - TextHeight(dc)) / 2, name);
    SelectObject(dc, dialogFont);
    const int textHeight = TextHeight(dc);
    ItemTextAt(dc, r, 8, (r.top + r.bottom - textHeight) / 2, lines->server);
    // The same right margin as in ItemTextAt, so that a line fitted by FitNamesLine is not cut a
    // second time there.
    constexpr int kMediaLeft = 8, kRightMargin = 2;
    const std::string media = lines->mediaNames.empty()
                                  ? lines->media
                                  : FitNamesLine(dc, "Media:", lines->mediaNames, r.right - kRightMargin - kMediaLeft);
    ItemTextAt(dc, r, kMediaLeft, (height * 5 / 3 + 2 * top - textHeight) / 2, media);
  } else {
    ItemTextAt(dc, r, 4, (r.top + r.bottom - TextHeight(dc)) / 2, name);
  }
  // Without lines the bold font is still selected here, and it must be released before it is
  // deleted.
  SelectObject(dc, dialogFont);
  DeleteObject(bold);
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBack);
}

void DrawMediaTypeItem(const DRAWITEMSTRUCT& item) {
  if (!DrawsItem(item)) return;
  HDC dc = item.hDC;
  const COLORREF oldText = GetTextColor(dc), oldBack = GetBkColor(dc);
  PrepareItem(item);
  // The mark follows the item's selection while the highlight follows IsCurrentItem, so an item
  // can be checked without being the current one.
  HBITMAP mark = LoadPackBitmap((item.itemState & ODS_SELECTED) ? kCheckedMarkBitmap : kClearMarkBitmap);
  const SIZE size = BitmapSize(mark);
  const int left = item.rcItem.left + 2, top = item.rcItem.top + 1;
  BlitBitmap(dc, left, top, std::min<int>(size.cx, item.rcItem.right - left),
             std::min<int>(size.cy, item.rcItem.bottom - top), mark, 0, 0, SRCCOPY);
  if (mark) DeleteObject(mark);
  char text[512] = {};
  SendMessage(item.hwndItem, LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(text));
  ItemTextAt(dc, item.rcItem, 20, (item.rcItem.top + item.rcItem.bottom - TextHeight(dc)) / 2, text);
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBack);
}

int MediaTypeItemHeight(HWND list) {
  HBITMAP mark = LoadPackBitmap(kClearMarkBitmap);
  const int markHeight = BitmapSize(mark).cy;
  if (mark) DeleteObject(mark);
  HDC dc = GetDC(list);
  // A context from GetDC does not carry the list's font, so it is selected for the measurement and
  // taken out before the release.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessage(list, WM_GETFONT, 0, 0)));
  const int line = TextHeight(dc);
  SelectObject(dc, old);
  ReleaseDC(list, dc);
  return std::max(line, markHeight + 2);
}

// Uses fixed bounds with strict comparisons: for an item at (0, 0) it accepts x from 3 to 17 and y
// from 2 to 15.
bool OnCheckMark(const RECT& r, int x, int y) {
  return x > r.left + 2 && x < r.left + 18 && y > r.top + 1 && y < r.top + 16;
}

CBannerStatic::CBannerStatic(HWND control) {
  if (!control) return;
  const LONG style = GetWindowLong(control, GWL_STYLE);
  // The old type bits are cleared first because the types are numbers, not flags: a type of 2 left
  // in place would give 2 | 13 = 15.
  SetWindowLong(control, GWL_STYLE,
                (style & ~static_cast<LONG>(SS_TYPEMASK)) | static_cast<LONG>(kOwnerDrawStatic));
  InvalidateRect(control, nullptr, TRUE);
}

CLabelStatic::CLabelStatic(HWND control) : m_hWnd(control) {
  if (!control) return;
  const LONG style = GetWindowLong(control, GWL_STYLE);
  SetWindowLong(control, GWL_STYLE,
                (style & ~static_cast<LONG>(SS_TYPEMASK)) | static_cast<LONG>(kOwnerDrawStatic));
  InvalidateRect(control, nullptr, TRUE);
}

// PreDraw is a hook for derived labels that runs before the text is drawn; its result is not used.
void CLabelStatic::Draw(const DRAWITEMSTRUCT& item) {
  PreDraw();
  DrawLabelItem(item, m_BackgroundMode);
}

CClickForwardList::CClickForwardList(HWND list) {
  if (!list) return;
  const WNDPROC previous = reinterpret_cast<WNDPROC>(GetWindowLongPtr(list, GWLP_WNDPROC));
  if (!previous) return;
  ReplacedProcedures& replaced = Replaced();
  replaced.listDialog = GetParent(list);
  replaced.listId = GetDlgCtrlID(list);
  // A list that is already subclassed keeps the procedure saved earlier; saving ForwardingListProc
  // itself would make it call itself without end.
  if (previous != &ForwardingListProc) replaced.list = previous;
  SetWindowLongPtr(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ForwardingListProc));
}

CSkinnedButton::CSkinnedButton(HWND button) {
  if (!button) return;
  const WNDPROC previous = reinterpret_cast<WNDPROC>(GetWindowLongPtr(button, GWLP_WNDPROC));
  if (!previous) return;
  // As with the list, a second construction on the same button must not save SkinnedButtonProc as
  // its own predecessor.
  if (previous != &SkinnedButtonProc) Replaced().button = previous;
  SetWindowLongPtr(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SkinnedButtonProc));
  InvalidateRect(button, nullptr, TRUE);
}

bool PaintSkinnedButton(HWND button, HDC dc) {
  const DWORD style = static_cast<DWORD>(GetWindowLong(button, GWL_STYLE));
  const ButtonSkin skin = SkinOf(style);
  if (skin == ButtonSkin::kNone) return false;
  RECT client;
  GetClientRect(button, &client);
  const std::string caption = WindowText(button);
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessage(button, WM_GETFONT, 0, 0)));
  SetBkMode(dc, TRANSPARENT);
  const COLORREF oldText = GetTextColor(dc);
  const bool enabled = IsWindowEnabled(button) != FALSE;

  if (skin == ButtonSkin::kGroup) {
    RECT frame = client;
    // Lowers the frame by 6 pixels so that its top line runs beside the caption instead of above
    // it.
    frame.top += 6;
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_LEFT | BF_RIGHT | BF_BOTTOM);
    // Leaves out the first character, which suits captions that begin with "&", a marker DrawText
    // does not show.
    const int captionWidth = caption.empty() ? 0 : TextWidth(dc, caption.substr(1));
    RECT before{frame.left + 1, frame.top, frame.left + 6, frame.top + 2};
    DrawEdge(dc, &before, EDGE_ETCHED, BF_TOP);
    // The top edge is drawn in two pieces with a gap for the caption: a caption 40 wide covers 8
    // to 48, and this piece starts at 50.
    RECT after{captionWidth + 10, frame.top, frame.right - 2, frame.top + 2};
    DrawEdge(dc, &after, EDGE_ETCHED, BF_TOP);
    RECT text{client.left + 8, client.top, client.right, client.bottom};
    DrawCaption(dc, button, caption, text);
  } else {
    HBITMAP sheet = LoadPackBitmap(kButtonSheetBitmap);
    const SIZE sheetSize = BitmapSize(sheet);
    // The sheet is a grid of four columns by three rows. A missing sheet makes the cells
    // zero-sized, so no picture is drawn and the caption starts at x 4.
    const int cellW = sheetSize.cx / 4, cellH = sheetSize.cy / 3;
    const LRESULT check = SendMessage(button, BM_GETCHECK, 0, 0);
    RECT text = client;
    text.left += cellW + 4;
    if (skin == ButtonSkin::kCheckBox) {
      // Column 0 is unchecked and column 1 is checked; an indeterminate box takes column 1 of row
      // 2.
      const int column = check == BST_UNCHECKED ? 0 : 1, row = check == BST_INDETERMINATE ? 2 : 0;
      BlitBitmap(dc, 0, 0, cellW, cellH, sheet, column * cellW, row * cellH, SRCCOPY);
      DrawCaption(dc, button, caption, text);
    } else {
      DrawCaption(dc, button, caption, text);
      HBITMAP mask = LoadPackBitmap(kRadioMaskBitmap);
      // The OR turns the background white where the mask is white, and the AND below then lays the
      // sheet's picture there. Where the mask is black and the sheet white, the background
      // survives both steps, which keeps the tile visible around the button.
      BlitBitmap(dc, 0, 1, cellW, cellH, mask, 0, 1, SRCPAINT);
      if (mask) DeleteObject(mask);
      int column = check == BST_UNCHECKED ? 0 : 1, row = check == BST_INDETERMINATE ? 2 : 1;
      // A disabled radio button shows this one cell whatever its check state.
      if (!enabled) column = 2, row = 1;
      BlitBitmap(dc, 0, 1, cellW, cellH, sheet, column * cellW, row * cellH, SRCAND);
      if (SendMessage(button, BM_GETSTATE, 0, 0) & BST_FOCUS) {
        const int width = caption.empty() ? 0 : TextWidth(dc, caption.substr(1));
        RECT focus{text.left, client.top, text.left + width + 2, client.bottom};
        DrawFocusRect(dc, &focus);
      }
    }
    if (sheet) DeleteObject(sheet);
  }
  // DrawCaption may have left the grey text colour in dc.
  SetTextColor(dc, oldText);
  SelectObject(dc, oldFont);
  return true;
}

}  // namespace Capture
