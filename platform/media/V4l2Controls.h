#pragma once
// A video node's controls through the camera seam: listed with VIDIOC_QUERYCTRL (walking them
// with V4L2_CTRL_FLAG_NEXT_CTRL, or the standard and private id ranges on a driver without it),
// menus with VIDIOC_QUERYMENU, values with VIDIOC_G_CTRL and VIDIOC_S_CTRL. Integer, boolean,
// menu, integer-menu and button controls are listed; disabled controls, class headings and
// kinds with no single 32-bit value (64-bit, text, compound) are not.
#include <vector>

#include "platform/media/DeviceControls.h"
#include "platform/media/VideoDeviceOps.h"

namespace platform {

// Ids tried past V4L2_CID_PRIVATE_BASE on a driver that cannot walk its controls.
inline constexpr uint32_t kMaxPrivateControls = 64;
// Controls read from one node at most (a driver that never ends its walk).
inline constexpr uint32_t kMaxWalkedControls = 1024;

HRESULT ListVideoNodeControls(VideoDeviceOps& ops, int fd, std::vector<DeviceControl>* controls);
HRESULT GetVideoNodeControl(VideoDeviceOps& ops, int fd, uint32_t id, int32_t* value);
// The driver's refusal as a result: E_INVALIDARG (out of range, no such control),
// E_ACCESSDENIED (read-only), kVideoDeviceBusy (in use), kVideoDeviceGone, else E_FAIL.
HRESULT SetVideoNodeControl(VideoDeviceOps& ops, int fd, uint32_t id, int32_t value);

}  // namespace platform
