#pragma once
// How the setup wizard's pages look: a background tile shifted to the button-face colour, a
// white banner with three lines of text, owner-drawn labels that emboss when disabled, a
// channel list with three lines per item, a media-type list with check marks, and check boxes,
// radio buttons and group boxes painted from the resource pack's button sheet. The tile and the
// replaced window procedures are process-wide: one wizard runs at a time, on one thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Ui.h"

namespace Capture {

// Resource ids of the pack's pictures.
inline constexpr int kCheckedMarkBitmap = 147;
inline constexpr int kClearMarkBitmap = 148;
inline constexpr int kBackgroundTileBitmap = 154;
inline constexpr int kButtonSheetBitmap = 156;
inline constexpr int kRadioMaskBitmap = 158;

// Control ids shared by the pages.
inline constexpr int kBannerId = 1032;
// The notification code of a press a list forwards to its dialog (CClickForwardList).
inline constexpr platform::WORD kForwardedPress = 6;

// The static style value of an owner-drawn static.
inline constexpr platform::DWORD kOwnerDrawStatic = 13;

// Shifts each colour channel of a 24-bit blue-green-red picture (rows of `stride` bytes) so that
// its mean over all pixels becomes the face colour's, clamped to 0..255.
void TintPixels(uint8_t* bits, int width, int height, size_t stride, platform::COLORREF face);

// Rebuilds the process-wide tile from bitmap 154 when none exists or the button-face colour has
// changed since it was made; without the bitmap there is no tile.
void RefreshBackgroundTile(platform::HWND page);
// The tile in use (null when none) and the face colour it was made for.
platform::HBITMAP BackgroundTile();
platform::COLORREF BackgroundTileFace();

// Answers a page's WM_PAINT: the tile repeated from the client area's origin over what needs
// painting.
void PaintTiledBackground(platform::HWND page);

// Draws text at (x, y) on a white text background in the face, point size and weight given;
// "MS Sans Serif" 8 point normal is the context's own font.
void DrawFaceText(platform::HDC dc, int x, int y, const std::string& text, const char* face, int points,
                  int weight);

// The banner: white, the first string bold at (8, 4), the others at (24, 24) and (24, 40).
void DrawBannerItem(const platform::DRAWITEMSTRUCT& item, const int (&strings)[3]);

// A label's text at the item's top left; a disabled label embosses (highlight one pixel right
// and down under the grey text).
void DrawLabelItem(const platform::DRAWITEMSTRUCT& item, int backgroundMode);

// What a channel item shows besides its name.
struct ChannelItemLines {
  std::string server;  // "Server: host;" and " Proxy: host:port" when a proxy is set
  std::string media;   // "Media:" and " name;" for each stored media type
  std::vector<std::string> mediaNames;  // the stored media types named in media
};
// "<prefix> a; b;" fitted to width pixels in the font selected into dc: while the line is too
// wide, the longest name loses characters from its end and ends in "...", so that every name
// keeps its start in view (a long first name cannot push the others out of the item).
std::string FitNamesLine(platform::HDC dc, const std::string& prefix, const std::vector<std::string>& names,
                         int width);
// The channel list's items: three text lines high, "<Create New>" one line high. Each line is
// kept within the item: the name and the server line end in "..." when they are too long, the
// media line is fitted by FitNamesLine.
void MeasureChannelItem(platform::HWND page, platform::MEASUREITEMSTRUCT& item);
// A channel item (lines given) or, with lines null, the "<Create New>" item.
void DrawChannelItem(const platform::DRAWITEMSTRUCT& item, const ChannelItemLines* lines);
// A media-type item: its check mark at (left + 2, top + 1) and its text at x 20, ending in "..."
// when it is too long for the item.
void DrawMediaTypeItem(const platform::DRAWITEMSTRUCT& item);
// The height a media-type row needs: its check mark with a pixel above and below it, or the
// list's text line when that is taller.
int MediaTypeItemHeight(platform::HWND list);

// Whether a press at (x, y) of a media-type item whose rectangle is r falls on its check mark.
bool OnCheckMark(const platform::RECT& r, int x, int y);

// The block a forwarded press carries to the dialog as WM_COMMAND's second parameter; the page
// sets Handled to 1 to swallow the press.
struct ForwardedPress {
  platform::HWND List = nullptr;
  platform::WPARAM wParam = 0;
  platform::LPARAM lParam = 0;
  int Handled = 0;
};

// The page's banner, switched to owner drawing.
class CBannerStatic {
 public:
  explicit CBannerStatic(platform::HWND control);
  virtual ~CBannerStatic() = default;
};

// A label switched to owner drawing; pages make it transparent after creating it.
class CLabelStatic {
 public:
  explicit CLabelStatic(platform::HWND control);
  virtual ~CLabelStatic() = default;
  virtual int PreDraw() { return 1; }
  virtual void Draw(const platform::DRAWITEMSTRUCT& item);
  void SetBackgroundMode(int mode) { m_BackgroundMode = mode; }
  platform::HWND Window() const { return m_hWnd; }

 private:
  platform::HWND m_hWnd;
  int m_BackgroundMode = platform::OPAQUE;
};

// A list whose left-button presses reach its dialog first (WM_COMMAND with kForwardedPress).
// One list at a time: the last one made wins.
class CClickForwardList {
 public:
  explicit CClickForwardList(platform::HWND list);
};

// A check box, radio button or group box painted from the button sheet.
class CSkinnedButton {
 public:
  explicit CSkinnedButton(platform::HWND button);
};

// Paints a skinned button into dc; exposed for tests. False when the style is none of the three.
bool PaintSkinnedButton(platform::HWND button, platform::HDC dc);

}  // namespace Capture
