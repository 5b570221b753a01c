/*
 * Turns one plane of coefficients into bits and back with a resumable state machine, Run, which
 * both directions use with their own bit source. It codes the low band, then the plane count, then
 * repeats cycles of refinement, point tests and set tests while the thresholds halve, until the
 * three lists are empty. Phase and list position live in members, so the encoder can stop between
 * items when its writer fills and go on from there. Init or Decode has to start each plane.
 */
#include "codecs/Video/DiffCore/SetPartitionCoder.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <iterator>

namespace Codecs {
namespace {

// Depths that have not yet come into play compare against this.
constexpr int32_t kInactiveThreshold = 0x4000;
// Magnitudes of int16 coefficients need at most 16 bits; larger sizes only come from bad data.
constexpr uint32_t kMaxBitLength = 16;

uint32_t BitLength(uint32_t v) { return static_cast<uint32_t>(std::bit_width(v)); }

// Bit and Bits take references so that one template serves both ways: here the value is written
// out, in DecoderIo it is replaced by the one read.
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

SetPartitionLists::SetPartitionLists(const CCoefficientTrees& trees)
    : lip_(trees.NodeCount()),
      lsp_(trees.NodeCount()),
      lis_(2 * static_cast<size_t>(trees.ParentCount())),
      lisNext_(lis_.entries.size()),
      descendants_(static_cast<size_t>(trees.PlaneWidth()) * trees.PlaneHeight(), 0) {}

SetPartitionCoderBase::SetPartitionCoderBase(const CCoefficientTrees& trees, int offset, int stopThreshold,
                                             SetPartitionLists* lists)
    : trees_(trees),
      ownLists_(lists ? nullptr : std::make_unique<SetPartitionLists>(trees)),
      lists_(lists ? *lists : *ownLists_),
      offset_(offset),
      stop_(stopThreshold),
      thresholds_(trees.LevelCount() + 1, 0) {}

// Only the list sizes are reset; Push overwrites the old entries. A tree without levels goes
// straight to kDone, so then not even the low band is coded.
void SetPartitionCoderBase::Begin(const int16_t* values, int16_t* output) {
  values_ = values;
  output_ = output;
  lists_.lip_.size = lists_.lsp_.size = lists_.lis_.size = lists_.lisNext_.size = 0;
  std::fill(thresholds_.begin(), thresholds_.end(), 0);
  phase_ = trees_.LevelCount() == 0 ? Phase::kDone : Phase::kLowBandSize;
  position_ = kept_ = 0;
  lowBits_ = planeCount_ = 0;
  rootsBPending_ = false;
}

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
  // Positions number the low band without gaps, while the plane has its own stride: with a band 4
  // wide in a plane 32 wide, position 6 is row 1, column 2, so index 34.
  const uint32_t index =
      (position / trees_.LowBandWidth()) * trees_.PlaneWidth() + position % trees_.LowBandWidth();
  bool negative = false;
  uint32_t magnitude = 0;
  if constexpr (Io::kEncoder) {
    const int32_t v = values_[index] - offset_;
    negative = v < 0;
    magnitude = static_cast<uint32_t>(std::abs(v));
  }
  // A sign bit goes out even for magnitude 0, so each value takes exactly 1 + lowBits_ bits.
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
    const uint16_t* d = lists_.descendants_.data();
    uint32_t a = 0, b = 0;
    for (uint32_t r = 0; r < trees_.RootsA() + trees_.RootsB(); ++r) {
      const uint32_t point = trees_.Point(r);
      (r < trees_.RootsA() ? a : b) |=
          static_cast<uint32_t>(Magnitude(point)) | d[CCoefficientTrees::PointIndex(point)];
    }
    // OR keeps the highest set bit, which is all that BitLength looks at. With a = 5 and b = 13
    // this is 5 | 6 = 7, so 3 planes and first thresholds 4 and 8. After a late join the 8 would
    // already be 4; BitLength(13) = 4 starts at 8 and 16 instead.
    planeCount_ = BitLength(a | (b >> 1));
    // Diagonal roots that join one cycle late start below their first threshold; when their
    // top bit would be above the threshold they meet, start one plane higher so it is not lost.
    if (stop_ != 0) planeCount_ = std::max(planeCount_, BitLength(b));
  }
  if (!io.Bits(planeCount_, 8)) return false;
  return planeCount_ <= kMaxBitLength;
}

