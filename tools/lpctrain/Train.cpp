// Trains the LSF and harmonic-magnitude codebooks of the speech codecs on synthetic speech and
// writes them as a C++ source file.
//
//   lpctrain OUTPUT.cpp [SECONDS [SPEECH.wav...]]
//
// SECONDS of our synthetic speech are always used (600 by default); WAV files (16-bit mono,
// 8000 samples per second) add LSF training material. train.sh beside this file makes the
// committed tables.
//
// LSF vectors come from the same analysis the encoder runs (Hamming window, autocorrelation,
// Schur recursion, bandwidth expansion, root search, spacing); each stage of the multi-stage
// codebook is trained by weighted LBG (splitting, then k-means) on the residual left by the
// stages before it. Harmonic magnitudes come from the prediction residual of voiced frames at
// the synthesiser's true pitch and are trained in the weighted domain the search uses. The rows
// that must keep fixed values stay pinned during training. Seeds are fixed, so the output is
// reproducible.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codecs/Audio/Lpc/LpcAnalysis.h"
#include "codecs/Audio/Lpc/LpcQuantise.h"
#include "codecs/Audio/Lpc/LpcToolkit.h"
#include "platform/core/ProgramUsage.h"
#include "platform/shell/ProgramMain.h"
#include "platform/shell/WholeFile.h"
#include "tools/lpctrain/SpeechSynth.h"
#include "tools/lpcwav/WavFile.h"

using namespace Codecs::Lpc;
using LpcTrain::SynthesiseSpeech;
using LpcTrain::SynthSpeech;
using LpcWav::PcmSound;
using LpcWav::ReadWav;

