#include "codecs/Video/DiffCore/CoefficientTrees.h"

namespace Codecs {

CCoefficientTrees::CCoefficientTrees(const SubbandLayout& layout) : layout_(layout), levels_(layout.Count()) {
  if (levels_ == 0) return;
  const SubbandLevel& finest = layout.Finest();
  width_ = finest.lowWidth + finest.highWidth;
  height_ = finest.lowHeight + finest.highHeight;
  lowWidth_ = layout.Coarsest().lowWidth;
  lowHeight_ = layout.Coarsest().lowHeight;
  nodes_.reserve(static_cast<size_t>(width_) * height_);
  children_.reserve(static_cast<size_t>(width_) * height_);
  for (Orientation o : {kHorizontal, kVertical}) {
    const Band b = BandOf(0, o);
    for (uint32_t y = 0; y < b.height; ++y)
      for (uint32_t x = 0; x < b.width; ++x) rootsA_.push_back(Build(0, o, x, y, 0));
  }
  const Band d = BandOf(0, kDiagonal);
  for (uint32_t y = 0; y < d.height; ++y)
    for (uint32_t x = 0; x < d.width; ++x) rootsB_.push_back(Build(0, kDiagonal, x, y, 1));
}

CCoefficientTrees::Band CCoefficientTrees::BandOf(uint32_t level, Orientation o) const {
  const SubbandLevel& l = layout_[level];
  switch (o) {
    case kHorizontal: return Band{l.lowWidth, 0, l.highWidth, l.lowHeight};
    case kVertical: return Band{0, l.lowHeight, l.lowWidth, l.highHeight};
    case kDiagonal:
    default: return Band{l.lowWidth, l.lowHeight, l.highWidth, l.highHeight};
  }
}

uint32_t CCoefficientTrees::Build(uint32_t level, Orientation o, uint32_t x, uint32_t y, uint8_t depth) {
  const Band band = BandOf(level, o);
  const uint32_t id = static_cast<uint32_t>(nodes_.size());
  nodes_.push_back(TreeNode{static_cast<int32_t>(width_ * (band.y0 + y) + band.x0 + x), depth, 0, 0});
  if (level + 1 >= levels_) return id;

  // Children span 2x, 2x + 1 and, from a band's last column, 2x + 2, as far as the finer band
  // reaches; rows likewise.
  const Band child = BandOf(level + 1, o);
  const bool lastColumn = x + 1 == band.width;
  const bool lastRow = y + 1 == band.height;
  uint32_t columns = 0, rows = 0;
  for (uint32_t c = 2 * x; c <= 2 * x + (lastColumn ? 2 : 1); ++c) columns += c < child.width;
  for (uint32_t r = 2 * y; r <= 2 * y + (lastRow ? 2 : 1); ++r) rows += r < child.height;

  const uint32_t first = static_cast<uint32_t>(children_.size());
  children_.resize(first + columns * rows);
  nodes_[id].childCount = static_cast<uint8_t>(columns * rows);
  nodes_[id].firstChild = first;
  // Column by column from a last column that is not in the last row; else row by row.
  const bool columnMajor = lastColumn && !lastRow;
  uint32_t slot = first;
  for (uint32_t outer = 0; outer < (columnMajor ? columns : rows); ++outer)
    for (uint32_t inner = 0; inner < (columnMajor ? rows : columns); ++inner) {
      const uint32_t cx = 2 * x + (columnMajor ? outer : inner);
      const uint32_t cy = 2 * y + (columnMajor ? inner : outer);
      const uint32_t childId = Build(level + 1, o, cx, cy, static_cast<uint8_t>(depth + 1));
      children_[slot++] = childId;
    }
  return id;
}

}  // namespace Codecs
