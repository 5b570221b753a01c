#include "platform/media/DeviceControls.h"

#include <algorithm>

namespace platform {

int32_t RoundToControlStep(const DeviceControl& control, int64_t value) {
  const int64_t step = std::max<int32_t>(control.step, 1);
  const int64_t low = control.minimum;
  const int64_t high = std::max<int64_t>(control.maximum, low);
  value = std::clamp<int64_t>(value, low, high);
  int64_t rounded = low + (value - low + step / 2) / step * step;
  // A range that is no whole number of steps keeps its last reachable step.
  while (rounded > high) rounded -= step;
  return static_cast<int32_t>(rounded);
}

}  // namespace platform
