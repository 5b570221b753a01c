#include "codecs/Video/Wavelet/TreeCoder.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Codecs {
namespace {

constexpr uint32_t kTypeB = 0x80000000u;    // LIS entry of type B (the set without the children)
constexpr uint32_t kRemoved = 0xFFFFFFFFu;  // LIS slot left behind by a moved or removed entry

// A list of coefficient indexes in one allocation made with the coder. The bound on entries
// follows from the plane size; Push still checks it, so a damaged stream can never overrun it.
class NodeList {
 public:
  bool Allocate(size_t capacity) {
    // Touched now, so that the first plane decoded does not pay for the memory's first use.
    data_.reset(new (std::nothrow) uint32_t[capacity]());
    capacity_ = data_ ? capacity : 0;
    return data_ != nullptr;
  }
  void Clear() { size_ = 0; }
  bool Push(uint32_t v) {
    if (size_ >= capacity_) return false;
    data_[size_++] = v;
    return true;
  }
  uint32_t& operator[](size_t i) { return data_[i]; }
  size_t Size() const { return size_; }
  void Truncate(size_t n) { size_ = n; }

 private:
  std::unique_ptr<uint32_t[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

uint32_t FloorLog2(uint32_t v) { return v == 0 ? 0 : 31 - static_cast<uint32_t>(std::countl_zero(v)); }

bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

struct CTreeCoder::Lists {
  NodeList significant;    // LSP
  NodeList insignificant;  // LIP
  NodeList sets;           // LIS: index, with kTypeB for type B entries
};

// Bits are appended 32 to a word from stream word 5 on; a word counts only once it is full.
class CTreeCoder::EncodeSide {
 public:
  EncodeSide(const int32_t* plane, const uint8_t* levels, const uint8_t* descendants, uint32_t* stream,
             int64_t budgetBytes, uint32_t width)
      : plane_(plane), levels_(levels), descendants_(descendants), stream_(stream), width_(width) {
    const int64_t budget = std::clamp<int64_t>(budgetBytes, 0, 100000);
    limit_ = static_cast<uint32_t>(budget / 4);
  }

  bool Pixel(uint32_t index, int n, bool& significant) {
    significant = levels_[index] >= n;
    return Put(significant);
  }
  bool Sign(uint32_t index, int) { return Put(plane_[index] > 0); }
  bool Set(uint32_t index, bool typeB, int n, bool& significant) {
    significant = SetLevel(index, typeB) >= n;
    return Put(significant);
  }
  bool Refine(uint32_t index, int n) {
    const uint64_t magnitude = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(plane_[index])));
    return Put((magnitude >> n) & 1);
  }

  uint32_t WordCount() const { return word_ + 4; }

  // After the last pass: a decoder reads a stream's words fully only up to the second-to-last (of
  // the last it reads one bit), and the word being filled is not part of the stream. So that a
  // plane coded completely within its budget reaches the decoder whole, the word being filled is
  // stored with zeros after its bits, followed by one zero word. Zero bits read after the last
  // pass decide nothing: they find nothing significant and refine by steps of 0.
  void FinishComplete() {
    if (full_ || bits_ == 0 || word_ + 2 > limit_) return;
    stream_[4 + word_] = current_ << (32 - bits_);
    stream_[4 + word_ + 1] = 0;
    word_ += 2;
    current_ = 0;
    bits_ = 0;
  }

 private:
  // The largest level of D (type A) or of L (type B: the descendants without the children).
  uint8_t SetLevel(uint32_t index, bool typeB) const {
    if (!typeB) return descendants_[index];
    const uint32_t y = index / width_, x = index % width_;
    const uint32_t first = 2 * y * width_ + 2 * x;
    return std::max({descendants_[first], descendants_[first + 1], descendants_[first + width_],
                     descendants_[first + width_ + 1]});
  }

  bool Put(bool bit) {
    if (word_ >= limit_) {
      full_ = true;
      return false;
    }
    if (bits_ == 32) {
      stream_[4 + word_] = current_;
      ++word_;
      current_ = 0;
      bits_ = 0;
    }
    current_ = (current_ << 1) | (bit ? 1u : 0u);
    ++bits_;
    return true;
  }

  const int32_t* plane_;
  const uint8_t* levels_;
  const uint8_t* descendants_;
  uint32_t* stream_;
  uint32_t width_;
  uint32_t limit_;
  uint32_t word_ = 1;  // the number of the word being filled; it is stored as stream word 4 + word_
  uint32_t current_ = 0;
  uint32_t bits_ = 0;
  bool full_ = false;  // a bit was refused: the budget ended the coding
};

// Reads the bits back; words from min(N, 20000) - 4 + 4 on are never loaded.
class CTreeCoder::DecodeSide {
 public:
  DecodeSide(int32_t* plane, const uint32_t* stream, uint32_t wordCount) : plane_(plane), stream_(stream) {
    limit_ = static_cast<int64_t>(std::min<uint32_t>(wordCount, 20000)) - 4;
    if (limit_ > 2) word_ = stream_[5];
  }

