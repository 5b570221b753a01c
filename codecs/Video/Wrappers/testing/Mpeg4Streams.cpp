/*
 * Makes and decodes MPEG-4 streams by driving xvidcore directly, and patches the size a coded
 * stream announces bit by bit. The two functions that call the library initialise it first, then
 * hold its encoder or decoder lock until they return. Each runs its whole sequence through one
 * handle, in order, because a frame may be coded against the one before it.
 */
#include "codecs/Video/Wrappers/testing/Mpeg4Streams.h"

#include <xvid.h>

#include <cstddef>
#include <cstring>
#include <mutex>

#include "codecs/Video/Wrappers/Mpeg4Library.h"

namespace Codecs::Testing {
namespace {

// The header's width and height: 13 bits each, each followed by a marker bit of 1.
constexpr int kSideBits = 13;
constexpr int kSideAndMarker = kSideBits + 1;

// A side of 8 gives 17: the side shifted up by one, with the marker as the lowest bit.
unsigned WithMarker(int side) { return static_cast<unsigned>(side) << 1 | 1; }

// Bits count from the top of each byte, so bit 0 is the 0x80 bit of byte 0. The caller keeps at +
// count within the string's bits.
unsigned ReadBits(const std::string& bytes, size_t at, int count) {
  unsigned value = 0;
  for (int i = 0; i < count; ++i, ++at)
    value = value << 1 | ((static_cast<uint8_t>(bytes[at / 8]) >> (7 - at % 8)) & 1);
  return value;
}

void WriteBits(std::string& bytes, size_t at, int count, unsigned value) {
  for (int i = 0; i < count; ++i, ++at) {
    const auto mask = static_cast<uint8_t>(1 << (7 - at % 8));
    auto byte = static_cast<uint8_t>(bytes[at / 8]);
    // Only the masked bit changes, so header fields sharing the byte keep their values.
    byte = (value >> (count - 1 - i) & 1) ? byte | mask : byte & static_cast<uint8_t>(~mask);
    bytes[at / 8] = static_cast<char>(byte);
  }
}

}  // namespace

bool AnnounceMpeg4Size(std::string& frame, int width, int height, int codedWidth, int codedHeight) {
  // The search moves one bit at a time, as the size need not start on a byte boundary. The bound
  // leaves room for both sides with their markers, 28 bits; a shorter frame gives false.
  for (size_t at = 0; at + 2 * kSideAndMarker <= frame.size() * 8; ++at) {
    if (ReadBits(frame, at, kSideAndMarker) != WithMarker(codedWidth) ||
        ReadBits(frame, at + kSideAndMarker, kSideAndMarker) != WithMarker(codedHeight))
      continue;
    // Only the 13 side bits are replaced: the markers stay and the frame keeps its length.
    WriteBits(frame, at, kSideBits, static_cast<unsigned>(width));
    WriteBits(frame, at + kSideAndMarker, kSideBits, static_cast<unsigned>(height));
    return true;
  }
  return false;
}

}  // namespace Codecs::Testing

namespace Codecs::Testing {
namespace {

constexpr int kBlockSide = 16;
// Room behind a decoded picture for what the library writes past it.
constexpr size_t kSlack = 64 * 1024;

// Rounds up to a multiple of 16: 17 gives 32, while 16 stays 16.
int WholeBlocks(int side) { return (side + kBlockSide - 1) / kBlockSide * kBlockSide; }

}  // namespace

std::vector<std::string> InterlacedMpeg4Frames(int width, int height,
                                               const std::vector<std::vector<uint8_t>>& pictures) {
  InitMpeg4Library();
  std::vector<std::string> frames;
  xvid_enc_create_t create{};
  create.version = XVID_VERSION;
  create.width = width;
  create.height = height;
  create.fincr = 1;
  create.fbase = 10;
  create.max_key_interval = 10;
  std::lock_guard<std::mutex> lock(Mpeg4EncoderLock());
  if (xvid_encore(nullptr, XVID_ENC_CREATE, &create, nullptr) != 0 || !create.handle) return frames;
  const size_t stride = static_cast<size_t>(WholeBlocks(width)) * 3;
  // Starts zeroed, and the copies below touch only the picture's own pixels, so the columns and
  // rows added to fill the blocks stay zero for every frame.
  std::vector<uint8_t> padded(stride * static_cast<size_t>(WholeBlocks(height)));
  std::vector<uint8_t> output(padded.size() * 8 + kSlack);
  for (const std::vector<uint8_t>& picture : pictures) {
    for (int row = 0; row < height; ++row)
      std::memcpy(&padded[static_cast<size_t>(row) * stride], &picture[static_cast<size_t>(row) * width * 3],
                  static_cast<size_t>(width) * 3);
    xvid_enc_frame_t frame{};
    frame.version = XVID_VERSION;
    frame.vol_flags = XVID_VOL_INTERLACING;
    frame.vop_flags = XVID_VOP_HALFPEL;
    frame.input.csp = XVID_CSP_BGR;
    frame.input.plane[0] = padded.data();
    frame.input.stride[0] = static_cast<int>(stride);
    frame.type = XVID_TYPE_AUTO;
    frame.quant = 4;
    frame.bitstream = output.data();
    frame.length = static_cast<int>(output.size());
    const int bytes = xvid_encore(create.handle, XVID_ENC_ENCODE, &frame, nullptr);
    // A picture that yields no bytes or an error adds nothing, so the result can hold fewer frames
    // than there were pictures.
    if (bytes > 0) frames.emplace_back(reinterpret_cast<const char*>(output.data()), static_cast<size_t>(bytes));
  }
  xvid_encore(create.handle, XVID_ENC_DESTROY, nullptr, nullptr);
  return frames;
}

std::vector<uint8_t> LibraryPictureInCallerRows(const std::vector<std::string>& frames, int width, int height) {
  InitMpeg4Library();
  const size_t pictureBytes = static_cast<size_t>(width) * height * 3;
  std::vector<uint8_t> picture(pictureBytes + kSlack);
  bool decoded = false;
  xvid_dec_create_t create{};
  create.version = XVID_VERSION;
  std::lock_guard<std::mutex> lock(Mpeg4DecoderLock());
  if (xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) != 0 || !create.handle) return {};
  for (const std::string& coded : frames) {
    // The zero bytes keep the library's reads ahead inside the buffer; left counts only the coded
    // bytes.
    std::string padded = coded + std::string(64, '\0');
    int left = static_cast<int>(coded.size());
    char* at = padded.data();
    // One string may take several calls, as the library can stop after a stream header, reporting
    // a type that isn't positive, before it reaches the picture.
    while (left > 0) {
      xvid_dec_frame_t frame{};
      frame.version = XVID_VERSION;
      frame.bitstream = at;
      frame.length = left;
      frame.output.csp = XVID_CSP_BGR | XVID_CSP_VFLIP;
      frame.output.plane[0] = picture.data();
      frame.output.stride[0] = width * 3;
      xvid_dec_stats_t stats{};
      stats.version = XVID_VERSION;
      const int used = xvid_decore(create.handle, XVID_DEC_DECODE, &frame, &stats);
      // No progress or an error ends this string only; the next one is still tried.
      if (used <= 0) break;
      at += used;
      left -= used;
      if (stats.type > 0) {
        decoded = true;
        break;
      }
    }
  }
  xvid_decore(create.handle, XVID_DEC_DESTROY, nullptr, nullptr);
  if (!decoded) return {};
  // Cuts off the slack, leaving exactly width x height x 3 bytes.
  picture.resize(pictureBytes);
  return picture;
}

}  // namespace Codecs::Testing
