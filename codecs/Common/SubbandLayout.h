#pragma once
// Sub-band sizes per wavelet level of a plane, shared by the difference codec and the wavelet
// frame coder.
#include <cstdint>
#include <vector>

namespace Codecs {

struct SubbandLevel {
  uint16_t lowWidth;
  uint16_t highWidth;
  uint16_t lowHeight;
  uint16_t highHeight;
  bool operator==(const SubbandLevel&) const = default;
};

// Each level halves the plane (the low half rounding up) while both sides exceed 3.
// levels[0] is the coarsest level, levels.back() the finest, which splits the whole plane.
class SubbandLayout {
 public:
  SubbandLayout() = default;
  SubbandLayout(uint32_t width, uint32_t height);

  uint32_t Count() const { return static_cast<uint32_t>(levels_.size()); }
  const SubbandLevel& operator[](uint32_t i) const { return levels_[i]; }
  const SubbandLevel& Finest() const { return levels_.back(); }
  const SubbandLevel& Coarsest() const { return levels_.front(); }
  const std::vector<SubbandLevel>& Levels() const { return levels_; }
  bool operator==(const SubbandLayout&) const = default;

 private:
  std::vector<SubbandLevel> levels_;
};

}  // namespace Codecs
