#pragma once
// Lists the synthetic camera and microphone with the system device enumerator (as synthetic
// devices: see DeviceProviders.h for when they are listed). The library does this when it loads.
namespace platform {

void AddSyntheticDeviceProviders();

}  // namespace platform
