#pragma once
// Embedded bit-plane coder of one coefficient plane, of the set-partitioning kind: significance
// tests on coefficients and on sets of descendants in the parent-child trees, with a list of
// insignificant coefficients (LIP), a list of insignificant sets (LIS) and a list of significant
// coefficients (LSP). Its own features: each tree depth has its own threshold (one bit plane
// later per extra depth), the coarsest low-pass band is sent raw first, and a set with four
// children codes the case of exactly one significant child in three bits.
//
// The encoder and decoder share one traversal (SetPartitionCoderBase::Run), so that the decoder
// reads each bit exactly where the encoder wrote one.
#include <cstdint>
#include <vector>

#include "codecs/Video/DiffCore/CoefficientTrees.h"
#include "codecs/Video/DiffCore/WordBits.h"

namespace Codecs {

class SetPartitionCoderBase {
 public:
  // offset: subtracted from the low band before coding (128 for luma, 0 for colour).
  // stopThreshold: 0 codes down to the last bit plane, 1 stops one plane early.
  SetPartitionCoderBase(const CCoefficientTrees& trees, int offset, int stopThreshold);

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
  enum SetType : uint8_t { kTypeA, kTypeB };  // A: all descendants; B: all but the children
  struct SetEntry {
    uint32_t node;
    SetType type;
  };
  struct PointEntry {
    uint32_t node;
  };

  // The encoder reads `values`; the decoder writes `output`.
  void Begin(const int16_t* values, int16_t* output);
  // Runs until the encoder's writer is full (kPaused), or to the end of the component, or, when
  // decoding, until the data ends (both kDone).
  template <class Io>
  Status Run(Io& io);

  const CCoefficientTrees& trees_;
  const int offset_;
  const int stop_;
  const int16_t* values_ = nullptr;
  int16_t* output_ = nullptr;
  std::vector<uint32_t> descendants_;  // encoder: D per node

 private:
  template <class Io>
  bool CodeLowBandSize(Io& io);
  template <class Io>
  bool CodeLowBandValue(Io& io, uint32_t position);
  template <class Io>
  bool CodePlaneCount(Io& io);
  template <class Io>
  bool RefineEntry(Io& io, const PointEntry& e);
  template <class Io>
  bool PointEntryStep(Io& io, const PointEntry& e, bool& keep);
  template <class Io>
  bool SetEntryStep(Io& io, const SetEntry& e);
  template <class Io>
  bool CodeChildren(Io& io, const TreeNode& parent);
  template <class Io>
  bool CodeSign(Io& io, uint32_t node, int32_t threshold, bool negative);
  template <class Io>
  bool CodeFourChildren(Io& io, const uint32_t* children, int32_t threshold, bool* significant);

  void StartThresholds(uint32_t planeCount);
  void UpdateThresholds();
  void AddRoots(const std::vector<uint32_t>& roots);
  void KeepOrSplit(const SetEntry& e);
  int32_t Magnitude(uint32_t node) const;
  int32_t Value(uint32_t node) const { return values_[trees_.Nodes()[node].index]; }
  uint8_t Depth(uint32_t node) const { return trees_.Nodes()[node].depth; }

  Phase phase_ = Phase::kDone;
  uint32_t position_ = 0;  // next entry of the current list or low-band coefficient
  uint32_t kept_ = 0;      // entries kept so far in the current list pass
  uint32_t lowBits_ = 0;
  uint32_t planeCount_ = 0;
  bool rootsBPending_ = false;
  std::vector<int32_t> thresholds_;  // by depth, 0 .. levels
  uint32_t activeDepths_ = 0;
  std::vector<PointEntry> lip_, lsp_;
  std::vector<SetEntry> lis_, lisNext_;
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
