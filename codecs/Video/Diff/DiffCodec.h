#pragma once
// The difference codec object: turns a sequence of 3-byte pictures into coded frames (key
// frames, delta frames or nothing) and back. One object either encodes or decodes; each keeps
// exactly the reference state of its counterpart, so the encoder predicts from what the
// decoder will show. Not thread-safe: one thread at a time per object.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/Common/SubbandLayout.h"
#include "codecs/Video/Diff/DiffFrameFormat.h"

namespace Codecs {

class CWaveletFrameCoder;
class CObmcPredictor;
class CBlockCopyPredictor;
class CBilateralFilter;

// Results besides 0 (frame written or decoded) and the small negative numbers listed with
// Encode and Decode.
constexpr int32_t kDiffOutOfMemory = static_cast<int32_t>(0x8007000E);
constexpr int32_t kDiffFail = static_cast<int32_t>(0x80004005);
constexpr int32_t kDiffInvalidArgument = static_cast<int32_t>(0x80070057);

// Largest budget of one frame, and the space kept for the previous frame's coefficient
// section so that the encoder can decode it as the decoder will.
constexpr int64_t kDiffMaxBudget = 128000;
constexpr size_t kPreviousFrameCapacity = 128256;

// Fixed values of the encoder driver.
constexpr uint32_t kDefaultRmsThreshold = 23;
constexpr uint32_t kDefaultKeyBudget = 450;
constexpr uint32_t kDefaultDeltaBudget = 250;
constexpr int64_t kMinResidualBudget = 250;
constexpr int64_t kSectionReserve = 8;  // taken off every coefficient budget
constexpr uint32_t kObmcSearchThreshold = 768;
constexpr uint32_t kBlockCopySearchThreshold = 2400;
constexpr uint32_t kBlockCopyRange = 16;

// The smallest coded side: the OBMC windows need two blocks each way.
constexpr uint32_t kDiffMinCodedSide = 16;

// Whether a caller's picture size can be handled at all: sides up to 0xFFFF and a byte count
// that fits an int.
bool CallerSizeIsValid(uint32_t width, uint32_t height);

class CDiffCodec {
 public:
  CDiffCodec();
  virtual ~CDiffCodec();
  CDiffCodec(const CDiffCodec&) = delete;
  CDiffCodec& operator=(const CDiffCodec&) = delete;

  // Sets every setting to its initial value (the scene thresholds excepted), stores the
  // precision flag (0: the coefficient coders stop one bit plane early) and reads the frame
  // rate setting.
  void Initialize(int32_t precisionFlag);
  // 0 WAVE, 1 OBMC, 2 block copy; also resets the RMS threshold to 23.
  void SetMode(int32_t mode);

  // Settings the wrappers give.
  void SetSceneThresholds(uint32_t sad, uint32_t fluctuation) {
    sadThreshold_ = sad;
    fluctuationThreshold_ = fluctuation;
  }
  void SetSceneFlag(bool on) { sceneFlag_ = on; }
  void SetKeyPerSecond(float value) { keyPerSecond_ = value; }
  void SetOffsetColour(bool on) { offsetColour_ = on; }
  void ForceKeyFrame() { forceKey_ = true; }
  // The encoder's caller's rate control: bytes added to the coefficient budgets of the following
  // frames (negative to take them off), and the bytes it holds unspent. A scene change skips
  // pictures to save for its key frame only while neither the running budget nor those savings
  // reach the key frame's budget. Both 0 at first.
  void SetRateState(int64_t adjustment, int64_t savings) {
    budgetAdjustment_ = adjustment;
    savings_ = savings;
  }

