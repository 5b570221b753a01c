#include "codecs/Video/Wrappers/DiffVideoDecoder.h"

#include <limits>
#include <new>

#include "codecs/Video/DiffCore/PlaneCopy.h"

namespace Codecs {
namespace {

int AbsoluteHeight(int height) {
  if (height >= 0) return height;
  return height == std::numeric_limits<int>::min() ? 0 : -height;  // 0 is refused at every decode
}

}  // namespace

std::mutex& DiffDecoderLock() {
  static std::mutex lock;
  return lock;
}

CDiffVideoDecoder::CDiffVideoDecoder(int width, int height, int mode, int precisionFlag)
    : CVideoDecoder(width, AbsoluteHeight(height), height > 0 ? 1 : 0), m_nMode(mode) {
  m_Codec.Initialize(precisionFlag);
  m_Codec.SetMode(mode);
  // The coder's trees, lists and buffers are made now rather than in the first Decode; a size
  // the codec refuses fails there as before.
  if (width_ <= 0 || height_ <= 0) return;
  const uint32_t columns = static_cast<uint32_t>(width_), rows = static_cast<uint32_t>(height_);
  if (m_Codec.Prepare(kPackedPixelFormat, columns, rows, false) != 0) return;
  const size_t paddedRow = CallerRowStride(columns, kPackedPixelFormat);
  if (paddedRow != size_t(columns) * 3) {
    try {
      m_PaddedPicture.resize(paddedRow * rows);
    } catch (const std::bad_alloc&) {
      // Decode tries again.
    }
  }
}

CDiffVideoDecoder::~CDiffVideoDecoder() { m_Codec.Release(); }

bool CDiffVideoDecoder::Decode(const uint8_t* data, uint8_t* output, int length, int colourSpace, uint8_t) {
  if (data == nullptr || output == nullptr || colourSpace != 0 || length < 0 || width_ <= 0 || height_ <= 0 ||
      !CallerSizeIsValid(static_cast<uint32_t>(width_), static_cast<uint32_t>(height_)))
    return false;
  std::lock_guard<std::mutex> lock(DiffDecoderLock());
  // The encoder's luma and mode-1 deltas use the offset colour form; WAVE pictures are plain.
  m_Codec.SetOffsetColour(m_nMode != kDiffModeWave);

  const uint32_t width = static_cast<uint32_t>(width_), height = static_cast<uint32_t>(height_);
  const size_t packedRow = size_t(width) * 3;
  const size_t paddedRow = CallerRowStride(width, kPackedPixelFormat);
  uint8_t* target = output;
  size_t targetCapacity = size_t(width) * height * 4;  // the caller's buffer
  if (paddedRow != packedRow) {
    try {
      m_PaddedPicture.resize(paddedRow * height);
    } catch (const std::bad_alloc&) {
      return false;
    }
    target = m_PaddedPicture.data();
    targetCapacity = m_PaddedPicture.size();
  }

  int32_t delivered = length;
  if (m_Codec.Decode(data, target, targetCapacity, width, height, &delivered, false, kPackedPixelFormat) <
      0) {
    m_bHasPicture = false;
    return false;
  }
  // A picture was written (delivered > 0) or an empty frame showed the last one again (-1).
  const bool wrote = delivered > 0 || (delivered == -1 && m_bHasPicture);
  if (delivered > 0) m_bHasPicture = true;
  if (target != output && wrote) CopyRows(target, paddedRow, output, packedRow, packedRow, height);
  return true;
}

}  // namespace Codecs
