#pragma once
// Bit streams kept as 32-bit words, written and read from bit 31 down to bit 0. Both ends keep
// the bits in flight in a 64-bit register and touch memory once per whole word.
#include <cstdint>
#include <vector>

namespace Codecs {

// Writes into a fixed word buffer. When the buffer's last word is complete the writer sets its
// full flag and goes on in one spare word, so that a caller checking Full() between groups of at
// most 32 bits never loses a bit. Restart() hands the spare word over as the new first word.
class CWordBitWriter {
 public:
  explicit CWordBitWriter(uint32_t capacityWords = 0);

  void PutBit(bool bit) { PutBits(bit ? 1u : 0u, 1); }
  // The low `count` bits (0 to 32), most significant first.
  void PutBits(uint32_t value, int count) {
    pending_ = (pending_ << count) | (value & ((uint64_t{1} << count) - 1));
    pendingBits_ += static_cast<uint32_t>(count);
    if (pendingBits_ >= 32) CompleteWord();
  }

  // How many words the buffer takes before it counts as full, from 1 to its capacity (the
  // capacity until set); for a step that cannot use more.
  void SetStepWords(uint32_t words);
  bool Full() const { return full_; }
  // Words ready to be taken: the whole buffer when full, else the complete words plus the
  // current word when any bit has been written into it. The current word is stored in Words()
  // with zeros after its bits.
  uint32_t AvailableWords();
  const std::vector<uint32_t>& Words() const { return words_; }
  // True when bits went beyond the spare word (a caller broke the 32-bit rule); they are dropped.
  bool Overrun() const { return overrun_; }

  // Empties the buffer after its words were taken. A full writer keeps the bits of its spare
  // word (and the bit position within it); otherwise it starts on a fresh word.
  void Restart();
  // Empties the buffer and forgets the spare word.
  void Reset();

 private:
  void CompleteWord();

  std::vector<uint32_t> words_;
  uint32_t stepWords_ = 0;
  uint32_t index_ = 0;    // the next word to complete
  uint64_t pending_ = 0;  // the bits not yet in a complete word, in its low pendingBits_ bits
  uint32_t pendingBits_ = 0;
  bool full_ = false;
  bool overrun_ = false;
};

// Reads a word array; a read past its end reports that no data is left.
class CWordBitReader {
 public:
  CWordBitReader() = default;
  CWordBitReader(const uint32_t* words, uint32_t count) { Attach(words, count); }

  void Attach(const uint32_t* words, uint32_t count);
  bool GetBit(bool& bit) {
    if (cachedBits_ == 0) {
      if (index_ >= count_) return false;
      cache_ = static_cast<uint64_t>(words_[index_++]) << 32;
      cachedBits_ = 32;
    }
    bit = (cache_ >> 63) != 0;
    cache_ <<= 1;
    --cachedBits_;
    return true;
  }
  // `count` bits (0 to 32), most significant first.
  bool GetBits(int count, uint32_t& value) {
    const uint32_t n = static_cast<uint32_t>(count);
    if (n > cachedBits_ && index_ < count_) {
      cache_ |= static_cast<uint64_t>(words_[index_++]) << (32 - cachedBits_);
      cachedBits_ += 32;
    }
    if (n > cachedBits_) return false;
    value = n == 0 ? 0 : static_cast<uint32_t>(cache_ >> (64 - n));
    cache_ <<= n;
    cachedBits_ -= n;
    return true;
  }

 private:
  const uint32_t* words_ = nullptr;
  uint32_t count_ = 0;
  uint32_t index_ = 0;
  uint64_t cache_ = 0;  // the next bits, from bit 63 down
  uint32_t cachedBits_ = 0;
};

}  // namespace Codecs
