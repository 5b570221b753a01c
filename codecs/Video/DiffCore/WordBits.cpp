/*
 * Completed words go into a fixed buffer while up to 31 further bits wait in a 64-bit register,
 * which lets a full writer carry its spare bits across Restart().
 */
#include "codecs/Video/DiffCore/WordBits.h"

#include <algorithm>

namespace Codecs {

CWordBitWriter::CWordBitWriter(uint32_t capacityWords)
    : words_(std::max<uint32_t>(capacityWords, 1), 0), stepWords_(static_cast<uint32_t>(words_.size())) {}

void CWordBitWriter::SetStepWords(uint32_t words) {
  // The limit cannot drop below the words already completed, so index_ never passes it.
  stepWords_ =
      std::clamp<uint32_t>(words, std::max<uint32_t>(index_, 1), static_cast<uint32_t>(words_.size()));
  full_ = index_ == stepWords_;
}

void CWordBitWriter::CompleteWord() {
  pendingBits_ -= 32;
  // Bits already stored remain above pendingBits_; the cast to 32 bits cuts them off.
  const uint32_t word = static_cast<uint32_t>(pending_ >> pendingBits_);
  if (!full_) {
    words_[index_] = word;
    full_ = ++index_ == stepWords_;
    return;
  }
  // The spare word completed as well: the caller went past the 32-bit rule.
  overrun_ = true;
}

uint32_t CWordBitWriter::AvailableWords() {
  if (full_) return stepWords_;
  if (pendingBits_ == 0) return index_;
  words_[index_] = static_cast<uint32_t>(pending_ << (32 - pendingBits_));
  return index_ + 1;
}

void CWordBitWriter::Restart() {
  index_ = 0;
  if (full_) {
    full_ = false;  // the spare word's bits stay pending and become the first word
  } else {
    pending_ = 0;
    pendingBits_ = 0;
  }
}

void CWordBitWriter::Reset() {
  stepWords_ = static_cast<uint32_t>(words_.size());
  index_ = 0;
  pending_ = 0;
  pendingBits_ = 0;
  full_ = false;
  overrun_ = false;
}

void CWordBitReader::Attach(const uint32_t* words, uint32_t count) {
  words_ = words;
  // A null array counts as empty, so reads report no data instead of touching it.
  count_ = words ? count : 0;
  index_ = 0;
  cache_ = 0;
  cachedBits_ = 0;
}

}  // namespace Codecs
