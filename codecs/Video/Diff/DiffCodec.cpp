/*
 * Builds, resets and frees the state that encoding and decoding work on, and holds the reference
 * damping both ends must do alike. SetupEncoder and Prepare turn a caller's size into a coded size
 * and pass it to Setup, which Decode calls directly. Setup checks its arguments and hands over to
 * Rebuild when the existing objects do not fit; Rebuild frees everything, restarts the sequence
 * and allocates for one mode and one role. Initialize puts the mode back to wave, so SetMode has
 * to follow it.
 */
#include "codecs/Video/Diff/DiffCodec.h"

#include <new>

#include "codecs/Common/SubbandLayout.h"
#include "codecs/Video/Diff/BilateralFilter.h"
#include "codecs/Video/Diff/BlockCopyPredictor.h"
#include "codecs/Video/Diff/BlockSad.h"
#include "codecs/Video/Diff/FrameRateSetting.h"
#include "codecs/Video/Diff/ObmcPredictor.h"
#include "codecs/Video/DiffCore/ColourConversion.h"
#include "codecs/Video/DiffCore/PlaneCopy.h"
#include "codecs/Video/DiffCore/WaveletFrameCoder.h"

namespace Codecs {

namespace {
// The largest multiple of 8 that fits in 16 bits, 65528.
constexpr uint32_t kMaxCodedSide = 0xFFF8;
}  // namespace

// The side checks run first and the product is taken in 64 bits, so it cannot overflow. At a width
// of 65535, a height of 8192 passes (2147451136 bytes) and 8193 does not. A zero side passes here.
bool CallerSizeIsValid(uint32_t width, uint32_t height) {
  // Sizes travel as 16-bit values, and a picture's byte count must fit the int lengths the
  // codec interfaces use (the wrappers' output buffers hold width x height x 4 + 256 bytes).
  return width <= 0xFFFF && height <= 0xFFFF && uint64_t(width) * height * 4 + 256 <= uint64_t(INT32_MAX);
}

CDiffCodec::CDiffCodec() = default;

// Defined here, where the included headers complete the types that the class header only declares;
// the unique_ptr members need that to delete their objects.
CDiffCodec::~CDiffCodec() { Release(); }

void CDiffCodec::Initialize(int32_t precisionFlag) {
  precisionFlag_ = precisionFlag;
  offsetColour_ = true;
  depth_ = 8;
  rmsThreshold_ = kDefaultRmsThreshold;
  keyPerSecond_ = 0.01f;
  sceneFlag_ = true;
  // Zero sizes match no size Setup accepts, so the next successful Setup has to go through
  // Rebuild, which also hands the new precision flag to the frame coder.
  codedWidth_ = codedHeight_ = 0;
  pixelCount_ = 0;
  mode_ = kDiffModeWave;
  format_ = 0;
  frameRate_ = ReadFrameRate();
  StartSequence(kDefaultKeyBudget, kDefaultDeltaBudget);
}

// Leaves buffers and settings alone. With the counter at 0, Encode makes the next two pictures key
// frames at half the key budget.
void CDiffCodec::StartSequence(uint32_t keyBudget, uint32_t deltaBudget) {
  keyBudget_ = keyBudget;
  deltaBudget_ = deltaBudget;
  runningBudget_ = deltaBudget;
  frameCounter_ = 0;
  // Nothing the counterpart held before refers to the new pictures: both ends start again
  // from a key frame.
  keySeen_ = false;
  previousWasKey_ = true;
  forceKey_ = true;
  pictureValid_ = false;
  // A section stored from the old sequence must not be decoded into the new reference.
  previousFramePending_ = false;
  previousFrameLength_ = 0;
  lastFrameHadVectors_ = false;
}

// Only records the mode: the next Setup sees that it differs from builtMode_ and rebuilds, or
// refuses a mode out of range.
void CDiffCodec::SetMode(int32_t mode) {
  mode_ = mode;
  rmsThreshold_ = kDefaultRmsThreshold;
}

int CDiffCodec::SetupEncoder(uint32_t width, uint32_t height, int32_t format, int32_t rateValue,
                             uint32_t keyBudget, uint32_t deltaBudget, float* frameRate, bool encoder) {
  if (!CallerSizeIsValid(width, height)) return kDiffInvalidArgument;
  // Encode compares this size with the coded size to decide whether a picture must be cropped
  // first.
  callerWidth_ = width;
  callerHeight_ = height;
  rateValue_ = rateValue;
  if (frameRate != nullptr) frameRate_ = *frameRate;
  const uint32_t cap = static_cast<uint32_t>(kDiffMaxBudget);
  const int result = Setup(format, CodedDimension(width, mode_), CodedDimension(height, mode_),
                           keyBudget < cap ? keyBudget : cap, deltaBudget < cap ? deltaBudget : cap, encoder);
  if (result == 0 && frameRate != nullptr) *frameRate = frameRate_;
  return result;
}

// The pointer checks matter after Release, which leaves the recorded format, sizes and mode in
// place: without them a freed codec would look ready.
bool CDiffCodec::NeedsRebuild(int32_t format, uint32_t codedWidth, uint32_t codedHeight) const {
  return format != format_ || mode_ != builtMode_ || !frameCoder_ || (mode_ == kDiffModeObmc && !obmc_) ||
         (mode_ == kDiffModeBlockCopy && !blockCopy_) || codedWidth != codedWidth_ ||
         codedHeight != codedHeight_;
}

int CDiffCodec::Setup(int32_t format, uint32_t codedWidth, uint32_t codedHeight, uint32_t keyBudget,
                      uint32_t deltaBudget, bool encoder) {
  // Only packed 3-byte pixels are defined through every mode.
  if (format != kPackedPixelFormat) return kDiffInvalidArgument;
  if (codedWidth < kDiffMinCodedSide || codedHeight < kDiffMinCodedSide || codedWidth > kMaxCodedSide ||
      codedHeight > kMaxCodedSide)
    return kDiffInvalidArgument;
  if (mode_ < kDiffModeWave || mode_ > kDiffModeBlockCopy) return kDiffInvalidArgument;
  // A change of role also forces a rebuild, because encoder and decoder size their buffers
  // differently.
  if (NeedsRebuild(format, codedWidth, codedHeight) || encoder != builtAsEncoder_) {
    const int result = Rebuild(format, codedWidth, codedHeight, keyBudget, deltaBudget, encoder);
    if (result != 0) return result;
  }
  // New budgets alone do not restart the sequence; runningBudget_ keeps what skipped pictures
  // saved until the next coded frame resets it.
  keyBudget_ = keyBudget;
  deltaBudget_ = deltaBudget;
  codedWidth_ = codedWidth;
  codedHeight_ = codedHeight;
  return 0;
}

// Passes the stored budgets through unchanged and does not record the caller's size, which
// SetupEncoder or Decode does later.
int CDiffCodec::Prepare(int32_t format, uint32_t width, uint32_t height, bool encoder) {
  if (!CallerSizeIsValid(width, height)) return kDiffInvalidArgument;
  return Setup(format, CodedDimension(width, mode_), CodedDimension(height, mode_), keyBudget_, deltaBudget_,
               encoder);
}

// The old objects go before the new ones are made, so a failure leaves the codec empty; the
// missing frame coder then makes the next Setup try again.
int CDiffCodec::Rebuild(int32_t format, uint32_t codedWidth, uint32_t codedHeight, uint32_t keyBudget,
                        uint32_t deltaBudget, bool encoder) {
  Release();
  StartSequence(keyBudget, deltaBudget);
  format_ = format;
  // Fits in 32 bits because Setup limits both sides: 65528 x 65528 is 4293918784.
  const uint32_t pixels = codedWidth * codedHeight;
  try {
    frameCoder_ = std::make_unique<CWaveletFrameCoder>(codedWidth, codedHeight, format,
                                                       mode_ == kDiffModeWave, precisionFlag_ == 0 ? 1 : 0);
    // A part that reports itself unusable is treated like a failed allocation, so one handler
    // cleans up for both.
    if (!frameCoder_->Valid()) throw std::bad_alloc();
    if (mode_ == kDiffModeObmc) {
      obmc_ =
          std::make_unique<CObmcPredictor>(codedWidth, codedHeight, kObmcDiamond, PreferredSadKind(), 0, 3);
      if (!obmc_->IsValid()) throw std::bad_alloc();
    } else if (mode_ == kDiffModeBlockCopy) {
      blockCopy_ = std::make_unique<CBlockCopyPredictor>();
      if (blockCopy_->Setup(kDiffBlockSize, kDiffBlockSize, codedWidth, codedHeight, kBlockCopyRange) != 0)
        throw std::bad_alloc();
    }
    // The encoder keeps two luma pictures of one byte a pixel. The decoder's lumaA_ holds a whole
    // 3-byte picture, as block copy moves full pixels: at 320 x 240 that is 76800 bytes against
    // 230400. The encoder's picture_ is left to Encode, which allocates it when it has to crop.
    if (encoder) {
      lumaA_.assign(pixels, 0);
      lumaB_.assign(pixels, 0);
      previousFrame_.assign(kPreviousFrameCapacity, 0);
    } else {
      lumaA_.assign(size_t(pixels) * 3, 0);
      picture_.assign(size_t(pixels) * 3, 0);
    }
    // The encoder predicts whole pictures; the decoder predicts a row at a time.
    if (mode_ == kDiffModeObmc) predictionPlanes_.assign(size_t(encoder ? pixels : codedWidth) * 3, 0);
    referenceCoefficients_.assign(size_t(pixels) * 3, 0);
    layout_ = SubbandLayout(codedWidth, codedHeight);
  } catch (const std::bad_alloc&) {
    Release();
    return kDiffOutOfMemory;
  }
  // Recorded only once every allocation has succeeded, so these fields describe objects that were
  // really built.
  codedWidth_ = codedWidth;
  codedHeight_ = codedHeight;
  pixelCount_ = pixels;
  builtAsEncoder_ = encoder;
  builtMode_ = mode_;
  return 0;
}

// Settings, coded size and budgets survive. Clearing pictureValid_ keeps an empty frame from
// showing a picture whose storage is gone.
void CDiffCodec::Release() {
  obmc_.reset();
  blockCopy_.reset();
  frameCoder_.reset();
  postFilter_.reset();
  // Assigning empty vectors frees their storage.
  picture_ = {};
  lumaA_ = {};
  lumaB_ = {};
  referenceCoefficients_ = {};
  previousFrame_ = {};
  predictionPlanes_ = {};
  pictureValid_ = false;
  previousFramePending_ = false;
}

// Touches only the two colour planes, and in each leaves the top-left lowWidth x lowHeight part as
// it is. Both ends call it before a delta frame that does not directly follow a key frame; damping
// on one side only would make the references drift apart.
void CDiffCodec::DampReference() {
  // Finest-level colour detail that no delta frame refreshes is damped in the reference; encoder
  // and decoder damp at the same frame so their references stay equal.
  if (layout_.Count() == 0) return;
  const uint32_t lw = layout_.Finest().lowWidth, lh = layout_.Finest().lowHeight;
  for (int plane = 1; plane <= 2; ++plane) {
    int16_t* c = referenceCoefficients_.data() + size_t(plane) * pixelCount_;
    for (uint32_t y = 0; y < codedHeight_; ++y) {
      int16_t* row = c + size_t(y) * codedWidth_;
      if (y < lh) {
        for (uint32_t x = lw; x < codedWidth_; ++x) row[x] = 0;
      } else {
        // Halves the value, rounding down to an even number: 13 becomes 6, 7 becomes 2 and -13
        // becomes -8. Repeated damping takes positive values to 0 but leaves negative ones at -2.
        for (uint32_t x = 0; x < codedWidth_; ++x) row[x] = static_cast<int16_t>((row[x] >> 2) * 2);
      }
    }
  }
}

// Skipped pictures count as well as coded ones. A return to 0 would make Encode start over with
// two half-budget key frames.
void CDiffCodec::AdvanceFrameCounter() {
  // Past 2 the count only matters as "at least 2": wrap there, never to 0.
  frameCounter_ = frameCounter_ == UINT32_MAX ? 2 : frameCounter_ + 1;
}

// The pointers lead into the codec's own buffers, so the view must be read before the next frame
// or rebuild changes them. Without a frame coder, or when the pending section cannot be decoded,
// the view stays empty with samples 0.
CDiffCodec::ReferenceView CDiffCodec::ReferenceForTesting() {
  ReferenceView view;
  if (!frameCoder_) return view;
  // Decodes the pending section now instead of at the next delta frame, which then finds nothing
  // pending and does not apply it twice.
  if (builtAsEncoder_ && UpdateEncoderReference() != 0) return view;
  view.samples = size_t(pixelCount_) * 3;
  if (mode_ == kDiffModeWave) view.coefficients = referenceCoefficients_.data();
  if (mode_ == kDiffModeObmc) {
    // The decoder keeps its reconstruction only as the predictor's reference.
    if (!builtAsEncoder_) obmc_->CopyReference(frameCoder_->InterleavedPlanes());
    view.reconstruction = frameCoder_->InterleavedPlanes();
  }
  // The flag keeps vectors of an earlier motion delta from being reported after a key frame.
  if (lastFrameHadVectors_ && obmc_) view.vectors = obmc_->Vectors();
  if (lastFrameHadVectors_ && blockCopy_) view.vectors = blockCopy_->Vectors();
  return view;
}

}  // namespace Codecs
