/*
 * Registers one provider for each capture category, video and audio, and each provider returns a
 * one-entry list whose factory creates the synthetic camera or microphone.
 */
#include "platform/media/SyntheticDevices.h"

#include "platform/media/DeviceProviders.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/SyntheticMicrophone.h"

namespace platform {

void AddSyntheticDeviceProviders() {
  AddDeviceProvider(CLSID_VideoInputDeviceCategory, DeviceProviderKind::Synthetic, [] {
    // Listing builds no camera: one is created when the entry's factory is called, with a null
    // outer object, so it is not aggregated.
    DeviceEntry camera{CSyntheticCamera::kFriendlyName, true,
                       [](REFIID iid, void** out) { return CSyntheticCamera::Create(nullptr, iid, out); }};
    return std::vector<DeviceEntry>{camera};
  });
  AddDeviceProvider(CLSID_AudioInputDeviceCategory, DeviceProviderKind::Synthetic, [] {
    DeviceEntry microphone{CSyntheticMicrophone::kFriendlyName, true, [](REFIID iid, void** out) {
                             return CSyntheticMicrophone::Create(nullptr, iid, out);
                           }};
    return std::vector<DeviceEntry>{microphone};
  });
}

}  // namespace platform
