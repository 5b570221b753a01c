/*
 * Fixes the output capacity at construction and allocates the buffer on first demand.
 */
#include "codecs/Common/VideoEncoder.h"

#include <climits>
#include <new>

namespace Codecs {

CVideoEncoder::CVideoEncoder(int width, int height, float frameRate, int bitRate)
    : width_(width), height_(height), bitRate_(bitRate), frameRate_(frameRate) {
  // Widened to 64 bits before multiplying, so that oversized pictures reach the range check
  // instead of overflowing an int.
  if (width > 0 && height > 0) SetOutputCapacity(int64_t{width} * height * 4 + 256);
}

CVideoEncoder::~CVideoEncoder() = default;

void CVideoEncoder::SetOutputCapacity(int64_t bytes) {
  outputCapacity_ = bytes > 0 && bytes <= INT_MAX ? static_cast<int>(bytes) : 0;
}

bool CVideoEncoder::EnsureOutput() {
  if (output_) return true;
  const int capacity = GetOutputCapacity();
  if (capacity == 0) return false;
  // From here on a changed capacity would no longer match the buffer.
  output_.reset(new (std::nothrow) uint8_t[capacity]);
  return output_ != nullptr;
}

}  // namespace Codecs
