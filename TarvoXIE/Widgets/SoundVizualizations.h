#pragma once
// The sound level display's analysis: a window of 10 ms of 16-bit samples, transformed with a
// weighted cosine transform into logarithmic levels, grouped into 40 bands, each band smoothed
// over the last four frames and painted as a green-to-red bar into a 24-bit picture.
// Not locked: the full-screen window calls it under its sound lock.
#include <cstdint>
#include <memory>
#include <vector>

namespace TarvoXIE {

class CSoundVizualizations {
 public:
  static constexpr int kBands = 40;
  static constexpr int kHistoryRows = 4;
  // Below this rate a band would hold no coefficient.
  static constexpr int kMinSampleRate = 4000;

  // Init results.
  static constexpr int kInitOk = 0;
  static constexpr int kInitNoMemory = 14;
  static constexpr int kInitBadRate = 87;

  CSoundVizualizations();
  ~CSoundVizualizations();
  CSoundVizualizations(const CSoundVizualizations&) = delete;
  CSoundVizualizations& operator=(const CSoundVizualizations&) = delete;

  // Sets the rate (window length N = rate / 100) and builds the coefficient matrix; a rate below
  // kMinSampleRate is refused (kInitBadRate) and leaves the object as it was.
  int Init(int sampleRate);
  // Copies the first N samples into the window; a shorter block fills the rest with silence.
  void PutSamples(int count, const int16_t* samples);
  // Fills the levels from samples (N of them); logged and skipped without a matrix.
  void DCTTrans(const int16_t* samples, int n);
  // Paints the bars of the current window into a 24-bit bottom-up picture of width x height,
  // rows padded to 4 bytes.
  void Draw(uint8_t* picture, int width, int height);

  int WindowLength() const { return m_N; }
  // The level of coefficient k from the last transform.
  double Level(int k) const { return m_pDCTBuffer[k]; }

 private:
  int m_iSampleRate = 0;
  int m_iHistory[kHistoryRows][kBands] = {};
  int m_iHistoryRow = 0;
  uint16_t m_N = 0;
  std::vector<int16_t> m_samples;
  std::vector<double> m_pDCTBuffer;
  std::vector<double> m_coeff;  // N x N, row k the weights of coefficient k
};

}  // namespace TarvoXIE
