#include "codecs/Video/Diff/ObmcPredictor.h"

#include <emmintrin.h>

#include <array>
#include <cstring>

#include "codecs/Video/Diff/BlockSad.h"
#include "codecs/Video/Diff/DiffFrameFormat.h"

namespace Codecs {
namespace {

constexpr int kBlock = 8;
constexpr int kOverlap = 3;
// Rows of the padded references beyond the picture that repeat its edge; the outer rest of
// the margin keeps the fill value.
constexpr int kEdgeRepeat = 16;
constexpr uint8_t kLumaFill = 128;

// One-dimensional windows; neighbouring windows overlap by 6 pixels and add up to 8.
constexpr std::array<uint8_t, 11> kFirstWindow = {8, 8, 8, 8, 8, 7, 6, 5, 3, 2, 1};
constexpr std::array<uint8_t, 11> kLastWindow = {1, 2, 3, 5, 6, 7, 8, 8, 8, 8, 8};
constexpr std::array<uint8_t, 14> kInnerWindow = {1, 2, 3, 5, 6, 7, 8, 8, 7, 6, 5, 3, 2, 1};

struct Window1D {
  const uint8_t* weights;
  int length;
  int start;  // offset of the first weight from the block's first pixel
};

// 0 first block, 1 inner, 2 last block of a row or column.
constexpr Window1D kWindows[3] = {
    {kFirstWindow.data(), 11, 0}, {kInnerWindow.data(), 14, -kOverlap}, {kLastWindow.data(), 11, -kOverlap}};

// The nine two-dimensional windows (corners, edges, interior), products of the above. Rows are
// padded with zero weights to two whole vectors of eight samples.
constexpr int kWindowSamples = 16;
struct Window2D {
  int16_t weights[14][kWindowSamples];
};
constexpr std::array<Window2D, 9> MakeWindows() {
  std::array<Window2D, 9> out{};
  for (int v = 0; v < 3; ++v)
    for (int h = 0; h < 3; ++h)
      for (int j = 0; j < kWindows[v].length; ++j)
        for (int i = 0; i < kWindows[h].length; ++i)
          out[v * 3 + h].weights[j][i] = static_cast<int16_t>(kWindows[v].weights[j] * kWindows[h].weights[i]);
  return out;
}
constexpr std::array<Window2D, 9> kWindows2D = MakeWindows();

int WindowIndex(uint32_t index, uint32_t count) { return index == 0 ? 0 : (index + 1 == count ? 2 : 1); }

// Large diamond in the order the search examines it; the small diamond follows.
constexpr int kLargeDiamond[8][2] = {{0, 2}, {1, 1}, {2, 0}, {1, -1}, {0, -2}, {-1, -1}, {-2, 0}, {-1, 1}};
constexpr int kSmallDiamond[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};

// Extends a picture held in a padded plane with its origin at (margin, margin): every row is
// continued by copies of its end samples and the extended first and last rows are repeated above
// and below. The rest of the margin is never written: it keeps the fill value the plane was made
// with.
template <typename T>
void ExtendEdges(T* padded, uint32_t width, uint32_t height, uint32_t paddedWidth) {
  const int m = CObmcPredictor::kMargin;
  for (uint32_t y = 0; y < height; ++y) {
    T* row = padded + (y + m) * size_t(paddedWidth) + m;
    std::fill(row - kEdgeRepeat, row, row[0]);
    std::fill(row + width, row + width + kEdgeRepeat, row[width - 1]);
  }
  const size_t extendedLength = size_t(width) + 2 * kEdgeRepeat;
  const T* first = padded + size_t(m) * paddedWidth + (m - kEdgeRepeat);
  const T* last = padded + size_t(m + height - 1) * paddedWidth + (m - kEdgeRepeat);
  for (int e = 1; e <= kEdgeRepeat; ++e) {
    std::memcpy(padded + size_t(m - e) * paddedWidth + (m - kEdgeRepeat), first, extendedLength * sizeof(T));
    std::memcpy(padded + size_t(m + height - 1 + e) * paddedWidth + (m - kEdgeRepeat), last,
                extendedLength * sizeof(T));
  }
}

// Copies one component (every `channels`-th sample from `component` on) of a picture into a
// padded plane and extends it.
template <typename T>
void PadPicture(const T* picture, int channels, int component, uint32_t width, uint32_t height, T* padded,
                uint32_t paddedWidth) {
  const int m = CObmcPredictor::kMargin;
  for (uint32_t y = 0; y < height; ++y) {
    T* row = padded + (y + m) * size_t(paddedWidth) + m;
    const T* src = picture + size_t(y) * width * channels + component;
    if (channels == 1) {
      std::memcpy(row, src, width * sizeof(T));
    } else {
      for (uint32_t x = 0; x < width; ++x) row[x] = src[size_t(x) * channels];
    }
  }
  ExtendEdges(padded, width, height, paddedWidth);
}

}  // namespace

CObmcPredictor::CObmcPredictor(uint32_t width, uint32_t height, int32_t searchMethod, int32_t sadKind,
                               int32_t /*unused*/, int32_t /*overlap: always 3*/)
    : width_(width), height_(height), searchMethod_(searchMethod) {
  if (width % kBlock != 0 || height % kBlock != 0 || width < 2 * kBlock || height < 2 * kBlock ||
      width > 0xFFF8 || height > 0xFFF8)
    return;
  pixelCount_ = width * height;
  paddedWidth_ = width + 2 * kMargin;
  paddedHeight_ = height + 2 * kMargin;
  blockColumns_ = width / kBlock;
  blockRows_ = height / kBlock;
  sad_ = SelectSad8x8(sadKind);
  blocks_.reserve(size_t(blockColumns_) * blockRows_);
  for (uint32_t i = 0; i < blockRows_; ++i)
    for (uint32_t j = 0; j < blockColumns_; ++j)
      blocks_.push_back(Block{int32_t(j * kBlock), int32_t(i * kBlock), kBlock, kBlock, 0, 0});
  paddedLuma_.assign(size_t(paddedWidth_) * paddedHeight_, kLumaFill);
  for (std::vector<int16_t>& planes : paddedColour_) planes.assign(size_t(paddedWidth_) * paddedHeight_ * 3, 0);
  // The last window's padded row reaches past the picture row.
  rowSums_.assign((size_t(width_) + kWindowSamples) * 3, 0);
  predictionRows_.assign(size_t(width_) * 3, 0);
  vectorBytes_.assign(blocks_.size() * 2, 0);
  vectorCoder_ = std::make_unique<VectorSectionCoder>(pixelCount_);
  valid_ = vectorCoder_->IsValid();
}

void CObmcPredictor::SetLumaPictures(const uint8_t* current, const uint8_t* previous) {
  if (!valid_ || current == nullptr || previous == nullptr) return;
  currentLuma_ = current;
  PadPicture<uint8_t>(previous, 1, 0, width_, height_, paddedLuma_.data(), paddedWidth_);
  haveLuma_ = true;
}

int16_t* CObmcPredictor::ReferencePlane(int buffer, uint32_t component) {
  return paddedColour_[buffer].data() + size_t(component) * paddedWidth_ * paddedHeight_;
}

void CObmcPredictor::SetReference(const int16_t* colourPlanes) {
  if (!valid_ || colourPlanes == nullptr) return;
  for (uint32_t c = 0; c < 3; ++c)
    PadPicture<int16_t>(colourPlanes, 3, int(c), width_, height_, ReferencePlane(current_, c), paddedWidth_);
  haveReference_ = true;
}

int16_t* CObmcPredictor::NextReferenceRow(uint32_t component, uint32_t y) {
  return ReferencePlane(current_ ^ 1, component) + (y + kMargin) * size_t(paddedWidth_) + kMargin;
}

void CObmcPredictor::CommitReference() {
  if (!valid_) return;
  current_ ^= 1;
  for (uint32_t c = 0; c < 3; ++c) ExtendEdges(ReferencePlane(current_, c), width_, height_, paddedWidth_);
  haveReference_ = true;
}

void CObmcPredictor::CopyReference(int16_t* colourPlanes) {
  if (!valid_ || colourPlanes == nullptr) return;
  for (uint32_t c = 0; c < 3; ++c) {
    const int16_t* plane = ReferencePlane(current_, c);
    for (uint32_t y = 0; y < height_; ++y) {
      const int16_t* row = plane + (y + kMargin) * size_t(paddedWidth_) + kMargin;
      for (uint32_t x = 0; x < width_; ++x) colourPlanes[(size_t(y) * width_ + x) * 3 + c] = row[x];
    }
  }
}

uint32_t CObmcPredictor::BlockSad(const uint8_t* blockBuffer, const Block& b, int dx, int dy,
                                  uint32_t best) const {
  const uint8_t* ref = paddedLuma_.data() + size_t(b.y + kMargin + dy) * paddedWidth_ + (b.x + kMargin + dx);
  return sad_(blockBuffer, kBlock, ref, paddedWidth_, best);
}

void CObmcPredictor::CountMatch(uint32_t bestSad) {
  if (bestSad > threshold_)
    ++poor_;
  else
    ++matched_;
}

void CObmcPredictor::SearchSpiral(const uint8_t* blockBuffer, Block& b) {
  uint32_t best = BlockSad(blockBuffer, b, 0, 0, kNoBestSad);
  b.dx = b.dy = 0;
  if (best <= 127) return;  // settled at once: the block is not counted
  static constexpr int kMoves[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (int r = 1; r <= 7; ++r) {
    int dx = -r, dy = -r;
    for (const auto& move : kMoves)
      for (int s = 0; s < 2 * r; ++s, dx += move[0], dy += move[1]) {
        const uint32_t sad = BlockSad(blockBuffer, b, dx, dy, best);
        if (sad < best) {
          best = sad;
          b.dx = int8_t(dx);
          b.dy = int8_t(dy);
        }
      }
  }
  CountMatch(best);
}

uint32_t CObmcPredictor::SearchFourStep(const uint8_t* blockBuffer, Block& b) {
  uint32_t best = kNoBestSad;
  int bx = 0, by = 0;
  for (int s = 8; s >= 1; s /= 2) {
    const int cx = bx, cy = by;
    for (int oy = -s; oy <= s; oy += s)
      for (int ox = -s; ox <= s; ox += s) {
        const uint32_t sad = BlockSad(blockBuffer, b, cx + ox, cy + oy, best);
        if (sad < best) {
          best = sad;
          bx = cx + ox;
          by = cy + oy;
        }
      }
  }
  b.dx = int8_t(bx);
  b.dy = int8_t(by);
  return best;
}

uint32_t CObmcPredictor::SearchDiamond(const uint8_t* blockBuffer, Block& b) {
  uint32_t best = BlockSad(blockBuffer, b, 0, 0, kNoBestSad);
  int bx = 0, by = 0;
  // Examines one candidate; candidates beyond the padded margin are never taken.
  auto examine = [&](int dx, int dy) {
    if (dx < -kMaxVector || dx > kMaxVector || dy < -kMaxVector || dy > kMaxVector) return false;
    const uint32_t sad = BlockSad(blockBuffer, b, dx, dy, best);
    if (sad >= best) return false;
    best = sad;
    bx = dx;
    by = dy;
    return true;
  };
  int improved = -1;  // index into the large diamond of the last point that was better
  for (int i = 0; i < 8; ++i)
    if (examine(kLargeDiamond[i][0], kLargeDiamond[i][1])) improved = i;
  while (improved >= 0) {
    const int cx = bx, cy = by, from = improved;
    // Around a new centre only the points not yet seen from the old one: five after an
    // axis step, three after a diagonal one.
    const int span = (from % 2 == 0) ? 2 : 1;
    improved = -1;
    for (int k = -span; k <= span; ++k) {
      const int j = (from + k + 8) % 8;
      if (examine(cx + kLargeDiamond[j][0], cy + kLargeDiamond[j][1])) improved = j;
    }
  }
  const int cx = bx, cy = by;
  for (const auto& p : kSmallDiamond) examine(cx + p[0], cy + p[1]);
  b.dx = int8_t(bx);
  b.dy = int8_t(by);
  return best;
}

int CObmcPredictor::Search(uint32_t thresholdArgument) {
  if (!valid_ || !haveLuma_ || currentLuma_ == nullptr) return kNoLuma;
  threshold_ = thresholdArgument * 64;
  matched_ = 0;
  poor_ = 1;
  uint8_t blockBuffer[kBlock * kBlock];
  for (Block& b : blocks_) {
    for (int r = 0; r < kBlock; ++r)
      std::memcpy(blockBuffer + r * kBlock, currentLuma_ + size_t(b.y + r) * width_ + b.x, kBlock);
    switch (searchMethod_) {
      case kObmcSpiral:
        SearchSpiral(blockBuffer, b);  // counts the blocks it does not settle at once
        break;
      case kObmcFourStep: CountMatch(SearchFourStep(blockBuffer, b)); break;
      default: CountMatch(SearchDiamond(blockBuffer, b)); break;
    }
  }
  return matched_ / poor_ >= 2 ? 1 : 0;
}

void CObmcPredictor::CopyVectors(int8_t* out) const {
  for (size_t i = 0; i < blocks_.size(); ++i) {
    out[i] = blocks_[i].dx;
    out[blocks_.size() + i] = blocks_[i].dy;
  }
}

std::vector<int8_t> CObmcPredictor::Vectors() const {
  std::vector<int8_t> out(blocks_.size() * 2);
  CopyVectors(out.data());
  return out;
}

bool CObmcPredictor::SetVectors(const int8_t* vectors, size_t count) {
  if (!valid_ || vectors == nullptr || count != blocks_.size() * 2) return false;
  for (size_t i = 0; i < count; ++i)
    if (vectors[i] < -kMaxVector || vectors[i] > kMaxVector) return false;
  for (size_t i = 0; i < blocks_.size(); ++i) {
    blocks_[i].dx = vectors[i];
    blocks_[i].dy = vectors[blocks_.size() + i];
  }
  return true;
}

int64_t CObmcPredictor::EncodeVectors(uint8_t* output, size_t capacity) {
  if (!valid_) return kVectorsNotWritten;
  CopyVectors(vectorBytes_.data());
  return vectorCoder_->Encode(vectorBytes_.data(), vectorBytes_.size(), output, capacity);
}

int64_t CObmcPredictor::DecodeVectors(const uint8_t* input, size_t length) {
  if (!valid_) return kVectorsRejected;
  const int64_t size = vectorCoder_->Decode(input, length, vectorBytes_.size(), vectorBytes_.data());
  if (size < 0 || !SetVectors(vectorBytes_.data(), vectorBytes_.size())) return kVectorsRejected;
  return size;
}

bool CObmcPredictor::Predict(int16_t* prediction) {
  if (!valid_ || !haveReference_ || prediction == nullptr) return false;
  const uint32_t w = width_;
  int16_t* rows[3] = {predictionRows_.data(), predictionRows_.data() + w, predictionRows_.data() + 2 * size_t(w)};
  for (uint32_t y = 0; y < height_; ++y) {
    PredictRow(y, rows[0], rows[1], rows[2]);
    int16_t* out = prediction + size_t(y) * w * 3;
    for (uint32_t x = 0; x < w; ++x, out += 3) {
      out[0] = rows[0][x];
      out[1] = rows[1][x];
      out[2] = rows[2][x];
    }
  }
  return true;
}

bool CObmcPredictor::PredictRow(uint32_t y, int16_t* luma, int16_t* cb, int16_t* cr) {
  if (!valid_ || !haveReference_ || y >= height_) return false;
  // The row sums the windows of the one or two block rows that reach it. The sums wrap in 16 bits
  // like the stored planes, so their order does not matter.
  const size_t sumRow = size_t(width_) + kWindowSamples;
  int16_t* sums = rowSums_.data();
  std::memset(sums, 0, sumRow * 3 * sizeof(int16_t));
  const size_t planeSize = size_t(paddedWidth_) * paddedHeight_;
  const int16_t* reference = ReferencePlane(current_, 0);
  const uint32_t home = y / kBlock;
  for (uint32_t bi = home > 0 ? home - 1 : 0; bi <= home + 1 && bi < blockRows_; ++bi) {
    const int down = WindowIndex(bi, blockRows_);
    const int j = int(y) - (int(bi) * kBlock + kWindows[down].start);
    if (j < 0 || j >= kWindows[down].length) continue;
    for (uint32_t bj = 0; bj < blockColumns_; ++bj) {
      const int across = WindowIndex(bj, blockColumns_);
      const int16_t* weights = kWindows2D[down * 3 + across].weights[j];
      const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights));
      const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 8));
      const Block& b = blocks_[size_t(bi) * blockColumns_ + bj];
      const int left = b.x + kWindows[across].start;
      // A whole padded window row: its zero weights add nothing. The samples read past the
      // window can run past the right margin into the next row of the padded plane, which
      // exists: a vector reaches at most 29 rows into the 32-row margin below the picture.
      const int16_t* ref = reference + size_t(int(y) + kMargin + b.dy) * paddedWidth_ + (left + kMargin + b.dx);
      int16_t* out = sums + left;
      for (int c = 0; c < 3; ++c, ref += planeSize, out += sumRow) {
        __m128i* o = reinterpret_cast<__m128i*>(out);
        const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ref));
        const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ref + 8));
        _mm_storeu_si128(o, _mm_add_epi16(_mm_loadu_si128(o), _mm_mullo_epi16(w0, r0)));
        _mm_storeu_si128(o + 1, _mm_add_epi16(_mm_loadu_si128(o + 1), _mm_mullo_epi16(w1, r1)));
      }
    }
  }
  int16_t* outs[3] = {luma, cb, cr};
  for (int c = 0; c < 3; ++c) {
    const int16_t* sum = sums + c * sumRow;
    for (uint32_t x = 0; x < width_; ++x) outs[c][x] = static_cast<int16_t>(sum[x] >> 6);
  }
  return true;
}

}  // namespace Codecs
