#pragma once
// A capture device's settings as the device itself reports them: a camera's video controls
// (brightness, contrast, exposure...), a sound card's capture mixer controls (capture volume,
// capture switch, capture source). A device filter answers IDeviceControls when it has such
// settings; the settings dialog is built from the list and changes each value at once.
//
// The device decides what a value becomes: Set may clamp it, round it to the step or refuse it,
// so a caller that shows the value reads it back with Get after every Set.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/Unknown.h"

namespace platform {

// {8A4C2E61-3F7B-4D95-B0E8-1C6D9A2F5B34}
inline constexpr IID IID_IDeviceControls = {
    0x8A4C2E61, 0x3F7B, 0x4D95, {0xB0, 0xE8, 0x1C, 0x6D, 0x9A, 0x2F, 0x5B, 0x34}};

enum class DeviceControlType {
  Integer,  // a value from minimum to maximum in steps of step
  Boolean,  // 0 or 1
  Menu,     // one of the values of choices
  Button,   // an action: any Set performs it; it has no value
};

struct DeviceControlChoice {
  int32_t value;
  std::string label;
};

struct DeviceControl {
  // The device's own id of the control, stable while the device is open.
  uint32_t id = 0;
  std::string name;
  DeviceControlType type = DeviceControlType::Integer;
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t step = 1;  // at least 1
  int32_t defaultValue = 0;
  // The value when the list was read (0 for a button).
  int32_t value = 0;
  std::vector<DeviceControlChoice> choices;  // Menu only, in the device's order
  // Shown but not changeable: read-only, or inactive while another control rules it (an
  // exposure time while automatic exposure is on).
  bool readOnly = false;
  bool inactive = false;
};

class IDeviceControls : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IDeviceControls;
  // The controls in the device's order, with their values now; S_OK with an empty list for a
  // device that has none, a failure when the device cannot be asked.
  virtual HRESULT GetControls(std::vector<DeviceControl>* controls) = 0;
  // The control's value now.
  virtual HRESULT GetControlValue(uint32_t id, int32_t* value) = 0;
  // Asks the device to take value; S_OK when it took it (perhaps changed: read it back), a
  // failure when it refused.
  virtual HRESULT SetControlValue(uint32_t id, int32_t value) = 0;

 protected:
  ~IDeviceControls() = default;
};

// The value a device that rounds and clamps as video drivers do keeps for value: the nearest
// step from minimum (halves round up), within minimum and maximum.
int32_t RoundToControlStep(const DeviceControl& control, int64_t value);

}  // namespace platform
