// Fills, frames, edges and lines as controls draw themselves, system colours that can be
// changed, and handles that stay refused once deleted.
#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/tests/GdiTestSupport.h"

using namespace platform;
using platform::Testing::Canvas;

// Paints on fresh canvases through their dc and reads single pixels back with at(), so the
// expected colours spell out which coordinates a shape covers. Rectangles are half-open: the right
// and bottom coordinates lie just outside the shape. The system colour table outlives a test, so
// the one test that changes it puts the old value back.
TEST(Shapes, SystemColourBrushesFollowTheTable) {
  Canvas canvas(4, 4);
  const RECT all{0, 0, 4, 4};
  // A class background written as COLOR_BTNFACE + 1 and a system colour brush paint the face.
  FillRect(canvas.dc(), &all, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1)));
  EXPECT_EQ(canvas.at(0, 0), GetSysColor(COLOR_BTNFACE));
  const COLORREF old = GetSysColor(COLOR_BTNFACE);
  const int index = COLOR_BTNFACE;
  const COLORREF changed = RGB(1, 2, 3);
  ASSERT_TRUE(SetSysColors(1, &index, &changed));
  FillRect(canvas.dc(), &all, GetSysColorBrush(COLOR_BTNFACE));
  EXPECT_EQ(canvas.at(3, 3), changed);
  // The check above is an EXPECT, which carries on after a failure, so the old face colour is
  // restored for later tests either way.
  SetSysColors(1, &index, &old);
}

TEST(Shapes, FocusRectangleDrawnTwiceLeavesNoTrace) {
  Canvas canvas(10, 10, RGB(40, 80, 120));
  const RECT r{1, 1, 9, 8};
  ASSERT_TRUE(DrawFocusRect(canvas.dc(), &r));
  // Each channel is flipped against 255: 40, 80, 120 become 215, 175, 135.
  EXPECT_EQ(canvas.at(1, 1), RGB(215, 175, 135));  // inverted
  EXPECT_EQ(canvas.at(2, 1), RGB(40, 80, 120));    // the dot's gap
  EXPECT_EQ(canvas.at(4, 4), RGB(40, 80, 120));    // inside untouched
  // Flipping again gives 255 - 215 = 40 and so on, but only if the second call hits exactly the
  // same dots.
  ASSERT_TRUE(DrawFocusRect(canvas.dc(), &r));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(canvas.at(x, y), RGB(40, 80, 120)) << x << "," << y;
}

TEST(Shapes, EdgesUseTheButtonColoursAndAdjustTheRectangle) {
  const COLORREF light = GetSysColor(COLOR_3DLIGHT), dark = GetSysColor(COLOR_3DDKSHADOW),
                 high = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW),
                 face = GetSysColor(COLOR_BTNFACE);
  const struct {
    UINT edge;
    COLORREF outerTopLeft, outerBottomRight, innerTopLeft, innerBottomRight;
  } cases[] = {
      {EDGE_RAISED, light, dark, high, shadow},
      {EDGE_SUNKEN, shadow, high, dark, light},
      {EDGE_ETCHED, shadow, high, high, shadow},
  };
  for (const auto& c : cases) {
    Canvas canvas(10, 10, RGB(1, 1, 1));
    RECT r{0, 0, 10, 10};
    // BF_ADJUST moves r inside the two one-pixel rings: left goes from 0 to 2, bottom from 10 to
    // 8.
    ASSERT_TRUE(DrawEdge(canvas.dc(), &r, c.edge, BF_RECT | BF_MIDDLE | BF_ADJUST));
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.bottom, 8);
    // The probes stay away from the corners, where two colours meet. Row 0 and row 9 are the outer
    // ring, columns 1 and 8 the inner one.
    EXPECT_EQ(canvas.at(4, 0), c.outerTopLeft) << c.edge;
    EXPECT_EQ(canvas.at(4, 9), c.outerBottomRight) << c.edge;
    EXPECT_EQ(canvas.at(1, 4), c.innerTopLeft) << c.edge;
    EXPECT_EQ(canvas.at(8, 4), c.innerBottomRight) << c.edge;
    EXPECT_EQ(canvas.at(5, 5), face) << c.edge;
  }
}

TEST(Shapes, RectanglesAndLinesStopBeforeTheirEndPoints) {
  Canvas canvas(12, 12);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HGDIOBJ oldBrush = SelectObject(canvas.dc(), red);
  // Covers 1 to 5 on both axes, so (5, 5) is still outline and (6, 6) stays paper.
  ASSERT_TRUE(Rectangle(canvas.dc(), 1, 1, 6, 6));  // black outline, red inside
  EXPECT_EQ(canvas.at(1, 1), RGB(0, 0, 0));
  EXPECT_EQ(canvas.at(5, 5), RGB(0, 0, 0));
  EXPECT_EQ(canvas.at(3, 3), RGB(255, 0, 0));
  EXPECT_EQ(canvas.at(6, 6), RGB(255, 255, 255));
  HGDIOBJ oldPen = SelectObject(canvas.dc(), GetStockObject(NULL_PEN));
  ASSERT_TRUE(Rectangle(canvas.dc(), 7, 7, 11, 11));  // without a pen one pixel smaller
  EXPECT_EQ(canvas.at(7, 7), RGB(255, 0, 0));
  EXPECT_EQ(canvas.at(9, 9), RGB(255, 0, 0));
  EXPECT_EQ(canvas.at(10, 10), RGB(255, 255, 255));
  // The null pen would leave the line below invisible.
  SelectObject(canvas.dc(), oldPen);
  MoveToEx(canvas.dc(), 0, 11, nullptr);
  // Paints x = 0 to 4; the end point itself is left out.
  ASSERT_TRUE(LineTo(canvas.dc(), 5, 11));
  EXPECT_EQ(canvas.at(4, 11), RGB(0, 0, 0));
  EXPECT_EQ(canvas.at(5, 11), RGB(255, 255, 255));
  // A brush must not be deleted while a dc still has it selected.
  SelectObject(canvas.dc(), oldBrush);
  DeleteObject(red);
}

TEST(Shapes, DeletedHandlesAreRefusedAndNeverReachANewObject) {
  Canvas canvas(2, 2);
  const RECT all{0, 0, 2, 2};
  HBRUSH first = CreateSolidBrush(RGB(0, 0, 255));
  ASSERT_TRUE(DeleteObject(first));
  HBRUSH second = CreateSolidBrush(RGB(0, 255, 0));  // may take the freed slot
  EXPECT_NE(first, second);
  EXPECT_EQ(FillRect(canvas.dc(), &all, first), 0);
  EXPECT_EQ(canvas.at(0, 0), RGB(255, 255, 255));
  // A second delete must fail too, and must not take the new brush with it; the green fill below
  // proves that one survived.
  EXPECT_FALSE(DeleteObject(first));
  EXPECT_EQ(FillRect(canvas.dc(), &all, second), 1);
  EXPECT_EQ(canvas.at(0, 0), RGB(0, 255, 0));
  DeleteObject(second);
  // Stock objects outlive DeleteObject.
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(FillRect(canvas.dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 1);
  EXPECT_EQ(canvas.at(1, 1), RGB(0, 0, 0));
}
