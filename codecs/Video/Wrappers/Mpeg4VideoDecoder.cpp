#include "codecs/Video/Wrappers/Mpeg4VideoDecoder.h"

#include <xvid.h>

#include <cstring>
#include <mutex>
#include <new>

#include "codecs/Video/Wrappers/Mpeg4Library.h"

namespace Codecs {
namespace {

// A frame carries at most a stream header and one picture; a few more calls cover padding.
constexpr int kMostDecodeCalls = 4;

// The library works in blocks of 16 x 16 pixels and converts its pictures to ours several pixels
// and rows at a time: it reaches past the picture's last pixel and row (by up to a whole picture
// for one two pixels wide), so it writes into a picture of whole blocks, and the caller's
// picture is copied out of it.
constexpr int kBlockSide = 16;
// Zero bytes behind each frame: the library's bit reader loads a few bytes ahead of the bit it
// reads, past the end of a frame.
constexpr size_t kInputPadding = 64;

int WholeBlocks(int side) { return (side + kBlockSide - 1) / kBlockSide * kBlockSide; }

// Video object layer headers start with 00 00 01 20 to 00 00 01 2F; every header begins on a byte.
constexpr uint8_t kLayerCodeMask = 0xF0;
constexpr uint8_t kLayerCode = 0x20;
constexpr unsigned kShapeRectangular = 0;
constexpr unsigned kShapeGrey = 3;
constexpr unsigned kExtendedAspect = 15;

// Reads the bits of one header, most significant first; past the end every read fails.
class HeaderBits {
 public:
  HeaderBits(const uint8_t* data, size_t length) : m_data(data), m_bits(length * 8) {}
  bool Read(int count, unsigned& value) {
    if (m_bits - m_pos < static_cast<size_t>(count)) return false;
    value = 0;
    for (int i = 0; i < count; ++i, ++m_pos)
      value = value << 1 | ((m_data[m_pos / 8] >> (7 - m_pos % 8)) & 1);
    return true;
  }
  bool Skip(int count) {
    unsigned ignored = 0;
    for (; count > 16; count -= 16)
      if (!Read(16, ignored)) return false;
    return Read(count, ignored);
  }

 private:
  const uint8_t* m_data;
  size_t m_bits;
  size_t m_pos = 0;
};

// The picture size of the layer header whose fields start at `data` (behind its start code), in
// the order of the standard's syntax, marker bits read and not tested as the library reads them.
// False when the header ends before its size or its shape carries none.
bool ReadLayerSize(const uint8_t* data, size_t length, unsigned& width, unsigned& height) {
  HeaderBits bits(data, length);
  unsigned flag = 0, verid = 1, aspect = 0, shape = 0, resolution = 0;
  if (!bits.Skip(1 + 8) || !bits.Read(1, flag)) return false;  // random access, object type
  if (flag && (!bits.Read(4, verid) || !bits.Skip(3))) return false;
  if (!bits.Read(4, aspect) || (aspect == kExtendedAspect && !bits.Skip(16))) return false;
  if (!bits.Read(1, flag)) return false;  // control parameters
  if (flag) {
    unsigned bufferParameters = 0;
    if (!bits.Skip(2 + 1) || !bits.Read(1, bufferParameters)) return false;
    if (bufferParameters && !bits.Skip(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1)) return false;
  }
  if (!bits.Read(2, shape)) return false;
  if (shape == kShapeGrey && verid != 1 && !bits.Skip(4)) return false;
  if (!bits.Skip(1) || !bits.Read(16, resolution) || !bits.Skip(1) || !bits.Read(1, flag)) return false;
  if (flag) {
    // The fixed time increment takes as many bits as resolution - 1 needs, at least one.
    int increment = 0;
    for (unsigned rest = resolution > 0 ? resolution - 1 : 0; rest != 0; rest >>= 1) ++increment;
    if (!bits.Skip(increment > 0 ? increment : 1)) return false;
  }
  if (shape != kShapeRectangular) return false;
  return bits.Skip(1) && bits.Read(13, width) && bits.Skip(1) && bits.Read(13, height);
}

// Whether a layer header in the frame announces a picture of another size than width x height,
// or one that cannot be read (cut short, or of a shape the decoder does not take).
bool AnnouncesOtherSize(const uint8_t* data, size_t length, int width, int height) {
  for (size_t at = 0; at + 4 <= length; ++at) {
    if (data[at] != 0 || data[at + 1] != 0 || data[at + 2] != 1 ||
        (data[at + 3] & kLayerCodeMask) != kLayerCode)
      continue;
    unsigned layerWidth = 0, layerHeight = 0;
    if (!ReadLayerSize(data + at + 4, length - at - 4, layerWidth, layerHeight)) return true;
    if (static_cast<int>(layerWidth) != width || static_cast<int>(layerHeight) != height) return true;
  }
  return false;
}

}  // namespace

CMpeg4VideoDecoder::CMpeg4VideoDecoder(int width, int height) : CVideoDecoder(width, height, 0) {
  InitMpeg4Library();
  if (width < kMpeg4NarrowestPicture || height <= 0) return;
  blockStride_ = static_cast<size_t>(WholeBlocks(width)) * 3;
  blockPicture_.reset(new (std::nothrow) uint8_t[blockStride_ * static_cast<size_t>(WholeBlocks(height))]);
  if (!blockPicture_) return;
  std::lock_guard<std::mutex> lock(Mpeg4DecoderLock());
  created_ = CreateHandle();
}

CMpeg4VideoDecoder::~CMpeg4VideoDecoder() {
  std::lock_guard<std::mutex> lock(Mpeg4DecoderLock());
  DestroyHandle();
}

// The library is given no picture size: it then takes the size from each stream header (every
// key frame carries one) and reports it, so a header of another size can be refused before any
// picture is written. Given our size, it silently switches to the stream's and writes past the
// caller's buffer.
bool CMpeg4VideoDecoder::CreateHandle() {
  xvid_dec_create_t create{};
  create.version = XVID_VERSION;
  if (xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) != 0 || !create.handle) return false;
  handle_ = create.handle;
  return true;
}

