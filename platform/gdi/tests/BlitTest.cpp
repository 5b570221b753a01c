// Copies as the programs use them: the viewers' stretched picture (a bottom-up DIB drawn with
// StretchDIBits), keyed copies of skin pictures, the raster operations of masked drawing, and
// the exchange of pixels with DIBs in both row orders.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/tests/GdiTestSupport.h"

using namespace platform;
using platform::Testing::Canvas;

namespace {

// Each pixel's colour spells out its own coordinates, red for x and green for y, so a misplaced
// copy shows which source pixel it took. The bytes wrap at 256; the largest picture here is 160 x
// 120, so no two of its pixels look alike.
COLORREF PatternColor(int x, int y) { return RGB(static_cast<BYTE>(x), static_cast<BYTE>(y), 0x80); }

// A 24-bit bottom-up DIB of the pattern, rows padded to 4 bytes.
std::vector<uint8_t> PatternDib(int w, int h, BITMAPINFO* info) {
  *info = BITMAPINFO{};
  info->bmiHeader.biWidth = w;
  info->bmiHeader.biHeight = h;
  info->bmiHeader.biBitCount = 24;
  // Rounds the row up to a multiple of 4: for w = 5, 15 bytes become (15 + 3) & ~3 = 16; for w =
  // 4, 12 stay 12.
  const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
  // Padding keeps the value 0xEE, which no pattern blue (0x80) equals, so reading padding as
  // pixels gives a wrong colour.
  std::vector<uint8_t> bits(stride * h, 0xEE);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Bottom-up order: picture row y goes to stored row h - 1 - y, so the top row comes last.
      uint8_t* p = bits.data() + static_cast<size_t>(h - 1 - y) * stride + x * 3;
      const COLORREF c = PatternColor(x, y);
      p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
    }
  return bits;
}

// The reference: each destination pixel shows the source pixel under its centre.
int Nearest(int i, int srcLength, int dstLength) {
  // The 0.5 picks the pixel's centre. Shrinking 7 to 3, i = 1 gives 1.5 * 7 / 3 = 3.5, so source
  // pixel 3; without it the result would be 2.
  return static_cast<int>(std::floor((i + 0.5) * srcLength / dstLength));
}

}  // namespace

TEST(Blit, StretchedPictureMatchesTheNearestSourcePixel) {
  // Covers a whole factor, uneven enlargement, shrinking, equal size, a large picture, and one
  // axis shrinking while the other grows.
  const struct {
    int sw, sh, dw, dh;
  } cases[] = {{4, 3, 8, 6}, {4, 3, 10, 7}, {7, 5, 3, 2}, {5, 5, 5, 5}, {160, 120, 640, 480}, {3, 1, 1, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    BITMAPINFO info;
    const std::vector<uint8_t> bits = PatternDib(c.sw, c.sh, &info);
    // Two spare pixels on every side catch drawing that spills over the destination rectangle.
    Canvas canvas(c.dw + 4, c.dh + 4, RGB(1, 2, 3));
    // The return value counts source rows, not the destination rows they were stretched to.
    ASSERT_EQ(StretchDIBits(canvas.dc(), 2, 2, c.dw, c.dh, 0, 0, c.sw, c.sh, bits.data(), &info,
                            DIB_RGB_COLORS, SRCCOPY),
              c.sh);
    for (int y = 0; y < c.dh + 4; ++y)
      for (int x = 0; x < c.dw + 4; ++x) {
        const bool inside = x >= 2 && y >= 2 && x < c.dw + 2 && y < c.dh + 2;
        const COLORREF want =
            inside ? PatternColor(Nearest(x - 2, c.sw, c.dw), Nearest(y - 2, c.sh, c.dh)) : RGB(1, 2, 3);
        ASSERT_EQ(canvas.at(x, y), want) << x << "," << y;
      }
  }
}

TEST(Blit, StretchBltFromABitmapHonoursTheClipAndTheSourceCorner) {
  Canvas source(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) SetPixel(source.dc(), x, y, PatternColor(x, y));
  Canvas target(20, 20, RGB(9, 9, 9));
  // The stretched picture would take rows 4 to 11; this clip ends before row 10, so its last two
  // rows must stay background.
  IntersectClipRect(target.dc(), 0, 0, 20, 10);
  // Source corner (2, 3), 4 x 4 pixels, doubled onto (4, 4).
  ASSERT_TRUE(StretchBlt(target.dc(), 4, 4, 8, 8, source.dc(), 2, 3, 4, 4, SRCCOPY));
  EXPECT_EQ(GetPixel(target.dc(), 4, 10), CLR_INVALID);  // outside the clip nothing reads back
  // The clip has to go before the loop, since reading a pixel outside it yields CLR_INVALID
  // instead of its colour.
  SelectClipRgn(target.dc(), nullptr);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool drawn = x >= 4 && x < 12 && y >= 4 && y < 10;
      // Integer halving undoes the doubling: target (11, 9) comes from source (2 + 7 / 2, 3 + 5 /
      // 2) = (5, 5).
      const COLORREF want = drawn ? PatternColor(2 + (x - 4) / 2, 3 + (y - 4) / 2) : RGB(9, 9, 9);
      ASSERT_EQ(target.at(x, y), want) << x << "," << y;
    }
  // A source reaching past its bitmap leaves those destination pixels alone.
  ASSERT_TRUE(BitBlt(target.dc(), 0, 12, 6, 2, source.dc(), 5, 0, SRCCOPY));
  // Six columns are asked for from column 5, but the source ends at column 7, so only target
  // columns 0 to 2 are drawn.
  EXPECT_EQ(target.at(2, 12), PatternColor(7, 0));
  EXPECT_EQ(target.at(3, 12), RGB(9, 9, 9));
}

