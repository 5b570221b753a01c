/*
 * Packs one or three integer planes into a single run of 32-bit words and unpacks it again. Luma
 * and chroma each have a transform and a tree coder, built once by Create, but share the large
 * buffers, so planes are handled one after another. Encoding pads a plane, transforms it and codes
 * it right behind the stream before it. Decoding checks each count against the words left before
 * running that plane's stream through the tree coder and the inverse transform.
 */
#include "codecs/Video/Wavelet/WaveletCoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace Codecs {
namespace {

uint32_t PaddedSize(uint32_t n) { return std::bit_ceil(std::max<uint32_t>(n, 1)); }

// Copies a plane into the padded work area: each row continues with its last value, and the rows
// below the plane repeat the last continued row.
void Expand(const int32_t* plane, uint32_t width, uint32_t height, int32_t* work, uint32_t paddedWidth,
            uint32_t paddedHeight) {
  for (uint32_t y = 0; y < height; ++y) {
    int32_t* row = work + static_cast<size_t>(y) * paddedWidth;
    std::memcpy(row, plane + static_cast<size_t>(y) * width, width * sizeof(int32_t));
    std::fill(row + width, row + paddedWidth, row[width - 1]);
  }
  // This row already carries its right-hand padding, so copying it whole fills the corner too. The
  // height must be at least 1.
  const int32_t* last = work + static_cast<size_t>(height - 1) * paddedWidth;
  for (uint32_t y = height; y < paddedHeight; ++y)
    std::memcpy(work + static_cast<size_t>(y) * paddedWidth, last, paddedWidth * sizeof(int32_t));
}

}  // namespace

std::unique_ptr<CWaveletCoder> CWaveletCoder::Create(uint32_t width, uint32_t height,
                                                     uint32_t largestLumaStream, uint32_t largestChromaStream,
                                                     bool colour) {
  // Odd sizes would leave the chroma planes and the last transform columns out of line.
  if (width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0) return nullptr;
  // The limit is itself a power of two, so padding cannot push an accepted side past it.
  if (width > kLargestSide || height > kLargestSide) return nullptr;
  std::unique_ptr<CWaveletCoder> coder(new (std::nothrow) CWaveletCoder);
  if (!coder || !coder->Setup(width, height, largestLumaStream, largestChromaStream, colour)) return nullptr;
  return coder;
}

CWaveletCoder::~CWaveletCoder() = default;

bool CWaveletCoder::SetupKind(PlaneKind& kind, uint32_t width, uint32_t height, uint32_t largestStream) {
  kind.width = width;
  kind.height = height;
  kind.paddedWidth = PaddedSize(width);
  kind.paddedHeight = PaddedSize(height);
  // Cutting larger requests here keeps three streams and their counts within kLargestCodedWords.
  kind.largestStream = std::min(largestStream, CTreeCoder::kLargestStreamBytes);
  kind.layout = SubbandLayout(kind.paddedWidth, kind.paddedHeight);
  kind.transform.reset(new (std::nothrow)
                           CWaveletTransform(kind.layout, kind.paddedWidth, kind.paddedHeight, height));
  kind.treeCoder = CTreeCoder::Create(kind.paddedWidth, kind.paddedHeight);
  return kind.transform && kind.treeCoder;
}

bool CWaveletCoder::Setup(uint32_t width, uint32_t height, uint32_t largestLuma, uint32_t largestChroma,
                          bool colour) {
  colour_ = colour;
  width_ = width;
  height_ = height;
  if (!SetupKind(luma_, width, height, largestLuma)) return false;
  paddedWidth_ = luma_.paddedWidth;
  paddedHeight_ = luma_.paddedHeight;
  if (colour) {
    if (!SetupKind(chroma_, width / 2, height / 2, largestChroma)) return false;
    paddedChromaWidth_ = chroma_.paddedWidth;
    paddedChromaHeight_ = chroma_.paddedHeight;
  }
  // The chroma planes are never larger than luma, so one work area serves both, and so does one
  // plane of decoded coefficients.
  const size_t padded = static_cast<size_t>(paddedWidth_) * paddedHeight_;
  // Luma decides for chroma too: half of an even side pads to half the padded side. 720 pads to
  // 1024 and 360 to 512, while 1024 and 512 need nothing.
  if (paddedWidth_ != width || paddedHeight_ != height) {
    workPlane_.reset(new (std::nothrow) int32_t[padded]());
    if (!workPlane_) return false;
  }
  // Must start zeroed, because the first DecodePlane already decodes onto it without clearing.
  coefficients_.reset(new (std::nothrow) int32_t[padded]());
  return coefficients_ != nullptr;
}

