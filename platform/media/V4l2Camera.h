#pragma once
// Cameras on video nodes. Every node that captures and streams video is listed (metadata and
// output nodes are not), named by its card name; binding it makes a live capture filter whose
// pin "Capture" offers 24-bit RGB at every size the camera gives, whatever its own pixel format:
// libv4lconvert converts each picture, which is then stored as DIB rows (a positive height means
// bottom row first, a negative one top row first).
//
// - IAMStreamConfig::SetFormat chooses the size (the image size follows it) and the frame
//   interval (AvgTimePerFrame); the node gets them when the filter leaves the stopped state, and
//   a node that is busy (EBUSY) or refuses to stream fails the pause or run with its result.
// - A node with two or more inputs brings a crossbar into the graph, connected to the filter's
//   analogue input pin: routing its input i selects input i of the node.
// - A node that disappears while streaming ends the stream: EC_DEVICE_LOST, then the end of the
//   stream; no wait on the node is unbounded.
// - The node's controls are its settings (IDeviceControls, V4l2Controls.h); a value set through
//   one filter of a node is the node's, so every other filter of it sees it.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/CrossbarFilter.h"
#include "platform/media/DeviceControls.h"
#include "platform/media/LiveSource.h"
#include "platform/media/VideoDeviceOps.h"

struct v4lconvert_data;

namespace platform {

// The node is in use by another program.
inline constexpr HRESULT kVideoDeviceBusy = HRESULT_FROM_WIN32(170);
// The node is gone (unplugged).
inline constexpr HRESULT kVideoDeviceGone = HRESULT_FROM_WIN32(1167);

struct VideoNodeInfo {
  std::string path;
  std::string cardName;
};

// The nodes that capture and stream video, in number order.
std::vector<VideoNodeInfo> ListVideoCaptureNodes(VideoDeviceOps& ops);

// Lists the cameras the seam sees with the system device enumerator (as hardware devices), each
// bind opening the node anew. The library adds the system's nodes when it loads.
uint32_t AddVideoNodeProvider(std::shared_ptr<VideoDeviceOps> ops);

// The physical connector type of a node's input: tuner 1, composite 2, S-Video 3, component 5,
// anything else 9.
LONG PhysicalTypeOfInput(uint32_t inputType, const std::string& inputName);

class CV4l2CapturePin;

// An open node, closed when the last of its users (the camera, its crossbar) lets it go.
struct OpenVideoNode {
  std::shared_ptr<VideoDeviceOps> ops;
  int fd;
  ~OpenVideoNode() { ops->Close(fd); }
};

class CV4l2Camera final : public CLiveSource, public IDeviceControls {
 public:
  // {3B7F1C52-9A4E-4D61-8E2B-6C5A0F9D1E37}
  static constexpr CLSID kClassId = {
      0x3B7F1C52, 0x9A4E, 0x4D61, {0x8E, 0x2B, 0x6C, 0x5A, 0x0F, 0x9D, 0x1E, 0x37}};
  // How long the capture pin waits for one picture before it looks at its commands again.
  static constexpr int kFrameWaitMs = 500;
  // Streaming buffers asked of the node.
  static constexpr uint32_t kBufferCount = 4;
  // Sizes a node may report before it is refused as broken.
  static constexpr uint32_t kMaxSide = 8192;

  // Opens the node and makes its filter.
  static HRESULT Create(std::shared_ptr<VideoDeviceOps> ops, const std::string& path, REFIID iid, void** out);

  CV4l2Camera(std::shared_ptr<OpenVideoNode> node, v4lconvert_data* converter);
  ~CV4l2Camera() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  HRESULT GetControls(std::vector<DeviceControl>* controls) override;
  HRESULT GetControlValue(uint32_t id, int32_t* value) override;
  HRESULT SetControlValue(uint32_t id, int32_t value) override;
  HRESULT JoinFilterGraph(IFilterGraph* graph, const OLECHAR* name) override;

 private:
  friend class CV4l2CapturePin;
  HRESULT Init();

  std::shared_ptr<OpenVideoNode> m_node;
  VideoDeviceOps* m_ops;
  int m_fd;
  v4lconvert_data* m_converter;
  struct Input {
    uint32_t type;
    std::string name;
  };
  std::vector<Input> m_inputs;
  CAnalogVideoPin* m_analogIn = nullptr;
  bool m_crossbarAdded = false;
};

}  // namespace platform