namespace {

constexpr int kDim = kLsfDimension;
constexpr int kFrame = 160;
constexpr int kWindow = kFrame + 20;
constexpr double kNyquistHz = 4000.0;

struct PinnedRow {
  int row;
  float values[kDim];
};

// Rows with fixed values (Hz for the LSF stages, unweighted for the harmonic codebook).
const std::vector<PinnedRow> kPinnedStage[4] = {
    {{0, {355.243f, 492.66f, 635.386f, 980.348f, 1837.26f, 2145.0f, 2413.63f, 2740.71f, 3093.75f, 3368.61f}},
     {1, {484.73f, 640.393f, 823.555f, 1338.89f, 1880.24f, 2096.15f, 2435.88f, 2765.3f, 3111.36f, 3418.14f}}},
    {{0,
      {-1.08348f, -11.5784f, 2.30632f, -13.9963f, -69.4563f, 37.7664f, -72.5551f, -159.216f, -339.819f,
       -152.119f}}},
    {},
    {{63,
      {-7.55326f, 16.7107f, -31.9821f, -28.9038f, -40.6963f, -28.3797f, 36.02f, -21.9814f, -5.02f,
       -4.84708f}}},
};
const std::vector<PinnedRow> kPinnedHarmonic = {
    {0,
     {0.822998f, 1.4963f, 0.584847f, 1.31351f, 0.846008f, 0.614041f, 0.615298f, 0.881819f, 1.22733f,
      0.902116f}},
    {255,
     {1.49399f, 1.11709f, 1.21121f, 1.31185f, 0.619853f, 0.708056f, 0.764515f, 0.708914f, 0.718302f,
      0.743372f}},
};

struct TrainingSet {
  std::vector<float> vectors;  // n x kDim
  std::vector<float> weights;  // n x kDim, all 1 for plain squared error
  size_t Count() const { return vectors.size() / kDim; }
};

double Distance(const float* x, const float* c, const float* w) {
  double d = 0;
  for (int k = 0; k < kDim; ++k) d += w[k] * (x[k] - c[k]) * (x[k] - c[k]);
  return d;
}

int Nearest(const std::vector<float>& book, int size, const float* x, const float* w) {
  int best = 0;
  double bestD = 1e300;
  for (int i = 0; i < size; ++i) {
    const double d = Distance(x, &book[i * kDim], w);
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}

// Weighted k-means passes; pinned rows keep their values, empty cells take a perturbed copy of
// the busiest cell's centroid.
void KMeans(const TrainingSet& set, std::vector<float>& book, int size, const std::vector<bool>& pinned,
            int passes) {
  const size_t n = set.Count();
  std::vector<int> cell(n);
  for (int pass = 0; pass < passes; ++pass) {
    std::vector<double> num(size * kDim, 0.0), den(size * kDim, 0.0);
    std::vector<int> count(size, 0);
    for (size_t i = 0; i < n; ++i) {
      const float* x = &set.vectors[i * kDim];
      const float* w = &set.weights[i * kDim];
      const int c = Nearest(book, size, x, w);
      cell[i] = c;
      ++count[c];
      for (int k = 0; k < kDim; ++k) {
        num[c * kDim + k] += w[k] * x[k];
        den[c * kDim + k] += w[k];
      }
    }
    const int busiest = static_cast<int>(std::max_element(count.begin(), count.end()) - count.begin());
    for (int c = 0; c < size; ++c) {
      if (pinned[c]) continue;
      for (int k = 0; k < kDim; ++k) {
        if (count[c] > 0 && den[c * kDim + k] > 0)
          book[c * kDim + k] = static_cast<float>(num[c * kDim + k] / den[c * kDim + k]);
        else
          book[c * kDim + k] = book[busiest * kDim + k] * (1.0f + 0.01f * ((c + k) % 3 - 1));
      }
    }
  }
}

// LBG: start from the centroid, split every cell in two and refine until the codebook is full.
std::vector<float> TrainCodebook(const TrainingSet& set, int size, const std::vector<PinnedRow>& pins,
                                 float splitScale) {
  std::vector<float> book(kDim, 0.0f);
  std::vector<double> sum(kDim, 0.0), wsum(kDim, 0.0);
  for (size_t i = 0; i < set.Count(); ++i)
    for (int k = 0; k < kDim; ++k) {
      sum[k] += set.weights[i * kDim + k] * set.vectors[i * kDim + k];
      wsum[k] += set.weights[i * kDim + k];
    }
  for (int k = 0; k < kDim; ++k) book[k] = static_cast<float>(sum[k] / std::max(wsum[k], 1e-9));

  int current = 1;
  while (current < size) {
    const int next = std::min(size, current * 2);
    book.resize(next * kDim);
    for (int c = current; c < next; ++c) {
      const int parent = c - current;
      for (int k = 0; k < kDim; ++k) {
        const float delta = splitScale * (k % 2 ? 1.0f : -1.0f) * (1.0f + 0.1f * (c % 5));
        book[c * kDim + k] = book[parent * kDim + k] + delta;
        book[parent * kDim + k] -= delta;
      }
    }
    current = next;
    KMeans(set, book, current, std::vector<bool>(current, false), 12);
  }
  std::vector<bool> pinned(size, false);
  for (const PinnedRow& p : pins) {
    std::copy(p.values, p.values + kDim, &book[p.row * kDim]);
    pinned[p.row] = true;
  }
  if (!pins.empty()) KMeans(set, book, size, pinned, 8);
  return book;
}

struct Features {
  TrainingSet lsf;        // Hz, weighted
  TrainingSet harmonics;  // weighted magnitudes, plain error
};

// Adds the LSF vectors of every active frame of `samples` and, where `pitch` is given and voiced
// all through the analysis window, the harmonic magnitudes at that pitch.
void Extract(const std::vector<int16_t>& samples, const std::vector<float>* pitchTrack, Features& out) {
  float hamming[kWindow];
  for (int n = 0; n < kWindow; ++n)
    hamming[n] = static_cast<float>(0.54 + 0.46 * std::cos(2.0 * M_PI * (n - kWindow / 2 + 0.5) / kWindow));
  float hw[kHarmonics];
  HarmonicWeights(hw);
  const std::vector<float> unit(kDim, 1.0f);

  for (size_t start = kOrder; start + kWindow <= samples.size(); start += kFrame) {
    float x[kOrder + kWindow];
    for (int i = 0; i < kOrder + kWindow; ++i) x[i] = samples[start - kOrder + i];
    float* win = x + kOrder;
    if (Energy(win, kWindow) / kWindow < 100.0f) continue;  // pauses teach nothing

    float windowed[kWindow], r[kOrder + 1], k[kOrder + 1], a[kOrder + 1];
    Multiply(win, hamming, windowed, kWindow);
    Autocorrelate(windowed, r, kOrder, kWindow);
    SchurRecursion(r, a, k, kOrder);
    a[0] = 1.0f;
    ExpandBandwidth(a, a, 0.994f, kOrder);
    float lsf[kOrder + 1];
    if (!PredToLsf(a, lsf, kOrder)) continue;
    ClampLsf(lsf, kLsfMinSpacing, kOrder);
    float w[kDim];
    LsfWeights(w, lsf, a, kOrder);
    for (int i = 0; i < kDim; ++i) {
      out.lsf.vectors.push_back(static_cast<float>(lsf[i + 1] * kNyquistHz));
      out.lsf.weights.push_back(w[i]);
    }

    // Voiced all through the window: harmonic magnitudes of the residual at the true pitch.
    if (!pitchTrack) continue;
    float pitch = 0;
    bool voiced = true;
    for (int i = 0; i < kWindow && voiced; ++i) {
      voiced = (*pitchTrack)[start + i] > 0;
      pitch += (*pitchTrack)[start + i];
    }
    if (!voiced) continue;
    pitch /= kWindow;
    float residual[kWindow], mag[kHarmonics];
    ZeroFilter(win, a, residual, kOrder, kWindow);
    Multiply(residual, hamming, residual, kWindow);
    ComputeHarmonicMagnitudes(residual, mag, pitch, kHarmonics, kWindow);
    for (int i = 0; i < kHarmonics; ++i) {
      out.harmonics.vectors.push_back(mag[i] * hw[i]);
      out.harmonics.weights.push_back(1.0f);
    }
  }
}

void SubtractNearest(TrainingSet& set, const std::vector<float>& book, int size) {
  for (size_t i = 0; i < set.Count(); ++i) {
    float* x = &set.vectors[i * kDim];
    const int c = Nearest(book, size, x, &set.weights[i * kDim]);
    for (int k = 0; k < kDim; ++k) x[k] -= book[c * kDim + k];
  }
}

// The longest speech it trains on: ten hours.
constexpr double kLongestSeconds = 36000;

void WriteTable(FILE* f, const char* name, const std::vector<float>& values) {
  std::fprintf(f, "const float %s[%zu] = {\n", name, values.size());
  for (size_t i = 0; i < values.size(); i += kDim) {
    std::fprintf(f, "   ");
    for (int k = 0; k < kDim; ++k) std::fprintf(f, " %.6g,", values[i + k]);
    std::fprintf(f, "\n");
  }
  std::fprintf(f, "};\n");
}

}  // namespace

int main(int argc, char** argv) try {
  platform::OpenClosedStandardDescriptors();
  constexpr char kUsage[] = "usage: lpctrain OUTPUT.cpp [SECONDS] [SPEECH.wav]...\n";
  if (platform::AnswerHelp(argc, argv, kUsage)) return 0;
  // An option is never taken for the file to write.
  if (argc < 2 || argv[1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  double seconds = 600.0;
  if (argc > 2) {
    char* end = nullptr;
    seconds = std::strtod(argv[2], &end);
    if (end == argv[2] || *end != 0 || !(seconds > 0 && seconds <= kLongestSeconds)) {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  platform::TakeFileSizeLimitAsError();
  // The training takes minutes: a file it could not write is said before, not after.
  std::string why;
  const std::string output = argv[1];
  if (!platform::CanWriteFile(output, &why)) {
    std::fprintf(stderr, "lpctrain: cannot write %s\n", why.c_str());
    return 1;
  }
  Features features;
  const SynthSpeech synthetic = SynthesiseSpeech(20261214u, seconds);
  Extract(synthetic.samples, &synthetic.pitch, features);
  for (int i = 3; i < argc; ++i) {
    PcmSound sound;
    std::string error;
    if (!ReadWav(argv[i], sound, error) || sound.rate != 8000 || sound.channels != 1) {
      std::fprintf(stderr, "lpctrain: %s\n",
                   error.empty() ? (std::string(argv[i]) + ": need mono sound at 8000 samples per second").c_str()
                                 : error.c_str());
      return 1;
    }
    Extract(sound.samples, nullptr, features);
  }
  std::fprintf(stderr, "%zu LSF vectors, %zu harmonic vectors\n", features.lsf.Count(),
               features.harmonics.Count());

  std::vector<float> lsfBook;
  const float splitHz[4] = {20.0f, 10.0f, 6.0f, 4.0f};
  for (int stage = 0; stage < kMaxLsfStages; ++stage) {
    const int size = kLsfStageLevels[stage];
    std::vector<float> book = TrainCodebook(features.lsf, size, kPinnedStage[stage], splitHz[stage]);
    SubtractNearest(features.lsf, book, size);
    lsfBook.insert(lsfBook.end(), book.begin(), book.end());
    std::fprintf(stderr, "LSF stage %d trained\n", stage + 1);
  }

  // Harmonic rows: pinned values are given unweighted, the training runs weighted.
  float hw[kHarmonics];
  HarmonicWeights(hw);
  std::vector<PinnedRow> pins = kPinnedHarmonic;
  for (PinnedRow& p : pins)
    for (int k = 0; k < kHarmonics; ++k) p.values[k] *= hw[k];
  std::vector<float> harmonic = TrainCodebook(features.harmonics, kHarmonicLevels, pins, 0.02f);
  for (size_t i = 0; i < harmonic.size(); ++i) harmonic[i] /= hw[i % kHarmonics];
  for (const PinnedRow& p : kPinnedHarmonic)  // exact values, free of the weight round trip
    std::copy(p.values, p.values + kHarmonics, &harmonic[p.row * kHarmonics]);

  // The table is made in memory and written whole: a failed write leaves no half a table.
  char* text = nullptr;
  size_t length = 0;
  FILE* f = open_memstream(&text, &length);
  if (!f) {
    std::fprintf(stderr, "lpctrain: out of memory\n");
    return 1;
  }
  std::fprintf(f,
               "// Generated by tools/lpctrain/train.sh from synthetic speech; do not edit by hand.\n"
               "// LSF stages in Hz, one after another (128, 64, 64, 64 vectors of 10); harmonic\n"
               "// magnitude rows unweighted (256 vectors of 10).\n"
               "#include \"codecs/Audio/Lpc/LpcQuantise.h\"\n\nnamespace Codecs::Lpc {\n\n");
  WriteTable(f, "kLsfCodebookHz", lsfBook);
  std::fprintf(f, "\n");
  WriteTable(f, "kHarmonicCodebook", harmonic);
  std::fprintf(f, "\n}  // namespace Codecs::Lpc\n");
  const bool made = std::fclose(f) == 0;
  const std::string table = made && text != nullptr ? std::string(text, length) : std::string();
  std::free(text);
  if (!made || !platform::WriteWholeFile(output, table, &why)) {
    std::fprintf(stderr, "lpctrain: %s\n", made ? why.c_str() : "out of memory");
    return 1;
  }
  return 0;
} catch (...) {
  return platform::EndOnEscapedException("lpctrain", 1);
}
