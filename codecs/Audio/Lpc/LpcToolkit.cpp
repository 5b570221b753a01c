/*
 * Supplies the arithmetic under the speech coder: vector sums, pole and zero filters, conversions
 * between predictor, reflection and line spectral forms, and two transforms. On the analysis side
 * autocorrelations lead through the Schur recursion to reflection coefficients and a predictor,
 * which a root search turns into LSFs; the way back rebuilds the predictor from them. The
 * functions keep no state of their own, so the history a filter needs must sit in front of its
 * samples. The wrappers at the end do that copying for callers who hold a separate memory array.
 */
#include "codecs/Audio/Lpc/LpcToolkit.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Codecs::Lpc {

namespace {
constexpr double kPi = 3.14159265358979323846;
// Conversions size their scratch from this, so p must not exceed 16; the LSF ones also need p
// even, since they split it into two halves.
constexpr int kMaxOrder = 16;  // scratch arrays of the LP conversions
}  // namespace

float Energy(const float* x, int n) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += static_cast<double>(x[i]) * x[i];
  return static_cast<float>(s);
}

float Dot(const float* x, const float* y, int n) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += static_cast<double>(x[i]) * y[i];
  return static_cast<float>(s);
}

void Scale(float* x, float s, int n) {
  for (int i = 0; i < n; ++i) x[i] *= s;
}

void Add(float* x, const float* y, int n) {
  for (int i = 0; i < n; ++i) x[i] += y[i];
}

void Subtract(float* x, const float* y, int n) {
  for (int i = 0; i < n; ++i) x[i] -= y[i];
}

void Multiply(const float* x, const float* y, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = x[i] * y[i];
}

void Copy(float* dst, const float* src, int n) { std::copy(src, src + n, dst); }

void Interpolate(const float* prev, const float* cur, float* out, float f, int n) {
  for (int i = 0; i < n; ++i)
    out[i] = static_cast<float>((1.0 - f) * prev[i] + static_cast<double>(f) * cur[i]);
}

int ArgMax(const float* x, int n) {
  int best = 0;
  for (int i = 1; i < n; ++i)
    if (x[i] > x[best]) best = i;
  return best;
}

// Insertion sort into a local copy, so x is untouched. Entries past the 16th are ignored, and an
// even n gives the upper middle value: for n = 4 the third smallest.
float Median(const float* x, int n) {
  float v[16];
  n = std::min(n, 16);
  for (int i = 0; i < n; ++i) {
    float t = x[i];
    int j = i;
    for (; j > 0 && v[j - 1] > t; --j) v[j] = v[j - 1];
    v[j] = t;
  }
  return v[n / 2];
}

float Peakiness(const float* x, int n) {
  double s1 = 0, s2 = 0;
  for (int i = 0; i < n; ++i) {
    s1 += std::fabs(x[i]);
    s2 += static_cast<double>(x[i]) * x[i];
  }
  // Guards the division for near-silent input; the 0 returned lies below the 1 of a flat signal,
  // so it cannot pass for a real result.
  if (s1 <= 0.01) return 0.0f;
  return static_cast<float>(std::sqrt(n * s2) / s1);
}

void PoleFilter(const float* in, const float* a, float* out, int p, int n) {
  for (int i = 0; i < n; ++i) {
    double s = in[i];
    for (int j = 1; j <= p; ++j) s -= static_cast<double>(a[j]) * out[i - j];
    out[i] = static_cast<float>(s);
  }
}

void ZeroFilter(const float* in, const float* b, float* out, int p, int n) {
  // Runs from the end so that, when in and out are the same array, the earlier inputs each sum
  // needs have not been overwritten yet.
  for (int i = n - 1; i >= 0; --i) {
    double s = 0;
    for (int j = 0; j <= p; ++j) s += static_cast<double>(b[j]) * in[i - j];
    out[i] = static_cast<float>(s);
  }
}

void Autocorrelate(const float* x, float* r, int p, int n) {
  for (int k = 0; k <= p; ++k) r[k] = Dot(x, x + k, n - k);
  // The floor keeps the Schur recursion's first divisor away from zero for a silent window.
  if (r[0] < 1.0f) r[0] = 1.0f;
}

