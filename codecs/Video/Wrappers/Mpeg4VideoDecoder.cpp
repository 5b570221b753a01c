#include "codecs/Video/Wrappers/Mpeg4VideoDecoder.h"

#include <xvid.h>

#include <algorithm>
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
// Given rows as long as the picture's, the library converts the columns up to the last multiple of
// 16 with its fast code and the rest with its exact code, as it did when it wrote into the
// caller's picture; given rows of whole blocks, it converts every column with its fast code, a
// level or two darker. Rows as long as the picture's stay inside the block picture for even
// widths of a block or more; narrower pictures make the fast code run past its rows, and odd
// widths make the exact code write a pixel past them, so those keep rows of whole blocks.
bool ConvertsInPictureRows(int width) { return width >= kBlockSide && width % 2 == 0; }
// The library converts rows in pairs, in fours for interlaced pictures, and columns in pairs: the
// last row of an odd height, the last two of an interlaced height of 2 mod 4 and the last column
// of an odd width are never written.
constexpr int kRowsPerStep = 2;
constexpr int kInterlacedRowsPerStep = 4;
constexpr int kColumnsPerStep = 2;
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
  blockStride_ = static_cast<size_t>(ConvertsInPictureRows(width) ? width : WholeBlocks(width)) * 3;
  // Room for whole blocks at any of the strides; cleared once, so that no byte of it is ever one
  // nothing wrote.
  blockPicture_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(WholeBlocks(width)) * 3 *
                                                 static_cast<size_t>(WholeBlocks(height))]());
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
// packed and bottom row first. Rows and columns the library did not write repeat the last ones it
// did; with no row written (a picture one row high, or under four interlaced) the picture is black.
void CMpeg4VideoDecoder::CopyPictureOut(uint8_t* output) const {
  const size_t rowBytes = static_cast<size_t>(width_) * 3;
  const int writtenRows = height_ - height_ % (interlaced_ ? kInterlacedRowsPerStep : kRowsPerStep);
  const size_t writtenBytes = static_cast<size_t>(width_ - width_ % kColumnsPerStep) * 3;
  for (int row = 0; row < height_; ++row) {
    uint8_t* to = output + static_cast<size_t>(height_ - 1 - row) * rowBytes;
    if (writtenRows == 0) {
      std::memset(to, 0, rowBytes);
      continue;
    }
    std::memcpy(to, blockPicture_.get() + static_cast<size_t>(std::min(row, writtenRows - 1)) * blockStride_,
                writtenBytes);
    for (size_t at = writtenBytes; at < rowBytes; at += 3) std::memcpy(to + at, to + writtenBytes - 3, 3);
  }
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
      interlaced_ = (stats.data.vol.general & XVID_VOL_INTERLACING) != 0;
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