size_t CWaveletCoder::PlaneValues() const {
  const size_t luma = static_cast<size_t>(width_) * height_;
  return colour_ ? luma + 2 * (luma / 4) : luma;
}

// Without padding the caller's own plane is returned, so the transform overwrites it. Otherwise
// the result is the shared buffer, valid only until the next plane is encoded.
int32_t* CWaveletCoder::WorkArea(const PlaneKind& kind, int32_t* plane) const {
  const bool padded = kind.paddedWidth != kind.width || kind.paddedHeight != kind.height;
  return padded ? workPlane_.get() : plane;
}

uint32_t CWaveletCoder::EncodePlane(PlaneKind& kind, int32_t* plane, uint32_t* stream, int64_t budget) {
  int32_t* work = WorkArea(kind, plane);
  if (work != plane) Expand(plane, kind.width, kind.height, work, kind.paddedWidth, kind.paddedHeight);
  kind.transform->Forward(work);
  // A budget that falls below zero here counts as 0 in the tree coder and gives its five-word
  // minimum.
  return kind.treeCoder->Encode(work, stream, std::min<int64_t>(budget, kind.largestStream) - 4);
}

void CWaveletCoder::DecodePlane(PlaneKind& kind, const uint32_t* stream, uint32_t wordCount, int32_t* plane) {
  // The coefficients are decoded into a plane of their own that stays zero between planes, and
  // the inverse transform writes the picture straight into the caller's plane.
  int32_t* coefficients = coefficients_.get();
  kind.treeCoder->DecodeOntoZero(coefficients, stream, wordCount);
  kind.transform->Inverse(coefficients, kind.treeCoder->DecodedMagnitudeLimit(), plane, kind.width, kind.width,
                          kind.height);
  // Must follow the inverse transform and precede this tree coder's next decode: it finds the
  // values to zero through the list the last decode left behind.
  kind.treeCoder->ClearDecoded(coefficients);
}

uint32_t CWaveletCoder::Encode(int32_t* planes, uint32_t* words, int64_t lumaBudget, int64_t chromaBudget) {
  const uint32_t c = colour_ ? 3 : 1;
  // Each stream starts where the one before ends: in colour, ny = 100 and ncb = 50 put Y at word
  // 3, Cb at 103 and Cr at 153.
  const uint32_t ny = EncodePlane(luma_, planes, words + c, lumaBudget - c);
  words[0] = ny;
  if (!colour_) return c + ny;
  const size_t lumaValues = static_cast<size_t>(width_) * height_;
  const size_t chromaValues = static_cast<size_t>(chroma_.width) * chroma_.height;
  int32_t* cb = planes + lumaValues;
  const uint32_t ncb = EncodePlane(chroma_, cb, words + c + ny, chromaBudget);
  words[1] = ncb;
  const uint32_t ncr = EncodePlane(chroma_, cb + chromaValues, words + c + ny + ncb, chromaBudget);
  words[2] = ncr;
  return c + ny + ncb + ncr;
}

int CWaveletCoder::Decode(const uint32_t* words, int32_t* planes, uint32_t wordCount) {
  // Every count comes from the wire: compare in 64 bits so that no sum can wrap.
  const uint64_t n = wordCount;
  const uint64_t c = colour_ ? 3 : 1;
  // Comes first because n - c would wrap for a shorter frame.
  if (n < c) return kTooFewWords;
  const uint64_t ny = words[0];
  // Colour must leave at least one word after luma, grey need not: with n = 10, ny may reach 6 in
  // colour and 9 in grey.
  if (colour_ ? ny >= n - c : ny > n - c) return kBadLumaCount;
  DecodePlane(luma_, words + c, static_cast<uint32_t>(ny), planes);
  if (!colour_) return 0;
  const size_t lumaValues = static_cast<size_t>(width_) * height_;
  const size_t chromaValues = static_cast<size_t>(chroma_.width) * chroma_.height;
  const uint64_t ncb = words[1];
  // The luma check left at least 1 here, so the subtraction cannot wrap. Y is already decoded, so
  // a failure still leaves a new luma plane.
  if (ncb >= n - c - ny) return kBadCbCount;
  DecodePlane(chroma_, words + c + ny, static_cast<uint32_t>(ncb), planes + lumaValues);
  const uint64_t ncr = words[2];
  // Cr may take all that remains, and words after it are ignored. A count of 0 decodes as all-zero
  // coefficients.
  if (ncr > n - c - ny - ncb) return kBadCrCount;
  DecodePlane(chroma_, words + c + ny + ncb, static_cast<uint32_t>(ncr), planes + lumaValues + chromaValues);
  return 0;
}

}  // namespace Codecs
