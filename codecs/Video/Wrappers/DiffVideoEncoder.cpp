#include "codecs/Video/Wrappers/DiffVideoEncoder.h"

#include <algorithm>
#include <limits>
#include <new>

#include "codecs/Video/DiffCore/PlaneCopy.h"
#include "platform/core/Clock.h"

namespace Codecs {
namespace {

uint32_t CodecBudget(int64_t bytes) {
  return static_cast<uint32_t>(std::clamp<int64_t>(bytes, 0, kDiffMaxBudget));
}

int32_t RateValue(int64_t bytes) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(bytes, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

CDiffVideoEncoder::CDiffVideoEncoder(int width, int height, float frameRate, int bitRate, int mode,
                                     int precisionFlag, int keyRateFlag, uint8_t sceneFlag)
    : CVideoEncoder(width, height, frameRate, bitRate),
      m_LastForcedKeyMs(platform::NowMs()),
      m_nKeyRate(keyRateFlag),
      m_nScene(sceneFlag),
      m_nMode(mode),
      m_Bank(frameRate, bitRate) {
  // Initialize also starts a fresh sequence: key frames first, the running budget at the delta
  // budget.
  m_Codec.Initialize(precisionFlag);
  m_Codec.SetMode(mode);
  // The coder's trees, lists and buffers are made now rather than in the first Encode; a size
  // the codec refuses fails there as before.
  if (width > 0 && height > 0) {
    m_Codec.Prepare(kPackedPixelFormat, static_cast<uint32_t>(width), static_cast<uint32_t>(height), true);
    EnsureOutput();
  }
}

CDiffVideoEncoder::~CDiffVideoEncoder() { m_Codec.Release(); }

bool CDiffVideoEncoder::Encode(const uint8_t* picture, int option) {
  if (!EnsureOutput() || picture == nullptr || option != 0) return false;
  outputLength_ = 0;

  // The clock is monotonic and 64 bits wide, so the difference never wraps.
  const uint64_t now = platform::NowMs();
  const uint64_t interval = m_nMode == kDiffModeWave ? kWaveForcedKeyIntervalMs : kOtherForcedKeyIntervalMs;
  if (now - m_LastForcedKeyMs > interval) {
    m_Codec.ForceKeyFrame();
    m_LastForcedKeyMs = now;
  }
  m_Codec.SetSceneFlag(m_nScene != 0);
  if (!m_Bank.Admit()) return true;  // dropped to pay off the stream's debt
  m_nBudgetAdjustment = m_Bank.Adjustment();
  m_Codec.SetRateState(m_nBudgetAdjustment, static_cast<int64_t>(m_Bank.Balance()));

  // Read at every frame, so that an operator's edit takes effect at once.
  const DiffTuning tuning = m_Tuning.Read(m_nMode);
  const DiffBudget budget = ComputeDiffBudget(frameRate_, bitRate_, tuning, m_nKeyRate != 0);
  m_Codec.SetSceneThresholds(static_cast<uint32_t>(tuning.sad), static_cast<uint32_t>(tuning.fluctuation));
  m_Codec.SetKeyPerSecond(budget.keyPerSecond);
  float frameRate = budget.frameRate;
  if (m_Codec.SetupEncoder(static_cast<uint32_t>(width_), static_cast<uint32_t>(height_), kPackedPixelFormat,
                           RateValue(budget.rateBytes), CodecBudget(budget.keyBytes),
                           CodecBudget(budget.deltaBytes), &frameRate, true) < 0)
    return false;

  // The codec reads caller rows 4-byte aligned.
  const uint8_t* coded = picture;
  const size_t packedRow = size_t(width_) * 3;
  const size_t paddedRow = CallerRowStride(static_cast<uint32_t>(width_), kPackedPixelFormat);
  size_t pictureBytes = packedRow * size_t(height_);
  if (paddedRow != packedRow) {
    try {
      m_PaddedPicture.resize(paddedRow * size_t(height_));
    } catch (const std::bad_alloc&) {
      return false;
    }
    CopyRows(picture, packedRow, m_PaddedPicture.data(), paddedRow, packedRow,
             static_cast<uint32_t>(height_));
    coded = m_PaddedPicture.data();
    pictureBytes = m_PaddedPicture.size();
  }

  uint8_t key = 0;
  uint32_t length = 0;
  if (m_Codec.Encode(coded, pictureBytes, output_.get(), size_t(GetOutputCapacity()), &key, &length) < 0)
    return false;
  keyFlag_ = key;
  outputLength_ = static_cast<int>(length);
  m_Bank.Settle(length);
  return true;
}

}  // namespace Codecs
