// Regions as the window layer and the skins use them: set operations that agree pixel by pixel
// with the platform's CombineRgn, one canonical form per pixel set (so EqualRgn compares
// pixels), and a region built from a picture's non-key pixels.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Region.h"

using namespace platform;

namespace {

constexpr int kGrid = 24;

Region RandomRegion(std::mt19937& rng) {
  std::uniform_int_distribution<int> coord(0, kGrid), count(0, 5);
  std::vector<RECT> rects;
  for (int i = count(rng); i > 0; --i) {
    int a = coord(rng), b = coord(rng), c = coord(rng), d = coord(rng);
    rects.push_back(RECT{std::min(a, b), std::min(c, d), std::max(a, b), std::max(c, d)});
  }
  return Region::FromRects(rects);
}

}  // namespace

TEST(Region, SetOperationsAgreeWithThePixelsTheyCombine) {
  std::mt19937 rng(7);
  const struct {
    int mode;
    bool (*keeps)(bool, bool);
  } ops[] = {
      {RGN_OR, [](bool a, bool b) { return a || b; }},
      {RGN_AND, [](bool a, bool b) { return a && b; }},
      {RGN_DIFF, [](bool a, bool b) { return a && !b; }},
      {RGN_XOR, [](bool a, bool b) { return a != b; }},
  };
  for (int round = 0; round < 200; ++round) {
    const Region a = RandomRegion(rng), b = RandomRegion(rng);
    for (const auto& op : ops) {
      const Region r = op.mode == RGN_OR     ? a.Union(b)
                       : op.mode == RGN_AND  ? a.Intersect(b)
                       : op.mode == RGN_DIFF ? a.Subtract(b)
                                             : a.Xor(b);
      std::vector<RECT> pixels;  // the same set, one rectangle per pixel
      for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) {
          ASSERT_EQ(r.Contains(x, y), op.keeps(a.Contains(x, y), b.Contains(x, y)))
              << "round " << round << " mode " << op.mode << " at " << x << "," << y;
          if (r.Contains(x, y)) pixels.push_back(RECT{x, y, x + 1, y + 1});
        }
      ASSERT_TRUE(r == Region::FromRects(pixels)) << "round " << round << " mode " << op.mode;
    }
  }
}

TEST(Region, HandlesCombineOffsetAndReportTheirKind) {
  HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), r = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(r, a, b, RGN_AND), SIMPLEREGION);
  RECT box;
  EXPECT_EQ(GetRgnBox(r, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 5);
  EXPECT_EQ(box.bottom, 10);
  EXPECT_EQ(CombineRgn(r, a, b, RGN_OR), COMPLEXREGION);
  EXPECT_TRUE(PtInRegion(r, 14, 14));
  EXPECT_FALSE(PtInRegion(r, 14, 0));
  EXPECT_EQ(OffsetRgn(r, 100, 0), COMPLEXREGION);
  EXPECT_TRUE(PtInRegion(r, 114, 14));
  EXPECT_EQ(CombineRgn(r, a, a, RGN_DIFF), NULLREGION);
  EXPECT_EQ(CombineRgn(r, a, nullptr, RGN_COPY), SIMPLEREGION);
  EXPECT_TRUE(EqualRgn(r, a));
  // A deleted region is refused, never read.
  DeleteObject(b);
  EXPECT_EQ(CombineRgn(r, a, b, RGN_OR), ERROR);
  EXPECT_FALSE(PtInRegion(b, 6, 6));
  DeleteObject(a);
  DeleteObject(r);
}

// The way a skin cuts a button's shape: one rectangle per run of non-key pixels in each row,
// collected into region data; the region must hold exactly the picture's non-key pixels.
TEST(Region, RegionFromAPictureHoldsExactlyItsNonKeyPixels) {
  constexpr int kW = 37, kH = 23;
  const COLORREF key = RGB(0, 0, 0);
  std::vector<COLORREF> picture(kW * kH);
  std::mt19937 rng(3);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // A ring with random specks of key colour inside it.
      const int dx = x - kW / 2, dy = y - kH / 2;
      const bool ring = dx * dx + dy * dy < 100 && dx * dx + dy * dy > 16;
      picture[y * kW + x] = ring && rng() % 7 != 0 ? RGB(200, 30, 30) : key;
    }
  std::vector<char> data(sizeof(RGNDATAHEADER));
  DWORD count = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW;) {
      if (picture[y * kW + x] == key) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < kW && picture[y * kW + x] != key) ++x;
      const RECT run{start, y, x, y + 1};
      data.insert(data.end(), reinterpret_cast<const char*>(&run), reinterpret_cast<const char*>(&run + 1));
      ++count;
    }
  auto* header = reinterpret_cast<RGNDATA*>(data.data());
  header->rdh = RGNDATAHEADER{};
  header->rdh.nCount = count;
  HRGN region = ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), header);
  ASSERT_NE(region, nullptr);
  for (int y = -1; y <= kH; ++y)
    for (int x = -1; x <= kW; ++x) {
      const bool opaque = x >= 0 && y >= 0 && x < kW && y < kH && picture[y * kW + x] != key;
      ASSERT_EQ(PtInRegion(region, x, y) != FALSE, opaque) << x << "," << y;
    }
  // Its own data read back makes the same region.
  std::vector<char> back(GetRegionData(region, 0, nullptr));
  ASSERT_EQ(GetRegionData(region, static_cast<DWORD>(back.size()), reinterpret_cast<RGNDATA*>(back.data())),
            back.size());
  HRGN copy =
      ExtCreateRegion(nullptr, static_cast<DWORD>(back.size()), reinterpret_cast<RGNDATA*>(back.data()));
  EXPECT_TRUE(EqualRgn(region, copy));
  // Region data that claims more rectangles than it holds is refused.
  header->rdh.nCount = count + 1;
  EXPECT_EQ(ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), header), nullptr);
  DeleteObject(copy);
  DeleteObject(region);
}
