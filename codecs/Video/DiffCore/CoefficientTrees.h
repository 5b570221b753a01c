#pragma once
// Parent-child trees over the detail bands of a coefficient plane in the nested sub-band layout.
// Every detail coefficient is one node; a node's children are the coefficients at twice its
// position (and the next one, and one more at a band's last column or row when the finer band
// is wider) in the same orientation's band of the next finer level: 1, 2, 3, 4, 6 or 9 of them.
//
// The nodes are numbered level by level, coarsest first: the roots, then the children of each
// node in turn, so that a node's children are consecutive numbers after it and the nodes with
// children come first. The trees are built once for a plane size into two flat arrays of 32-bit
// words, four bytes a node and four more a parent, and only read while coding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/Common/SubbandLayout.h"

namespace Codecs {

class CCoefficientTrees {
 public:
  // Planes of up to 2^27 samples. A failed allocation throws std::bad_alloc.
  explicit CCoefficientTrees(const SubbandLayout& layout);

  uint32_t PlaneWidth() const { return width_; }
  uint32_t PlaneHeight() const { return height_; }
  uint32_t LevelCount() const { return levels_; }
  // The coarsest low-pass band, which no tree covers.
  uint32_t LowBandWidth() const { return lowWidth_; }
  uint32_t LowBandHeight() const { return lowHeight_; }

  uint32_t NodeCount() const { return static_cast<uint32_t>(nodes_.size()); }
  // Nodes 0 to ParentCount() - 1 have children (every node of all but the finest level); the
  // others have none.
  uint32_t ParentCount() const { return static_cast<uint32_t>(families_.size()); }
  // Roots in the coarsest level's high-horizontal band, then its high-vertical band (raster
  // order): nodes 0 to RootsA() - 1.
  uint32_t RootsA() const { return rootsA_; }
  // Roots in the coarsest level's diagonal band (raster order): the RootsB() nodes after those.
  uint32_t RootsB() const { return rootsB_; }

  // A node's position in the plane: plane width * row + column.
  int32_t Index(uint32_t node) const { return PointIndex(nodes_[node]); }
  // Its threshold depth: 0 for roots of list A, 1 for list B, +1 per generation.
  uint32_t Depth(uint32_t node) const { return PointDepth(nodes_[node]); }
  // Both in one word, which lists of coefficients can hold in place of the node number.
  uint32_t Point(uint32_t node) const { return nodes_[node]; }
  // The points of the nodes from `node` on (a parent's children, say), consecutive.
  const uint32_t* Points(uint32_t node) const { return nodes_.data() + node; }
  static int32_t PointIndex(uint32_t point) { return static_cast<int32_t>(point & kNumberMask); }
  static uint32_t PointDepth(uint32_t point) { return point >> kFieldShift; }
  // Depths are below this.
  static constexpr uint32_t kDepthLimit = 32;
  // A parent's children: ChildCount(parent) nodes from FirstChild(parent) on.
  uint32_t FirstChild(uint32_t parent) const { return families_[parent] & kNumberMask; }
  uint32_t ChildCount(uint32_t parent) const { return families_[parent] >> kFieldShift; }

  // D of the zero-tree coder for every parent, stored at the parent's position in `descendants`
  // (a plane of this size): the OR of its children's magnitudes in `plane` and their own D, one
  // bit plane down. The other positions are not written; the finest level's must hold 0.
  void ComputeDescendants(const int16_t* plane, uint16_t* descendants) const;

 private:
  // Positions and node numbers take the low 27 bits of a word, the depth or child count the rest.
  static constexpr uint32_t kFieldShift = 27;
  static constexpr uint32_t kNumberMask = (1u << kFieldShift) - 1;

  SubbandLayout layout_;
  uint32_t width_ = 0, height_ = 0, levels_ = 0, lowWidth_ = 0, lowHeight_ = 0;
  uint32_t rootsA_ = 0, rootsB_ = 0;
  std::vector<uint32_t> nodes_;     // position | depth << 27
  std::vector<uint32_t> families_;  // per parent: first child | child count << 27
};

}  // namespace Codecs
