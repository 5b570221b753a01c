#pragma once
// The drawing calls, shaped as the platform's so that drawing code reads as the programs write
// it. Handles come from a process-wide table and carry a generation: a deleted object's handle
// is refused by every call, never misread. Text is UTF-8; lengths count bytes (-1: up to the
// terminating zero). Coordinates are a DC's own (see DeviceContext.h). Failures are results as
// the platform gives them (FALSE, 0, null or CLR_INVALID), never exceptions.
//
// Rules reproduced:
// - A memory DC draws into the bitmap selected into it; a bitmap can be selected into memory
//   DCs only. Deleting an object that is still selected is allowed: the DC keeps using it.
// - A brush argument may be a system colour index + 1 (COLOR_WINDOW + 1...).
// - Rectangles exclude their right and bottom edges; FillRect, FrameRect and the like draw
//   nothing for empty rectangles.
// - Bitmaps of 24 and 32 bits per pixel; a DIB with a positive height is stored bottom-up, with
//   a negative height top-down, rows padded to 4 bytes. DIB source coordinates of StretchDIBits
//   count from the picture's lower left corner when it is stored bottom-up, as the platform's.
#include <string_view>

#include "platform/gdi/Dib24.h"
#include "platform/win32/GdiValues.h"

namespace platform {

// --- Device contexts and objects ---

// A memory DC (the argument may be any DC or null); delete it with DeleteDC.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// Selects a brush, pen, font or bitmap; the object it replaces, or null on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int index);
// Fills a BITMAP (bitmaps) or LOGFONT (fonts); the bytes written, 0 on failure. With out null,
// the bytes it would write.
int GetObject(HGDIOBJ object, int size, void* out);
// HORZRES, VERTRES, BITSPIXEL, PLANES, LOGPIXELSX, LOGPIXELSY; 0 for others.
int GetDeviceCaps(HDC dc, int index);

HBRUSH CreateSolidBrush(COLORREF color);
// A stock brush that follows the system colour (SetSysColors changes what it paints).
HBRUSH GetSysColorBrush(int index);
// PS_SOLID, PS_DASH, PS_DOT, PS_INSIDEFRAME (drawn solid) or PS_NULL; width below 1 is 1.
HPEN CreatePen(int style, int width, COLORREF color);
HFONT CreateFontIndirect(const LOGFONT* font);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                 DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                 DWORD quality, DWORD pitchAndFamily, const char* face);

// The system colours (a settable table; it starts with the platform's standard scheme).
COLORREF GetSysColor(int index);
BOOL SetSysColors(int count, const int* indexes, const COLORREF* colors);

// --- Bitmaps ---

// A 32-bit top-down bitmap, zero-filled.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A bitmap of the header's size and depth (24 or 32, BI_RGB) whose pixels the caller may write
// through *bits (null when bits is null); null when the header is not supported.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
// A 32-bit bitmap of the header's size, filled from bits when init is CBM_INIT.
inline constexpr DWORD CBM_INIT = 4;
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage);
// A bitmap that takes a 24-bit picture's pixels over without copying them; null when empty.
HBITMAP CreateBitmapFromDib(Dib24 picture);
// Copies rows [start, start + lines) (counted from the bottom for a bottom-up header) of the
// bitmap into bits in the header's format (24 or 32); the rows copied, 0 on failure. With bits
// null it only completes the header (size, depth 32 when 0, biSizeImage) and answers 1.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);
// Writes rows into the bitmap from bits in the header's format; the rows written, 0 on failure.
int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
              UINT usage);

// --- Copies ---

// Copies w x h pixels from the source DC at (xSrc, ySrc) through a raster operation.
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, DWORD rop);
// The same, stretching (nearest source pixel) from wSrc x hSrc; negative sizes fail.
BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                DWORD rop);
// A raster operation with the selected brush and no source (PATCOPY, DSTINVERT...).
BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop);
// Copies with stretching, leaving the destination where the source pixel is the key colour.
BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                    COLORREF key);
// Draws a DIB's pixels (24 or 32 bits) stretched onto the DC; the source lines used, 0 on
// failure.
int StretchDIBits(HDC dc, int x, int y, int w, int h, int xSrc, int ySrc, int wSrc, int hSrc,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
// Every mode samples the nearest source pixel; the previous mode, 0 for an invalid one.
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);

