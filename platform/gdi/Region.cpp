/*
 * Does set arithmetic on pixels held as lists of rectangles. Combine is the centre: it cuts both
 * operands into horizontal bands at every top and bottom edge, gets each operand's spans from
 * SpansOf, sweeps them in CombineSpans and joins equal neighbouring bands. The set operations and
 * FromRects all go through it, and that gives their results the canonical form operator== relies
 * on.
 */
#include "platform/gdi/Region.h"

#include <algorithm>

#include "platform/win32/GdiValues.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

struct Span {
  LONG left, right;
  bool operator==(const Span&) const = default;
};

// The spans of the rectangles that cover the whole band [top, bottom), sorted and merged.
std::vector<Span> SpansOf(const std::vector<RECT>& rects, LONG top, LONG bottom) {
  std::vector<Span> spans;
  // Combine takes its band edges from all tops and bottoms, so a rectangle covers a band wholly or
  // not at all, and this test misses no partial overlap.
  for (const RECT& r : rects)
    if (r.top <= top && r.bottom >= bottom) spans.push_back({r.left, r.right});
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.left < b.left; });
  std::vector<Span> merged;
  for (const Span& s : spans) {
    // <= also joins spans that only touch: [0, 5) and [5, 9) become [0, 9).
    if (!merged.empty() && s.left <= merged.back().right)
      merged.back().right = std::max(merged.back().right, s.right);
    else
      merged.push_back(s);
  }
  return merged;
}

bool Keeps(bool inA, bool inB, int op) {
  switch (op) {
    case RGN_OR: return inA || inB;
    case RGN_AND: return inA && inB;
    case RGN_DIFF: return inA && !inB;
    // RGN_XOR, the one mode left.
    default: return inA != inB;
  }
}

// Combines two sorted, merged span lists by sweeping their edges.
std::vector<Span> CombineSpans(const std::vector<Span>& a, const std::vector<Span>& b, int op) {
  std::vector<LONG> xs;
  for (const Span& s : a) xs.insert(xs.end(), {s.left, s.right});
  for (const Span& s : b) xs.insert(xs.end(), {s.left, s.right});
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::vector<Span> out;
  size_t ia = 0, ib = 0;
  // No edge lies inside [x0, x1), so each piece is wholly in or out of each list. Taking b = [4,
  // 6) from a = [0, 10) with RGN_DIFF gives edges 0, 4, 6, 10 and keeps [0, 4) and [6, 10).
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    const LONG x0 = xs[i], x1 = xs[i + 1];
    while (ia < a.size() && a[ia].right <= x0) ++ia;
    while (ib < b.size() && b[ib].right <= x0) ++ib;
    const bool inA = ia < a.size() && a[ia].left <= x0;
    const bool inB = ib < b.size() && b[ib].left <= x0;
    if (!Keeps(inA, inB, op)) continue;
    // Kept pieces that meet are joined again, or an edge of one operand would leave a seam inside
    // the result and break the canonical form.
    if (!out.empty() && out.back().right == x0)
      out.back().right = x1;
    else
      out.push_back({x0, x1});
  }
  return out;
}

}  // namespace

Region::Region(const RECT& r) {
  if (!IsRectEmpty(&r)) rects_.push_back(r);
}

Region Region::FromRects(std::span<const RECT> rects) {
  Region all;
  for (const RECT& r : rects)
    if (!IsRectEmpty(&r)) all.rects_.push_back(r);
  // The raw list may overlap; combining it with nothing rebuilds it in canonical form.
  return Combine(all, Region(), RGN_OR);
}

RECT Region::Bounds() const {
  RECT bounds{};
  // UnionRect passes over an empty rectangle, so the zeroed start does not pull the bounds towards
  // the origin.
  for (const RECT& r : rects_) UnionRect(&bounds, &bounds, &r);
  return bounds;
}

int Region::Kind() const {
  if (rects_.empty()) return NULLREGION;
  return rects_.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

bool Region::Contains(int x, int y) const {
  const POINT p{x, y};
  for (const RECT& r : rects_)
    if (PtInRect(&r, p)) return true;
  return false;
}

bool Region::Overlaps(const RECT& area) const {
  RECT overlap;
  for (const RECT& r : rects_)
    if (IntersectRect(&overlap, &r, &area)) return true;
  return false;
}

void Region::Offset(int dx, int dy) {
  // Moving all rectangles by the same amount keeps their order and gaps, so no rebuilding is
  // needed.
  for (RECT& r : rects_) OffsetRect(&r, dx, dy);
}

Region Region::Union(const Region& other) const { return Combine(*this, other, RGN_OR); }
Region Region::Intersect(const Region& other) const { return Combine(*this, other, RGN_AND); }
Region Region::Subtract(const Region& other) const { return Combine(*this, other, RGN_DIFF); }
Region Region::Xor(const Region& other) const { return Combine(*this, other, RGN_XOR); }

bool Region::operator==(const Region& other) const {
  if (rects_.size() != other.rects_.size()) return false;
  for (size_t i = 0; i < rects_.size(); ++i)
    if (!EqualRect(&rects_[i], &other.rects_[i])) return false;
  return true;
}

Region Region::Combine(const Region& a, const Region& b, int mode) {
  std::vector<LONG> ys;
  for (const RECT& r : a.rects_) ys.insert(ys.end(), {r.top, r.bottom});
  for (const RECT& r : b.rects_) ys.insert(ys.end(), {r.top, r.bottom});
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

  Region out;
  std::vector<Span> previous;
  size_t previousStart = 0;  // index in out.rects_ of the previous band's first rectangle
  LONG previousBottom = 0;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    const LONG top = ys[i], bottom = ys[i + 1];
    std::vector<Span> spans =
        CombineSpans(SpansOf(a.rects_, top, bottom), SpansOf(b.rects_, top, bottom), mode);
    if (spans.empty()) {
      // An empty band is a gap, and the bands on either side of it must stay apart even with equal
      // spans.
      previous.clear();
      continue;
    }
    // The union of (0, 0, 10, 5) and (0, 5, 10, 9) has the span [0, 10) in both bands, so it ends
    // as the single rectangle (0, 0, 10, 9).
    if (spans == previous && previousBottom == top) {
      // Same spans right below: the band grows instead of starting a new one.
      for (size_t k = previousStart; k < out.rects_.size(); ++k) out.rects_[k].bottom = bottom;
    } else {
      previousStart = out.rects_.size();
      for (const Span& s : spans) out.rects_.push_back(RECT{s.left, top, s.right, bottom});
      previous = std::move(spans);
    }
    previousBottom = bottom;
  }
  return out;
}

}  // namespace platform