// Le Roux-Gueguen form: forward[j] and backward[j] hold the correlations of the forward and
// backward prediction errors of the current order with the signal, so each reflection
// coefficient comes from a ratio of two of them without forming the predictor.
float SchurRecursion(const float* r, float* a, float* k, int p) {
  double forward[kMaxOrder + 1], backward[kMaxOrder + 1];
  for (int j = 0; j <= p; ++j) forward[j] = backward[j] = r[j];
  double error = r[0];
  for (int m = 1; m <= p; ++m) {
    double km = backward[m - 1] != 0 ? -forward[m] / backward[m - 1] : 0.0;
    k[m] = static_cast<float>(km);
    // Going down in j leaves backward[j - 1] at the previous order until it is used, and f holds
    // the new forward value until backward[j] has read the old one. With r = {2, 1} and p = 1,
    // k[1] is -0.5 and the error falls to 2 * 0.75 = 1.5.
    for (int j = p; j >= m; --j) {
      double f = forward[j] + km * backward[j - 1];
      backward[j] = backward[j - 1] + km * forward[j];
      forward[j] = f;
    }
    error *= 1.0 - km * km;
  }
  if (a) {
    a[0] = 1.0f;
    ReflToPred(k, a, p);
  }
  return static_cast<float>(error);
}

// Step-up recursion: order i adds k[i] times the reversed order i - 1 predictor, hence the copy in
// old. k[1] = -0.5 and k[2] = 0.2 give a[1] = -0.6 and a[2] = 0.2. a[0] is not written.
void ReflToPred(const float* k, float* a, int p) {
  double cur[kMaxOrder + 1] = {1.0};
  for (int i = 1; i <= p; ++i) {
    double old[kMaxOrder + 1];
    std::copy(cur, cur + i, old);
    cur[i] = k[i];
    for (int j = 1; j < i; ++j) cur[j] = old[j] + k[i] * old[i - j];
  }
  for (int i = 1; i <= p; ++i) a[i] = static_cast<float>(cur[i]);
}

// Undoes ReflToPred from the highest order down: the last coefficient is the reflection
// coefficient, and removing it leaves the next lower predictor. From a = {1, -0.6, 0.2}, k[2] =
// 0.2 and k[1] = (-0.6 + 0.12) / 0.96 = -0.5.
void PredToRefl(const float* a, float* k, int p) {
  double cur[kMaxOrder + 1];
  for (int i = 1; i <= p; ++i) cur[i] = a[i];
  for (int i = p; i >= 1; --i) {
    double ki = cur[i];
    k[i] = static_cast<float>(ki);
    double denom = 1.0 - ki * ki;
    if (denom == 0) denom = 1e-9;  // unstable input: keep the result finite
    double next[kMaxOrder + 1];
    for (int j = 1; j < i; ++j) next[j] = (cur[j] - ki * cur[i - j]) / denom;
    std::copy(next + 1, next + i, cur + 1);
  }
}

void ExpandBandwidth(const float* src, float* dst, float gamma, int p) {
  double g = gamma;
  for (int k = 1; k <= p; ++k) {
    dst[k] = static_cast<float>(src[k] * g);
    g *= gamma;
  }
}

// Horner's rule on the polynomial in z^-1, rotating by e^{-jw} once per coefficient.
float InversePower(const float* a, float omega, int p) {
  if (p == 0) return 1.0f;
  double c = std::cos(omega), s = -std::sin(omega);
  double re = a[p], im = 0;
  for (int k = p - 1; k >= 0; --k) {
    double nr = re * c - im * s;
    double ni = re * s + im * c;
    re = nr + (k == 0 ? 1.0 : a[k]);
    im = ni;
  }
  return static_cast<float>(re * re + im * im);
}

float ChebyshevSum(float x, const float* c, int m) {
  double b1 = 0, b2 = 0;
  for (int k = m; k >= 1; --k) {
    double b0 = 2.0 * x * b1 - b2 + c[k];
    b2 = b1;
    b1 = b0;
  }
  return static_cast<float>(x * b1 - b2 + c[0]);
}

