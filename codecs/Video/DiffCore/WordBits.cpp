#include "codecs/Video/DiffCore/WordBits.h"

#include <algorithm>

namespace Codecs {

CWordBitWriter::CWordBitWriter(uint32_t capacityWords) : words_(std::max<uint32_t>(capacityWords, 1), 0) {}

void CWordBitWriter::PutBit(bool bit) {
  if (overrun_) return;
  if (bit) Current() |= mask_;
  mask_ >>= 1;
  if (mask_ != 0) return;
  mask_ = 0x80000000u;
  if (full_) {
    overrun_ = true;
    return;
  }
  if (++index_ == words_.size()) {
    full_ = true;
    spare_ = 0;
  }
}

void CWordBitWriter::PutBits(uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) PutBit((value >> i) & 1u);
}

uint32_t CWordBitWriter::AvailableWords() const {
  if (full_) return static_cast<uint32_t>(words_.size());
  return index_ + (mask_ != 0x80000000u ? 1 : 0);
}

void CWordBitWriter::Restart() {
  const bool keepSpare = full_;
  const uint32_t spare = spare_;
  std::fill(words_.begin(), words_.end(), 0);
  index_ = 0;
  full_ = false;
  spare_ = 0;
  if (keepSpare) {
    words_[0] = spare;
  } else {
    mask_ = 0x80000000u;
  }
}

void CWordBitWriter::Reset() {
  std::fill(words_.begin(), words_.end(), 0);
  index_ = 0;
  mask_ = 0x80000000u;
  full_ = false;
  overrun_ = false;
  spare_ = 0;
}

void CWordBitReader::Attach(const uint32_t* words, uint32_t count) {
  words_ = words;
  count_ = words ? count : 0;
  index_ = 0;
  mask_ = 0x80000000u;
}

bool CWordBitReader::GetBit(bool& bit) {
  if (index_ >= count_) return false;
  bit = (words_[index_] & mask_) != 0;
  mask_ >>= 1;
  if (mask_ == 0) {
    mask_ = 0x80000000u;
    ++index_;
  }
  return true;
}

bool CWordBitReader::GetBits(int count, uint32_t& value) {
  value = 0;
  for (int i = 0; i < count; ++i) {
    bool bit = false;
    if (!GetBit(bit)) return false;
    value = (value << 1) | (bit ? 1u : 0u);
  }
  return true;
}

}  // namespace Codecs