void CMpeg4VideoDecoder::DestroyHandle() {
  if (handle_) xvid_decore(handle_, XVID_DEC_DESTROY, nullptr, nullptr);
  handle_ = nullptr;
}

// Holds a copy of the frame with zero bytes behind it.
bool CMpeg4VideoDecoder::CopyFrame(const uint8_t* data, size_t length) {
  if (length + kInputPadding > frameCapacity_) {
    frame_.reset(new (std::nothrow) uint8_t[length + kInputPadding]);
    frameCapacity_ = frame_ ? length + kInputPadding : 0;
    if (!frame_) return false;
  }
  std::memcpy(frame_.get(), data, length);
  std::memset(frame_.get() + length, 0, kInputPadding);
  return true;
}

// The library writes the picture top row first into the block picture; the caller's rows are
// packed and bottom row first.
void CMpeg4VideoDecoder::CopyPictureOut(uint8_t* output) const {
  const size_t rowBytes = static_cast<size_t>(width_) * 3;
  for (int row = 0; row < height_; ++row)
    std::memcpy(output + static_cast<size_t>(height_ - 1 - row) * rowBytes,
                blockPicture_.get() + static_cast<size_t>(row) * blockStride_, rowBytes);
}

bool CMpeg4VideoDecoder::Decode(const uint8_t* input, uint8_t* output, int length, int colourSpace, uint8_t) {
  if (!input || !output || length <= 0 || colourSpace != 0) return false;
  // The library makes its pictures as large as a layer header says before it reports the size:
  // a header of another size is refused before the library sees it, so that a few bytes of a
  // hostile stream cannot make it take and clear hundreds of megabytes.
  if (AnnouncesOtherSize(input, static_cast<size_t>(length), width_, height_)) return false;
  std::lock_guard<std::mutex> lock(Mpeg4DecoderLock());
  if (!handle_ || !CopyFrame(input, static_cast<size_t>(length))) return false;
  const uint8_t* at = frame_.get();
  int left = length;
  // A key frame that starts with a stream header takes two calls: the header, then the picture.
  for (int call = 0; call < kMostDecodeCalls && left > 0; ++call) {
    xvid_dec_frame_t frame{};
    frame.version = XVID_VERSION;
    frame.bitstream = const_cast<uint8_t*>(at);
    frame.length = left;
    frame.output.csp = XVID_CSP_BGR;
    frame.output.plane[0] = blockPicture_.get();
    frame.output.stride[0] = static_cast<int>(blockStride_);
    xvid_dec_stats_t stats{};
    stats.version = XVID_VERSION;
    const int used = xvid_decore(handle_, XVID_DEC_DECODE, &frame, &stats);
    if (used < 0) return false;
    if (stats.type == XVID_TYPE_VOL) {
      if (stats.data.vol.width != width_ || stats.data.vol.height != height_) {
        // The library has taken the other size; start afresh so that no later frame is
        // decoded at it into a buffer made for ours.
        DestroyHandle();
        CreateHandle();
        return false;
      }
    } else if (stats.type > 0) {
      CopyPictureOut(output);
      return true;
    }
    if (used == 0) break;
    at += used;
    left -= used;
  }
  return false;
}

}  // namespace Codecs