bool PredToLsf(const float* a, float* lsf, int p) {
  const int h = p / 2;
  float P[kMaxOrder / 2 + 1], Q[kMaxOrder / 2 + 1];
  P[h] = Q[h] = 1.0f;
  for (int i = 1; i <= h; ++i) {
    // The running subtraction and addition divide the known roots at z = -1 and z = 1 out of the
    // sum and difference polynomials. What is left is symmetric, so half its coefficients serve as
    // a Chebyshev series in cos(w), with the constant term halved below.
    P[h - i] = a[i] + a[p + 1 - i] - P[h - i + 1];
    Q[h - i] = a[i] - a[p + 1 - i] + Q[h - i + 1];
  }
  P[0] *= 0.5f;
  Q[0] *= 0.5f;

  constexpr float kStep = 1.0f / 128.0f;
  const float* poly[2] = {P, Q};
  int which = 0;
  lsf[0] = 0.0f;
  float fPrev = ChebyshevSum(1.0f, P, h);
  int k = 1;
  bool found = false;
  // x falls from 1, so frequencies come out rising. The bound lies one step beyond -1, which lets
  // the last interval reach that end.
  for (float x = 1.0f - kStep; x > -1.0078125f; x -= kStep) {
    float f = ChebyshevSum(x, poly[which], h);
    if (fPrev * f <= 0.0f) {
      float lo = x, fLo = f, hi = x + kStep, fHi = fPrev;
      // Four halvings shrink the bracket from 1/128 to 1/2048; a straight line between its ends
      // then places the root.
      for (int b = 0; b < 4; ++b) {
        float mid = 0.5f * (lo + hi);
        float fMid = ChebyshevSum(mid, poly[which], h);
        if (fHi * fMid < 0.0f) {
          lo = mid;
          fLo = fMid;
        } else {
          hi = mid;
          fHi = fMid;
        }
      }
      float xr = (fLo != fHi) ? (hi * fLo - lo * fHi) / (fLo - fHi) : lo;
      xr = std::clamp(xr, -1.0f, 1.0f);
      lsf[k] = static_cast<float>(std::acos(xr) / kPi);
      // Roots of the two polynomials alternate along the frequency axis, so the search changes
      // polynomial after each root and resumes from that point with the other one's value.
      which ^= 1;
      if (++k > p) {
        found = true;
        break;
      }
      fPrev = ChebyshevSum(xr, poly[which], h);
      x = xr;
    } else {
      fPrev = f;
    }
  }
  // With delta 0 this only sorts, which can also move leftover values in among the roots found.
  ClampLsf(lsf, 0.0f, p);
  return found;
}

void LsfToPred(float* lsf, float* a, int p) {
  const int h = p / 2;
  ClampLsf(lsf, 0.0f, p);
  double f1[kMaxOrder / 2 + 1] = {}, f2[kMaxOrder / 2 + 1] = {};
  f1[0] = f2[0] = 1.0;
  f1[1] = -2.0 * std::cos(kPi * lsf[1]);
  f2[1] = -2.0 * std::cos(kPi * lsf[2]);
  for (int i = 2; i <= h; ++i) {
    double c1 = -2.0 * std::cos(kPi * lsf[2 * i - 1]);
    double c2 = -2.0 * std::cos(kPi * lsf[2 * i]);
    // Each polynomial is symmetric, so only its first half is kept; the coefficient just past the
    // old middle equals the one just before it. The loop then multiplies by 1 + c z^-1 + z^-2,
    // downwards so that lower terms are still the old ones.
    f1[i] = f1[i - 2];
    f2[i] = f2[i - 2];
    for (int j = i; j >= 2; --j) {
      f1[j] += c1 * f1[j - 1] + f1[j - 2];
      f2[j] += c2 * f2[j - 1] + f2[j - 2];
    }
    f1[1] += c1 * f1[0];
    f2[1] += c2 * f2[0];
  }
  // Puts back the factors 1 + z^-1 and 1 - z^-1; half the sum and half the difference then give a
  // coefficient and its mirror. a[0] is not written.
  for (int i = h; i >= 1; --i) {
    f1[i] += f1[i - 1];
    f2[i] -= f2[i - 1];
    a[i] = static_cast<float>(0.5 * (f1[i] + f2[i]));
    a[p + 1 - i] = static_cast<float>(0.5 * (f1[i] - f2[i]));
  }
}

void ClampLsf(float* lsf, float delta, int p) {
  bool swapped = true;
  for (int pass = 0; pass < 10 && swapped; ++pass) {
    swapped = false;
    for (int j = 1; j < p; ++j) {
      if (lsf[j] > lsf[j + 1]) {
        std::swap(lsf[j], lsf[j + 1]);
        swapped = true;
      }
    }
  }
  if (swapped) return;  // still out of order after ten passes

  for (int pass = 0; pass < 10; ++pass) {
    for (int j = 1; j < p; ++j) {
      float gap = lsf[j + 1] - lsf[j];
      if (gap >= delta) continue;
      // Each side normally takes half the shortfall. A side whose outer gap is already under delta
      // stays put, and one with a gap under 2 * delta moves by half the excess: for delta 0.02 and
      // an outer gap of 0.03, by 0.005. Outer gaps thus never drop below delta, and later passes
      // help pairs that were hemmed in.
      float up = 0.5f * (delta - gap), down = up;
      if (j == 1) {
        if (lsf[1] < delta) down = 0.5f * lsf[1];
      } else {
        float g = lsf[j] - lsf[j - 1];
        if (g < delta)
          down = 0.0f;
        else if (g < 2 * delta)
          down = 0.5f * (g - delta);
      }
      if (j == p - 1) {
        if (lsf[p] > 1.0f - delta) up = 0.5f * (1.0f - lsf[p]);
      } else {
        float g = lsf[j + 2] - lsf[j + 1];
        if (g < delta)
          up = 0.0f;
        else if (g < 2 * delta)
          up = 0.5f * (g - delta);
      }
      lsf[j] -= down;
      lsf[j + 1] += up;
    }
  }
}

