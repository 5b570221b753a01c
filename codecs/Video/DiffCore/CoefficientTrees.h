#pragma once
// Parent-child trees over the detail bands of a coefficient plane in the nested sub-band layout.
// Every detail coefficient is one node; a node's children are the coefficients at twice its
// position (and the next one, and one more at a band's last column or row when the finer band
// is wider) in the same orientation's band of the next finer level: 1, 2, 3, 4, 6 or 9 of them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/Common/SubbandLayout.h"

namespace Codecs {

struct TreeNode {
  int32_t index;  // position in the plane: plane width * row + column
  uint8_t depth;  // threshold depth: 0 for roots of list A, 1 for list B, +1 per generation
  uint8_t childCount;
  uint32_t firstChild;  // into CCoefficientTrees::Children()
};

class CCoefficientTrees {
 public:
  explicit CCoefficientTrees(const SubbandLayout& layout);

  uint32_t PlaneWidth() const { return width_; }
  uint32_t PlaneHeight() const { return height_; }
  uint32_t LevelCount() const { return levels_; }
  // The coarsest low-pass band, which no tree covers.
  uint32_t LowBandWidth() const { return lowWidth_; }
  uint32_t LowBandHeight() const { return lowHeight_; }

  const std::vector<TreeNode>& Nodes() const { return nodes_; }
  const uint32_t* ChildrenOf(const TreeNode& n) const { return children_.data() + n.firstChild; }
  // Roots in the coarsest level's high-horizontal band, then its high-vertical band (raster order).
  const std::vector<uint32_t>& RootsA() const { return rootsA_; }
  // Roots in the coarsest level's diagonal band (raster order).
  const std::vector<uint32_t>& RootsB() const { return rootsB_; }

 private:
  struct Band {
    uint32_t x0, y0, width, height;
  };
  enum Orientation { kHorizontal, kVertical, kDiagonal };

  Band BandOf(uint32_t level, Orientation o) const;
  uint32_t Build(uint32_t level, Orientation o, uint32_t x, uint32_t y, uint8_t depth);

  SubbandLayout layout_;
  uint32_t width_ = 0, height_ = 0, levels_ = 0, lowWidth_ = 0, lowHeight_ = 0;
  std::vector<TreeNode> nodes_;  // parents always before their children
  std::vector<uint32_t> children_;
  std::vector<uint32_t> rootsA_, rootsB_;
};

}  // namespace Codecs
