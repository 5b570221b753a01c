/*
 * Plays a V4L2 capture driver in memory, with all nodes and open descriptors under one lock. Open
 * hands out a descriptor tied to a node number, and Ioctl finds the node through NodeOf and passes
 * the request to Answer, which leaves controls to AnswerControl. A capture runs as with a real
 * driver: set the format, request buffers, map and queue them, start the stream, then wait and
 * dequeue. The picture is painted when its buffer is dequeued, into the same memory Map gave out,
 * and what the caller set stays in the node's state for State to return.
 */
#include "platform/media/testing/FakeVideoDriver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/media/DeviceControls.h"

namespace platform::Testing {
namespace {

// Where buffer i is mapped: its offset is i times this.
constexpr uint32_t kOffsetStep = 1u << 24;

// The cast cuts off the fraction, so the added 0.5 makes it round to the nearest whole number; the
// clamp keeps the result within a byte.
uint8_t Clamp(double value) { return static_cast<uint8_t>(std::clamp(value + 0.5, 0.0, 255.0)); }

struct Yuv {
  uint8_t y, u, v;
};

// The inverse of the full-range conversion cameras' YUV pictures are decoded with.
Yuv ToYuv(const FakeColour& bgr) {
  // For blue 40, green 160, red 200 the luma is 59.8 + 93.92 + 4.56 = 158.28, which gives y 158, u
  // 128 - 58.67 = 69 and v 128 + 27.81 = 156. The chroma uses the unrounded luma, so only one
  // rounding goes into each byte.
  const double y = 0.299 * bgr[2] + 0.587 * bgr[1] + 0.114 * bgr[0];
  return {Clamp(y), Clamp(128 + (bgr[0] - y) / 2.016), Clamp(128 + (bgr[2] - y) / 1.5)};
}

// Fails the way a system call does, with errno set and the failure value returned, so a caller can
// write both as one return statement.
int Fail(int error) {
  errno = error;
  return VideoDeviceOps::kDeviceCallFailed;
}

const FakeVideoControl* FindControl(const std::vector<FakeVideoControl>& controls, uint32_t id) {
  for (const FakeVideoControl& control : controls)
    if (control.id == id) return &control;
  return nullptr;
}

}  // namespace

std::vector<FakeVideoControl> TypicalCameraControls() {
  auto make = [](uint32_t id, uint32_t type, const char* name, int32_t minimum, int32_t maximum, int32_t step,
                 int32_t defaultValue) {
    FakeVideoControl control;
    control.id = id;
    control.type = type;
    control.name = name;
    control.minimum = minimum;
    control.maximum = maximum;
    control.step = step;
    control.defaultValue = defaultValue;
    return control;
  };
  std::vector<FakeVideoControl> controls;
  controls.push_back(make(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", 0, 255, 1, 128));
  controls.push_back(make(V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, "Contrast", 0, 100, 5, 50));
  controls.push_back(
      make(V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN, "White Balance, Automatic", 0, 1, 1, 1));
  FakeVideoControl frequency =
      make(V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, "Power Line Frequency", 0, 2, 1, 1);
  frequency.menu = {"Disabled", "50 Hz", "60 Hz"};
  controls.push_back(frequency);
  FakeVideoControl temperature = make(V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CTRL_TYPE_INTEGER,
                                      "White Balance Temperature", 2800, 6500, 10, 4600);
  // The automatic mode defaults to 1, so the temperature is reported inactive until that control
  // is set to 0.
  temperature.autoControl = V4L2_CID_AUTO_WHITE_BALANCE;
  controls.push_back(temperature);
  controls.push_back(make(V4L2_CID_PAN_RESET, V4L2_CTRL_TYPE_BUTTON, "Pan, Reset", 0, 0, 0, 0));
  return controls;
}

// Closes the descriptors the caller left open, which are real ones of the process.
FakeVideoDriver::~FakeVideoDriver() {
  for (const auto& open : m_open) ::close(open.first);
}

void FakeVideoDriver::AddNode(int number, FakeVideoNodeSetup setup) {
  std::lock_guard<std::mutex> hold(m_lock);
  Node& node = m_nodes[number];
  node.setup = std::move(setup);
  // Buttons hold no value, so they get no entry; the other controls start at their default.
  for (const FakeVideoControl& control : node.setup.controls)
    if (control.type != V4L2_CTRL_TYPE_BUTTON) node.state.controls[control.id] = control.defaultValue;
  // The first format offered is in force before any S_FMT, so G_FMT and REQBUFS have a size to
  // work with. For YUYV at 640 by 480 that is 1280 bytes a line and 614400 a picture.
  if (!node.setup.formats.empty()) {
    const FakeVideoFormat& first = node.setup.formats[0];
    node.state.format.pixelformat = first.pixelFormat;
    node.state.format.width = first.width;
    node.state.format.height = first.height;
    node.state.format.bytesperline = LineBytes(first.pixelFormat, first.width);
    node.state.format.sizeimage = PictureBytes(first.pixelFormat, first.width, first.height);
  }
}

void FakeVideoDriver::Unplug(int number) {
  std::lock_guard<std::mutex> hold(m_lock);
  // The node stays in the map, so opening it fails with ENODEV, whereas a number never added fails
  // with ENOENT.
  m_nodes[number].gone = true;
}

FakeVideoNodeState FakeVideoDriver::State(int number) {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_nodes[number].state;
}

std::vector<std::string> FakeVideoDriver::ListNodes() {
  std::lock_guard<std::mutex> hold(m_lock);
  std::vector<std::string> paths;
  for (const auto& node : m_nodes)
    if (!node.second.gone) paths.push_back(Path(node.first));
  return paths;
}

int FakeVideoDriver::Open(const std::string& path) {
  std::lock_guard<std::mutex> hold(m_lock);
  for (auto& [number, node] : m_nodes) {
    if (Path(number) != path) continue;
    if (node.gone) return Fail(ENODEV);
    // An eventfd gives a real descriptor number that cannot clash with another open one in the
    // process. It serves only as a key into m_open; the driver neither reads nor writes it.
    const int fd = ::eventfd(0, EFD_CLOEXEC);
    if (fd < 0) return kDeviceCallFailed;
    m_open[fd] = number;
    ++node.state.openDescriptors;
    return fd;
  }
  return Fail(ENOENT);
}

void FakeVideoDriver::Close(int fd) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Looks in m_open itself and not through NodeOf, so the descriptors of an unplugged node can
  // still be closed and counted down. An unknown descriptor is ignored.
  const auto open = m_open.find(fd);
  if (open == m_open.end()) return;
  --m_nodes[open->second].state.openDescriptors;
  m_open.erase(open);
  ::close(fd);
}

// Tells two failures apart: a descriptor that is not open gives EBADF, and one whose node was
// unplugged gives ENODEV, since unplugging leaves its entry in m_open.
FakeVideoDriver::Node* FakeVideoDriver::NodeOf(int fd) {
  const auto open = m_open.find(fd);
  if (open == m_open.end()) {
    errno = EBADF;
    return nullptr;
  }
  Node& node = m_nodes[open->second];
  if (node.gone) {
    errno = ENODEV;
    return nullptr;
  }
  return &node;
}

int FakeVideoDriver::Ioctl(int fd, unsigned long request, void* arg) {
  std::lock_guard<std::mutex> hold(m_lock);
  Node* node = NodeOf(fd);
  if (node == nullptr) return kDeviceCallFailed;
  return Answer(*node, request, arg);
}

uint32_t FakeVideoDriver::LineBytes(uint32_t pixelFormat, uint32_t width) {
  switch (pixelFormat) {
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY: return width * 2;
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24: return width * 3;
    // Only the luma plane's line counts here; PictureBytes adds the two chroma planes.
    case V4L2_PIX_FMT_YUV420: return width;
    default: return 0;
  }
}

uint32_t FakeVideoDriver::PictureBytes(uint32_t pixelFormat, uint32_t width, uint32_t height) {
  // Each chroma plane has a quarter of the luma's bytes: 160 by 120 takes 19200 + 2 * 4800 =
  // 28800.
  if (pixelFormat == V4L2_PIX_FMT_YUV420) return width * height * 3 / 2;
  return LineBytes(pixelFormat, width) * height;
}

// Adjusts the request to something the node offers and writes the result back, as V4L2 drivers do;
// it fails only for another buffer type or a node without formats. TRY_FMT stops there, while
// S_FMT also stores the result.
bool FakeVideoDriver::Choose(const Node& node, v4l2_format* format) const {
  if (format->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || node.setup.formats.empty()) return false;
  v4l2_pix_format& pix = format->fmt.pix;
  const FakeVideoFormat* chosen = nullptr;
  for (const FakeVideoFormat& offered : node.setup.formats) {
    if (offered.pixelFormat != pix.pixelformat) continue;
    // The first entry with the wanted pixel format stands until one with the exact size replaces
    // it. With the default formats, YUYV at 320 by 240 is kept, YUYV at 300 by 200 becomes 640 by
    // 480, and an unknown pixel format falls back to the first entry.
    if (chosen == nullptr || (offered.width == pix.width && offered.height == pix.height)) chosen = &offered;
  }
  if (chosen == nullptr) chosen = &node.setup.formats[0];
  pix.pixelformat = chosen->pixelFormat;
  pix.width = chosen->width;
  pix.height = chosen->height;
  pix.field = V4L2_FIELD_NONE;
  pix.bytesperline = LineBytes(chosen->pixelFormat, chosen->width);
  pix.sizeimage = PictureBytes(chosen->pixelFormat, chosen->width, chosen->height);
  pix.colorspace = V4L2_COLORSPACE_SRGB;
  return true;
}

int FakeVideoDriver::Answer(Node& node, unsigned long request, void* arg) {
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* caps = static_cast<v4l2_capability*>(arg);
      // The clearing also ends the strings below: each copy leaves out the last byte of its field,
      // which stays zero.
      std::memset(caps, 0, sizeof(*caps));
      std::strncpy(reinterpret_cast<char*>(caps->driver), "fakevideo", sizeof(caps->driver) - 1);
      std::strncpy(reinterpret_cast<char*>(caps->card), node.setup.card.c_str(), sizeof(caps->card) - 1);
      std::strncpy(reinterpret_cast<char*>(caps->bus_info), "platform:fakevideo", sizeof(caps->bus_info) - 1);
      caps->version = 0x060100;
      caps->device_caps = node.setup.deviceCaps;
      caps->capabilities = node.setup.deviceCaps | V4L2_CAP_DEVICE_CAPS;
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto* description = static_cast<v4l2_fmtdesc*>(arg);
      if (description->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
      // The setup has an entry per size, but this request lists each pixel format once, in order
      // of first appearance. The three default YUYV entries give one format at index 0, and index
      // 1 ends the walk with EINVAL.
      std::vector<uint32_t> formats;
      for (const FakeVideoFormat& f : node.setup.formats)
        if (std::find(formats.begin(), formats.end(), f.pixelFormat) == formats.end())
          formats.push_back(f.pixelFormat);
      if (description->index >= formats.size()) return Fail(EINVAL);
      // Saved before the clearing, which would wipe the caller's index.
      const uint32_t index = description->index;
      std::memset(description, 0, sizeof(*description));
      description->index = index;
      description->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      description->pixelformat = formats[index];
      std::snprintf(reinterpret_cast<char*>(description->description), sizeof(description->description),
                    "format %u", index);
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* size = static_cast<v4l2_frmsizeenum*>(arg);
      uint32_t seen = 0;
      for (const FakeVideoFormat& f : node.setup.formats) {
        if (f.pixelFormat != size->pixel_format) continue;
        // Counts only entries of the wanted pixel format, so index 1 is that format's second size,
        // wherever it stands in the list.
        if (seen++ != size->index) continue;
        size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        size->discrete.width = f.width;
        size->discrete.height = f.height;
        return 0;
      }
      return Fail(EINVAL);
    }
    case VIDIOC_G_FMT: {
      auto* format = static_cast<v4l2_format*>(arg);
      if (format->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
      format->fmt.pix = node.state.format;
      return 0;
    }
    case VIDIOC_TRY_FMT: return Choose(node, static_cast<v4l2_format*>(arg)) ? 0 : Fail(EINVAL);
    case VIDIOC_S_FMT: {
      if (node.setup.setFormatError != 0) return Fail(node.setup.setFormatError);
      // Buffers are sized for the format in force, so it cannot change while they exist. STREAMOFF
      // alone is not enough: the caller must also release them with a REQBUFS count of 0.
      if (node.state.streaming || !node.buffers.empty()) return Fail(EBUSY);
      auto* format = static_cast<v4l2_format*>(arg);
      if (!Choose(node, format)) return Fail(EINVAL);
      node.state.format = format->fmt.pix;
      return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
      auto* parm = static_cast<v4l2_streamparm*>(arg);
      if (parm->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
      // A zero denominator is no usable interval, so the old one stays. Both requests answer with
      // the interval in force.
      if (request == VIDIOC_S_PARM && parm->parm.capture.timeperframe.denominator != 0)
        node.state.timePerFrame = parm->parm.capture.timeperframe;
      parm->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
      parm->parm.capture.timeperframe = node.state.timePerFrame;
      return 0;
    }
    case VIDIOC_REQBUFS: {
      auto* request_ = static_cast<v4l2_requestbuffers*>(arg);
      if (request_->memory != V4L2_MEMORY_MMAP) return Fail(EINVAL);
      if (node.state.streaming) return Fail(EBUSY);
      node.buffers.clear();
      // Queued indexes refer to the old buffers and must go with them. Pointers Map gave out for
      // those buffers end here too.
      node.queued.clear();
      // The caller reads back the count it really got: asking for 32 gives 8, and 0 only frees.
      request_->count = std::min<uint32_t>(request_->count, 8);
      node.buffers.assign(request_->count, std::vector<uint8_t>(node.state.format.sizeimage));
      return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF: {
      auto* buffer = static_cast<v4l2_buffer*>(arg);
      if (buffer->index >= node.buffers.size()) return Fail(EINVAL);
      buffer->length = static_cast<uint32_t>(node.buffers[buffer->index].size());
      // The offset is what the caller passes to Map, which divides it back into the index: buffer
      // 2 has offset 2 * 16777216 = 33554432.
      buffer->m.offset = buffer->index * kOffsetStep;
      if (request == VIDIOC_QBUF) node.queued.push_back(buffer->index);
      return 0;
    }
    case VIDIOC_DQBUF: {
      auto* buffer = static_cast<v4l2_buffer*>(arg);
      // Does not block when no picture is due; the caller waits in WaitForFrame first.
      if (!node.state.streaming || node.queued.empty()) return Fail(EAGAIN);
      const uint32_t index = node.queued.front();
      node.queued.pop_front();
      Paint(node, node.buffers[index]);
      buffer->index = index;
      buffer->bytesused = static_cast<uint32_t>(node.buffers[index].size());
      buffer->flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_DONE;
      // The sequence starts at 0, while the counter has already moved on to the number of pictures
      // delivered, which the check below compares.
      buffer->sequence = node.state.picturesDequeued++;
      // The last picture is still delivered: with unplugAfter 3 the third dequeue succeeds and the
      // next call on the descriptor fails with ENODEV.
      if (node.setup.unplugAfter >= 0 &&
          node.state.picturesDequeued >= static_cast<uint32_t>(node.setup.unplugAfter))
        node.gone = true;
      return 0;
    }
    case VIDIOC_STREAMON:
      if (node.setup.streamOnError != 0) return Fail(node.setup.streamOnError);
      // Buffers must exist but need not be queued yet; until one is, WaitForFrame does not report
      // a picture.
      if (node.buffers.empty()) return Fail(EINVAL);
      node.state.streaming = true;
      return 0;
    case VIDIOC_STREAMOFF:
      node.state.streaming = false;
      // Stopping takes back the queued buffers, so they must be queued again before the next
      // start. Their memory and mappings stay.
      node.queued.clear();
      return 0;
    case VIDIOC_ENUMINPUT: {
      auto* input = static_cast<v4l2_input*>(arg);
      if (input->index >= node.setup.inputs.size()) return Fail(EINVAL);
      const FakeVideoInput& setup = node.setup.inputs[input->index];
      const uint32_t index = input->index;
      std::memset(input, 0, sizeof(*input));
      input->index = index;
      std::strncpy(reinterpret_cast<char*>(input->name), setup.name.c_str(), sizeof(input->name) - 1);
      input->type = setup.type;
      return 0;
    }
    case VIDIOC_G_INPUT: *static_cast<int*>(arg) = static_cast<int>(node.state.input); return 0;
    case VIDIOC_S_INPUT: {
      const int input = *static_cast<int*>(arg);
      if (input < 0 || static_cast<size_t>(input) >= node.setup.inputs.size()) return Fail(EINVAL);
      node.state.input = static_cast<uint32_t>(input);
      return 0;
    }
    case VIDIOC_QUERYCTRL:
    case VIDIOC_QUERYMENU:
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL: return AnswerControl(node, request, arg);
    default: return Fail(ENOTTY);
  }
}

int FakeVideoDriver::AnswerControl(Node& node, unsigned long request, void* arg) {
  const std::vector<FakeVideoControl>& controls = node.setup.controls;
  if (request == VIDIOC_QUERYCTRL) {
    auto* query = static_cast<v4l2_queryctrl*>(arg);
    const uint32_t walkFlags = V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
    const FakeVideoControl* found = nullptr;
    // Walking gives the control with the smallest id above the one passed, so the setup's list
    // need not be sorted. Id 0 with the flag finds the first control, and going past the last one
    // gives EINVAL, which ends the walk.
    if ((query->id & walkFlags) != 0) {
      if (!node.setup.walksControls) return Fail(EINVAL);
      const uint32_t after = query->id & ~walkFlags;
      for (const FakeVideoControl& control : controls)
        if (control.id > after && (found == nullptr || control.id < found->id)) found = &control;
    } else {
      found = FindControl(controls, query->id);
    }
    if (found == nullptr) return Fail(EINVAL);
    std::memset(query, 0, sizeof(*query));
    query->id = found->id;
    query->type = found->type;
    std::strncpy(reinterpret_cast<char*>(query->name), found->name.c_str(), sizeof(query->name) - 1);
    query->minimum = found->minimum;
    query->maximum = found->maximum;
    query->step = found->step;
    query->default_value = found->defaultValue;
    query->flags = found->flags;
    // Worked out at each query from the automatic control's present value, so switching that
    // control changes the flag at once. The flag is only reported; S_CTRL does not refuse an
    // inactive control.
    if (found->autoControl != 0 && node.state.controls[found->autoControl] != 0)
      query->flags |= V4L2_CTRL_FLAG_INACTIVE;
    return 0;
  }
  if (request == VIDIOC_QUERYMENU) {
    auto* item = static_cast<v4l2_querymenu*>(arg);
    const FakeVideoControl* control = FindControl(controls, item->id);
    if (control == nullptr || control->type != V4L2_CTRL_TYPE_MENU) return Fail(EINVAL);
    // Labels are stored from the control's minimum on: with a minimum of 1, index 1 is the first
    // label. An empty label is refused like an index out of range, so callers have to go on to the
    // next index and not stop at the first error.
    const int64_t at = static_cast<int64_t>(item->index) - control->minimum;
    if (item->index > static_cast<uint32_t>(control->maximum) || at < 0 ||
        at >= static_cast<int64_t>(control->menu.size()) || control->menu[static_cast<size_t>(at)].empty())
      return Fail(EINVAL);
    std::memset(item->name, 0, sizeof(item->name));
    std::strncpy(reinterpret_cast<char*>(item->name), control->menu[static_cast<size_t>(at)].c_str(),
                 sizeof(item->name) - 1);
    return 0;
  }
  auto* value = static_cast<v4l2_control*>(arg);
  const FakeVideoControl* control = FindControl(controls, value->id);
  if (control == nullptr) return Fail(EINVAL);
  if (request == VIDIOC_G_CTRL) {
    // There is no value to read from a button, and a write-only control refuses to give its own.
    if (control->type == V4L2_CTRL_TYPE_BUTTON || (control->flags & V4L2_CTRL_FLAG_WRITE_ONLY) != 0)
      return Fail(EACCES);
    value->value = node.state.controls[control->id];
    return 0;
  }
  // Read-only controls and the set-up error are checked before the value, and every refusal
  // returns before the set is recorded.
  if ((control->flags & V4L2_CTRL_FLAG_READ_ONLY) != 0) return Fail(EACCES);
  if (control->setError != 0) return Fail(control->setError);
  int32_t kept = value->value;
  switch (control->type) {
    case V4L2_CTRL_TYPE_INTEGER: {
      DeviceControl range;
      range.minimum = control->minimum;
      range.maximum = control->maximum;
      range.step = control->step;
      // Integers out of range are fitted and not refused, unlike menu values below.
      kept = RoundToControlStep(range, value->value);
      break;
    }
    case V4L2_CTRL_TYPE_BOOLEAN: kept = value->value != 0 ? 1 : 0; break;
    case V4L2_CTRL_TYPE_MENU: {
      // A value outside the range gives ERANGE, while a skipped item within it gives EINVAL.
      if (value->value < control->minimum || value->value > control->maximum) return Fail(ERANGE);
      const size_t at = static_cast<size_t>(value->value - control->minimum);
      if (at >= control->menu.size() || control->menu[at].empty()) return Fail(EINVAL);
      break;
    }
    default: break;
  }
  // A button press shows up only in this record, as it has no value in the node's state.
  node.state.controlSets.emplace_back(control->id, kept);
  if (control->type != V4L2_CTRL_TYPE_BUTTON) node.state.controls[control->id] = kept;
  // The caller reads back the value kept, which may differ from the one it asked for.
  value->value = kept;
  return 0;
}

void FakeVideoDriver::Paint(const Node& node, std::vector<uint8_t>& buffer) const {
  const v4l2_pix_format& f = node.state.format;
  // With an odd height the extra row goes to the bottom colour: 5 rows give 2 and 3.
  const uint32_t half = f.height / 2;
  auto colourOf = [&](uint32_t row) { return row < half ? node.setup.top : node.setup.bottom; };
  for (uint32_t row = 0; row < f.height; ++row) {
    const FakeColour bgr = colourOf(row);
    const Yuv yuv = ToYuv(bgr);
    uint8_t* line = buffer.data() + static_cast<size_t>(row) * f.bytesperline;
    for (uint32_t x = 0; x < f.width; ++x) {
      switch (f.pixelformat) {
        case V4L2_PIX_FMT_YUYV:
          line[x * 2] = yuv.y;
          // Two neighbouring pixels share one U and one V: the even pixel's second byte carries U
          // and the odd one's V, giving Y U Y V.
          line[x * 2 + 1] = x % 2 == 0 ? yuv.u : yuv.v;
          break;
        case V4L2_PIX_FMT_UYVY:
          line[x * 2] = x % 2 == 0 ? yuv.u : yuv.v;
          line[x * 2 + 1] = yuv.y;
          break;
        case V4L2_PIX_FMT_RGB24:
          line[x * 3] = bgr[2];
          line[x * 3 + 1] = bgr[1];
          line[x * 3 + 2] = bgr[0];
          break;
        case V4L2_PIX_FMT_BGR24: std::memcpy(line + x * 3, bgr.data(), 3); break;
        case V4L2_PIX_FMT_YUV420: line[x] = yuv.y; break;
        default: break;
      }
    }
  }
  // The loop above wrote only the luma plane. The U plane follows it and the V plane follows U,
  // each half as wide and half as high: at 160 by 120 they start at bytes 19200 and 24000, with 80
  // bytes a row.
  if (f.pixelformat == V4L2_PIX_FMT_YUV420) {
    const size_t lumaBytes = static_cast<size_t>(f.width) * f.height;
    const uint32_t chromaWidth = f.width / 2;
    uint8_t* u = buffer.data() + lumaBytes;
    uint8_t* v = u + lumaBytes / 4;
    for (uint32_t row = 0; row < f.height / 2; ++row) {
      // A chroma row covers two picture rows and takes the colour of the upper one: at height 120,
      // chroma row 30 stands for row 60, the first of the bottom half.
      const Yuv yuv = ToYuv(colourOf(row * 2));
      std::memset(u + static_cast<size_t>(row) * chromaWidth, yuv.u, chromaWidth);
      std::memset(v + static_cast<size_t>(row) * chromaWidth, yuv.v, chromaWidth);
    }
  }
}

void* FakeVideoDriver::Map(int fd, size_t length, off_t offset) {
  std::lock_guard<std::mutex> hold(m_lock);
  Node* node = NodeOf(fd);
  if (node == nullptr) return nullptr;
  const size_t index = static_cast<size_t>(offset) / kOffsetStep;
  if (offset % kOffsetStep != 0 || index >= node->buffers.size() || length > node->buffers[index].size()) {
    errno = EINVAL;
    return nullptr;
  }
  // Hands out the node's own buffer, so a picture painted at dequeue is there for the caller
  // without a copy. The pointer holds until the next REQBUFS replaces the buffers.
  return node->buffers[index].data();
}

FrameWait FakeVideoDriver::WaitForFrame(int fd, int timeoutMs, int interruptFd) {
  {
    // The lock is held for this check only, so other threads can use the driver during the wait
    // below.
    std::lock_guard<std::mutex> hold(m_lock);
    const auto open = m_open.find(fd);
    if (open == m_open.end()) return FrameWait::Gone;
    const Node& node = m_nodes[open->second];
    if (node.gone) return FrameWait::Gone;
    // A queued buffer counts as a finished picture at once; the frame interval does not slow the
    // stream down.
    if (node.state.streaming && !node.queued.empty()) return FrameWait::Ready;
  }
  pollfd interrupt{interruptFd, POLLIN, 0};
  // With no picture due, only the interrupt descriptor can end the wait early. Without one, poll
  // gets no descriptors and just sleeps for the timeout. A buffer queued meanwhile is seen at the
  // next call.
  const int r = ::poll(&interrupt, interruptFd >= 0 ? 1 : 0, timeoutMs);
  return r > 0 ? FrameWait::Interrupted : FrameWait::TimedOut;
}

}  // namespace platform::Testing