void ComplexFft(float* data, int n, int sign) {
  // Bit-reversal reordering of the n complex values.
  for (int i = 0, j = 0; i < n; ++i) {
    if (i < j) {
      std::swap(data[2 * i], data[2 * j]);
      std::swap(data[2 * i + 1], data[2 * j + 1]);
    }
    // Adds one to j with its bits reversed: for n = 8, j runs 0, 4, 2, 6, 1, 5, 3, 7. Swapping
    // only when i < j exchanges each pair once.
    int bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j |= bit;
  }
  // Butterflies of doubling length. Nothing is scaled, so a transform followed by one of opposite
  // sign returns the data times n.
  for (int len = 2; len <= n; len <<= 1) {
    double theta = sign * 2.0 * kPi / len;
    double wStepRe = std::cos(theta), wStepIm = std::sin(theta);
    double wRe = 1.0, wIm = 0.0;
    for (int m = 0; m < len / 2; ++m) {
      for (int i = m; i < n; i += len) {
        int j = i + len / 2;
        double tRe = wRe * data[2 * j] - wIm * data[2 * j + 1];
        double tIm = wRe * data[2 * j + 1] + wIm * data[2 * j];
        data[2 * j] = static_cast<float>(data[2 * i] - tRe);
        data[2 * j + 1] = static_cast<float>(data[2 * i + 1] - tIm);
        data[2 * i] = static_cast<float>(data[2 * i] + tRe);
        data[2 * i + 1] = static_cast<float>(data[2 * i + 1] + tIm);
      }
      double nRe = wRe * wStepRe - wIm * wStepIm;
      wIm = wRe * wStepIm + wIm * wStepRe;
      wRe = nRe;
    }
  }
}

void InverseRealDft(float* mag, float* out, int n) {
  n = std::clamp(n, 1, kMaxDftLength);
  const int half = n / 2;
  // Inner bins count twice, for their negative-frequency twins; bin 0 and, for even n, the Nyquist
  // bin have none. Four samples from magnitudes {1, 1, 1} use weights 1/4, 1/2, 1/4 and give the
  // pulse 1, 0, 0, 0.
  mag[0] /= n;
  for (int k = 1; k < half; ++k) mag[k] *= 2.0f / n;
  if (half >= 1) mag[half] *= (n % 2 == 0 ? 1.0f : 2.0f) / n;

  float cosTable[kMaxDftLength];
  for (int m = 0; m < n; ++m) cosTable[m] = static_cast<float>(std::cos(2.0 * kPi * m / n));
  for (int t = 0; t < n; ++t) {
    double s = 0;
    for (int k = 0; k <= half; ++k) s += static_cast<double>(mag[k]) * cosTable[(k * t) % n];
    out[t] = static_cast<float>(s);
  }
}

}  // namespace Codecs::Lpc

namespace Codecs::Lpc {

namespace {
// Largest order the wrappers below can take; it equals kDispersionOrder, the longest filter memory
// in the synthesis state.
constexpr int kMaxMemory = 64;
}

void FirWithMemory(float* x, const float* taps, int order, float* memory, int n) {
  float next[kMaxMemory];
  Copy(x - order, memory, order);
  // The tail is saved before filtering in place destroys the inputs. If n is less than order, it
  // still includes part of the old memory, which now lies in front of x.
  Copy(next, x + n - order, order);
  ZeroFilter(x, taps, x, order, n);
  Copy(memory, next, order);
}

void PoleWithMemory(float* x, const float* denominator, int order, float* memory, int n) {
  Copy(x - order, memory, order);
  PoleFilter(x, denominator, x, order, n);
  Copy(memory, x + n - order, order);
}

void PoleZeroWithMemory(float* x, const float* numerator, const float* denominator, int order, float* memory,
                        int n, int next) {
  float saved[kMaxMemory];
  Copy(x - order, memory, order);
  PoleFilter(x, denominator, x, order, n);
  // Taken between the two stages, while x holds pole outputs. With next = 160 and order 10 it
  // keeps x[150..159], even if n runs further.
  Copy(saved, x + next - order, order);
  ZeroFilter(x, numerator, x, order, n);  // still reads the previous memory before x
  Copy(memory, saved, order);
}

}  // namespace Codecs::Lpc
