// Compares decoded speech with the original: log-spectral distance and cepstral distance
// (both in dB) over the frames where the original is active, after aligning the decoded sound
// by the delay that best matches the level contours.
//
//   lpcquality REFERENCE.wav DECODED.wav|DECODED.raw
//
// A .raw file is headerless 16-bit little-endian mono at 8000 samples per second.
// Prints "lsd=<dB> cd=<dB> delay=<samples> frames=<n>".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/Audio/Lpc/LpcToolkit.h"
#include "platform/core/ProgramUsage.h"
#include "platform/shell/ProgramMain.h"
#include "tools/lpcwav/WavFile.h"

namespace {

constexpr int kFrame = 256;
constexpr int kHop = 128;
constexpr int kMaxDelay = 800;
constexpr int kCepstra = 12;
constexpr double kPi = 3.14159265358979323846;

// Short-time level (RMS over 64 samples, in dB), which a parametric coder keeps while it
// discards the waveform's phase.
std::vector<double> Envelope(const std::vector<int16_t>& x) {
  constexpr int kSpan = 64;
  std::vector<double> env(x.size(), 0.0);
  double sum = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    sum += static_cast<double>(x[i]) * x[i];
    if (i >= kSpan) sum -= static_cast<double>(x[i - kSpan]) * x[i - kSpan];
    env[i] = 10 * std::log10(std::max(sum, 0.0) / kSpan + 1.0);
  }
  double mean = 0;
  for (double v : env) mean += v;
  mean /= std::max<size_t>(env.size(), 1);
  for (double& v : env) v -= mean;
  return env;
}

// The delay of the decoded sound: the shift that best matches the two level contours.
int BestDelay(const std::vector<int16_t>& ref, const std::vector<int16_t>& test) {
  const std::vector<double> a = Envelope(ref), b = Envelope(test);
  int best = 0;
  double bestCorr = -1e300;
  for (int d = -kMaxDelay; d <= kMaxDelay; ++d) {
    double c = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
      const long j = static_cast<long>(i) + d;
      if (j >= 0 && j < static_cast<long>(b.size())) c += a[i] * b[j];
    }
    if (c > bestCorr) {
      bestCorr = c;
      best = d;
    }
  }
  return best;
}

// Log power spectrum (dB) of one Hann-windowed frame, bins 0..kFrame/2.
std::vector<double> LogSpectrum(const std::vector<int16_t>& x, long start) {
  std::vector<float> data(2 * kFrame, 0.0f);
  for (int i = 0; i < kFrame; ++i) {
    const long j = start + i;
    const double w = 0.5 - 0.5 * std::cos(2 * kPi * i / kFrame);
    data[2 * i] = j >= 0 && j < static_cast<long>(x.size()) ? static_cast<float>(w * x[j]) : 0.0f;
  }
  Codecs::Lpc::ComplexFft(data.data(), kFrame, -1);
  std::vector<double> db(kFrame / 2 + 1);
  for (int k = 0; k <= kFrame / 2; ++k)
    db[k] = 10 * std::log10(static_cast<double>(data[2 * k]) * data[2 * k] +
                            static_cast<double>(data[2 * k + 1]) * data[2 * k + 1] + 1.0);
  return db;
}

// Real cepstrum c[1..kCepstra] of a log spectrum given in dB.
std::vector<double> Cepstrum(const std::vector<double>& db) {
  const int bins = static_cast<int>(db.size()) - 1;
  std::vector<double> c(kCepstra + 1, 0.0);
  for (int n = 1; n <= kCepstra; ++n) {
    double s = 0;
    for (int k = 0; k <= bins; ++k) {
      const double weight = (k == 0 || k == bins) ? 1.0 : 2.0;
      s += weight * db[k] * std::log(10.0) / 20.0 * std::cos(kPi * n * k / bins);
    }
    c[n] = s / (2.0 * bins);
  }
  return c;
}

bool ReadSound(const std::string& path, LpcWav::PcmSound& sound, std::string& error) {
  if (path.size() < 4 || path.compare(path.size() - 4, 4, ".raw") != 0)
    return LpcWav::ReadWav(path, sound, error);
  return LpcWav::ReadRawSamples(path, sound, error);
}

}  // namespace

int main(int argc, char** argv) try {
  platform::OpenClosedStandardDescriptors();
  constexpr char kUsage[] = "usage: lpcquality REFERENCE.wav DECODED.wav\n";
  if (platform::AnswerHelp(argc, argv, kUsage)) return 0;
  if (argc < 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  LpcWav::PcmSound ref, test;
  std::string error;
  if (!ReadSound(argv[1], ref, error) || !ReadSound(argv[2], test, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const int delay = BestDelay(ref.samples, test.samples);

  // Active frames: within 30 dB of the loudest frame of the reference.
  std::vector<double> energy;
  for (size_t s = 0; s + kFrame <= ref.samples.size(); s += kHop) {
    double e = 0;
    for (int i = 0; i < kFrame; ++i) e += static_cast<double>(ref.samples[s + i]) * ref.samples[s + i];
    energy.push_back(10 * std::log10(e / kFrame + 1.0));
  }
  const double loudest = energy.empty() ? 0 : *std::max_element(energy.begin(), energy.end());

  double lsdSum = 0, cdSum = 0;
  int frames = 0;
  for (size_t f = 0; f < energy.size(); ++f) {
    if (energy[f] < loudest - 30) continue;
    const long start = static_cast<long>(f) * kHop;
    const std::vector<double> a = LogSpectrum(ref.samples, start),
                              b = LogSpectrum(test.samples, start + delay);
    double sq = 0;
    for (size_t k = 0; k < a.size(); ++k) sq += (a[k] - b[k]) * (a[k] - b[k]);
    lsdSum += std::sqrt(sq / a.size());
    const std::vector<double> ca = Cepstrum(a), cb = Cepstrum(b);
    double cd = 0;
    for (int n = 1; n <= kCepstra; ++n) cd += (ca[n] - cb[n]) * (ca[n] - cb[n]);
    cdSum += 10.0 / std::log(10.0) * std::sqrt(2 * cd);
    ++frames;
  }
  std::printf("lsd=%.2f cd=%.2f delay=%d frames=%d\n", frames ? lsdSum / frames : 0.0,
              frames ? cdSum / frames : 0.0, delay, frames);
  // The figures are the tool's result: figures nobody got are a failure.
  return platform::StandardOutputWritten("lpcquality") ? 0 : 1;
} catch (...) {
  return platform::EndOnEscapedException("lpcquality", 1);
}