// --- Shapes ---

int FillRect(HDC dc, const RECT* r, HBRUSH brush);
// A one-pixel frame along the rectangle's inside edges.
int FrameRect(HDC dc, const RECT* r, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* r);
// Outline with the selected pen, inside with the selected brush.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
// A line from the current position up to, not including, (x, y), which becomes the position.
BOOL LineTo(HDC dc, int x, int y);
// The colour set, or CLR_INVALID outside the drawable area.
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
// The colour at (x, y), or CLR_INVALID outside the drawable area (pixel read-back).
COLORREF GetPixel(HDC dc, int x, int y);
// The platform's 3D borders: BDR_ and EDGE_ kinds on the BF_ sides, BF_MIDDLE fills the inside
// with the face colour, BF_ADJUST moves *r inside the border, BF_FLAT and BF_MONO draw flat.
BOOL DrawEdge(HDC dc, RECT* r, UINT edge, UINT flags);
// A dotted frame drawn by inverting pixels: drawing it twice removes it.
BOOL DrawFocusRect(HDC dc, const RECT* r);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);

// --- Text ---

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
// TRANSPARENT or OPAQUE (text cells filled with the background colour); the previous mode.
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
// Draws text with its cell's top left at (x, y) in the selected font.
BOOL TextOut(HDC dc, int x, int y, const char* text, int length);
inline constexpr UINT ETO_OPAQUE = 0x0002;
inline constexpr UINT ETO_CLIPPED = 0x0004;
// TextOut that may first fill r with the background colour (ETO_OPAQUE) and clip to it
// (ETO_CLIPPED).
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* r, const char* text, UINT length,
                const INT* dx);
// Lays out and draws text in *r (see TextLayout.h for the flags); with DT_CALCRECT it only sets
// *r to the text's extent. The height of the text, 0 on failure.
int DrawText(HDC dc, const char* text, int length, RECT* r, UINT format);
// Width and height of a run of text: every pixel TextOut draws lies inside them.
BOOL GetTextExtentPoint32(HDC dc, const char* text, int length, SIZE* size);
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics);

// --- Regions ---

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* r);
// A region of the rectangles in data (transform must be null); null on bad data.
HRGN ExtCreateRegion(const void* transform, DWORD bytes, const RGNDATA* data);
// Copies the region's rectangles into data; the bytes needed (data null or too small: nothing
// copied), 0 on failure.
DWORD GetRegionData(HRGN region, DWORD bytes, RGNDATA* data);
// dst = src1 combined with src2 (RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF; RGN_COPY takes src1);
// NULLREGION, SIMPLEREGION, COMPLEXREGION or ERROR.
int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode);
int OffsetRgn(HRGN region, int dx, int dy);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL EqualRgn(HRGN a, HRGN b);
int GetRgnBox(HRGN region, RECT* box);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
// Clipping of a DC, in its coordinates: select a copy of a region (null removes the clip),
// narrow it to a rectangle, cut a rectangle out. The kind of the resulting clip.
int SelectClipRgn(HDC dc, HRGN region);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
// The smallest rectangle holding what the DC may draw, in its coordinates.
int GetClipBox(HDC dc, RECT* box);

// --- Icons ---

// An icon from a colour bitmap and a mask of the same size (non-black mask pixels are
// transparent); without a colour bitmap, null.
HICON CreateIconIndirect(const ICONINFO* info);
BOOL DestroyIcon(HICON icon);
// Copies of the icon's colour and mask bitmaps, which the caller deletes.
BOOL GetIconInfo(HICON icon, ICONINFO* info);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
// Draws the icon at cx x cy (0: its own size); DI_NORMAL leaves the masked pixels, DI_IMAGE
// draws them too. step and brush are ignored.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH brush, UINT flags);

}  // namespace platform
