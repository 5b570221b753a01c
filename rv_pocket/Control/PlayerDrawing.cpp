/*
 * Paints the player control through GDI and makes the texts for its status line. The drawing
 * functions work on the device context and rectangle they are given and keep no state, so the
 * caller sets the order: a status line drawn before a picture or logo that covers its strip would
 * be painted over.
 */
#include "rv_pocket/Control/PlayerDrawing.h"

#include <cstdio>
#include <cstdlib>

namespace RvPocket {

using namespace platform;

bool DrawCentredPicture(HDC dc, const RECT& bounds, const uint8_t* bits, size_t length, const BITMAPINFOHEADER& header,
                        bool clearFirst) {
  const int width = header.biWidth;
  const int height = std::abs(static_cast<int>(header.biHeight));
  if (header.biBitCount != 24 || width <= 0 || height <= 0 || bits == nullptr) return false;
  // Rounds a row up to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  // Checked before anything is painted, so a rejected picture leaves the control as it was.
  if (length < stride * static_cast<size_t>(height)) return false;
  if (clearFirst) FillRect(dc, &bounds, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  const int boundsWidth = bounds.right - bounds.left;
  const int boundsHeight = bounds.bottom - bounds.top;
  // Negative for a picture wider than bounds: 160 in 100 from left 0 starts at -30, which cuts 30
  // pixels from each side.
  const int x = bounds.left + (boundsWidth - width) / 2;
  const int y = bounds.top + (boundsHeight - height) / 2;
  BITMAPINFO info{};
  info.bmiHeader = header;
  // The header says which way the rows run; the drawing follows it, so no picture is flipped.
  return StretchDIBits(dc, x, y, width, height, 0, 0, width, height, bits, &info, DIB_RGB_COLORS, SRCCOPY) != 0;
}

void DrawLogo(HDC dc, const RECT& bounds, HDC logo, int width, int height) {
  FillRect(dc, &bounds, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  if (logo == nullptr) return;
  const int boundsWidth = bounds.right - bounds.left;
  const int boundsHeight = bounds.bottom - bounds.top;
  const int x = bounds.left + (width > boundsWidth ? 0 : (boundsWidth - width) / 2);
  const int y = bounds.top + (height > boundsHeight ? 0 : (boundsHeight - height) / 2);
  BitBlt(dc, x, y, width, height, logo, 0, 0, SRCCOPY);
}

void DrawStatusLine(HDC dc, const RECT& client, const std::string& text) {
  RECT strip = client;
  strip.top = client.bottom - kStatusLineHeight;
  // In a control lower than the strip, the strip shrinks to the control's height.
  if (strip.top < client.top) strip.top = client.top;
  FillRect(dc, &strip, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  DrawText(dc, text.c_str(), -1, &strip, kStatusLineFormat);
}

std::string StatsText(int frameRateMilli, int videoBitRate, int audioBitRate) {
  // The integer division cuts the digits before the scaling: 14987 becomes 149 and shows as 14.9,
  // where rounding would give 15.0.
  const double fps = (frameRateMilli / 100) * 0.1;
  // Widened to 64 bits so that the sum of the two rates cannot overflow an int.
  const double kbits = ((static_cast<int64_t>(videoBitRate) + audioBitRate) / 100) * 0.1;
  char text[128];
  std::snprintf(text, sizeof text, "Playing: %03.1f fps, %03.1f kBit/s...", fps, kbits);
  return text;
}

std::string BufferingText(int percent) {
  if (percent == 100) return "Buffering done...";
  char text[64];
  std::snprintf(text, sizeof text, "Buffering: %d%%...", percent);
  return text;
}

}  // namespace RvPocket
