/*
 * Turns fills, copies, blends and inversions into loops over the rows of a surface. Each entry
 * point gets the locks, walks the clip rectangles cut to the target area, and uses pixel access
 * compiled for 3 or 4 bytes. Copies that need a source pass through WithSource, which settles
 * locking and overlap, and unless whole runs can be moved as bytes they go on through
 * CopyAnyFormat to CopyPixels, where a small functor decides what a source pixel does to the
 * destination.
 */
#include "platform/gdi/Raster.h"

#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

#include "platform/win32/GdiValues.h"
#include "platform/win32/Rects.h"

namespace platform::raster {
namespace {

template <int Bytes>
inline uint32_t Load(const uint8_t* p) {
  // memcpy puts no alignment demand on p. On a little-endian machine the bytes B, G, R, X read as
  // 0x00RRGGBB once the top byte is masked off, the same value the 3-byte branch builds.
  if constexpr (Bytes == 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v & 0xFFFFFF;
  } else {
    return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
  }
}

template <int Bytes>
inline void Store(uint8_t* p, uint32_t v) {
  // All four bytes are written, so the fourth becomes 0 and the pixel counts as transparent if
  // this surface is later the source of CopyMasked.
  if constexpr (Bytes == 4) {
    v &= 0xFFFFFF;
    std::memcpy(p, &v, 4);
  } else {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
  }
}

// Calls body(row, x0, x1) for every clipped run of area, rows counted from the top.
template <class Body>
void ForEachRun(const Region& clip, const RECT& area, Body body) {
  // The clip's rectangles are disjoint, so no pixel is visited twice. Operations that read the
  // destination, such as XOR, blending and inverting, depend on that.
  for (const RECT& c : clip.Rects()) {
    RECT r;
    if (!IntersectRect(&r, &c, &area)) continue;
    for (int y = r.top; y < r.bottom; ++y) body(y, r.left, r.right);
  }
}

// Calls op(destinationPixelPointer, x, y) for each clipped pixel of area, per pixel format.
template <class Op>
void ForEachPixel(Surface& dst, const Region& clip, const RECT& area, Op op) {
  const int bytes = dst.BytesPerPixel();
  ForEachRun(clip, area, [&](int y, int x0, int x1) {
    uint8_t* p = dst.Row(y) + static_cast<size_t>(x0) * bytes;
    for (int x = x0; x < x1; ++x, p += bytes) op(p, x, y);
  });
}

// Nearest-source mapping of one axis: the source index for each destination index of a span.
std::vector<int> AxisMap(int dstLength, int srcStart, int srcLength) {
  std::vector<int> map(static_cast<size_t>(dstLength));
  // The centre of destination pixel i is (2i + 1) / (2 * dstLength) of the way along. Stretching 2
  // pixels to 4 gives 0, 0, 1, 1; shrinking 4 to 2 gives 1, 3. The fraction stays below 1, so the
  // index stays inside the source span, and 64-bit arithmetic keeps the product from overflowing.
  for (int i = 0; i < dstLength; ++i)
    map[static_cast<size_t>(i)] =
        srcStart + static_cast<int>(((2 * int64_t{i} + 1) * srcLength) / (2 * int64_t{dstLength}));
  return map;
}

// What to do with one source pixel: returns false to leave the destination as it is.
struct CopyOp {
  bool operator()(uint32_t s, uint32_t, uint32_t& out) const {
    out = s;
    return true;
  }
};
struct RopOp {
  DWORD rop;
  uint32_t pattern;
  bool operator()(uint32_t s, uint32_t d, uint32_t& out) const {
    out = ApplyRop(rop, pattern, s, d);
    return true;
  }
};
// key must have been through ToPixel, because s arrives from Load as 0x00RRGGBB. The fourth byte
// is already masked off there, so it cannot spoil a match.
struct KeyOp {
  uint32_t key;
  bool operator()(uint32_t s, uint32_t, uint32_t& out) const {
    out = s;
    return s != key;
  }
};

// Both axis maps cover the whole of dstRect, not just its clipped part, so clipping never changes
// which source pixel a destination pixel gets.
template <int DB, int SB, bool Masked, class Op>
void CopyPixels(Surface& dst, const Region& clip, const RECT& dstRect, const Surface& src,
                const RECT& srcRect, Op op) {
  const int dw = RectWidth(dstRect), dh = RectHeight(dstRect);
  std::vector<int> xs = AxisMap(dw, srcRect.left, RectWidth(srcRect));
  for (int& x : xs) x *= SB;  // byte offsets in the source row
  const std::vector<int> ys = AxisMap(dh, srcRect.top, RectHeight(srcRect));
  // A plain copy gives equal destination runs for equal source rows: an enlarged picture's
  // repeated rows are copied from the row above instead of being worked out again.
  constexpr bool kRowsRepeat = std::is_same_v<Op, CopyOp> && !Masked;
  // Rows start at 0, so y - 1 is at least -1 and the first run can never pass for a repeat.
  int lastY = -2, lastX0 = 0, lastX1 = 0;
  ForEachRun(clip, dstRect, [&](int y, int x0, int x1) {
    const int sy = ys[static_cast<size_t>(y - dstRect.top)];
    uint8_t* d = dst.Row(y) + static_cast<size_t>(x0) * DB;
    if constexpr (kRowsRepeat) {
      // The run above must have the same ends, or part of what is copied might not have been drawn
      // by this call. With 2 source rows stretched to 4, ys is 0, 0, 1, 1 and rows 1 and 3 are
      // repeats.
      const bool repeat = lastY == y - 1 && lastX0 == x0 && lastX1 == x1 &&
                          ys[static_cast<size_t>(y - 1 - dstRect.top)] == sy;
      lastY = y, lastX0 = x0, lastX1 = x1;
      if (repeat) {
        std::memcpy(d, dst.Row(y - 1) + static_cast<size_t>(x0) * DB, static_cast<size_t>(x1 - x0) * DB);
        return;
      }
    }
    const uint8_t* srow = src.Row(sy);
    const int* map = xs.data() + (x0 - dstRect.left);
    for (int x = x0; x < x1; ++x, d += DB, ++map) {
      const uint8_t* s = srow + *map;
      if constexpr (Masked) {
        // CopyAnyFormat instantiates this for 3-byte sources too, where s[3] would belong to the
        // next pixel; the depth test in CopyMasked keeps those from running.
        if (s[3] == 0) continue;
      }
      uint32_t out;
      if (op(Load<SB>(s), Load<DB>(d), out)) Store<DB>(d, out);
    }
  });
}

// Turns the two run-time depths into one of four compiled loops, so the format is tested once per
// copy and not per pixel. A depth other than 32 can only be 24, since surfaces are not made with
// others.
template <bool Masked, class Op>
void CopyAnyFormat(Surface& dst, const Region& clip, const RECT& dstRect, const Surface& src,
                   const RECT& srcRect, Op op) {
  const bool d4 = dst.BitsPerPixel() == 32, s4 = src.BitsPerPixel() == 32;
  if (d4 && s4)
    CopyPixels<4, 4, Masked>(dst, clip, dstRect, src, srcRect, op);
  else if (d4)
    CopyPixels<4, 3, Masked>(dst, clip, dstRect, src, srcRect, op);
  else if (s4)
    CopyPixels<3, 4, Masked>(dst, clip, dstRect, src, srcRect, op);
  else
    CopyPixels<3, 3, Masked>(dst, clip, dstRect, src, srcRect, op);
}

// Runs draw(source) with both surfaces locked; a source that is the destination is first copied
// aside, so overlapping copies read the pixels as they were.
template <class Draw>
void WithSource(Surface& dst, const Surface& src, Draw draw) {
  if (&dst != &src) {
    // scoped_lock takes both mutexes without deadlock, even when another thread copies between the
    // same surfaces in the other direction.
    std::scoped_lock lock(dst.Lock(), src.Lock());
    draw(src);
    dst.MarkChanged();
    return;
  }
  // Source and destination share one mutex here, and a std::mutex must not be locked twice by the
  // same thread.
  std::lock_guard<std::mutex> lock(dst.Lock());
  // Equal size, depth and row order give an equal stride, so one memcpy of Size() bytes moves the
  // picture. If no copy can be made, the destination stays as it was and is not marked.
  std::shared_ptr<Surface> copy =
      Surface::Create(src.Width(), src.Height(), src.BitsPerPixel(), src.TopDown());
  if (!copy) return;
  std::memcpy(copy->Bits(), src.Bits(), src.Size());
  draw(*copy);
  dst.MarkChanged();
}

// Index bits 2, 3, 6 and 7 are the results for a source bit of 1, and bits 0, 1, 4 and 5 those for
// 0; the source matters when the two groups differ. 0xCC gives 0x33 against 0, so it is used; 0xF0
// gives 0x30 on both sides, so it is not.
bool UsesSource(DWORD rop) {
  const uint32_t index = (rop >> 16) & 0xFF;
  return ((index >> 2) & 0x33) != (index & 0x33);
}

}  // namespace

uint32_t ApplyRop(DWORD rop, uint32_t p, uint32_t s, uint32_t d) {
  const uint32_t index = (rop >> 16) & 0xFF;
  // Shortcuts for common operations, with the result the loop below would give. Inputs are
  // expected as 24-bit pixels, so only the complements need masking.
  switch (index) {
    case 0xCC: return s;
    case 0xF0: return p;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0x33: return ~s & 0xFFFFFF;
    case 0x55: return ~d & 0xFFFFFF;
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFF;
    default: break;
  }
  // Bit i of the operation's index is the result for pattern bit (i & 4), source bit (i & 2)
  // and destination bit (i & 1).
  uint32_t out = 0;
  // Each set bit adds one combination, worked out for all 24 bits at once. Index 0x5A has bits 1,
  // 3, 4 and 6: the first two add up to ~p & d, the others to p & ~d, together p ^ d.
  for (uint32_t i = 0; i < 8; ++i) {
    if (((index >> i) & 1) == 0) continue;
    out |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return out & 0xFFFFFF;
}

void Fill(Surface& dst, const Region& clip, const RECT& area, COLORREF color) {
  const uint32_t px = ToPixel(color);
  std::lock_guard<std::mutex> lock(dst.Lock());
  if (dst.BitsPerPixel() == 32) {
    ForEachRun(clip, area, [&](int y, int x0, int x1) {
      uint8_t* p = dst.Row(y) + static_cast<size_t>(x0) * 4;
      for (int x = x0; x < x1; ++x, p += 4) Store<4>(p, px);
    });
  } else {
    ForEachRun(clip, area, [&](int y, int x0, int x1) {
      uint8_t* p = dst.Row(y) + static_cast<size_t>(x0) * 3;
      for (int x = x0; x < x1; ++x, p += 3) Store<3>(p, px);
    });
  }
  // The count rises even when the clip left nothing to paint: it counts calls, not differences.
  dst.MarkChanged();
}

void PatternOp(Surface& dst, const Region& clip, const RECT& area, COLORREF pattern, DWORD rop) {
  const uint32_t p = ToPixel(pattern);
  std::lock_guard<std::mutex> lock(dst.Lock());
  const bool d4 = dst.BitsPerPixel() == 32;
  ForEachPixel(dst, clip, area, [&](uint8_t* d, int, int) {
    if (d4)
      Store<4>(d, ApplyRop(rop, p, 0, Load<4>(d)));
    else
      Store<3>(d, ApplyRop(rop, p, 0, Load<3>(d)));
  });
  dst.MarkChanged();
}

void Copy(Surface& dst, const Region& clip, const RECT& dstRect, const Surface& src, const RECT& srcRect,
          DWORD rop, COLORREF pattern) {
  // Decided before WithSource, because PatternOp takes dst's lock itself. src and srcRect are not
  // looked at on this path.
  if (!UsesSource(rop)) {
    PatternOp(dst, clip, dstRect, pattern, rop);
    return;
  }
  WithSource(dst, src, [&](const Surface& s) {
    const RECT& sr = srcRect;
    const bool plain = (rop >> 16 & 0xFF) == 0xCC;
    if (plain && s.BitsPerPixel() == dst.BitsPerPixel() && RectWidth(sr) == RectWidth(dstRect) &&
        RectHeight(sr) == RectHeight(dstRect)) {
      // Same format and size: whole runs are copied as bytes.
      const int bytes = dst.BytesPerPixel();
      // Unlike Store, this carries the fourth byte of 32-bit pixels along, so an icon's mask
      // survives a plain copy.
      ForEachRun(clip, dstRect, [&](int y, int x0, int x1) {
        const uint8_t* from =
            s.Row(sr.top + y - dstRect.top) + static_cast<size_t>(sr.left + x0 - dstRect.left) * bytes;
        std::memcpy(dst.Row(y) + static_cast<size_t>(x0) * bytes, from, static_cast<size_t>(x1 - x0) * bytes);
      });
    } else if (plain) {
      CopyAnyFormat<false>(dst, clip, dstRect, s, sr, CopyOp{});
    } else {
      CopyAnyFormat<false>(dst, clip, dstRect, s, sr, RopOp{rop, ToPixel(pattern)});
    }
  });
}

void CopyKeyed(Surface& dst, const Region& clip, const RECT& dstRect, const Surface& src, const RECT& srcRect,
               COLORREF key) {
  WithSource(dst, src, [&](const Surface& s) {
    const RECT& sr = srcRect;
    CopyAnyFormat<false>(dst, clip, dstRect, s, sr, KeyOp{ToPixel(key)});
  });
}

void CopyMasked(Surface& dst, const Region& clip, const RECT& dstRect, const Surface& src,
                const RECT& srcRect) {
  // Only 32-bit pixels have a fourth byte to act as mask; for other sources nothing is drawn or
  // marked.
  if (src.BitsPerPixel() != 32) return;
  WithSource(dst, src, [&](const Surface& s) {
    const RECT& sr = srcRect;
    if (s.BitsPerPixel() == 32) CopyAnyFormat<true>(dst, clip, dstRect, s, sr, CopyOp{});
  });
}

void BlendCoverage(Surface& dst, const Region& clip, int x, int y, const uint8_t* coverage, int width,
                   int height, int pitch, COLORREF color) {
  const RECT area{x, y, x + width, y + height};
  const uint32_t r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
  std::lock_guard<std::mutex> lock(dst.Lock());
  ForEachPixel(dst, clip, area, [&](uint8_t* d, int px, int py) {
    // Indexed from the unclipped corner (x, y), so a glyph cut by the clip still reads its own
    // coverage.
    const uint32_t a = coverage[static_cast<size_t>(py - y) * pitch + (px - x)];
    if (a == 0) return;
    const uint32_t na = 255 - a;
    // Adding 127 rounds to the nearest value: 100 over 50 at coverage 51 is (5100 + 10200 + 127) /
    // 255 = 60. A fourth byte is left alone.
    d[0] = static_cast<uint8_t>((b * a + d[0] * na + 127) / 255);
    d[1] = static_cast<uint8_t>((g * a + d[1] * na + 127) / 255);
    d[2] = static_cast<uint8_t>((r * a + d[2] * na + 127) / 255);
  });
  dst.MarkChanged();
}

void InvertAlternate(Surface& dst, const Region& clip, const RECT& area) {
  std::lock_guard<std::mutex> lock(dst.Lock());
  ForEachPixel(dst, clip, area, [&](uint8_t* d, int px, int py) {
    // The parity comes from surface coordinates, not from area's corner, so a second call meets
    // the same pixels whatever the clip.
    if (((px + py) & 1) != 0) return;
    d[0] = static_cast<uint8_t>(~d[0]);
    d[1] = static_cast<uint8_t>(~d[1]);
    d[2] = static_cast<uint8_t>(~d[2]);
  });
  dst.MarkChanged();
}

}  // namespace platform::raster
