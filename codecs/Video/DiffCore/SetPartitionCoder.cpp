#include "codecs/Video/DiffCore/SetPartitionCoder.h"

#include <algorithm>
#include <cstdlib>

namespace Codecs {
namespace {

// Depths that have not yet come into play compare against this.
constexpr int32_t kInactiveThreshold = 0x4000;
// Magnitudes of int16 coefficients need at most 16 bits; larger sizes only come from bad data.
constexpr uint32_t kMaxBitLength = 16;

uint32_t BitLength(uint32_t v) {
  uint32_t n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

struct EncoderIo {
  static constexpr bool kEncoder = true;
  CWordBitWriter& writer;
  bool Paused() const { return writer.Full(); }
  bool Bit(bool& bit) {
    writer.PutBit(bit);
    return true;
  }
  bool Bits(uint32_t& value, int count) {
    writer.PutBits(value, count);
    return true;
  }
};

struct DecoderIo {
  static constexpr bool kEncoder = false;
  CWordBitReader& reader;
  bool Paused() const { return false; }
  bool Bit(bool& bit) { return reader.GetBit(bit); }
  bool Bits(uint32_t& value, int count) { return reader.GetBits(count, value); }
};

}  // namespace

SetPartitionCoderBase::SetPartitionCoderBase(const CCoefficientTrees& trees, int offset, int stopThreshold)
    : trees_(trees), offset_(offset), stop_(stopThreshold) {}

void SetPartitionCoderBase::Begin(const int16_t* values, int16_t* output) {
  values_ = values;
  output_ = output;
  const size_t nodes = trees_.Nodes().size();
  lip_.clear();
  lsp_.clear();
  lis_.clear();
  lisNext_.clear();
  // A node sits in at most one set entry at a time; a pass can append as many entries again. The
  // two set lists trade places after every pass, so both get the room either may need and no pass
  // ever grows a list.
  lip_.reserve(nodes);
  lsp_.reserve(nodes);
  lis_.reserve(2 * nodes + 1);
  lisNext_.reserve(2 * nodes + 1);
  thresholds_.assign(trees_.LevelCount() + 1, 0);
  phase_ = trees_.LevelCount() == 0 ? Phase::kDone : Phase::kLowBandSize;
  position_ = kept_ = 0;
  lowBits_ = planeCount_ = 0;
  rootsBPending_ = false;
}

int32_t SetPartitionCoderBase::Magnitude(uint32_t node) const { return std::abs(Value(node)); }

template <class Io>
bool SetPartitionCoderBase::CodeLowBandSize(Io& io) {
  if constexpr (Io::kEncoder) {
    int32_t largest = 0;
    for (uint32_t y = 0; y < trees_.LowBandHeight(); ++y)
      for (uint32_t x = 0; x < trees_.LowBandWidth(); ++x)
        largest = std::max(largest, std::abs(values_[y * trees_.PlaneWidth() + x] - offset_));
    lowBits_ = BitLength(static_cast<uint32_t>(largest));
  }
  if (!io.Bits(lowBits_, 8)) return false;
  return lowBits_ <= kMaxBitLength;  // an int16 less the offset still fits in 16 bits
}

template <class Io>
bool SetPartitionCoderBase::CodeLowBandValue(Io& io, uint32_t position) {
  const uint32_t index =
      (position / trees_.LowBandWidth()) * trees_.PlaneWidth() + position % trees_.LowBandWidth();
  bool negative = false;
  uint32_t magnitude = 0;
  if constexpr (Io::kEncoder) {
    const int32_t v = values_[index] - offset_;
    negative = v < 0;
    magnitude = static_cast<uint32_t>(std::abs(v));
  }
  if (!io.Bit(negative) || !io.Bits(magnitude, static_cast<int>(lowBits_))) return false;
  if constexpr (!Io::kEncoder) {
    const int32_t m = static_cast<int32_t>(magnitude);
    output_[index] = static_cast<int16_t>(offset_ + (negative ? -m : m));
  }
  return true;
}

template <class Io>
bool SetPartitionCoderBase::CodePlaneCount(Io& io) {
  if constexpr (Io::kEncoder) {
    uint32_t a = 0, b = 0;
    for (uint32_t r : trees_.RootsA()) a |= static_cast<uint32_t>(Magnitude(r)) | descendants_[r];
    for (uint32_t r : trees_.RootsB()) b |= static_cast<uint32_t>(Magnitude(r)) | descendants_[r];
    planeCount_ = BitLength(a | (b >> 1));
    // Diagonal roots that join one cycle late start below their first threshold; when their
    // top bit would be above the threshold they meet, start one plane higher so it is not lost.
    if (stop_ != 0) planeCount_ = std::max(planeCount_, BitLength(b));
  }
  if (!io.Bits(planeCount_, 8)) return false;
  return planeCount_ <= kMaxBitLength;
}

void SetPartitionCoderBase::StartThresholds(uint32_t planeCount) {
  const uint32_t levels = trees_.LevelCount();
  thresholds_[0] = planeCount ? (1 << (planeCount - 1)) : 0;
  activeDepths_ = 0;
  uint32_t d = 1;
  for (; d <= levels && thresholds_[d - 1] < kInactiveThreshold; ++d) {
    thresholds_[d] = 2 * thresholds_[d - 1];
    activeDepths_ = d;
  }
  for (; d <= levels; ++d) thresholds_[d] = kInactiveThreshold;
}

void SetPartitionCoderBase::UpdateThresholds() {
  activeDepths_ = std::min(activeDepths_ + 1, trees_.LevelCount());
  for (uint32_t d = 0; d < thresholds_.size(); ++d) {
    thresholds_[d] = d <= activeDepths_ ? (thresholds_[d] >> 1) : kInactiveThreshold;
  }
}

void SetPartitionCoderBase::AddRoots(const std::vector<uint32_t>& roots) {
  for (uint32_t r : roots) lip_.push_back(PointEntry{r});
  for (uint32_t r : roots)
    if (trees_.Nodes()[r].childCount > 0) lis_.push_back(SetEntry{r, kTypeA});
}

template <class Io>
bool SetPartitionCoderBase::CodeSign(Io& io, uint32_t node, int32_t threshold, bool negative) {
  if (!io.Bit(negative)) return false;
  if constexpr (!Io::kEncoder) {
    output_[trees_.Nodes()[node].index] = static_cast<int16_t>(negative ? -threshold : threshold);
  }
  return true;
}

template <class Io>
bool SetPartitionCoderBase::RefineEntry(Io& io, const PointEntry& e) {
  const int32_t t = thresholds_[Depth(e.node)];
  bool bit = false;
  if constexpr (Io::kEncoder) bit = (Magnitude(e.node) & t) != 0;
  if (!io.Bit(bit)) return false;
  if constexpr (!Io::kEncoder) {
    if (bit) {
      int16_t& v = output_[trees_.Nodes()[e.node].index];
      v = static_cast<int16_t>(v < 1 ? v - t : v + t);
    }
  }
  return true;
}

template <class Io>
bool SetPartitionCoderBase::PointEntryStep(Io& io, const PointEntry& e, bool& keep) {
  const int32_t t = thresholds_[Depth(e.node)];
  bool significant = false;
  if constexpr (Io::kEncoder) significant = Magnitude(e.node) >= t;
  if (!io.Bit(significant)) return false;
  if (!significant) {
    keep = t > stop_;
    return true;
  }
  bool negative = false;
  if constexpr (Io::kEncoder) negative = Value(e.node) <= 0;
  if (!CodeSign(io, e.node, t, negative)) return false;
  if (t > stop_) lsp_.push_back(e);
  keep = false;
  return true;
}

template <class Io>
bool SetPartitionCoderBase::CodeFourChildren(Io& io, const uint32_t* children, int32_t t, bool* significant) {
  int count = 0, only = 0;
  if constexpr (Io::kEncoder) {
    for (int i = 0; i < 4; ++i) {
      significant[i] = Magnitude(children[i]) >= t;
      if (significant[i]) {
        ++count;
        only = i;
      }
    }
  }
  bool single = count == 1;
  if (!io.Bit(single)) return false;
  if (single) {
    uint32_t code = static_cast<uint32_t>(3 - only);
    if (!io.Bits(code, 2)) return false;
    only = 3 - static_cast<int>(code);
    for (int i = 0; i < 4; ++i) significant[i] = i == only;
    return CodeSign(io, children[only], t, Io::kEncoder && Value(children[only]) < 0);
  }
  for (int i = 0; i < 4; ++i) {
    if (!io.Bit(significant[i])) return false;
    if (significant[i] && !CodeSign(io, children[i], t, Io::kEncoder && Value(children[i]) < 0)) return false;
  }
  return true;
}

template <class Io>
bool SetPartitionCoderBase::CodeChildren(Io& io, const TreeNode& parent) {
  const int32_t t = thresholds_[parent.depth + 1];
  const uint32_t* children = trees_.ChildrenOf(parent);
  bool significant[9] = {};
  if (parent.childCount == 4) {
    if (!CodeFourChildren(io, children, t, significant)) return false;
  } else {
    for (uint32_t i = 0; i < parent.childCount; ++i) {
      if constexpr (Io::kEncoder) significant[i] = Magnitude(children[i]) >= t;
      if (!io.Bit(significant[i])) return false;
      if (significant[i] && !CodeSign(io, children[i], t, Io::kEncoder && Value(children[i]) < 0))
        return false;
    }
  }
  if (t > stop_) {
    for (uint32_t i = 0; i < parent.childCount; ++i) {
      if (significant[i]) {
        lsp_.push_back(PointEntry{children[i]});
      } else {
        lip_.push_back(PointEntry{children[i]});
      }
    }
  }
  return true;
}

void SetPartitionCoderBase::KeepOrSplit(const SetEntry& e) {
  const TreeNode& n = trees_.Nodes()[e.node];
  if (thresholds_[n.depth] > stop_) {
    lisNext_.push_back(e);
    return;
  }
  // At the last plane the set is handed down to the children that have children of their own.
  const uint32_t* children = trees_.ChildrenOf(n);
  for (uint32_t i = 0; i < n.childCount; ++i)
    if (trees_.Nodes()[children[i]].childCount > 0) lisNext_.push_back(SetEntry{children[i], e.type});
}

template <class Io>
bool SetPartitionCoderBase::SetEntryStep(Io& io, const SetEntry& e) {
  const TreeNode& n = trees_.Nodes()[e.node];
  if (n.childCount == 0) return true;
  const uint32_t* children = trees_.ChildrenOf(n);
  bool significant = false;
  if constexpr (Io::kEncoder) {
    if (e.type == kTypeA) {
      significant = descendants_[e.node] >= static_cast<uint32_t>(thresholds_[n.depth]);
    } else {
      const uint32_t t = static_cast<uint32_t>(thresholds_[n.depth + 1]);
      for (uint32_t i = 0; i < n.childCount && !significant; ++i)
        significant = descendants_[children[i]] >= t;
    }
  }
  if (!io.Bit(significant)) return false;
  if (!significant) {
    KeepOrSplit(e);
    return true;
  }
  if (e.type == kTypeB) {
    for (uint32_t i = 0; i < n.childCount; ++i) lis_.push_back(SetEntry{children[i], kTypeA});
    return true;
  }
  if (!CodeChildren(io, n)) return false;
  lis_.push_back(SetEntry{e.node, kTypeB});
  return true;
}

template <class Io>
SetPartitionCoderBase::Status SetPartitionCoderBase::Run(Io& io) {
  auto finish = [this] {
    phase_ = Phase::kDone;
    return Status::kDone;
  };
  for (;;) {
    switch (phase_) {
      case Phase::kLowBandSize:
        if (io.Paused()) return Status::kPaused;
        if (!CodeLowBandSize(io)) return finish();
        phase_ = Phase::kLowBand;
        position_ = 0;
        break;
      case Phase::kLowBand:
        for (; position_ < trees_.LowBandWidth() * trees_.LowBandHeight(); ++position_) {
          if (io.Paused()) return Status::kPaused;
          if (!CodeLowBandValue(io, position_)) return finish();
        }
        phase_ = Phase::kPlaneCount;
        break;
      case Phase::kPlaneCount:
        if (io.Paused()) return Status::kPaused;
        if (!CodePlaneCount(io) || planeCount_ == 0) return finish();
        StartThresholds(planeCount_);
        AddRoots(trees_.RootsA());
        // Stopping a plane early, the diagonal roots join one cycle late.
        if (stop_ == 0) {
          AddRoots(trees_.RootsB());
        } else {
          rootsBPending_ = true;
        }
        phase_ = Phase::kRefine;
        position_ = kept_ = 0;
        break;
      case Phase::kRefine:
        for (; position_ < lsp_.size(); ++position_) {
          if (io.Paused()) return Status::kPaused;
          const PointEntry e = lsp_[position_];
          if (!RefineEntry(io, e)) return finish();
          if (thresholds_[Depth(e.node)] > stop_) lsp_[kept_++] = e;
        }
        lsp_.resize(kept_);
        phase_ = Phase::kInsignificantPoints;
        position_ = kept_ = 0;
        break;
      case Phase::kInsignificantPoints:
        for (; position_ < lip_.size(); ++position_) {
          if (io.Paused()) return Status::kPaused;
          const PointEntry e = lip_[position_];
          bool keep = false;
          if (!PointEntryStep(io, e, keep)) return finish();
          if (keep) lip_[kept_++] = e;
        }
        lip_.resize(kept_);
        phase_ = Phase::kInsignificantSets;
        position_ = 0;
        break;
      case Phase::kInsignificantSets:
        // Entries appended during the pass are visited in the same pass; kept entries and the
        // ones that replace a set are collected in order in lisNext_.
        for (; position_ < lis_.size(); ++position_) {
          if (io.Paused()) return Status::kPaused;
          if (!SetEntryStep(io, SetEntry(lis_[position_]))) return finish();
        }
        lis_.swap(lisNext_);
        lisNext_.clear();
        UpdateThresholds();
        if (rootsBPending_) {
          AddRoots(trees_.RootsB());
          rootsBPending_ = false;
        }
        if (lip_.empty() && lis_.empty() && lsp_.empty()) return finish();
        phase_ = Phase::kRefine;
        position_ = kept_ = 0;
        break;
      case Phase::kDone: return Status::kDone;
    }
  }
}

void CSetPartitionEncoder::Init(CWordBitWriter* writer, const int16_t* plane) {
  writer_ = writer;
  Begin(plane, nullptr);
  // D of a node: the OR of its children's magnitudes and their own D, one bit plane down.
  const std::vector<TreeNode>& nodes = trees_.Nodes();
  descendants_.assign(nodes.size(), 0);
  for (size_t id = nodes.size(); id-- > 0;) {
    const uint32_t* children = trees_.ChildrenOf(nodes[id]);
    uint32_t all = 0;
    for (uint32_t i = 0; i < nodes[id].childCount; ++i)
      all |= static_cast<uint32_t>(std::abs(static_cast<int32_t>(plane[nodes[children[i]].index]))) |
             descendants_[children[i]];
    descendants_[id] = all >> 1;
  }
}

bool CSetPartitionEncoder::DoNextStep() {
  if (!writer_ || !values_) return false;
  EncoderIo io{*writer_};
  return Run(io) == Status::kPaused;
}

void CSetPartitionDecoder::Decode(CWordBitReader* reader, int16_t* plane) {
  Begin(nullptr, plane);
  DecoderIo io{*reader};
  Run(io);
}

}  // namespace Codecs
