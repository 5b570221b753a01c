#include "codecs/Common/VideoEncoder.h"

#include <climits>
#include <new>

namespace Codecs {

CVideoEncoder::CVideoEncoder(int width, int height, float frameRate, int bitRate)
    : width_(width), height_(height), bitRate_(bitRate), frameRate_(frameRate) {}

CVideoEncoder::~CVideoEncoder() = default;

int CVideoEncoder::GetOutputCapacity() const {
  if (width_ <= 0 || height_ <= 0) return 0;
  const int64_t bytes = int64_t{width_} * height_ * 4 + 256;
  return bytes <= INT_MAX ? static_cast<int>(bytes) : 0;
}

bool CVideoEncoder::EnsureOutput() {
  if (output_) return true;
  const int capacity = GetOutputCapacity();
  if (capacity == 0) return false;
  output_.reset(new (std::nothrow) uint8_t[capacity]);
  return output_ != nullptr;
}

}  // namespace Codecs