TEST(Blit, KeyedCopyKeepsTheDestinationUnderKeyPixels) {
  const COLORREF key = RGB(255, 0, 255);
  Canvas source(6, 4);
  // Key pixels form diagonals. No pattern colour can equal the key, whose blue is 255 rather than
  // 0x80.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) SetPixel(source.dc(), x, y, (x + y) % 3 == 0 ? key : PatternColor(x, y));
  for (int scale : {1, 2}) {
    Canvas target(12, 8);
    // The destination carries its coordinates too, so a pixel under a key pixel must be the very
    // one that was there before.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 12; ++x)
        SetPixel(target.dc(), x, y, RGB(10, static_cast<BYTE>(x), static_cast<BYTE>(y)));
    ASSERT_TRUE(TransparentBlt(target.dc(), 0, 0, 6 * scale, 4 * scale, source.dc(), 0, 0, 6, 4, key));
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 12; ++x) {
        // At scale 1 the copy covers 6 x 4 of the canvas and the rest must stay; at scale 2 it
        // covers all 12 x 8.
        const int sx = x / scale, sy = y / scale;
        const bool covered = sx < 6 && sy < 4;
        const bool keyed = covered && (sx + sy) % 3 == 0;
        const COLORREF want =
            covered && !keyed ? PatternColor(sx, sy) : RGB(10, static_cast<BYTE>(x), static_cast<BYTE>(y));
        ASSERT_EQ(target.at(x, y), want) << "scale " << scale << " at " << x << "," << y;
      }
  }
}

TEST(Blit, RasterOperationsCombineSourceAndDestinationBits) {
  // The red bytes 0x33 and 0x0F already contain all four pairings of a source bit with a
  // destination bit, so operations that differ in any pairing give different results. SRCERASE,
  // for example, leaves red 0x33 & ~0x0F = 0x30.
  const COLORREF s = RGB(0x33, 0x55, 0x77), d = RGB(0x0F, 0xF0, 0x3C);
  // Inverting also sets the top byte, which is zero in an RGB colour, hence the 0xFFFFFF masks.
  const struct {
    DWORD rop;
    COLORREF result;
  } cases[] = {
      {SRCCOPY, s},
      {SRCAND, s & d},
      {SRCPAINT, s | d},
      {SRCINVERT, s ^ d},
      {NOTSRCCOPY, ~s & 0xFFFFFF},
      {DSTINVERT, ~d & 0xFFFFFF},
      {MERGEPAINT, (~s | d) & 0xFFFFFF},
      {SRCERASE, s & ~d & 0xFFFFFF},
      {NOTSRCERASE, ~(s | d) & 0xFFFFFF},
      {BLACKNESS, 0},
      {WHITENESS, 0xFFFFFF},
  };
  Canvas source(1, 1, s);
  for (const auto& c : cases) {
    // A fresh target for each operation, because the previous one overwrote the destination bits.
    Canvas target(1, 1, d);
    ASSERT_TRUE(BitBlt(target.dc(), 0, 0, 1, 1, source.dc(), 0, 0, c.rop));
    EXPECT_EQ(target.at(0, 0), c.result) << std::hex << c.rop;
  }
}

