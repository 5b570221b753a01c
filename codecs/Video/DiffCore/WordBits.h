#pragma once
// Bit streams kept as 32-bit words, written and read from bit 31 down to bit 0.
#include <cstdint>
#include <vector>

namespace Codecs {

// Writes into a fixed word buffer. When the buffer's last word is complete the writer sets its
// full flag and goes on in one spare word, so that a caller checking Full() between groups of at
// most 32 bits never loses a bit. Restart() hands the spare word over as the new first word.
class CWordBitWriter {
 public:
  explicit CWordBitWriter(uint32_t capacityWords = 0);

  void PutBit(bool bit);
  void PutBits(uint32_t value, int count);  // the low `count` bits, most significant first

  bool Full() const { return full_; }
  // Words ready to be taken: the whole buffer when full, else the complete words plus the
  // current word when any bit has been written into it.
  uint32_t AvailableWords() const;
  const std::vector<uint32_t>& Words() const { return words_; }
  // True when bits went beyond the spare word (a caller broke the 32-bit rule); they are dropped.
  bool Overrun() const { return overrun_; }

  // Empties the buffer after its words were taken. A full writer keeps the bits of its spare
  // word (and the bit position within it); otherwise it starts on a fresh word.
  void Restart();
  // Empties the buffer and forgets the spare word.
  void Reset();

 private:
  uint32_t& Current() { return full_ ? spare_ : words_[index_]; }

  std::vector<uint32_t> words_;
  uint32_t index_ = 0;
  uint32_t mask_ = 0x80000000u;
  bool full_ = false;
  bool overrun_ = false;
  uint32_t spare_ = 0;
};

// Reads a word array; a read past its end reports that no data is left.
class CWordBitReader {
 public:
  CWordBitReader() = default;
  CWordBitReader(const uint32_t* words, uint32_t count) { Attach(words, count); }

  void Attach(const uint32_t* words, uint32_t count);
  bool GetBit(bool& bit);
  bool GetBits(int count, uint32_t& value);  // most significant first

 private:
  const uint32_t* words_ = nullptr;
  uint32_t count_ = 0;
  uint32_t index_ = 0;
  uint32_t mask_ = 0x80000000u;
};

}  // namespace Codecs
