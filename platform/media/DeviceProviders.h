#pragma once
// Where the system device enumerator finds devices: providers, each listing the devices of one
// category (video capture, sound capture) in a stable order every time it is asked. The device
// layers (the synthetic devices here, cameras and sound cards elsewhere) and tests add providers.
//
// Which devices are listed follows kCaptureDevicesVariable: "synthetic" lists only the synthetic
// devices, "hardware" only the others; unset or any other value lists the others, and the
// synthetic ones in a category where no other device is listed.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/Unknown.h"

namespace platform {

inline constexpr const char* kCaptureDevicesVariable = "TARVO_CAPTURE_DEVICES";

// One device as a provider lists it.
struct DeviceEntry {
  // UTF-8; the text of the moniker's "FriendlyName".
  std::string friendlyName;
  // False for a device whose name cannot be read: its property bag has no "FriendlyName".
  bool hasFriendlyName = true;
  // Makes a new filter of the device answering iid; binding the moniker answers its result.
  std::function<HRESULT(REFIID iid, void** out)> create;
};

using DeviceProvider = std::function<std::vector<DeviceEntry>()>;

enum class DeviceProviderKind { Hardware, Synthetic };

// Adds a provider for the category; the cookie removes it again (never 0).
uint32_t AddDeviceProvider(REFCLSID category, DeviceProviderKind kind, DeviceProvider provider);
void RemoveDeviceProvider(uint32_t cookie);
// The category's devices now: the hardware providers' in the order they were added, then (see
// above) the synthetic ones.
std::vector<DeviceEntry> ListDevices(REFCLSID category);

// Adds a provider for the life of the object.
class ScopedDeviceProvider {
 public:
  ScopedDeviceProvider(REFCLSID category, DeviceProviderKind kind, DeviceProvider provider)
      : m_cookie(AddDeviceProvider(category, kind, std::move(provider))) {}
  ~ScopedDeviceProvider() { RemoveDeviceProvider(m_cookie); }
  ScopedDeviceProvider(const ScopedDeviceProvider&) = delete;
  ScopedDeviceProvider& operator=(const ScopedDeviceProvider&) = delete;

 private:
  uint32_t m_cookie;
};

}  // namespace platform