TEST(Blit, DibRowsTravelInEitherOrderAndDepth) {
  Canvas canvas(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) SetPixel(canvas.dc(), x, y, PatternColor(x, y));
  // Read as a 24-bit bottom-up DIB: the first stored row is the bottom one.
  BITMAPINFO bottomUp{};
  bottomUp.bmiHeader.biWidth = 3;
  bottomUp.bmiHeader.biHeight = 2;
  bottomUp.bmiHeader.biBitCount = 24;
  // Three pixels take 9 bytes, padded to 12 per row.
  std::vector<uint8_t> rows(12 * 2);
  ASSERT_EQ(GetDIBits(canvas.dc(), canvas.bitmap(), 0, 2, rows.data(), &bottomUp, DIB_RGB_COLORS), 2);
  EXPECT_EQ(RGB(rows[2], rows[1], rows[0]), PatternColor(0, 1));
  EXPECT_EQ(RGB(rows[12 + 5], rows[12 + 4], rows[12 + 3]), PatternColor(1, 0));
  // Written back into a top-down 32-bit DIB section, the picture keeps its top row on top.
  BITMAPINFO topDown{};
  topDown.bmiHeader.biWidth = 3;
  // A negative height makes the section top-down.
  topDown.bmiHeader.biHeight = -2;
  topDown.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, &topDown, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(section, nullptr);
  // The header passed here describes the order of rows, not of the section, so the rows are
  // flipped and widened on the way.
  ASSERT_EQ(SetDIBits(nullptr, section, 0, 2, rows.data(), &bottomUp, DIB_RGB_COLORS), 2);
  const auto* px = static_cast<const uint8_t*>(bits);
  EXPECT_EQ(RGB(px[2], px[1], px[0]), PatternColor(0, 0));
  // Rows are 3 * 4 = 12 bytes here, so pixel (2, 1) starts at 12 + 8.
  EXPECT_EQ(RGB(px[12 + 4 * 2 + 2], px[12 + 4 * 2 + 1], px[12 + 4 * 2]), PatternColor(2, 1));
  BITMAP bm;
  ASSERT_EQ(GetObject(section, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmBits, bits);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  DeleteObject(section);
}

TEST(Blit, BitmapFromAPictureShowsItsTopRowOnTop) {
  Dib24 picture;
  ASSERT_TRUE(picture.Create(2, 2));
  picture.TopDownRow(0)[2] = 0xFF;      // top left red
  picture.TopDownRow(1)[3 + 0] = 0xFF;  // bottom right blue
  // The picture is moved from, so everything after this looks at the bitmap alone.
  HBITMAP bitmap = CreateBitmapFromDib(std::move(picture));
  ASSERT_NE(bitmap, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 2, 0), CLR_INVALID);
  // The DC gets its former bitmap back first, since a bitmap still selected into a DC cannot be
  // deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
}

TEST(Blit, IconsLeaveTheirMaskedPixels) {
  Canvas color(4, 4, RGB(0, 200, 0));
  Canvas mask(4, 4, RGB(0, 0, 0));
  SetPixel(mask.dc(), 1, 1, RGB(255, 255, 255));  // transparent
  ICONINFO info;
  info.hbmColor = color.bitmap();
  info.hbmMask = mask.bitmap();
  HICON icon = CreateIconIndirect(&info);
  ASSERT_NE(icon, nullptr);
  Canvas target(8, 8, RGB(50, 50, 50));
  // Drawn at (2, 2), the icon covers 2 to 5 both ways: its masked pixel (1, 1) falls on (3, 3),
  // and (6, 6) lies just outside.
  ASSERT_TRUE(DrawIcon(target.dc(), 2, 2, icon));
  EXPECT_EQ(target.at(2, 2), RGB(0, 200, 0));
  EXPECT_EQ(target.at(3, 3), RGB(50, 50, 50));
  EXPECT_EQ(target.at(6, 6), RGB(50, 50, 50));
  Canvas stretched(8, 8, RGB(50, 50, 50));
  ASSERT_TRUE(DrawIconEx(stretched.dc(), 0, 0, icon, 8, 8, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(stretched.at(3, 3), RGB(50, 50, 50));  // the transparent pixel, doubled
  EXPECT_EQ(stretched.at(7, 7), RGB(0, 200, 0));
  EXPECT_TRUE(DestroyIcon(icon));
  // A destroyed icon's handle must be refused.
  EXPECT_FALSE(DrawIcon(target.dc(), 0, 0, icon));
}
