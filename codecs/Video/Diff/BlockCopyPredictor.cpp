/*
 * Finds, checks, codes and applies one displacement per block. Setup must succeed first; after
 * that vectors_ is the shared state, filled by Search on the encoding side or by DecodeVectors
 * through SetVectors on the decoding side, and read by EncodeVectors and Build. Both ways of
 * filling it admit only source blocks that lie inside the picture, and Build relies on that, as it
 * checks no bounds itself.
 */
#include "codecs/Video/Diff/BlockCopyPredictor.h"

#include <algorithm>
#include <cstring>

#include "codecs/Video/Diff/BlockSad.h"

namespace Codecs {

int CBlockCopyPredictor::Setup(uint32_t blockWidth, uint32_t blockHeight, uint32_t width, uint32_t height,
                               uint32_t range) {
  if ((blockWidth != 8 && blockWidth != 16) || blockHeight != blockWidth) return kUnsupportedSize;
  if (width < blockWidth || height < blockHeight || width % blockWidth != 0 || height % blockHeight != 0 ||
      width > 0xFFFF || height > 0xFFFF || range > 16)
    return kUnsupportedSize;
  // Block height needs no test, since it equals the width. A change of range alone keeps the coder
  // and the current vectors.
  const bool resize = width != width_ || height != height_ || blockWidth != blockWidth_;
  if (resize) {
    vectorCoder_ = std::make_unique<VectorSectionCoder>(width * height);
    if (!vectorCoder_->IsValid()) {
      vectorCoder_.reset();
      // Width 0 makes Search and Build refuse to run, and makes the next Setup count as a resize
      // and try again.
      blockWidth_ = 0;
      return kNoVectorCoder;
    }
  }
  blockWidth_ = blockWidth;
  blockHeight_ = blockHeight;
  width_ = width;
  height_ = height;
  range_ = static_cast<int>(range);
  blockColumns_ = width / blockWidth;
  blockRows_ = height / blockHeight;
  if (resize) {
    vectors_.assign(size_t(BlockCount()) * 2, 0);
    decoded_.assign(vectors_.size(), 0);
  }
  return 0;
}

uint32_t CBlockCopyPredictor::FindBest(const uint8_t* previous, const uint8_t* current, int x, int y,
                                       int& bestX, int& bestY) const {
  const int size = static_cast<int>(blockWidth_);
  const int minX = std::max(0, x - range_), maxX = std::min(int(width_) - size, x + range_);
  const int minY = std::max(0, y - range_), maxY = std::min(int(height_) - size, y + range_);
  const uint8_t* block = current + size_t(y) * width_ + x;
  auto sadAt = [&](int cx, int cy, uint32_t best) {
    return SadSaturating(block, width_, previous + size_t(cy) * width_ + cx, width_, size, best);
  };
  bestX = x;
  bestY = y;
  uint32_t best = sadAt(x, y, kNoBestSad);
  static constexpr int kMoves[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  // Each ring starts at its top left corner and takes 2r steps along each side, 8r positions in
  // all; a range of 16 thus tries up to 33 x 33 places. Positions outside the picture are skipped
  // but still walked over.
  for (int r = 1; r <= range_; ++r) {
    int cx = x - r, cy = y - r;
    for (const auto& move : kMoves)
      for (int s = 0; s < 2 * r; ++s, cx += move[0], cy += move[1]) {
        if (cx < minX || cx > maxX || cy < minY || cy > maxY) continue;
        const uint32_t sad = sadAt(cx, cy, best);
        // sadAt may stop early with a partial sum, but only once that sum has reached best, so it
        // fails this test. Being strict, the test also lets the block's own place and the inner
        // rings win ties.
        if (sad < best) {
          best = sad;
          bestX = cx;
          bestY = cy;
        }
      }
  }
  return best;
}

int CBlockCopyPredictor::Search(const uint8_t* previous, const uint8_t* current, uint32_t t) {
  if (blockWidth_ == 0 || previous == nullptr || current == nullptr) return kNotSetUp;
  limit_ = blockWidth_ * blockHeight_ * t;
  // For 8 x 8 blocks t has no effect; for 16 x 16 a t of 2 accepts sums below 512.
  const uint32_t acceptBelow = blockWidth_ == 8 ? kSmallBlockLimit : limit_;
  matched_ = 0;
  // Starting at 1 keeps the division at the end from being by zero, so the count is one above the
  // true number. Of 100 blocks, 75 matches give 75 / 26 = 2 and return 0, while 76 give 76 / 25 =
  // 3 and return 1.
  unmatched_ = 1;
  const uint32_t count = BlockCount();
  for (uint32_t i = 0; i < count; ++i) {
    const int x = int((i % blockColumns_) * blockWidth_), y = int((i / blockColumns_) * blockHeight_);
    int bestX = x, bestY = y;
    if (FindBest(previous, current, x, y, bestX, bestY) < acceptBelow) {
      ++matched_;
      vectors_[i] = int8_t(bestX - x);
      vectors_[count + i] = int8_t(bestY - y);
    } else {
      ++unmatched_;
      vectors_[i] = kCopyInPlace;
      vectors_[count + i] = kCopyInPlace;
    }
  }
  return matched_ / unmatched_ > 2 ? 1 : 0;
}

bool CBlockCopyPredictor::SetVectors(const int8_t* vectors, size_t count) {
  const uint32_t blocks = BlockCount();
  if (blocks == 0 || vectors == nullptr || count != size_t(blocks) * 2) return false;
  // Every block is checked before anything is stored, so a bad vector late in the list leaves the
  // old set whole.
  for (uint32_t i = 0; i < blocks; ++i) {
    if (vectors[i] == kCopyInPlace) continue;  // the dy byte is not looked at
    const int x = int((i % blockColumns_) * blockWidth_) + vectors[i];
    const int y = int((i / blockColumns_) * blockHeight_) + vectors[blocks + i];
    if (x < 0 || y < 0 || x > int(width_ - blockWidth_) || y > int(height_ - blockHeight_)) return false;
  }
  vectors_.assign(vectors, vectors + count);
  return true;
}

int64_t CBlockCopyPredictor::EncodeVectors(uint8_t* output, size_t capacity) {
  if (!vectorCoder_) return kVectorsNotWritten;
  return vectorCoder_->Encode(vectors_.data(), vectors_.size(), output, capacity);
}

int64_t CBlockCopyPredictor::DecodeVectors(const uint8_t* input, size_t length) {
  if (!vectorCoder_) return kVectorsRejected;
  // Decoding goes to decoded_ first, so a section that fails halfway or holds a bad vector does
  // not touch vectors_.
  const int64_t size = vectorCoder_->Decode(input, length, decoded_.size(), decoded_.data());
  if (size < 0 || !SetVectors(decoded_.data(), decoded_.size())) return kVectorsRejected;
  return size;
}

bool CBlockCopyPredictor::Build(const uint8_t* source, uint8_t* target, int bytesPerPixel) const {
  // With one buffer for both, a block could be copied from rows that an earlier block had already
  // overwritten.
  if (blockWidth_ == 0 || source == nullptr || target == nullptr || source == target) return false;
  const uint32_t blocks = BlockCount();
  const size_t row = size_t(width_) * bytesPerPixel;
  const size_t blockRow = size_t(blockWidth_) * bytesPerPixel;
  for (uint32_t i = 0; i < blocks; ++i) {
    const size_t x = (i % blockColumns_) * blockWidth_, y = (i / blockColumns_) * blockHeight_;
    size_t sx = x, sy = y;
    if (vectors_[i] != kCopyInPlace) {
      sx = size_t(ptrdiff_t(x) + vectors_[i]);
      sy = size_t(ptrdiff_t(y) + vectors_[blocks + i]);
    }
    for (uint32_t r = 0; r < blockHeight_; ++r)
      std::memcpy(target + (y + r) * row + x * bytesPerPixel, source + (sy + r) * row + sx * bytesPerPixel,
                  blockRow);
  }
  return true;
}

}  // namespace Codecs
