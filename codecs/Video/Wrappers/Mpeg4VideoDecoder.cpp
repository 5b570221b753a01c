#include "codecs/Video/Wrappers/Mpeg4VideoDecoder.h"

#include <xvid.h>

#include <mutex>

#include "codecs/Video/Wrappers/Mpeg4Library.h"

namespace Codecs {
namespace {

// A frame carries at most a stream header and one picture; a few more calls cover padding.
constexpr int kMostDecodeCalls = 4;

}  // namespace

CMpeg4VideoDecoder::CMpeg4VideoDecoder(int width, int height) : CVideoDecoder(width, height, 0) {
  InitMpeg4Library();
  if (width <= 0 || height <= 0) return;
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

int CMpeg4VideoDecoder::Decode(const uint8_t* data, uint8_t* output, int length, int colourSpace, uint8_t) {
  if (!data || !output || length <= 0 || colourSpace != 0) return 0;
  std::lock_guard<std::mutex> lock(Mpeg4DecoderLock());
  if (!handle_) return 0;
  const uint8_t* at = data;
  int left = length;
  // A key frame that starts with a stream header takes two calls: the header, then the picture.
  for (int call = 0; call < kMostDecodeCalls && left > 0; ++call) {
    xvid_dec_frame_t frame{};
    frame.version = XVID_VERSION;
    frame.bitstream = const_cast<uint8_t*>(at);
    frame.length = left;
    // The player shows this decoder's pictures bottom row first.
    frame.output.csp = XVID_CSP_BGR | XVID_CSP_VFLIP;
    frame.output.plane[0] = output;
    frame.output.stride[0] = width_ * 3;
    xvid_dec_stats_t stats{};
    stats.version = XVID_VERSION;
    const int used = xvid_decore(handle_, XVID_DEC_DECODE, &frame, &stats);
    if (used < 0) return 0;
    if (stats.type == XVID_TYPE_VOL) {
      if (stats.data.vol.width != width_ || stats.data.vol.height != height_) {
        // The library has taken the other size; start afresh so that no later frame is
        // decoded at it into a buffer made for ours.
        DestroyHandle();
        CreateHandle();
        return 0;
      }
    } else if (stats.type > 0) {
      return 1;
    }
    if (used == 0) break;
    at += used;
    left -= used;
  }
  return 0;
}

}  // namespace Codecs
