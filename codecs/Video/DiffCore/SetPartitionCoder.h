#pragma once
// Bit-plane coder for one plane of coefficients, set-partitioning style: it tests single
// coefficients and whole descendant sets of the parent-child trees against a threshold, keeping
// the usual three lists (LIP, LIS, LSP). What sets it apart: deeper tree levels start one bit
// plane later each, the coarsest low-pass band goes out uncoded before anything else, and when a
// four-child set holds just one significant child, three bits say which.
//
// The encoder and decoder share one traversal (SetPartitionCoderBase::Run), so that the decoder
// reads each bit exactly where the encoder wrote one.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "codecs/Video/DiffCore/CoefficientTrees.h"
#include "codecs/Video/DiffCore/WordBits.h"

namespace Codecs {

// The working lists of a coder, made once for a tree at their largest and kept from picture to
// picture. The encoder and the decoder of one plane may share them, as long as they never code
// at the same time.
class SetPartitionLists {
 public:
  // A failed allocation throws std::bad_alloc.
  explicit SetPartitionLists(const CCoefficientTrees& trees);

 private:
  friend class SetPartitionCoderBase;
  friend class CSetPartitionEncoder;

  // A list of coefficient points or set entries, with room for every entry the traversal can
  // hold at once, whatever bits it reads.
  struct List {
    explicit List(size_t capacity) : entries(capacity, 0) {}
    bool Push(uint32_t entry) {
      if (size == entries.size()) return false;
      entries[size++] = entry;
      return true;
    }
    std::vector<uint32_t> entries;
    size_t size = 0;
  };

  // A node is in the LIP at most once and in the LSP at most once. Set entries are made for
  // parents only and stand for disjoint sets, so a parent has at most one entry in the kept sets;
  // within one pass it may take one slot as a type A entry and one as type B. The two set lists
  // trade places after every pass, so both have the room of the larger.
  List lip_, lsp_, lis_, lisNext_;
  std::vector<uint16_t> descendants_;  // encoder: D at each parent's position, 0 elsewhere
};

class SetPartitionCoderBase {
 public:
  // offset: subtracted from the low band before coding (128 for luma, 0 for colour).
  // stopThreshold: 0 codes down to the last bit plane, 1 stops one plane early.
  // lists: shared working lists made for `trees`; without them the coder makes its own. A failed
  // allocation throws std::bad_alloc.
  SetPartitionCoderBase(const CCoefficientTrees& trees, int offset, int stopThreshold,
                        SetPartitionLists* lists = nullptr);

 protected:
  enum class Status { kPaused, kDone };
  enum class Phase {
    kLowBandSize,
    kLowBand,
    kPlaneCount,
    kRefine,
    kInsignificantPoints,
    kInsignificantSets,
    kDone
  };

  // The encoder reads `values`; the decoder writes `output`.
  void Begin(const int16_t* values, int16_t* output);
  // Runs until the encoder's writer is full (kPaused), or to the end of the component, or, when
  // decoding, until the data ends (both kDone).
  template <class Io>
  Status Run(Io& io);

  const CCoefficientTrees& trees_;
  std::unique_ptr<SetPartitionLists> ownLists_;
  SetPartitionLists& lists_;
  const int offset_;
  const int stop_;
  const int16_t* values_ = nullptr;
  int16_t* output_ = nullptr;

 private:
  // Set entries are node numbers, with this bit for a set of all descendants but the children
  // (type B). The coefficient lists hold the nodes' points (position and depth).
  static constexpr uint32_t kTypeB = 0x80000000u;
  // The thresholds by depth, copied for a pass so that the list writes cannot alias them.
  using Thresholds = int32_t[CCoefficientTrees::kDepthLimit];

  template <class Io>
  bool CodeLowBandSize(Io& io);
  template <class Io>
  bool CodeLowBandValue(Io& io, uint32_t position);
  template <class Io>
  bool CodePlaneCount(Io& io);
  template <class Io>
  bool RefinePass(Io& io);
  template <class Io>
  bool PointPass(Io& io);
  template <class Io>
  bool SetPass(Io& io);
  template <class Io>
  bool SetEntryStep(Io& io, uint32_t entry, const Thresholds& t);
  template <class Io>
  bool CodeChildren(Io& io, uint32_t parent, int32_t threshold);
  template <class Io>
  bool CodeSign(Io& io, uint32_t point, int32_t threshold, bool negative);
  template <class Io>
  bool CodeFourChildren(Io& io, const uint32_t* points, int32_t threshold, bool* significant);

  void StartThresholds(uint32_t planeCount);
  void UpdateThresholds();
  void CopyThresholds(Thresholds& t) const;
  bool AddRoots(uint32_t first, uint32_t count);
  bool KeepOrSplit(uint32_t entry, int32_t threshold);
  int32_t Value(uint32_t point) const { return values_[CCoefficientTrees::PointIndex(point)]; }
  int32_t Magnitude(uint32_t point) const { return std::abs(Value(point)); }

  Phase phase_ = Phase::kDone;
  size_t position_ = 0;  // next entry of the current list or low-band coefficient
  size_t kept_ = 0;      // entries kept so far in the current list pass
  uint32_t lowBits_ = 0;
  uint32_t planeCount_ = 0;
  bool rootsBPending_ = false;
  std::vector<int32_t> thresholds_;  // by depth, 0 .. levels
  uint32_t activeDepths_ = 0;
};

class CSetPartitionEncoder : public SetPartitionCoderBase {
 public:
  using SetPartitionCoderBase::SetPartitionCoderBase;

  // Starts coding `plane` (read only) into `writer`; computes the descendant magnitudes.
  void Init(CWordBitWriter* writer, const int16_t* plane);
  // Codes until the writer is full (returns true: more to do) or the component is done (false).
  bool DoNextStep();

 private:
  CWordBitWriter* writer_ = nullptr;
};

class CSetPartitionDecoder : public SetPartitionCoderBase {
 public:
  using SetPartitionCoderBase::SetPartitionCoderBase;

  // Decodes into `plane`, which must be zero, until the component ends or the data runs out;
  // what was decoded before the data ran out is kept.
  void Decode(CWordBitReader* reader, int16_t* plane);
};

}  // namespace Codecs