// Each depth starts at twice the threshold of the one before: planeCount 4 with three levels gives
// 8, 16, 32, 64. Doubling ends once a depth reaches 0x4000; deeper ones wait at that value.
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

// Runs at the end of each cycle. Until all levels are active, one more depth joins each time, and
// its first halving takes it from 0x4000 to 0x2000.
void SetPartitionCoderBase::UpdateThresholds() {
  activeDepths_ = std::min(activeDepths_ + 1, trees_.LevelCount());
  for (uint32_t d = 0; d < thresholds_.size(); ++d) {
    thresholds_[d] = d <= activeDepths_ ? (thresholds_[d] >> 1) : kInactiveThreshold;
  }
}

void SetPartitionCoderBase::CopyThresholds(Thresholds& t) const {
  // Depths beyond the levels come only from no node; they read as inactive.
  std::fill(std::begin(t), std::end(t), kInactiveThreshold);
  std::copy(thresholds_.begin(), thresholds_.end(), t);
}

// Each root is tested on its own through the LIP; those numbered below ParentCount() also enter
// the LIS as type A sets.
bool SetPartitionCoderBase::AddRoots(uint32_t first, uint32_t count) {
  for (uint32_t r = first; r < first + count; ++r)
    if (!lists_.lip_.Push(trees_.Point(r))) return false;
  for (uint32_t r = first; r < std::min(first + count, trees_.ParentCount()); ++r)
    if (!lists_.lis_.Push(r)) return false;
  return true;
}

// The decoder stores the bare threshold here, 8 or -8 at threshold 8, and leaves the lower bits to
// RefinePass.
template <class Io>
bool SetPartitionCoderBase::CodeSign(Io& io, uint32_t point, int32_t threshold, bool negative) {
  if (!io.Bit(negative)) return false;
  if constexpr (!Io::kEncoder) {
    output_[CCoefficientTrees::PointIndex(point)] = static_cast<int16_t>(negative ? -threshold : threshold);
  }
  return true;
}

// Every significant coefficient gains its bit of the current plane.
template <class Io>
bool SetPartitionCoderBase::RefinePass(Io& io) {
  Thresholds t;
  CopyThresholds(t);
  uint32_t* const lsp = lists_.lsp_.entries.data();
  const size_t size = lists_.lsp_.size;
  // Entries are compacted in place, which works because kept never passes position. The list size
  // shrinks only when the pass is complete; on a pause it stays, so Run sees position_ below it
  // and returns.
  size_t position = position_, kept = kept_;
  for (; position < size; ++position) {
    if (io.Paused()) break;
    const uint32_t point = lsp[position];
    const int32_t threshold = t[CCoefficientTrees::PointDepth(point)];
    bool bit = false;
    if constexpr (Io::kEncoder) bit = (Magnitude(point) & threshold) != 0;
    if (!io.Bit(bit)) return false;
    if constexpr (!Io::kEncoder) {
      if (bit) {
        int16_t& v = output_[CCoefficientTrees::PointIndex(point)];
        // The value grows away from zero: one found at 8 becomes 12 on a 1 bit at threshold 4, and
        // -8 becomes -12.
        v = static_cast<int16_t>(v < 1 ? v - threshold : v + threshold);
      }
    }
    // With stop_ 1 an entry leaves after its pass at threshold 1; with stop_ 0 it has one more
    // pass, at threshold 0, whose bits are part of the stream.
    if (threshold > stop_) lsp[kept++] = point;
  }
  position_ = position;
  kept_ = kept;
  if (position == size) lists_.lsp_.size = kept;
  return true;
}

// Each insignificant coefficient is tested; the ones found significant move to the LSP.
template <class Io>
bool SetPartitionCoderBase::PointPass(Io& io) {
  Thresholds t;
  CopyThresholds(t);
  uint32_t* const lip = lists_.lip_.entries.data();
  const size_t size = lists_.lip_.size;
  size_t position = position_, kept = kept_;
  for (; position < size; ++position) {
    if (io.Paused()) break;
    const uint32_t point = lip[position];
    const int32_t threshold = t[CCoefficientTrees::PointDepth(point)];
    bool significant = false;
    // At threshold 0 every remaining coefficient passes this test, even a zero one, which empties
    // the LIP.
    if constexpr (Io::kEncoder) significant = Magnitude(point) >= threshold;
    if (!io.Bit(significant)) return false;
    if (!significant) {
      if (threshold > stop_) lip[kept++] = point;
      continue;
    }
    // Zero counts as negative here but not for children. This matters only at threshold 0, where
    // the decoder stores 0 either way, yet changing the comparison would change the stream.
    if (!CodeSign(io, point, threshold, Io::kEncoder && Value(point) <= 0)) return false;
    if (threshold > stop_ && !lists_.lsp_.Push(point)) return false;
  }
  position_ = position;
  kept_ = kept;
  if (position == size) lists_.lip_.size = kept;
  return true;
}

