#include "codecs/Video/Wrappers/Mpeg4VideoEncoder.h"

#include <xvid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "codecs/Video/Wrappers/Mpeg4Library.h"

namespace Codecs {
namespace {

// The library's single-pass rate control, in pictures. Averaged over 100 pictures it reaches only
// 0.69 to 0.87 of the rate on a moving 160x120 pattern in 150 pictures (10 s of stream before it
// has settled): an averaging period and buffer of ten pictures hold every size and rate that the
// largest and smallest quantiser allow within a few percent, at the quality of the library's own
// defaults for the rate reached.
constexpr int kReactionDelayFactor = 8;
constexpr int kAveragingPeriod = 10;
constexpr int kRateBuffer = 10;
constexpr int kSmallestQuantiser = 1;
constexpr int kLargestQuantiser = 31;

// The library reads its input picture in blocks of 16 x 16 pixels and several pixels at a time,
// past the last pixel of a narrow picture: it reads a copy padded to whole blocks.
constexpr int kBlockSide = 16;

int WholeBlocks(int side) { return (side + kBlockSide - 1) / kBlockSide * kBlockSide; }

// The library writes a frame without looking at the length it is given, so the output holds the
// most it can write for the picture of whole blocks it codes. A block of 16 x 16 pixels is six
// blocks of 8 x 8 samples (four of brightness, two of colour), each at most 64 coefficients of the
// longest escape code, 30 bits; with the block's own header (mode, coded-block pattern, quantiser
// step, four motion vectors) under 256 bits. The stream headers and the library's user data in
// front of the first picture, and the whole 32-bit words its bit writer stores at the end, fit in
// the fixed part.
constexpr int64_t kSamplesPerBlock = 6 * 64;
constexpr int64_t kMostBitsPerSample = 30;
constexpr int64_t kMostBlockHeaderBits = 256;
constexpr int64_t kMostBytesPerBlock = (kSamplesPerBlock * kMostBitsPerSample + kMostBlockHeaderBits) / 8;
constexpr int64_t kMostHeaderBytes = 1024;

int64_t MostFrameBytes(int width, int height) {
  const int64_t blocks = int64_t{WholeBlocks(width) / kBlockSide} * (WholeBlocks(height) / kBlockSide);
  return blocks * kMostBytesPerBlock + kMostHeaderBytes;
}

int WholeFramesPerSecond(float frameRate) {
  if (!(frameRate >= 1.0f)) return 1;  // also not-a-number
  return static_cast<int>(std::min(frameRate, 1000.0f));
}

}  // namespace

CMpeg4VideoEncoder::CMpeg4VideoEncoder(int width, int height, float frameRate, int bitRate)
    : CVideoEncoder(width, height, frameRate, bitRate) {
  InitMpeg4Library();
  frameBase_ = WholeFramesPerSecond(frameRate);
  keyInterval_ = std::min(10 * frameBase_, kLargestKeyInterval);
  if (width < kMpeg4NarrowestPicture || height <= 0) return;
  SetOutputCapacity(MostFrameBytes(width, height));
  blockStride_ = static_cast<size_t>(WholeBlocks(width)) * 3;
  // Zeroed once: the padding is never written, so the library always reads the same bytes there.
  blockPicture_.reset(new (std::nothrow) uint8_t[blockStride_ * static_cast<size_t>(WholeBlocks(height))]());
  if (!blockPicture_) return;

  // The rate-control plug-in reads its settings while the encoder is created.
  xvid_plugin_single_t rateControl{};
  rateControl.version = XVID_VERSION;
  rateControl.bitrate = std::max(bitRate, 1);
  rateControl.reaction_delay_factor = kReactionDelayFactor;
  rateControl.averaging_period = kAveragingPeriod;
  rateControl.buffer = kRateBuffer;
  xvid_enc_plugin_t plugin{xvid_plugin_single, &rateControl};

  xvid_enc_create_t create{};
  create.version = XVID_VERSION;
  create.width = width;
  create.height = height;
  create.num_plugins = 1;
  create.plugins = &plugin;
  create.max_bframes = 0;
  create.fincr = 1;
  create.fbase = frameBase_;
  create.max_key_interval = keyInterval_;
  for (int i = 0; i < 3; ++i) {
    create.min_quant[i] = kSmallestQuantiser;
    create.max_quant[i] = kLargestQuantiser;
  }
  std::lock_guard<std::mutex> lock(Mpeg4EncoderLock());
  if (xvid_encore(nullptr, XVID_ENC_CREATE, &create, nullptr) == 0 && create.handle) {
    handle_ = create.handle;
    created_ = true;
  }
}

CMpeg4VideoEncoder::~CMpeg4VideoEncoder() {
  if (!handle_) return;
  std::lock_guard<std::mutex> lock(Mpeg4EncoderLock());
  xvid_encore(handle_, XVID_ENC_DESTROY, nullptr, nullptr);
}

bool CMpeg4VideoEncoder::Encode(const uint8_t* picture, int colourSpace) {
  // Only packed 24-bit pictures: the picture holds three bytes a pixel.
  if (!EnsureOutput() || !handle_ || !picture || colourSpace != kPacked24) return false;
  const size_t rowBytes = static_cast<size_t>(width_) * 3;
  for (int row = 0; row < height_; ++row)
    std::memcpy(blockPicture_.get() + static_cast<size_t>(row) * blockStride_,
                picture + static_cast<size_t>(row) * rowBytes, rowBytes);
  std::lock_guard<std::mutex> lock(Mpeg4EncoderLock());
  xvid_enc_frame_t frame{};
  frame.version = XVID_VERSION;
  // Half-pixel motion with four vectors a macroblock; H.263 quantisation is the default.
  frame.vop_flags = XVID_VOP_HALFPEL | XVID_VOP_INTER4V;
  frame.motion = XVID_ME_HALFPELREFINE16 | XVID_ME_HALFPELREFINE8 | XVID_ME_EXTSEARCH16 | XVID_ME_EXTSEARCH8;
  frame.input.csp = XVID_CSP_BGR;
  frame.input.plane[0] = blockPicture_.get();
  frame.input.stride[0] = static_cast<int>(blockStride_);
  frame.type = XVID_TYPE_AUTO;
  frame.quant = 0;
  frame.bitstream = output_.get();
  frame.length = GetOutputCapacity();
  xvid_enc_stats_t stats{};
  stats.version = XVID_VERSION;
  const int bytes = xvid_encore(handle_, XVID_ENC_ENCODE, &frame, &stats);
  ++framesEncoded_;
  // A length beyond the buffer means the bound above is wrong: nothing of it is passed on.
  outputLength_ = bytes > 0 && bytes <= GetOutputCapacity() ? bytes : 0;
  if (bytes < 0 || bytes > GetOutputCapacity()) return false;
  keyFlag_ = (frame.out_flags & XVID_KEYFRAME) ? 1 : 0;
  return true;
}

}  // namespace Codecs
