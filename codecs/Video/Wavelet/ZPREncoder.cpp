#include "codecs/Video/Wavelet/ZPREncoder.h"

#include <algorithm>
#include <new>

#include "kernel/base/Log.h"

namespace Codecs {
namespace {

// The source name and line numbers the encoder's difference lines have always carried; log
// readers search for them.
constexpr char kLogSourceName[] = ".\\Video\\ZPREncoder.cpp";
constexpr int kMiddleDifferenceLine = 383;
constexpr int kStrongDifferenceLine = 391;
constexpr int kSmallDifferenceLine = 398;

// The lines of the frame decision: the carried budget a key frame spends, or the measured
// difference and its class. Like every line of a picture's encoding they are per-frame lines.
void LogPlan(const FramePlan& plan) {
  if (plan.path == PlanPath::CanKey) {
    ZPRKernel::LogScope log("CZPREncoder::Encode::CanKey", ZPRKernel::kLogLevelFrame);
    log.Printf("Additional = %i.\n", static_cast<int>(plan.carried));
  } else if (plan.path == PlanPath::CheckDelta) {
    ZPRKernel::LogScope log("CZPREncoder::Encode::CheckDelta", ZPRKernel::kLogLevelFrame);
    const PictureDifference& d = plan.difference;
    log.Printf("SAD = %i, MSE = %i, Fluctuation = %i.\n", static_cast<int>(d.sad), static_cast<int>(d.mse),
               static_cast<int>(d.fluctuation));
    switch (ClassifyDifference(d)) {
      case DifferenceClass::Middle:
        log.Step(kLogSourceName, kMiddleDifferenceLine, "middle difference.");
        break;
      case DifferenceClass::Strong:
        log.Step(kLogSourceName, kStrongDifferenceLine, "strong difference.");
        break;
      case DifferenceClass::Small: log.Step(kLogSourceName, kSmallDifferenceLine, "small difference."); break;
    }
  }
}

// The budgets of a coded frame beside the bytes its words took (the header word excluded).
void LogCodedFrame(const FramePlan& plan, size_t frameBytes) {
  ZPRKernel::LogScope log("CZPREncoder::Encode::Encode", ZPRKernel::kLogLevelFrame);
  const int64_t luma = plan.LumaBudget(), chroma = plan.ChromaBudget();
  const int64_t encoded = static_cast<int64_t>(frameBytes) - 4;
  log.Printf("Y = %i, CbCr = %i, Over = %i, Encoded = %i.\n", static_cast<int>(luma),
             static_cast<int>(chroma), static_cast<int>(encoded - 2 * chroma - luma),
             static_cast<int>(encoded));
}

}  // namespace

CZPREncoder::CZPREncoder(int width, int height, float frameRate, int bitRate, int colourFlag)
    : CVideoEncoder(width, height, frameRate, bitRate) {
  if (width > 0 && height > 0)
    coder_ = ZprFrameCoder::Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), frameRate,
                                   bitRate, colourFlag == 1);
  if (coder_) EnsureFrameOutput();
}

CZPREncoder::~CZPREncoder() = default;

// The usual output buffer (width x height x 4 + 256 bytes) is too small for the longest frame the
// budgets allow on small pictures, so this encoder sizes its buffer for both.
bool CZPREncoder::EnsureFrameOutput() {
  if (output_) return true;
  const size_t capacity = std::max<size_t>(static_cast<size_t>(std::max(GetOutputCapacity(), 0)),
                                           ZprFrameCoder::kLargestFrameBytes);
  output_.reset(new (std::nothrow) uint8_t[capacity]);
  outputCapacity_ = output_ ? capacity : 0;
  return output_ != nullptr;
}

bool CZPREncoder::Encode(const uint8_t* picture, int option) {
  ZPRKernel::LogScope log("CZPREncoder::Encode", ZPRKernel::kLogLevelFrame);
  if (!EnsureFrameOutput() || !picture || option != 0 || !coder_) return false;
  log.Printf("bitrate: %i, fps: %f.\n", bitRate_, static_cast<double>(frameRate_));
  size_t length = 0;
  bool key = false;
  if (!coder_->Encode(picture, output_.get(), outputCapacity_, length, key)) return false;
  LogPlan(coder_->LastPlan());
  if (length > 0) LogCodedFrame(coder_->LastPlan(), length);
  outputLength_ = static_cast<int>(length);
  if (length > 0) keyFlag_ = key ? 1 : 0;
  return true;
}

}  // namespace Codecs
