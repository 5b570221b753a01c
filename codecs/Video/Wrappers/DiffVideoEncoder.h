#pragma once
// The capture side's encoder for the difference video types (1, 2 and 4 to 8) over CDiffCodec.
// Every frame it re-reads the operator's tuning file, derives the byte budgets from the bit rate
// and frame rate, and forces a key frame on its own timer so that a viewer who joins late or
// lost a frame gets a fresh picture within 15 s (WAVE) or 5 s (the other modes). A rate bank
// moves the codec's budgets so that the stream keeps its bit rate, and drops a picture while the
// stream is more than four pictures' worth over it.
#include <cstdint>
#include <vector>

#include "codecs/Common/RateBank.h"
#include "codecs/Common/VideoEncoder.h"
#include "codecs/Video/Diff/DiffCodec.h"
#include "codecs/Video/Wrappers/DiffEncoderTuning.h"

namespace Codecs {

// Time between forced key frames.
constexpr uint64_t kWaveForcedKeyIntervalMs = 15000;
constexpr uint64_t kOtherForcedKeyIntervalMs = 5000;

class CDiffVideoEncoder : public CVideoEncoder {
 public:
  // mode: 0 WAVE, 1 OBMC, 2 block copy. precisionFlag 0 stops the coefficient coders one bit plane
  // early. keyRateFlag makes every frame a key frame. sceneFlag: on a scene change skip pictures
  // and save their budget for a bigger key frame (clear: code a key frame at once).
  CDiffVideoEncoder(int width, int height, float frameRate, int bitRate, int mode, int precisionFlag,
                    int keyRateFlag, uint8_t sceneFlag);
  ~CDiffVideoEncoder() override;

  // picture: width x height pixels of 3 bytes, rows packed; option must be 0. True on success (an
  // output length of 0 means the codec skipped the picture).
  bool Encode(const uint8_t* picture, int option) override;

  int GetMode() const { return m_nMode; }
  // Bytes the rate bank added to the last coded frame's budgets (negative: taken off).
  int64_t LastBudgetAdjustment() const { return m_nBudgetAdjustment; }

 private:
  CDiffCodec m_Codec;
  uint64_t m_LastForcedKeyMs;  // platform::NowMs() of the last forced key frame
  int m_nKeyRate;
  uint8_t m_nScene;
  int m_nMode;
  DiffTuningFile m_Tuning;
  RateBank m_Bank;
  int64_t m_nBudgetAdjustment = 0;
  // The picture with its rows padded to 4 bytes, for widths whose packed rows are not.
  std::vector<uint8_t> m_PaddedPicture;
};

}  // namespace Codecs
