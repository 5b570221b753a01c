// Text colours, modes, drawing and measuring.
#include <cstring>
#include <string_view>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Raster.h"
#include "platform/gdi/TextLayout.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

// A negative length means the text ends at its zero character; otherwise exactly length characters
// are taken, zeros included. Null gives an empty view whatever the length.
std::string_view TextOf(const char* text, int length) {
  if (text == nullptr) return {};
  return length < 0 ? std::string_view(text) : std::string_view(text, static_cast<size_t>(length));
}

// Draws one run at (x, y) in DC coordinates inside area (surface coordinates), filling its cell
// first when the background mode is opaque.
void DrawRun(DeviceContext& d, const Region& area, int x, int y, std::string_view text, int underline,
             bool underlineOnly) {
  FontInstance& font = d.Font();
  const RECT cell = d.ToSurface(RECT{x, y, x + MeasureText(font, text).cx, y + font.Height()});
  // The background is skipped when only the underline is wanted, as filling the cell would wipe
  // out text that is already there.
  if (d.bkMode == OPAQUE && !underlineOnly) raster::Fill(d.Target(), area, cell, d.bkColor);
  DrawTextRun(d.Target(), area, font, cell.left, cell.top, text, d.textColor, underline, underlineOnly);
}

}  // namespace

COLORREF SetTextColor(HDC dc, COLORREF color) {
  // Dropping the top byte keeps a stored colour from ever equalling CLR_INVALID, so the two can be
  // told apart in the result.
  return ExchangeDCState(dc, &DeviceContext::textColor, color & 0xFFFFFF, CLR_INVALID);
}
COLORREF GetTextColor(HDC dc) { return ReadDCState(dc, &DeviceContext::textColor, CLR_INVALID); }
COLORREF SetBkColor(HDC dc, COLORREF color) {
  return ExchangeDCState(dc, &DeviceContext::bkColor, color & 0xFFFFFF, CLR_INVALID);
}
COLORREF GetBkColor(HDC dc) { return ReadDCState(dc, &DeviceContext::bkColor, CLR_INVALID); }

int SetBkMode(HDC dc, int mode) {
  // Other values are refused before the DC is touched. Neither valid mode is 0, so 0 stands
  // clearly for failure.
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  return ExchangeDCState(dc, &DeviceContext::bkMode, mode, 0);
}
int GetBkMode(HDC dc) { return ReadDCState(dc, &DeviceContext::bkMode, 0); }

BOOL TextOut(HDC dc, int x, int y, const char* text, int length) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  // A negative length is refused here, although DrawText takes it to mean zero-terminated text.
  // Null text is accepted only with a length of 0.
  if (!d || (text == nullptr && length != 0) || length < 0) return FALSE;
  DrawRun(*d, d->DrawableArea(), x, y, TextOf(text, length), -1, false);
  return TRUE;
}

// The last parameter, the spacing between characters, has no name and is ignored; the text is laid
// out with the font's own widths.
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* r, const char* text, UINT length,
                const INT*) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  if (!d || (text == nullptr && length != 0)) return FALSE;
  Region area = d->DrawableArea();
  // This fill depends on ETO_OPAQUE alone and not on the background mode. It also happens for a
  // length of 0, which lets callers use the function just to paint a rectangle in the background
  // colour.
  if (r != nullptr && (options & ETO_OPAQUE)) raster::Fill(d->Target(), area, d->ToSurface(*r), d->bkColor);
  // Narrows only the local area for this text; the clip region of the DC is unchanged.
  if (r != nullptr && (options & ETO_CLIPPED)) area = area.Intersect(d->ToSurface(*r));
  if (length > 0) DrawRun(*d, area, x, y, std::string_view(text, length), -1, false);
  return TRUE;
}

int DrawText(HDC dc, const char* text, int length, RECT* r, UINT format) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  if (!d || r == nullptr || (text == nullptr && length != 0)) return 0;
  const TextLayout layout = LayoutText(d->Font(), TextOf(text, length), *r, format);
  // Measuring draws nothing and keeps the top-left corner of r, changing only its size. Bounds of
  // (12, 5, 52, 21) are 40 wide and 16 high, so an r starting at (10, 5) becomes (10, 5, 50, 21).
  if (format & DT_CALCRECT) {
    r->right = r->left + (layout.bounds.right - layout.bounds.left);
    r->bottom = r->top + (layout.bounds.bottom - layout.bounds.top);
    return layout.height;
  }
  Region area = d->DrawableArea();
  // Text is cut off at r unless DT_NOCLIP is given; the limits of the DC itself apply in both
  // cases.
  if (!(format & DT_NOCLIP)) area = area.Intersect(d->ToSurface(*r));
  for (const TextLine& line : layout.lines)
    DrawRun(*d, area, line.x, line.y, line.text, line.underlineChar, (format & DT_PREFIXONLY) != 0);
  return layout.height;
}

BOOL GetTextExtentPoint32(HDC dc, const char* text, int length, SIZE* size) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  if (!d || size == nullptr || length < 0 || (text == nullptr && length != 0)) return FALSE;
  *size = MeasureText(d->Font(), TextOf(text, length));
  // The text was measured as one run, without the line layout that DrawText uses.
  return TRUE;
}

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* tm) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  if (!d || tm == nullptr) return FALSE;
  FontInstance& f = d->Font();
  *tm = TEXTMETRIC{};
  tm->tmHeight = f.Height();
  tm->tmAscent = f.Ascent();
  tm->tmDescent = f.Descent();
  tm->tmInternalLeading = f.InternalLeading();
  tm->tmAveCharWidth = f.AverageCharWidth();
  tm->tmMaxCharWidth = f.MaxCharWidth();
  tm->tmWeight = f.Weight();
  tm->tmItalic = f.Italic() ? 1 : 0;
  tm->tmUnderlined = f.Underline() ? 1 : 0;
  // A constant that does not depend on the selected font, so callers can't use it to recognise a
  // fixed-pitch one.
  tm->tmPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  return TRUE;
}

}  // namespace platform
