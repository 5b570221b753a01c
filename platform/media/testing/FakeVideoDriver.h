#pragma once
// An in-process video driver behind the camera seam, for tests that need no camera: numbered
// nodes with a card name, capabilities, pixel formats and sizes, inputs, and faults (a format or
// stream start refused with an errno, a node unplugged after some pictures) and controls as a
// driver's control framework keeps them (clamped and rounded to their step, menus with skipped
// items, read-only ones, one made inactive by its automatic mode). Every picture is
// two flat colours, the top half and the bottom half, written in the node's pixel format, so a
// test sees both the conversion and the row order. It answers the ioctls a camera and the
// conversion library make, records what they set, and answers ENOTTY to the rest.
#include <linux/videodev2.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/VideoDeviceOps.h"

namespace platform::Testing {

struct FakeVideoFormat {
  uint32_t pixelFormat;
  uint32_t width;
  uint32_t height;
};

struct FakeVideoInput {
  std::string name;
  uint32_t type = V4L2_INPUT_TYPE_CAMERA;
};

// A control of a node. Values are kept per node, so every descriptor sees them.
struct FakeVideoControl {
  uint32_t id = 0;
  uint32_t type = V4L2_CTRL_TYPE_INTEGER;
  std::string name;
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t step = 1;
  int32_t defaultValue = 0;
  uint32_t flags = 0;  // V4L2_CTRL_FLAG_...
  // Menu items from index minimum on; an empty label is an item the driver skips.
  std::vector<std::string> menu;
  // A boolean control that, while on, makes this one inactive (its automatic mode).
  uint32_t autoControl = 0;
  // The errno S_CTRL answers (0: it works).
  int setError = 0;
};

// A camera's usual controls, in id order as a driver walks them: "Brightness" (0 to 255, step 1,
// 128), "Contrast" (0 to 100, step 5, 50), "White Balance, Automatic" (on), "Power Line
// Frequency" (a menu of "Disabled", "50 Hz", "60 Hz", 50 Hz), "White Balance Temperature" (2800
// to 6500, step 10, 4600, inactive while the automatic mode is on) and "Pan, Reset" (a button).
std::vector<FakeVideoControl> TypicalCameraControls();

// Blue, green, red.
using FakeColour = std::array<uint8_t, 3>;

struct FakeVideoNodeSetup {
  std::string card = "Fake Camera";
  uint32_t deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  std::vector<FakeVideoFormat> formats = {
      {V4L2_PIX_FMT_YUYV, 640, 480}, {V4L2_PIX_FMT_YUYV, 320, 240}, {V4L2_PIX_FMT_YUYV, 160, 120}};
  std::vector<FakeVideoInput> inputs = {{"Camera 1"}};
  // The errno S_FMT or STREAMON answers (0: they work).
  int setFormatError = 0;
  int streamOnError = 0;
  // After this many pictures the node is unplugged (-1: never).
  int unplugAfter = -1;
  std::vector<FakeVideoControl> controls;
  // False: the driver cannot walk its controls with V4L2_CTRL_FLAG_NEXT_CTRL (EINVAL).
  bool walksControls = true;
  FakeColour top{40, 160, 200};
  FakeColour bottom{200, 90, 50};
};

// What the camera set on a node.
struct FakeVideoNodeState {
  v4l2_pix_format format{};
  v4l2_fract timePerFrame{1, 30};
  uint32_t input = 0;
  bool streaming = false;
  uint32_t picturesDequeued = 0;
  int openDescriptors = 0;
  // Control values by id, and every S_CTRL the driver took, in order (buttons included).
  std::map<uint32_t, int32_t> controls;
  std::vector<std::pair<uint32_t, int32_t>> controlSets;
};

class FakeVideoDriver final : public VideoDeviceOps {
 public:
  ~FakeVideoDriver() override;

  // Adds /dev/video<number>.
  void AddNode(int number, FakeVideoNodeSetup setup);
  // The node disappears: opens fail and its open descriptors answer ENODEV.
  void Unplug(int number);
  FakeVideoNodeState State(int number);
  static std::string Path(int number) { return "/dev/video" + std::to_string(number); }

  std::vector<std::string> ListNodes() override;
  int Open(const std::string& path) override;
  void Close(int fd) override;
  int Ioctl(int fd, unsigned long request, void* arg) override;
  void* Map(int fd, size_t length, off_t offset) override;
  void Unmap(void*, size_t) override {}
  FrameWait WaitForFrame(int fd, int timeoutMs, int interruptFd) override;

  // Bytes per line and picture of a pixel format (0 for one the driver cannot make).
  static uint32_t LineBytes(uint32_t pixelFormat, uint32_t width);
  static uint32_t PictureBytes(uint32_t pixelFormat, uint32_t width, uint32_t height);

 private:
  struct Node {
    FakeVideoNodeSetup setup;
    FakeVideoNodeState state;
    bool gone = false;
    std::vector<std::vector<uint8_t>> buffers;
    std::deque<uint32_t> queued;
  };
  // Called with m_lock held: the node of an open descriptor, or null with errno set.
  Node* NodeOf(int fd);
  int Answer(Node& node, unsigned long request, void* arg);
  bool Choose(const Node& node, v4l2_format* format) const;
  int AnswerControl(Node& node, unsigned long request, void* arg);
  void Paint(const Node& node, std::vector<uint8_t>& buffer) const;

  std::mutex m_lock;
  std::map<int, Node> m_nodes;
  std::map<int, int> m_open;  // descriptor -> node number
};

}  // namespace platform::Testing