  bool Pixel(uint32_t, int, bool& significant) { return Get(significant); }
  bool Sign(uint32_t index, int n) {
    bool positive;
    if (!Get(positive)) return false;
    const int32_t value = (1 << n) + ((1 << n) >> 1);
    plane_[index] = positive ? value : -value;
    return true;
  }
  bool Set(uint32_t, bool, int, bool& significant) { return Get(significant); }
  bool Refine(uint32_t index, int n) {
    bool up;
    if (!Get(up)) return false;
    const int32_t step = (1 << n) >> 1;
    plane_[index] += ((plane_[index] > 0) == up) ? step : -step;
    return true;
  }

 private:
  bool Get(bool& bit) {
    if (counter_ >= limit_) return false;
    if (used_ == 32) {
      word_ = stream_[4 + counter_];
      ++counter_;
      used_ = 0;
    }
    bit = (word_ >> (31 - used_)) & 1;
    ++used_;
    return true;
  }

  int32_t* plane_;
  const uint32_t* stream_;
  int64_t limit_;
  int64_t counter_ = 2;
  uint32_t word_ = 0;
  uint32_t used_ = 0;
};

CTreeCoder::CTreeCoder(uint32_t width, uint32_t height)
    : width_(width),
      height_(height),
      treeLevels_(FloorLog2(std::min(width, height))),
      firstBitPlane_(FloorLog2(std::max(width, height)) + 8) {}

CTreeCoder::~CTreeCoder() = default;

std::unique_ptr<CTreeCoder> CTreeCoder::Create(uint32_t width, uint32_t height) {
  if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height) || width > kLargestSide || height > kLargestSide)
    return nullptr;
  std::unique_ptr<CTreeCoder> coder(new (std::nothrow) CTreeCoder(width, height));
  if (!coder || !coder->Allocate()) return nullptr;
  return coder;
}

bool CTreeCoder::Allocate() {
  const size_t count = static_cast<size_t>(width_) * height_;
  lists_.reset(new (std::nothrow) Lists);
  levels_.reset(new (std::nothrow) uint8_t[count]());
  descendants_.reset(new (std::nothrow) uint8_t[count]());
  // Each coefficient enters the LIP once and the LSP once; each coefficient with children enters
  // the LIS at most twice (type A, then type B), and at most a quarter of them have children.
  // Everything is zeroed here, so that the memory is in place before the first picture.
  return lists_ && levels_ && descendants_ && lists_->significant.Allocate(count) &&
         lists_->insignificant.Allocate(count) && lists_->sets.Allocate(count / 2 + 4);
}

bool CTreeCoder::HasGrandchildren(uint32_t index) const {
  const uint32_t y = index / width_ + 1, x = index % width_ + 1;
  return 4 * y <= height_ && 4 * x <= width_;
}

void CTreeCoder::StartLists() {
  lists_->significant.Clear();
  lists_->insignificant.Clear();
  lists_->sets.Clear();
  // The root block; with a single-row or single-column plane the whole plane is the root.
  const uint32_t shift = treeLevels_ > 0 ? treeLevels_ - 1 : 0;
  const uint32_t rootRows = height_ >> shift, rootColumns = width_ >> shift;
  for (uint32_t y = 0; y < rootRows; ++y)
    for (uint32_t x = 0; x < rootColumns; ++x) lists_->insignificant.Push(y * width_ + x);
  if (treeLevels_ < 2) return;
  // The root block's corner has no descendants.
  const uint32_t cornerRows = height_ >> treeLevels_, cornerColumns = width_ >> treeLevels_;
  for (uint32_t y = cornerRows; y < rootRows; ++y)
    for (uint32_t x = 0; x < cornerColumns; ++x) lists_->sets.Push(y * width_ + x);
  for (uint32_t y = 0; y < rootRows; ++y)
    for (uint32_t x = cornerColumns; x < rootColumns; ++x) lists_->sets.Push(y * width_ + x);
}

template <class Side>
bool CTreeCoder::PixelPass(Side& side, int n) {
  NodeList& lip = lists_->insignificant;
  size_t kept = 0;
  for (size_t i = 0; i < lip.Size(); ++i) {
    const uint32_t index = lip[i];
    bool significant;
    if (!side.Pixel(index, n, significant)) return false;
    if (significant) {
      if (!side.Sign(index, n) || !lists_->significant.Push(index)) return false;
    } else {
      lip[kept++] = index;
    }
  }
  lip.Truncate(kept);
  return true;
}

