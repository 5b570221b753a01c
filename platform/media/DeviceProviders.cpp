/*
 * Keeps a process-wide list of provider callbacks and asks those of one category for their
 * devices. Adding, removing and copying from the list happen under one mutex, but ListDevices runs
 * the callbacks after letting it go, so they may themselves add or remove providers. An
 * environment variable, read at each listing, picks between hardware and synthetic devices.
 */
#include "platform/media/DeviceProviders.h"

#include <cstdlib>
#include <mutex>
#include <string_view>

namespace platform {
namespace {

struct Registration {
  uint32_t cookie;
  CLSID category;
  DeviceProviderKind kind;
  DeviceProvider provider;
};

// Process-wide and never destroyed: providers may be asked while the process ends.
struct Registry {
  std::mutex lock;
  std::vector<Registration> providers;
  uint32_t nextCookie = 1;
};

Registry& GetRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

uint32_t AddDeviceProvider(REFCLSID category, DeviceProviderKind kind, DeviceProvider provider) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  const uint32_t cookie = registry.nextCookie++;
  registry.providers.push_back({cookie, category, kind, std::move(provider)});
  return cookie;
}

void RemoveDeviceProvider(uint32_t cookie) {
  DeviceProvider released;  // destroyed after the lock
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  for (auto it = registry.providers.begin(); it != registry.providers.end(); ++it) {
    if (it->cookie == cookie) {
      // Moved out so that the callback's captures are destroyed once the mutex is free; a
      // destructor that called back into this registry would otherwise deadlock.
      released = std::move(it->provider);
      registry.providers.erase(it);
      return;
    }
  }
}

std::vector<DeviceEntry> ListDevices(REFCLSID category) {
  std::vector<DeviceProvider> hardware;
  std::vector<DeviceProvider> synthetic;
  {
    Registry& registry = GetRegistry();
    // The callbacks are copied, so one can still run after RemoveDeviceProvider has returned; what
    // it captures must outlast a listing under way.
    std::lock_guard<std::mutex> hold(registry.lock);
    for (const Registration& r : registry.providers) {
      if (r.category != category) continue;
      (r.kind == DeviceProviderKind::Hardware ? hardware : synthetic).push_back(r.provider);
    }
  }
  const char* choice = std::getenv(kCaptureDevicesVariable);
  const std::string_view mode = choice != nullptr ? choice : "";
  std::vector<DeviceEntry> devices;
  // Providers are asked without the lock: listing may take a while (device nodes).
  if (mode != "synthetic")
    for (const DeviceProvider& provider : hardware)
      for (DeviceEntry& entry : provider()) devices.push_back(std::move(entry));
  // At this point devices holds hardware entries at most. With none found, an unset variable falls
  // back to the synthetic ones, while "hardware" returns an empty list.
  if (mode == "synthetic" || (mode != "hardware" && devices.empty()))
    for (const DeviceProvider& provider : synthetic)
      for (DeviceEntry& entry : provider()) devices.push_back(std::move(entry));
  return devices;
}

}  // namespace platform
