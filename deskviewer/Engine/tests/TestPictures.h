#pragma once
// Numbered test pictures coded as wavelet key frames, for the engine's tests and the test
// capturer. Each picture shows its number (modulo 16) as the synthetic camera does; fine noise
// below the bars gives the coder detail to spend its budget on, so the frame size follows the
// budget up to the largest colour frame (three planes of 20,000 bytes).
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/Video/Wavelet/WaveletCoder.h"

namespace DeskViewer::Testing {

class TestPictureCoder {
 public:
  // The budget that gives frames near the largest a colour frame can be (about 60 KB).
  static constexpr int64_t kLargestBudget = 3 * 20000;

  TestPictureCoder(int width, int height, bool colour);
  bool IsReady() const { return m_pCoder != nullptr; }

  // Picture `number` as a key frame of at most about `budget` bytes (a third of it for each
  // chroma plane); noise: the amplitude of the detail below the bars.
  std::vector<uint8_t> KeyFrame(uint32_t number, int64_t budget, int noise = 24);
  // The same frame marked as a delta frame.
  static std::vector<uint8_t> AsDelta(std::vector<uint8_t> frame);

 private:
  int m_nWidth, m_nHeight;
  bool m_bColour;
  std::unique_ptr<Codecs::CWaveletCoder> m_pCoder;
  std::vector<int32_t> m_Planes;
  std::vector<uint32_t> m_Words;
  uint32_t m_nCounter = 0;
};

}  // namespace DeskViewer::Testing