template <class Side>
bool CTreeCoder::SetPass(Side& side, int n) {
  NodeList& lis = lists_->sets;
  for (size_t i = 0; i < lis.Size(); ++i) {
    const uint32_t entry = lis[i];
    if (entry == kRemoved) continue;
    const bool typeB = (entry & kTypeB) != 0;
    const uint32_t index = entry & ~kTypeB;
    bool significant;
    if (!side.Set(index, typeB, n, significant)) return false;
    if (!significant) continue;
    const uint32_t y = index / width_, x = index % width_;
    const uint32_t first = 2 * y * width_ + 2 * x;
    const uint32_t children[4] = {first, first + 1, first + width_, first + width_ + 1};
    lis[i] = kRemoved;
    if (typeB) {
      for (uint32_t child : children)
        if (!lis.Push(child)) return false;
      continue;
    }
    for (uint32_t child : children) {
      bool childSignificant;
      if (!side.Pixel(child, n, childSignificant)) return false;
      if (childSignificant) {
        if (!side.Sign(child, n) || !lists_->significant.Push(child)) return false;
      } else if (!lists_->insignificant.Push(child)) {
        return false;
      }
    }
    if (HasGrandchildren(index) && !lis.Push(index | kTypeB)) return false;
  }
  size_t kept = 0;
  for (size_t i = 0; i < lis.Size(); ++i)
    if (lis[i] != kRemoved) lis[kept++] = lis[i];
  lis.Truncate(kept);
  return true;
}

template <class Side>
void CTreeCoder::RunPasses(Side& side, int first, int last) {
  StartLists();
  for (int n = first; n >= last; --n) {
    const size_t refined = lists_->significant.Size();
    if (!PixelPass(side, n) || !SetPass(side, n)) return;
    for (size_t i = 0; i < refined; ++i)
      if (!side.Refine(lists_->significant[i], n)) return;
  }
}

uint32_t CTreeCoder::Encode(const int32_t* plane, uint32_t* stream, int64_t budgetBytes) {
  const size_t count = static_cast<size_t>(width_) * height_;
  for (size_t i = 0; i < count; ++i) {
    const uint64_t magnitude = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(plane[i])));
    levels_[i] = static_cast<uint8_t>(magnitude <= 1 ? 0 : 63 - std::countl_zero(magnitude));
  }
  // Descendant levels bottom-up: every child lies below or right of its parent, except the
  // corner coefficient (0, 0), which is its own child and never heads a set.
  std::memset(descendants_.get(), 0, count);
  for (uint32_t y = height_ / 2; y-- > 0;) {
    for (uint32_t x = width_ / 2; x-- > 0;) {
      if (x == 0 && y == 0) continue;
      const uint32_t first = 2 * y * width_ + 2 * x;
      uint8_t best = 0;
      for (uint32_t child : {first, first + 1, first + width_, first + width_ + 1})
        best = std::max({best, levels_[child], descendants_[child]});
      descendants_[y * width_ + x] = best;
    }
  }
  stream[0] = 1;
  stream[1] = stream[2] = stream[3] = stream[4] = 0;
  EncodeSide side(plane, levels_.get(), descendants_.get(), stream,
                  std::min<int64_t>(budgetBytes, kLargestStreamBytes), width_);
  RunPasses(side, static_cast<int>(firstBitPlane_), 1);
  side.FinishComplete();
  return side.WordCount();
}

void CTreeCoder::Decode(int32_t* plane, const uint32_t* stream, uint32_t wordCount) {
  std::memset(plane, 0, static_cast<size_t>(width_) * height_ * sizeof(int32_t));
  DecodeOntoZero(plane, stream, wordCount);
}

void CTreeCoder::DecodeOntoZero(int32_t* plane, const uint32_t* stream, uint32_t wordCount) {
  DecodeSide side(plane, stream, wordCount);
  RunPasses(side, static_cast<int>(firstBitPlane_), 0);
}

void CTreeCoder::ClearDecoded(int32_t* plane) {
  // A coefficient is written only when it becomes significant, and then it joins the LSP; only a
  // full LSP (a push refused after the write) can leave one out.
  NodeList& lsp = lists_->significant;
  if (lsp.Size() >= static_cast<size_t>(width_) * height_) {
    std::memset(plane, 0, static_cast<size_t>(width_) * height_ * sizeof(int32_t));
    return;
  }
  for (size_t i = 0; i < lsp.Size(); ++i) plane[lsp[i]] = 0;
}

}  // namespace Codecs
