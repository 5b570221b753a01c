#pragma once
// Numeric building blocks shared by the speech analysis, the quantisers and the synthesis.
// Everything works on caller-owned float arrays; sums are formed in double precision.
//
// Predictor arrays have order + 1 entries with a[0] = 1: A(z) = 1 + a[1]z^-1 + ... + a[p]z^-p.
// Reflection and LSF arrays are used from index 1 to p. LSFs are fractions of the Nyquist
// frequency (f stands for the angle pi*f).
//
// A filter's state lives in x[-p..-1], right in front of the samples: callers restore it there
// before filtering and take it back out afterwards.

namespace Codecs::Lpc {

constexpr int kOrder = 10;  // prediction order everywhere in these codecs

// Vector operations over n elements.
float Energy(const float* x, int n);
float Dot(const float* x, const float* y, int n);
void Scale(float* x, float s, int n);
void Add(float* x, const float* y, int n);
void Subtract(float* x, const float* y, int n);
void Multiply(const float* x, const float* y, float* out, int n);  // out may be x
void Copy(float* dst, const float* src, int n);
void Interpolate(const float* prev, const float* cur, float* out, float f, int n);
int ArgMax(const float* x, int n);    // first of equal largest ones
float Median(const float* x, int n);  // element n / 2 of a sorted copy; n <= 16
// sqrt(n * sum x^2) / sum |x|: 1 for a flat signal, up to sqrt(n) for a single pulse.
float Peakiness(const float* x, int n);

// out[i] = in[i] - sum a[j] out[i-j]; out[-p..-1] is the memory. in may be out.
void PoleFilter(const float* in, const float* a, float* out, int p, int n);
// out[i] = sum b[j] in[i-j]; in[-p..-1] is the memory. in may be out.
void ZeroFilter(const float* in, const float* b, float* out, int p, int n);

// r[k] = sum x[i] x[i+k], k = 0..p; r[0] is at least 1.
void Autocorrelate(const float* x, float* r, int p, int n);
// Reflection coefficients k[1..p] from autocorrelations (k[1] = -r[1]/r[0]); fills a with the
// matching predictor when a is not null. Returns the final prediction error.
float SchurRecursion(const float* r, float* a, float* k, int p);
void ReflToPred(const float* k, float* a, int p);
void PredToRefl(const float* a, float* k, int p);
void ExpandBandwidth(const float* src, float* dst, float gamma, int p);  // dst[k] = src[k] g^k
float InversePower(const float* a, float omega, int p);                  // |A(e^jw)|^2

// c[0] + sum c[k] T_k(x) by Clenshaw's recurrence.
float ChebyshevSum(float x, const float* c, int m);
// LSFs of a predictor by a grid search on cos(w) with bisection. Returns false when fewer than
// p roots were found; the LSFs not found keep their former values.
bool PredToLsf(const float* a, float* lsf, int p);
// Predictor of an LSF set; first puts lsf in order (it may reorder the caller's array).
void LsfToPred(float* lsf, float* a, int p);
// Sorts lsf[1..p] and spreads neighbours closer than delta apart, within 0..1.
void ClampLsf(float* lsf, float delta, int p);

// In-place radix-2 FFT of n interleaved complex values (n a power of two).
void ComplexFft(float* data, int n, int sign);
// Builds an n-sample zero-phase real signal from the magnitudes mag[0..n/2] (which it rescales).
// n is at most kMaxDftLength.
constexpr int kMaxDftLength = 180;
void InverseRealDft(float* mag, float* out, int n);

}  // namespace Codecs::Lpc

namespace Codecs::Lpc {

// Filters over x[0..n) in place that keep their memory between calls. x[-order..-1] must be
// writable scratch: the memory is copied there first.
// FIR section; memory holds its last `order` inputs.
void FirWithMemory(float* x, const float* taps, int order, float* memory, int n);
// All-pole section; memory holds its last `order` outputs.
void PoleWithMemory(float* x, const float* denominator, int order, float* memory, int n);
// Pole section then zero section, sharing one memory of pole outputs (the zero section filters
// them). The memory becomes the pole outputs just before x[next], where the next call's signal
// starts (next = n for contiguous blocks, less for overlapping windows).
void PoleZeroWithMemory(float* x, const float* numerator, const float* denominator, int order, float* memory,
                        int n, int next);

}  // namespace Codecs::Lpc
