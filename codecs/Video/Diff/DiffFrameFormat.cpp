/*
 * Measures a coded vector section from its leading bit count alone, without decoding it.
 */
#include "codecs/Video/Diff/DiffFrameFormat.h"

namespace Codecs {

int64_t VectorSectionSize(const uint8_t* section, size_t available, uint64_t capacityBits) {
  if (section == nullptr || available < kVectorCountBytes) return -1;
  const uint64_t bits = LoadLe32(section);
  if (bits > capacityBits) return -1;
  // Whole bytes still gain one more: 16 bits take 3.
  const uint64_t size = kVectorCountBytes + bits / 8 + 1;
  if (size > available) return -1;
  return static_cast<int64_t>(size);
}

}  // namespace Codecs