// Each insignificant set is tested; entries appended during the pass are visited in the same
// pass, and the kept entries and the ones that replace a set are collected in order in the next
// list.
template <class Io>
bool SetPartitionCoderBase::SetPass(Io& io) {
  Thresholds t;
  CopyThresholds(t);
  const uint32_t* const lis = lists_.lis_.entries.data();
  size_t position = position_;
  // The size is read again on each turn because SetEntryStep appends to this list; the data
  // pointer stays good, as Push never reallocates.
  for (; position < lists_.lis_.size; ++position) {
    if (io.Paused()) break;
    if (!SetEntryStep(io, lis[position], t)) return false;
  }
  position_ = position;
  return true;
}

template <class Io>
bool SetPartitionCoderBase::CodeFourChildren(Io& io, const uint32_t* points, int32_t t, bool* significant) {
  int count = 0, only = 0;
  if constexpr (Io::kEncoder) {
    for (int i = 0; i < 4; ++i) {
      significant[i] = Magnitude(points[i]) >= t;
      if (significant[i]) {
        ++count;
        only = i;
      }
    }
  }
  // If only child 1 is significant, the output is a 1, the two-bit code 3 - 1 = 2, then its sign.
  // Otherwise a 0 comes first and each child has its own bit, with a sign after each 1.
  bool single = count == 1;
  if (!io.Bit(single)) return false;
  if (single) {
    uint32_t code = static_cast<uint32_t>(3 - only);
    if (!io.Bits(code, 2)) return false;
    only = 3 - static_cast<int>(code);
    for (int i = 0; i < 4; ++i) significant[i] = i == only;
    return CodeSign(io, points[only], t, Io::kEncoder && Value(points[only]) < 0);
  }
  for (int i = 0; i < 4; ++i) {
    if (!io.Bit(significant[i])) return false;
    if (significant[i] && !CodeSign(io, points[i], t, Io::kEncoder && Value(points[i]) < 0)) return false;
  }
  return true;
}

template <class Io>
bool SetPartitionCoderBase::CodeChildren(Io& io, uint32_t parent, int32_t t) {
  const uint32_t* const points = trees_.Points(trees_.FirstChild(parent));
  const uint32_t count = trees_.ChildCount(parent);
  bool significant[9] = {};
  if (count == 4) {
    if (!CodeFourChildren(io, points, t, significant)) return false;
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      if constexpr (Io::kEncoder) significant[i] = Magnitude(points[i]) >= t;
      if (!io.Bit(significant[i])) return false;
      if (significant[i] && !CodeSign(io, points[i], t, Io::kEncoder && Value(points[i]) < 0)) return false;
    }
  }
  // PointPass is already over in this cycle, so children put in the LIP here get their next test
  // in the following one.
  if (t > stop_) {
    for (uint32_t i = 0; i < count; ++i)
      if (!(significant[i] ? lists_.lsp_ : lists_.lip_).Push(points[i])) return false;
  }
  return true;
}

bool SetPartitionCoderBase::KeepOrSplit(uint32_t entry, int32_t threshold) {
  if (threshold > stop_) return lists_.lisNext_.Push(entry);
  // At the last plane the set is handed down to the children that have children of their own.
  const uint32_t node = entry & ~kTypeB;
  // Deeper levels may still have planes to come when this node's depth is finished, so their sets
  // must go on. They keep their type and are first tested in the next cycle.
  const uint32_t first = trees_.FirstChild(node);
  const uint32_t end = std::min(first + trees_.ChildCount(node), trees_.ParentCount());
  for (uint32_t c = first; c < end; ++c)
    if (!lists_.lisNext_.Push(c | (entry & kTypeB))) return false;
  return true;
}

