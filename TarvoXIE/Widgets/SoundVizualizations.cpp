/*
 * Turns blocks of sound samples into the bars of a level display. Init sizes the window and has to
 * succeed before any bar can appear; PutSamples then replaces the window's content, and Draw
 * transforms it through DCTTrans, averages the levels band by band and paints them. Each Draw also
 * overwrites the oldest row of the history, so the smoothing follows the number of draws and not
 * the time.
 */
#include "TarvoXIE/Widgets/SoundVizualizations.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "TarvoXIE/Widgets/Trace.h"
#include "shared/LogHook.h"

namespace TarvoXIE {

using Shared::LogFrameScope;
namespace {

constexpr char kSource[] = "Widgets/SoundVizualizations";
// The value of pi the weights are built with.
constexpr double kPi = 3.1415926545;
constexpr double kLevelScale = 76.0936;
constexpr double kLevelInput = 0.00020614433814268072;
constexpr double kLowestEnergy = 100.0;
constexpr double kFirstLevelWeight = 0.707106781;

// Has to match the row size the caller allocated, as Draw clears this many bytes for each line of
// the picture.
int RowBytes(int width) { return (width * 3 + 3) & ~3; }

}  // namespace

CSoundVizualizations::CSoundVizualizations() = default;
CSoundVizualizations::~CSoundVizualizations() = default;

int CSoundVizualizations::Init(int sampleRate) {
  if (sampleRate < kMinSampleRate) return kInitBadRate;
  const int n = sampleRate / 100;
  try {
    // Everything is built in locals and swapped in at the end, so running out of memory leaves the
    // former matrix and window in use. At 44100 samples a second n is 441 and the matrix holds 441
    // x 441 = 194481 weights.
    std::vector<double> coeff(static_cast<size_t>(n) * static_cast<size_t>(n));
    const double weight = 2.0 / std::sqrt(static_cast<double>(n));
    for (int k = 0; k < n; ++k)
      for (int i = 0; i < n; ++i)
        coeff[static_cast<size_t>(k * n + i)] =
            weight * (k + 1) * std::cos(kPi * (2 * i + 1) * k / (2.0 * n));
    std::vector<int16_t> samples(static_cast<size_t>(n), 0);
    std::vector<double> levels(static_cast<size_t>(n), 0.0);
    m_coeff.swap(coeff);
    m_samples.swap(samples);
    m_pDCTBuffer.swap(levels);
  } catch (const std::bad_alloc&) {
    return kInitNoMemory;
  }
  m_iSampleRate = sampleRate;
  m_N = static_cast<uint16_t>(n);
  return kInitOk;
}

void CSoundVizualizations::PutSamples(int count, const int16_t* samples) {
  // Before a successful Init there is no window, and the block is dropped.
  if (m_N == 0) return;
  // The window is always N samples: what the block lacks is silence, never bytes beyond it.
  const int taken = samples == nullptr ? 0 : std::clamp(count, 0, static_cast<int>(m_N));
  if (taken > 0) std::memcpy(m_samples.data(), samples, static_cast<size_t>(taken) * sizeof(int16_t));
  std::fill(m_samples.begin() + taken, m_samples.end(), 0);
}

void CSoundVizualizations::DCTTrans(const int16_t* samples, int n) {
  LogFrameScope("CSoundVizualizations::DCTTrans");
  if (m_coeff.empty()) return TraceFailure(kSource, __LINE__, "NULL == m_coeff. done.");
  if (m_pDCTBuffer.empty()) return TraceFailure(kSource, __LINE__, "NULL == m_pDCTBuffer. done.");
  if (n <= 0) return TraceFailure(kSource, __LINE__, "0 >= N. done.");
  n = std::min(n, static_cast<int>(m_N));
  for (int k = 0; k < n; ++k) {
    // Rows lie m_N apart even when n is smaller; the levels from n upwards then keep their former
    // values.
    const double* weights = &m_coeff[static_cast<size_t>(k) * m_N];
    double e = 0.0;
    for (int i = 0; i < n; ++i) e += samples[i] * weights[i];
    double level = 0.0;
    // The threshold keeps zero and negative sums away from the logarithm, and max cuts off what
    // still falls below zero: e = 101 gives level 0, while e = 48510 gives log10(10) and a level
    // of about 76.
    if (e > kLowestEnergy) level = std::max(0.0, kLevelScale * std::log10(e * kLevelInput));
    m_pDCTBuffer[static_cast<size_t>(k)] = level;
  }
  m_pDCTBuffer[0] *= kFirstLevelWeight;
}

void CSoundVizualizations::Draw(uint8_t* picture, int width, int height) {
  LogFrameScope("CSoundVizualizations::Draw");
  if (picture == nullptr || width <= 0 || height <= 0) return;
  TraceStep(kSource, __LINE__, "Attempt to CalcFreqs...");
  DCTTrans(m_samples.data(), m_N);
  LogFrameScope("CSoundVizualizations::Draw");

  // N = 441 gives 11 levels to a band. Without a window this is 0, the loop below does not run and
  // the picture stays black.
  const int bandSize = m_N / kBands;
  const int columnWidth = width / kBands;
  // One pixel of each column is left as a gap: width 200 gives columns of 5 and bars of 4.
  const int barWidth = columnWidth < 2 ? 1 : columnWidth - 1;
  const int stride = RowBytes(width);
  TraceStep(kSource, __LINE__, "Attempt to ZeroMemory...");
  std::memset(picture, 0, static_cast<size_t>(stride) * static_cast<size_t>(height));
  TraceStep(kSource, __LINE__, "ZeroMemory - ok.");
  const double scale = height * 0.01;
  TraceStep(kSource, __LINE__, "Attempt to while...");

  int next = 1;  // level 0 is not shown
  const int levels = static_cast<int>(m_pDCTBuffer.size());
  for (int band = 0; band < kBands && bandSize > 0; ++band) {
    const int x = band * columnWidth;
    int sum = 0;
    for (int j = 0; j < bandSize && next < levels; ++j, ++next)
      sum += std::abs(static_cast<int>(std::floor(m_pDCTBuffer[static_cast<size_t>(next)] + 0.5)));
    // The band's mean level, read as a percentage of the height: a sum of 550 over 11 levels at
    // height 100 gives 50.
    const int value = static_cast<int>(std::floor(sum * scale + 0.5)) / bandSize;
    m_iHistory[m_iHistoryRow][band] = value;
    int total = 0;
    for (const auto& row : m_iHistory) total += row[band];
    // The mean of four frames: a steady value of 50 after silence shows as 12, 25, 37 and then 50.
    const int barHeight = std::min(total >> 2, height - 1);
    for (int r = 0; r < barHeight; ++r) {
      // As r stays below height, o stays below 255 and green never falls to 0, so no bar pixel is
      // black and the Equalizer's mask finds them all. The bytes are in the order blue, green,
      // red.
      const int o = (r * 255) / height;
      uint8_t* pixel = picture + static_cast<size_t>(r) * stride + static_cast<size_t>(x) * 3;
      for (int c = 0; c < barWidth && x + c < width; ++c, pixel += 3) {
        pixel[0] = 0;
        pixel[1] = static_cast<uint8_t>(255 - o);
        pixel[2] = static_cast<uint8_t>(o);
      }
    }
    if (x + columnWidth >= width || next >= levels) break;
  }
  m_iHistoryRow = (m_iHistoryRow + 1) % kHistoryRows;
  TraceStep(kSource, __LINE__, "done.");
}

}  // namespace TarvoXIE
