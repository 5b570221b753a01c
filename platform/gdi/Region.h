#pragma once
// A set of pixels kept as disjoint rectangles, the model behind region handles, window regions,
// update regions and clipping. The rectangles are kept canonical: sorted into horizontal bands
// from the top, each band's rectangles sorted from the left and not touching, and two bands
// that touch vertically never hold the same spans (they are merged). Two regions holding the
// same pixels therefore hold the same rectangles, so == compares pixel sets.
#include <span>
#include <vector>

#include "platform/win32/Types.h"

namespace platform {

class Region {
 public:
  Region() = default;
  // The pixels of r (nothing when r is empty).
  explicit Region(const RECT& r);
  // The union of any rectangles, overlapping or not; empty ones are ignored.
  static Region FromRects(std::span<const RECT> rects);

  bool Empty() const { return rects_.empty(); }
  const std::vector<RECT>& Rects() const { return rects_; }
  // The smallest rectangle holding every pixel (all zeros when empty).
  RECT Bounds() const;
  // NULLREGION, SIMPLEREGION (one rectangle) or COMPLEXREGION.
  int Kind() const;
  bool Contains(int x, int y) const;
  // True when any pixel of r belongs to the region.
  bool Overlaps(const RECT& r) const;

  void Offset(int dx, int dy);
  Region Union(const Region& other) const;
  Region Intersect(const Region& other) const;
  Region Intersect(const RECT& r) const { return Intersect(Region(r)); }
  Region Subtract(const Region& other) const;
  Region Xor(const Region& other) const;

  bool operator==(const Region& other) const;

 private:
  // mode is RGN_OR, RGN_AND, RGN_DIFF or RGN_XOR.
  static Region Combine(const Region& a, const Region& b, int mode);

  std::vector<RECT> rects_;
};

}  // namespace platform
