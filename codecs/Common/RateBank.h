#pragma once
// Keeps a video encoder on its bit rate over the stream's time. Each picture given to the encoder
// earns its share of the rate (bit rate / 8 / frame rate bytes); each frame sent spends its
// length. The encoder's own rules decide which pictures become key, delta or dropped frames and
// what each would get; the bank only moves every frame's budget by half of what was earned
// and not spent (or spent beyond what was earned), so that a rule that plans too little or too
// much for some content (a key frame at every scene change, motion vectors on noise, a budget
// formula below the rate) still averages out at the rate. A picture that comes while the debt
// exceeds four pictures' shares is dropped, for coders whose smallest frame costs more than a
// share. Earnings the coder cannot spend (a simple picture coded completely) are kept only up to
// one second of the rate, so that a long still scene does not become a burst later.
// A bit rate of 0 (or less) earns nothing, so there is no rate to hold: the bank then admits every
// picture and never moves a budget, and each frame is coded at its plan's budget, which a zero
// rate makes the coder's smallest.
#include <cstddef>
#include <cstdint>

namespace Codecs {

class RateBank {
 public:
  // Frame rates below 1 (and not-a-number) count as 1; negative bit rates as 0.
  RateBank(float frameRate, int32_t bitRate);

  // A picture arrived. Returns false when it should be dropped to pay off a debt (its share is
  // then earned at once); always true without a rate.
  bool Admit();
  // The admitted picture's frame took this many bytes (0 when the coder sent nothing): its share
  // is earned and the bytes spent.
  void Settle(size_t bytes);

  // Bytes to add to the budget of the admitted picture's frame: half the balance that the earlier
  // pictures left (negative while in debt). The first picture's budget is its plan's own.
  int64_t Adjustment() const { return static_cast<int64_t>(balance_ / 2); }
  // A budget moved by the adjustment, but never below floor.
  int64_t Adjust(int64_t budget, int64_t floor) const;

  double Balance() const { return balance_; }
  double Share() const { return share_; }

 private:
  double share_;
  double ceiling_;
  double balance_ = 0;
};

}  // namespace Codecs