// Sets are entered for parents only: a set without descendants codes no bit.
template <class Io>
bool SetPartitionCoderBase::SetEntryStep(Io& io, uint32_t entry, const Thresholds& t) {
  const uint32_t node = entry & ~kTypeB;
  const bool typeB = (entry & kTypeB) != 0;
  const uint32_t first = trees_.FirstChild(node), count = trees_.ChildCount(node);
  const uint32_t depth = trees_.Depth(node);
  bool significant = false;
  if constexpr (Io::kEncoder) {
    const uint16_t* d = lists_.descendants_.data();
    if (!typeB) {
      significant = d[trees_.Index(node)] >= t[depth];
    } else {
      // A type B set leaves out the children's own values, so the test takes what lies below each
      // child, at the children's threshold.
      const uint32_t childThreshold = static_cast<uint32_t>(t[depth + 1]);
      for (uint32_t c = first; c < first + count && !significant; ++c)
        significant = d[trees_.Index(c)] >= childThreshold;
    }
  }
  if (!io.Bit(significant)) return false;
  if (!significant) return KeepOrSplit(entry, t[depth]);
  // A significant type B set breaks up into type A sets of its children; a significant type A set
  // codes its children and returns as type B. Both go on lis_, the list being walked, so one pass
  // can descend from root to leaf.
  if (typeB) {
    for (uint32_t c = first; c < std::min(first + count, trees_.ParentCount()); ++c)
      if (!lists_.lis_.Push(c)) return false;
    return true;
  }
  return CodeChildren(io, node, t[depth + 1]) && lists_.lis_.Push(node | kTypeB);
}

template <class Io>
SetPartitionCoderBase::Status SetPartitionCoderBase::Run(Io& io) {
  // Failures end like a normal finish: exhausted data, a size above 16 or a full list also set
  // kDone, and later calls return at once.
  auto finish = [this] {
    phase_ = Phase::kDone;
    return Status::kDone;
  };
  SetPartitionLists& l = lists_;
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
          if (!CodeLowBandValue(io, static_cast<uint32_t>(position_))) return finish();
        }
        phase_ = Phase::kPlaneCount;
        break;
      case Phase::kPlaneCount:
        if (io.Paused()) return Status::kPaused;
        if (!CodePlaneCount(io) || planeCount_ == 0) return finish();
        StartThresholds(planeCount_);
        if (!AddRoots(0, trees_.RootsA())) return finish();
        // Stopping a plane early, the diagonal roots join one cycle late.
        if (stop_ == 0) {
          if (!AddRoots(trees_.RootsA(), trees_.RootsB())) return finish();
        } else {
          rootsBPending_ = true;
        }
        phase_ = Phase::kRefine;
        position_ = kept_ = 0;
        break;
      case Phase::kRefine:
        // Refinement comes first so that it handles only coefficients from earlier cycles; those
        // found later in this cycle have just had their top bit coded.
        if (!RefinePass(io)) return finish();
        if (position_ < l.lsp_.size) return Status::kPaused;
        phase_ = Phase::kInsignificantPoints;
        position_ = kept_ = 0;
        break;
      case Phase::kInsignificantPoints:
        if (!PointPass(io)) return finish();
        if (position_ < l.lip_.size) return Status::kPaused;
        phase_ = Phase::kInsignificantSets;
        position_ = 0;
        break;
      case Phase::kInsignificantSets:
        if (!SetPass(io)) return finish();
        if (position_ < l.lis_.size) return Status::kPaused;
        std::swap(l.lis_, l.lisNext_);
        l.lisNext_.size = 0;
        UpdateThresholds();
        // These roots must join before the emptiness test below: with planeCount_ 1 and stop_ 1
        // the first roots can leave the lists in the first cycle, and the component would end
        // without the diagonal ones.
        if (rootsBPending_) {
          if (!AddRoots(trees_.RootsA(), trees_.RootsB())) return finish();
          rootsBPending_ = false;
        }
        if (l.lip_.size == 0 && l.lis_.size == 0 && l.lsp_.size == 0) return finish();
        phase_ = Phase::kRefine;
        position_ = kept_ = 0;
        break;
      case Phase::kDone: return Status::kDone;
    }
  }
}

// The plane is read again in every later step, so it has to stay valid and unchanged until
// DoNextStep returns false.
void CSetPartitionEncoder::Init(CWordBitWriter* writer, const int16_t* plane) {
  writer_ = writer;
  Begin(plane, nullptr);
  trees_.ComputeDescendants(plane, lists_.descendants_.data());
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
