/*
 * Interleaves the 32-bit words of the luma, Cb and Cr coders into one section and deals them out
 * again. The multiplexer takes what the writers hold at each step, within a byte budget, and
 * counts words per component; the demultiplexer reads such counts ahead of the words and derives
 * each word's component from them.
 */
#include "codecs/Video/DiffCore/StreamMultiplexer.h"

#include <algorithm>

#include "platform/core/ByteOrder.h"

namespace Codecs {
namespace {}  // namespace

size_t WriteWordCount(uint32_t count, uint8_t* out) {
  // The top bit of the first byte marks the short form: 300 (0x012C) becomes 81 2C, while 40000
  // becomes 00 00 9C 40. The long form needs that bit clear.
  if (count <= 0x7FFF) {
    out[0] = static_cast<uint8_t>((count >> 8) | 0x80);
    out[1] = static_cast<uint8_t>(count);
    return 2;
  }
  count = std::min(count, kLargestWordCount);
  platform::StoreBE32(out, count);
  return 4;
}

size_t ReadWordCount(const uint8_t* in, size_t length, uint32_t& count) {
  if (length < 2) return 0;
  if (in[0] & 0x80) {
    count = (static_cast<uint32_t>(in[0] & 0x7F) << 8) | in[1];
    return 2;
  }
  if (length < 4) return 0;
  count = platform::LoadBE32(in);
  return 4;
}

void CStreamMultiplexer::Init(CWordBitWriter* const writers[kComponentCount], uint8_t* data,
                              size_t budgetBytes) {
  for (int c = 0; c < kComponentCount; ++c) {
    writers_[c] = writers[c];
    counts_[c] = 0;
  }
  data_ = data;
  budget_ = budgetBytes;
  bytesOutput_ = 0;
}

bool CStreamMultiplexer::DoNextStep() {
  static constexpr uint32_t kRound[kComponentCount] = {kLumaWordsPerRound, 1, 1};
  uint32_t available[kComponentCount];
  size_t total = 0;
  bool anyFull = false;
  for (int c = 0; c < kComponentCount; ++c) {
    available[c] = writers_[c]->AvailableWords();
    total += static_cast<size_t>(available[c]) * 4;
    anyFull = anyFull || writers_[c]->Full();
  }
  const size_t room = budget_ - bytesOutput_;
  const bool cut = total > room;
  // A cut keeps whole words only: 10 bytes of room take 8.
  const size_t chunk = cut ? (room & ~static_cast<size_t>(3)) : total;

  uint32_t taken[kComponentCount] = {};
  size_t written = 0;
  // A component that runs dry is skipped while the others go on.
  for (bool progress = true; written < chunk && progress;) {
    progress = false;
    for (int c = 0; c < kComponentCount; ++c)
      for (uint32_t q = 0; q < kRound[c] && taken[c] < available[c] && written < chunk; ++q) {
        platform::StoreLE32(data_ + bytesOutput_ + written, writers_[c]->Words()[taken[c]++]);
        written += 4;
        progress = true;
      }
  }
  bytesOutput_ += written;
  for (int c = 0; c < kComponentCount; ++c) {
    // Only words really placed are counted; after a cut the rest stay out and the function returns
    // false.
    counts_[c] += taken[c];
    writers_[c]->Restart();
  }
  // A writer that was full may still hold bits in its spare word, even when its coder finished:
  // one more step carries them out.
  return !cut && anyFull && bytesOutput_ < budget_;
}

bool CStreamDemultiplexer::Distribute(const uint8_t* section, size_t length) {
  uint32_t counts[kComponentCount];
  size_t pos = 0;
  for (int c = 0; c < kComponentCount; ++c) {
    const size_t n = ReadWordCount(section + pos, length - pos, counts[c]);
    if (n == 0) return false;
    pos += n;
  }
  const uint64_t announced = static_cast<uint64_t>(counts[0]) + counts[1] + counts[2];
  // The encoder reports only the word data as the section's length, so up to 12 bytes of its
  // end are never sent; the reader never relies on them.
  uint64_t usable = length > kMaxCountHeaderBytes ? length - kMaxCountHeaderBytes : 0;
  usable = std::min<uint64_t>({usable, 4 * announced, length - pos});
  // If the header limit is 12, a 100-byte section with three 2-byte counts totalling 30 words
  // gives min(88, 120, 94) = 88 bytes, so 22 words.
  const uint64_t wordCount = usable / 4;

  uint32_t left[kComponentCount];
  for (int c = 0; c < kComponentCount; ++c) {
    left[c] = counts[c];
    words_[c].clear();
    // The cap keeps a huge announced count from reserving memory for words that cannot come.
    words_[c].reserve(static_cast<size_t>(std::min<uint64_t>(counts[c], wordCount)));
  }
  // Phase above 2: luma (counting down); 2: Cb; 1: Cr, then back to 10.
  int phase = 10;
  // Phases 10 down to 3 take eight luma words, which kLumaWordsPerRound has to match.
  for (uint64_t i = 0; i < wordCount; ++i) {
    int component = -1;
    if (phase > 2 && left[0] == 0) phase = 2;
    if (phase == 2 && left[1] == 0) phase = 1;
    if (phase > 2) {
      component = 0;
      --phase;
    } else if (phase == 2) {
      component = 1;
      phase = 1;
    } else if (left[2] > 0) {
      component = 2;
      phase = 10;
    } else if (left[0] > 0) {
      component = 0;
      // With Cr used up, this word is already the first of the next eight, hence 9 and not 10.
      phase = 9;
    } else if (left[1] > 0) {
      component = 1;
      phase = 1;
    }
    if (component < 0) break;
    --left[component];
    words_[component].push_back(platform::LoadLE32(section + pos + 4 * i));
  }
  return true;
}

}  // namespace Codecs
