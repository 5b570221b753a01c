#pragma once
// Interleaving of the three components' word streams in a coefficient section.
//
// Section: a count header (luma, Cb, Cr word counts, each a variable-length count), then the
// words, 32 bits each stored little-endian, in rounds of up to 8 luma words, 1 Cb word and
// 1 Cr word, a component with nothing left being skipped.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/Video/DiffCore/WordBits.h"

namespace Codecs {

constexpr int kComponentCount = 3;
constexpr uint32_t kLumaWordsPerRound = 8;
constexpr size_t kMaxCountHeaderBytes = 12;
constexpr uint32_t kLargestWordCount = 0x7FFFFFFF;

// Variable-length count: 2 bytes for counts up to 0x7FFF ((count >> 8) | 0x80, then the low
// byte), else 4 bytes big-endian with bit 7 of the first clear. Returns the bytes written.
size_t WriteWordCount(uint32_t count, uint8_t* out);
// Returns the bytes read, or 0 when `length` is too short.
size_t ReadWordCount(const uint8_t* in, size_t length, uint32_t& count);

// Takes the words of the three writers after each coding step and appends them to the section's
// word data, until the byte budget is reached.
class CStreamMultiplexer {
 public:
  // data: where the word data goes (room for budgetBytes bytes).
  void Init(CWordBitWriter* const writers[kComponentCount], uint8_t* data, size_t budgetBytes);
  // Moves the writers' words into the data and empties the writers. Returns true to ask for
  // another coding step: the budget is not used up and some writer was full.
  bool DoNextStep();
  size_t BytesOutput() const { return bytesOutput_; }
  // Budget bytes not yet used.
  size_t RoomBytes() const { return budget_ - bytesOutput_; }
  uint32_t Count(int component) const { return counts_[component]; }

 private:
  CWordBitWriter* writers_[kComponentCount] = {};
  uint8_t* data_ = nullptr;
  size_t budget_ = 0;
  size_t bytesOutput_ = 0;
  uint32_t counts_[kComponentCount] = {};
};

// Reads the count header and hands each component the words that are present.
class CStreamDemultiplexer {
 public:
  // Uses at most min(length - 12, 4 x total count) bytes of word data, whole words only.
  // False when the header cannot be read.
  bool Distribute(const uint8_t* section, size_t length);
  const std::vector<uint32_t>& Words(int component) const { return words_[component]; }

 private:
  std::vector<uint32_t> words_[kComponentCount];
};

}  // namespace Codecs