  // Encoder set-up before every Encode: rounds the caller size to the coded size, caps both
  // budgets at 128000 and rebuilds when format, size or mode changed. frameRate is stored and,
  // on success, written back. Returns Setup's result.
  int SetupEncoder(uint32_t width, uint32_t height, int32_t format, int32_t rateValue, uint32_t keyBudget,
                   uint32_t deltaBudget, float* frameRate, bool encoder);
  // Rebuilds the sub-objects and buffers when needed; 0 on success, kDiffInvalidArgument for a
  // format other than 3 or a coded size below 16 x 16, kDiffOutOfMemory when a part cannot be
  // made. Every rebuild starts a new sequence: two key frames first, and the decoder waits
  // for a key frame again.
  int Setup(int32_t format, uint32_t codedWidth, uint32_t codedHeight, uint32_t keyBudget,
            uint32_t deltaBudget, bool encoder);
  // Builds the sub-objects and buffers for pictures of the caller's size, in the current mode,
  // ahead of the first Encode or Decode, which then finds them made. Returns Setup's result.
  int Prepare(int32_t format, uint32_t width, uint32_t height, bool encoder);

  // Codes one picture of the caller's size (rows padded to 4 bytes, pictureBytes in all) into
  // `output` (outputCapacity bytes). Returns 0 with a frame (keyFlag 1 for a key frame), 1 when
  // the picture was skipped (length 0), or a failure: one of these, or kDiffFail before set-up.
  // After a failure the next picture is a key frame.
  static constexpr int kNoCropBuffer = -11;
  static constexpr int kPreviousUndecodable = -1;
  static constexpr int kMotionSearchFailed = -5;
  static constexpr int kPredictionFailed = -2;
  static constexpr int kCoefficientCoderFailed = -3;
  static constexpr int kVectorCoderFailed = -4;
  static constexpr int kTooSmall = -12;  // the picture, or the output
  int Encode(const uint8_t* picture, size_t pictureBytes, uint8_t* output, size_t outputCapacity,
             uint8_t* keyFlag, uint32_t* length);

  // Decodes one frame of `*length` bytes (0: an empty frame) into the caller's picture of
  // width x height (rows padded to 4 bytes, outputCapacity bytes). On return *length is the
  // picture size, 0 for a dropped delta frame, or -1 for an empty frame. Returns 0 on success,
  // on a dropped frame and on an empty frame (which re-delivers the last picture); Setup's
  // result; kDiffFail when a coefficient section cannot be decoded; kBadPredictionOrVectors,
  // kBadResidual, kTooSmall (the output), kDiffOutOfMemory post-filter. After a failure delta
  // frames are dropped until the next key frame.
  static constexpr int kBadPredictionOrVectors = -1;
  static constexpr int kBadResidual = -2;
  int Decode(const uint8_t* input, uint8_t* output, size_t outputCapacity, uint32_t width, uint32_t height,
             int32_t* length, bool filter, int32_t format);

  // Frees the sub-objects and buffers.
  void Release();

  // State a test compares between an encoder and the decoder of its frames. The encoder first
  // brings its reference up to date with the frame it wrote last (the decoder is always so).
  // Block copy keeps no coded reference: both ends move their own previous picture by the
  // same vectors (the encoder its luma before coding, the decoder its decoded picture).
  struct ReferenceView {
    const int16_t* coefficients = nullptr;    // mode 0: Y, Cb, Cr planes
    const int16_t* reconstruction = nullptr;  // mode 1: interleaved colour planes
    std::vector<int8_t> vectors;              // modes 1 and 2: the last delta frame's vectors
    size_t samples = 0;
  };
  ReferenceView ReferenceForTesting();

  uint32_t CodedWidth() const { return codedWidth_; }
  uint32_t CodedHeight() const { return codedHeight_; }
  float FrameRate() const { return frameRate_; }
  uint32_t FrameCounter() const { return frameCounter_; }

 private:
  void StartSequence(uint32_t keyBudget, uint32_t deltaBudget);
  bool NeedsRebuild(int32_t format, uint32_t codedWidth, uint32_t codedHeight) const;
  int Rebuild(int32_t format, uint32_t codedWidth, uint32_t codedHeight, uint32_t keyBudget,
              uint32_t deltaBudget, bool encoder);
  void DampReference();
  void AdvanceFrameCounter();

