/*
 * Turns the controls of an open video node into DeviceControl entries, and reads or writes one
 * value at a time, all through the ioctl seam. Listing queries an id, drops the kinds that cannot
 * be shown, and describes the rest, which costs further ioctls for menu items and the current
 * value. Nothing is cached: a list is a snapshot, and each get or set goes to the driver.
 */
#include "platform/media/V4l2Controls.h"

#include <linux/videodev2.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/media/V4l2Camera.h"

namespace platform {
namespace {

// A driver's fixed-size text may fill its array with no terminating zero, so the scan stops at
// size: 32 bytes without a zero give a string of 32 characters.
std::string FixedText(const uint8_t* text, size_t size) {
  const auto* begin = reinterpret_cast<const char*>(text);
  return std::string(begin, strnlen(begin, size));
}

HRESULT ResultOfControlErrno(int error) {
  switch (error) {
    case EINVAL:
    case ERANGE: return E_INVALIDARG;
    case EACCES:
    case EPERM: return E_ACCESSDENIED;
    case EBUSY: return kVideoDeviceBusy;
    case ENODEV:
    case ENXIO: return kVideoDeviceGone;
    default: return E_FAIL;
  }
}

bool Listed(const v4l2_queryctrl& query) {
  if ((query.flags & V4L2_CTRL_FLAG_DISABLED) != 0) return false;
  switch (query.type) {
    case V4L2_CTRL_TYPE_INTEGER:
    case V4L2_CTRL_TYPE_BOOLEAN:
    case V4L2_CTRL_TYPE_MENU:
    case V4L2_CTRL_TYPE_INTEGER_MENU:
    case V4L2_CTRL_TYPE_BUTTON: return true;
    default: return false;
  }
}

DeviceControl Describe(VideoDeviceOps& ops, int fd, const v4l2_queryctrl& query) {
  DeviceControl control;
  control.id = query.id;
  control.name = FixedText(query.name, sizeof(query.name));
  control.minimum = query.minimum;
  control.maximum = query.maximum;
  // A zero or negative step becomes 1, so a listed control has a positive step.
  control.step = query.step > 0 ? query.step : 1;
  control.defaultValue = query.default_value;
  // A grabbed control is only held for now, for example while streaming, so a later listing may
  // show the same control as writable.
  control.readOnly = (query.flags & (V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_GRABBED)) != 0;
  control.inactive = (query.flags & V4L2_CTRL_FLAG_INACTIVE) != 0;
  switch (query.type) {
    case V4L2_CTRL_TYPE_BOOLEAN: control.type = DeviceControlType::Boolean; break;
    case V4L2_CTRL_TYPE_BUTTON: control.type = DeviceControlType::Button; break;
    case V4L2_CTRL_TYPE_MENU:
    case V4L2_CTRL_TYPE_INTEGER_MENU: {
      // The span is limited: 0 to 1023 is walked in full, while 0 to 1024 fails the loop's first
      // test and leaves the menu with no choices.
      control.type = DeviceControlType::Menu;
      // Items a driver skips answer EINVAL and are left out.
      for (int64_t index = query.minimum; index <= query.maximum && query.maximum - query.minimum < 1024;
           ++index) {
        v4l2_querymenu item{};
        item.id = query.id;
        item.index = static_cast<uint32_t>(index);
        if (ops.Ioctl(fd, VIDIOC_QUERYMENU, &item) < 0) continue;
        const std::string label = query.type == V4L2_CTRL_TYPE_MENU ? FixedText(item.name, sizeof(item.name))
                                                                    : std::to_string(item.value);
        // The driver's own index is kept, not the position in the list, because that index is the
        // control's value: with items 0 and 2 present, the second choice carries 2.
        control.choices.push_back({static_cast<int32_t>(index), label});
      }
      break;
    }
    default: control.type = DeviceControlType::Integer; break;
  }
  // Buttons hold no value and write-only controls refuse reads, so neither is asked. For the
  // others a failed read falls back to the default, and the control stays listed.
  if (control.type != DeviceControlType::Button && (query.flags & V4L2_CTRL_FLAG_WRITE_ONLY) == 0 &&
      GetVideoNodeControl(ops, fd, query.id, &control.value) != S_OK)
    control.value = query.default_value;
  return control;
}

// Asks for one id; false when the driver has no such control.
bool Query(VideoDeviceOps& ops, int fd, uint32_t id, v4l2_queryctrl* query) {
  // The same structure is reused for each id, so it is cleared to keep the last answer and stale
  // reserved fields out of the next request.
  std::memset(query, 0, sizeof(*query));
  query->id = id;
  return ops.Ioctl(fd, VIDIOC_QUERYCTRL, query) == 0;
}

}  // namespace

HRESULT ListVideoNodeControls(VideoDeviceOps& ops, int fd, std::vector<DeviceControl>* controls) {
  if (controls == nullptr) return E_POINTER;
  controls->clear();
  v4l2_queryctrl query;
  if (Query(ops, fd, V4L2_CTRL_FLAG_NEXT_CTRL, &query)) {
    // Ids only grow; a driver that answers one again ends the walk.
    uint32_t last = 0;
    // The first answer is taken whatever its id; each later one must be greater than the last.
    // Answers 5, 9, 9 list two controls and stop at the repeat.
    for (uint32_t walked = 0; walked < kMaxWalkedControls && (walked == 0 || query.id > last); ++walked) {
      last = query.id;
      if (Listed(query)) controls->push_back(Describe(ops, fd, query));
      if (!Query(ops, fd, last | V4L2_CTRL_FLAG_NEXT_CTRL, &query)) break;
    }
    return S_OK;
  }
  // This errno is still the one left by the failed first query, so no call may come between them.
  if (errno == ENODEV || errno == ENXIO) return kVideoDeviceGone;
  // A driver that cannot walk its controls: the standard ids, then private ones until the first
  // that is missing.
  for (uint32_t id = V4L2_CID_BASE; id < V4L2_CID_LASTP1; ++id)
    if (Query(ops, fd, id, &query) && Listed(query)) controls->push_back(Describe(ops, fd, query));
  for (uint32_t id = V4L2_CID_PRIVATE_BASE; id < V4L2_CID_PRIVATE_BASE + kMaxPrivateControls; ++id) {
    if (!Query(ops, fd, id, &query)) break;
    if (Listed(query)) controls->push_back(Describe(ops, fd, query));
  }
  return S_OK;
}

HRESULT GetVideoNodeControl(VideoDeviceOps& ops, int fd, uint32_t id, int32_t* value) {
  if (value == nullptr) return E_POINTER;
  v4l2_control control{};
  control.id = id;
  // The caller's value is written only on success.
  if (ops.Ioctl(fd, VIDIOC_G_CTRL, &control) < 0) return ResultOfControlErrno(errno);
  *value = control.value;
  return S_OK;
}

HRESULT SetVideoNodeControl(VideoDeviceOps& ops, int fd, uint32_t id, int32_t value) {
  v4l2_control control{};
  control.id = id;
  control.value = value;
  // The driver may adjust the value it is given and reports that in this local structure, so a
  // caller that needs the value in effect must read it back.
  if (ops.Ioctl(fd, VIDIOC_S_CTRL, &control) < 0) return ResultOfControlErrno(errno);
  return S_OK;
}

}  // namespace platform
