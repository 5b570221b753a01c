#include "codecs/Video/DiffCore/CoefficientTrees.h"

#include <algorithm>
#include <cstdlib>

namespace Codecs {
namespace {

struct Band {
  uint32_t x0, y0, width, height;
};
enum Orientation { kHorizontal, kVertical, kDiagonal, kOrientations };

Band BandOf(const SubbandLevel& l, int o) {
  switch (o) {
    case kHorizontal: return Band{l.lowWidth, 0, l.highWidth, l.lowHeight};
    case kVertical: return Band{0, l.lowHeight, l.lowWidth, l.highHeight};
    default: return Band{l.lowWidth, l.lowHeight, l.highWidth, l.highHeight};
  }
}

uint32_t DetailSamples(const SubbandLevel& l) {
  return uint32_t{l.lowWidth} * l.highHeight + uint32_t{l.highWidth} * (l.lowHeight + l.highHeight);
}

// Children span 2p, 2p + 1 and, from a band's last column (row), 2p + 2, as far as the finer
// band reaches.
uint32_t ChildSpan(uint32_t p, uint32_t bandSide, uint32_t childSide) {
  const uint32_t last = 2 * p + (p + 1 == bandSide ? 2 : 1);
  return std::min(last + 1, childSide) - std::min(2 * p, childSide);
}

}  // namespace

CCoefficientTrees::CCoefficientTrees(const SubbandLayout& layout) {
  if (layout.Count() == 0) return;
  const SubbandLevel& finest = layout.Finest();
  const uint32_t width = finest.lowWidth + finest.highWidth;
  const uint32_t height = finest.lowHeight + finest.highHeight;
  if (uint64_t{width} * height > uint64_t{kNumberMask} + 1) return;  // positions would not fit
  layout_ = layout;
  width_ = width;
  height_ = height;
  levels_ = layout.Count();
  lowWidth_ = layout.Coarsest().lowWidth;
  lowHeight_ = layout.Coarsest().lowHeight;
  uint32_t parents = 0;
  for (uint32_t level = 0; level + 1 < levels_; ++level) parents += DetailSamples(layout[level]);
  nodes_.resize(parents + DetailSamples(finest));
  families_.resize(parents);
  // Each node's column and row within its band, while the next level is laid out.
  std::vector<uint32_t> positions(nodes_.size());
  uint32_t next = 0;
  auto put = [&](const Band& b, uint32_t x, uint32_t y, uint32_t depth) {
    nodes_[next] = (width_ * (b.y0 + y) + b.x0 + x) | depth << kFieldShift;
    positions[next++] = x | (y << 16);
  };

  // The roots in raster order per band; each orientation's nodes stay together level by level.
  uint32_t begin[kOrientations], end[kOrientations];
  for (int o = kHorizontal; o < kOrientations; ++o) {
    const Band b = BandOf(layout[0], o);
    begin[o] = next;
    for (uint32_t y = 0; y < b.height; ++y)
      for (uint32_t x = 0; x < b.width; ++x) put(b, x, y, o == kDiagonal ? 1 : 0);
    end[o] = next;
  }
  rootsA_ = begin[kDiagonal];
  rootsB_ = end[kDiagonal] - begin[kDiagonal];

  for (uint32_t level = 0; level + 1 < levels_; ++level) {
    for (int o = kHorizontal; o < kOrientations; ++o) {
      const Band band = BandOf(layout[level], o), child = BandOf(layout[level + 1], o);
      const uint32_t first = next;
      for (uint32_t id = begin[o]; id < end[o]; ++id) {
        const uint32_t x = positions[id] & 0xFFFF, y = positions[id] >> 16;
        const uint32_t columns = ChildSpan(x, band.width, child.width);
        const uint32_t rows = ChildSpan(y, band.height, child.height);
        const uint32_t depth = Depth(id) + 1;
        families_[id] = next | (columns * rows) << kFieldShift;
        // Column by column from a last column that is not in the last row; else row by row.
        if (x + 1 == band.width && y + 1 != band.height) {
          for (uint32_t c = 0; c < columns; ++c)
            for (uint32_t r = 0; r < rows; ++r) put(child, 2 * x + c, 2 * y + r, depth);
        } else {
          for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t c = 0; c < columns; ++c) put(child, 2 * x + c, 2 * y + r, depth);
        }
      }
      begin[o] = first;
      end[o] = next;
    }
  }
}

void CCoefficientTrees::ComputeDescendants(const int16_t* plane, uint16_t* descendants) const {
  if (levels_ == 0) return;
  const size_t w = width_;
  // A child's share: its magnitude and its own D.
  auto share = [&](size_t at) -> uint32_t {
    return static_cast<uint32_t>(std::abs(static_cast<int32_t>(plane[at]))) | descendants[at];
  };
  // Finest parents first, so that every child's D is ready.
  for (uint32_t level = levels_ - 1; level-- > 0;) {
    for (int o = kHorizontal; o < kOrientations; ++o) {
      const Band band = BandOf(layout_[level], o), child = BandOf(layout_[level + 1], o);
      for (uint32_t y = 0; y < band.height; ++y) {
        const size_t row0 = (child.y0 + 2 * y) * w + child.x0, row1 = row0 + w;
        uint16_t* out = descendants + (band.y0 + y) * w + band.x0;
        const uint32_t rows = ChildSpan(y, band.height, child.height);
        // Every column but the last has its children in columns 2x and 2x + 1.
        if (rows == 2) {
          for (uint32_t x = 0; x + 1 < band.width; ++x) {
            const size_t c = row0 + 2 * x, d = row1 + 2 * x;
            out[x] = static_cast<uint16_t>((share(c) | share(c + 1) | share(d) | share(d + 1)) >> 1);
          }
        }
        for (uint32_t x = rows == 2 ? band.width - 1 : 0; x < band.width; ++x) {
          const uint32_t columns = ChildSpan(x, band.width, child.width);
          uint32_t all = 0;
          for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t c = 0; c < columns; ++c) all |= share(row0 + r * w + 2 * x + c);
          out[x] = static_cast<uint16_t>(all >> 1);
        }
      }
    }
  }
}

}  // namespace Codecs