  // Encoder steps.
  // The budget, or kNoRoom when not even a count header fits.
  static constexpr int64_t kNoRoom = -1;
  int64_t CoefficientBudget(int64_t wanted, size_t used, size_t outputCapacity, size_t storeCapacity) const;
  // 0, or kPreviousUndecodable.
  int UpdateEncoderReference();
  int EncodeWaveDelta(const uint8_t* picture, uint8_t* output, size_t capacity, size_t* payload);
  int EncodeObmcDelta(const uint8_t* picture, uint8_t* output, size_t capacity, size_t* payload,
                      bool* makeKey);
  int EncodeBlockCopyDelta(bool sameScene, uint8_t* output, size_t capacity, size_t* payload, bool* makeKey);
  int EncodeKey(const uint8_t* picture, int64_t keyBudget, uint8_t* output, size_t capacity, size_t* payload);
  void StorePreviousFrame(const uint8_t* section, size_t size, bool key);

  // Decoder steps.
  int DecodeWave(const uint8_t* section, size_t length, bool key, bool filter);
  int DecodeObmc(const uint8_t* section, size_t length, bool key, bool filter);
  int DecodeBlockCopy(const uint8_t* section, size_t length, bool key);
  int ApplyPostFilter(uint8_t* picture);

  // Settings.
  int32_t precisionFlag_ = 0;
  bool offsetColour_ = true;
  int32_t depth_ = 8;
  uint32_t sadThreshold_ = 0;
  uint32_t fluctuationThreshold_ = 0;
  uint32_t rmsThreshold_ = kDefaultRmsThreshold;
  float keyPerSecond_ = 0.01f;
  uint32_t keyBudget_ = kDefaultKeyBudget;
  uint32_t deltaBudget_ = kDefaultDeltaBudget;
  int64_t runningBudget_ = kDefaultDeltaBudget;
  int64_t budgetAdjustment_ = 0;
  int64_t savings_ = 0;
  bool sceneFlag_ = true;
  uint32_t frameCounter_ = 0;
  int32_t mode_ = kDiffModeWave;
  int32_t format_ = 0;
  float frameRate_ = 5.0f;
  int32_t rateValue_ = 0;  // given by the wrapper, not used by the codec

  // Sizes.
  uint32_t codedWidth_ = 0, codedHeight_ = 0;
  uint32_t pixelCount_ = 0;
  SubbandLayout layout_;  // of the coded size; its finest level is damped in mode 0
  uint32_t callerWidth_ = 0, callerHeight_ = 0;
  bool builtAsEncoder_ = false;
  int32_t builtMode_ = -1;

  // Sub-objects and buffers, made by Setup.
  std::unique_ptr<CWaveletFrameCoder> frameCoder_;
  std::unique_ptr<CBlockCopyPredictor> blockCopy_;
  std::unique_ptr<CObmcPredictor> obmc_;
  std::unique_ptr<CBilateralFilter> postFilter_;
  std::vector<int16_t> referenceCoefficients_;  // Y, Cb, Cr planes
  std::vector<uint8_t> previousFrame_;          // encoder: last coefficient section
  size_t previousFrameLength_ = 0;
  bool previousFramePending_ = false;  // encoder: previousFrame_ not yet decoded into the reference
  std::vector<int16_t> predictionPlanes_;  // encoder: a picture's; decoder: one row's
  std::vector<uint8_t> lumaA_, lumaB_;  // decoder: lumaA_ holds the previous picture
  std::vector<uint8_t> picture_;        // crop of the caller's picture; decoder: the decoded picture
  bool pictureValid_ = false;           // decoder: picture_ holds the last decoded picture
  bool lastFrameHadVectors_ = false;    // the last frame coded or decoded was a motion delta

  // Sequence state.
  bool keySeen_ = false;
  bool previousWasKey_ = true;
  bool forceKey_ = true;
};

}  // namespace Codecs
