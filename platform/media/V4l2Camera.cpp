/*
 * Turns video capture nodes into live camera filters that deliver RGB24 pictures. A provider lists
 * the usable nodes; creating a camera opens its node, attaches a libv4l converter and asks for
 * sizes, frame rate and inputs. Going active sets the format, maps and queues buffers and starts
 * the stream; each fill then dequeues a buffer, converts it, copies the picture into the sample
 * and queues the buffer again. The pin's lock comes before the stream lock, so Format() is read
 * first. A node with several inputs also gets an analog pin and a crossbar that selects among
 * them.
 */
#include "platform/media/V4l2Camera.h"

#include <libv4lconvert.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <numeric>

#include "platform/media/DeviceProviders.h"
#include "platform/media/MediaEventCodes.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/MediaResults.h"
#include "platform/media/V4l2Controls.h"

namespace platform {
namespace {

constexpr REFERENCE_TIME kDefaultFrameInterval = kUnitsPerSecond / 15;
// Sizes offered by a camera that scales to any size within its range.
constexpr uint32_t kStepwiseSizes[][2] = {{160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}};

// A node that neither captures nor streams video.
constexpr HRESULT kNotAVideoCaptureNode = E_FAIL;

// Keeps a busy node and a vanished one apart from other failures. Callers pass errno straight
// after the failing call, before anything else can change it.
HRESULT ResultOfErrno(int error) {
  if (error == EBUSY) return kVideoDeviceBusy;
  if (error == ENODEV || error == ENXIO) return kVideoDeviceGone;
  return E_FAIL;
}

// A fixed-size field may be full and have no terminating null, so the search for the end stops at
// its size.
std::string FixedText(const uint8_t* text, size_t size) {
  const auto* begin = reinterpret_cast<const char*>(text);
  return std::string(begin, strnlen(begin, size));
}

// When the flag is set, device_caps describes this node, while capabilities covers the whole
// physical device, whose other nodes may do different things. Older drivers give only the latter.
uint32_t DeviceCaps(const v4l2_capability& caps) {
  return (caps.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? caps.device_caps : caps.capabilities;
}

bool CapturesAndStreams(VideoDeviceOps& ops, int fd, v4l2_capability* caps) {
  std::memset(caps, 0, sizeof(*caps));
  if (ops.Ioctl(fd, VIDIOC_QUERYCAP, caps) < 0) return false;
  const uint32_t device = DeviceCaps(*caps);
  return (device & V4L2_CAP_VIDEO_CAPTURE) != 0 && (device & V4L2_CAP_STREAMING) != 0;
}

// An interval in 100-ns units as a fraction of a second: 1/n for a whole number of frames a
// second (333333 is 1/30), else the exact fraction.
v4l2_fract FrameIntervalFraction(REFERENCE_TIME interval) {
  interval = std::clamp<REFERENCE_TIME>(interval, 1, kUnitsPerSecond * 1000);
  // Rounds to the nearest whole rate, then checks that it leads back to the interval: 333333 gives
  // 30, and 10000000 / 30 is 333333 again. Intervals over two seconds round to 0, which the next
  // test keeps out of the division.
  const REFERENCE_TIME perSecond = (kUnitsPerSecond + interval / 2) / interval;
  if (perSecond > 0 && std::abs(kUnitsPerSecond / perSecond - interval) <= 1)
    return {1, static_cast<uint32_t>(perSecond)};
  // For example, 4000000 units (2.5 frames a second) share the divisor 2000000 with a second,
  // which gives 2/5.
  const REFERENCE_TIME divisor = std::gcd(interval, kUnitsPerSecond);
  return {static_cast<uint32_t>(interval / divisor), static_cast<uint32_t>(kUnitsPerSecond / divisor)};
}

struct Size {
  uint32_t width;
  uint32_t height;
  bool operator==(const Size&) const = default;
};

// Keeps the node's descriptor closed on every path until a filter owns it.
struct NodeHandle {
  VideoDeviceOps& ops;
  int fd;
  ~NodeHandle() {
    if (fd >= 0) ops.Close(fd);
  }
  // Hands the descriptor over: the -1 left behind makes the destructor close nothing.
  int Release() { return std::exchange(fd, -1); }
};

}  // namespace

LONG PhysicalTypeOfInput(uint32_t inputType, const std::string& inputName) {
  // V4L2 has an input type for tuners but none that tells composite, S-Video and component apart,
  // so the other inputs are judged by name. "S-Video 1" gives SVideo; a name without a known word,
  // such as "Camera 1", gives AUX.
  if (inputType == V4L2_INPUT_TYPE_TUNER) return PhysConn_Video_Tuner;
  std::string name;
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char above 127 may have.
  for (char c : inputName) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name.find("composite") != std::string::npos) return PhysConn_Video_Composite;
  if (name.find("s-video") != std::string::npos || name.find("svideo") != std::string::npos)
    return PhysConn_Video_SVideo;
  if (name.find("component") != std::string::npos) return PhysConn_Video_YRYBY;
  return PhysConn_Video_AUX;
}

std::vector<VideoNodeInfo> ListVideoCaptureNodes(VideoDeviceOps& ops) {
  std::vector<VideoNodeInfo> nodes;
  for (const std::string& path : ops.ListNodes()) {
    // The handle closes the node at the end of each pass, so listing leaves none open. A node that
    // cannot be opened or queried is left out without failing the list.
    NodeHandle node{ops, ops.Open(path)};
    if (node.fd < 0) continue;
    v4l2_capability caps;
    if (!CapturesAndStreams(ops, node.fd, &caps)) continue;
    nodes.push_back({path, FixedText(caps.card, sizeof(caps.card))});
  }
  return nodes;
}

uint32_t AddVideoNodeProvider(std::shared_ptr<VideoDeviceOps> ops) {
  return AddDeviceProvider(CLSID_VideoInputDeviceCategory, DeviceProviderKind::Hardware, [ops] {
    std::vector<DeviceEntry> entries;
    for (const VideoNodeInfo& node : ListVideoCaptureNodes(*ops)) {
      // The factory copies the path and shares ops, because it may run long after this list of
      // nodes is gone.
      const std::string path = node.path;
      entries.push_back({node.cardName, true, [ops, path](REFIID iid, void** out) {
                           return CV4l2Camera::Create(ops, path, iid, out);
                         }});
    }
    return entries;
  });
}

// The capture pin: see V4l2Camera.h.
class CV4l2CapturePin final : public CLiveSourceStream {
 public:
  CV4l2CapturePin(CV4l2Camera* camera, HRESULT* hr, std::vector<Size> sizes, const CMediaType& format)
      : CLiveSourceStream("video node capture", hr, camera, u"Capture", format),
        m_camera(camera),
        m_sizes(std::move(sizes)) {}
  // Needs the camera's ops, descriptor and converter still in place, which is why the camera's
  // destructor deletes its pins before anything else.
  ~CV4l2CapturePin() override { StopStreaming(); }

  static CMediaType MakeType(Size size, bool topDown, REFERENCE_TIME interval) {
    const LONG height = static_cast<LONG>(size.height);
    return MakeRgb24VideoType(static_cast<LONG>(size.width), topDown ? -height : height, interval);
  }

  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override {
    const CMediaType format = Format();
    const BITMAPINFOHEADER* header = VideoBitmapHeader(format);
    if (header == nullptr) return E_FAIL;
    return AskForBuffers(allocator, *properties, 2, static_cast<LONG>(header->biSizeImage));
  }

  HRESULT Active() override {
    // The node streams before the base class becomes active, so the first fill finds mapped
    // buffers. If the base class then fails, the stream is undone again.
    HRESULT hr = StartStreaming();
    if (FAILED(hr)) return hr;
    hr = CLiveSourceStream::Active();
    if (FAILED(hr)) StopStreaming();
    return hr;
  }

  HRESULT Inactive() override {
    // The reverse order of Active: delivery is stopped first, and only then are the buffers it
    // reads from unmapped.
    const HRESULT hr = CLiveSourceStream::Inactive();
    StopStreaming();
    return hr;
  }

 protected:
  std::vector<CMediaType> OfferedFormats() override {
    // Each size is offered at the current format's interval, so picking another size from the list
    // keeps the frame rate. Only bottom-up types are listed, though AcceptsFormat also takes
    // top-down ones.
    const REFERENCE_TIME interval = Period(Format());
    std::vector<CMediaType> offered;
    for (const Size& size : m_sizes) offered.push_back(MakeType(size, false, interval));
    return offered;
  }

  bool AcceptsFormat(const CMediaType& type) override {
    const BITMAPINFOHEADER* header = VideoBitmapHeader(type);
    if (type.majortype != MEDIATYPE_Video || type.subtype != MEDIASUBTYPE_RGB24 || header == nullptr)
      return false;
    if (type.formattype != FORMAT_VideoInfo || header->biBitCount != 24 || header->biCompression != BI_RGB)
      return false;
    // The cast relies on the format type checked above. Refusing zero and negative intervals keeps
    // Period positive for every accepted format.
    if (reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->AvgTimePerFrame <= 0) return false;
    if (header->biWidth <= 0 || header->biHeight == 0) return false;
    // The sign of the height gives only the row order, so -240 and 240 both match an offered
    // height of 240.
    const Size size{static_cast<uint32_t>(header->biWidth),
                    static_cast<uint32_t>(std::abs(header->biHeight))};
    return std::find(m_sizes.begin(), m_sizes.end(), size) != m_sizes.end();
  }

  CMediaType Normalise(const CMediaType& type) override {
    CMediaType normal = type;
    if (normal.formattype != FORMAT_VideoInfo || normal.cbFormat < sizeof(VIDEOINFOHEADER)) return normal;
    BITMAPINFOHEADER& header = reinterpret_cast<VIDEOINFOHEADER*>(normal.pbFormat)->bmiHeader;
    if (normal.subtype == MEDIASUBTYPE_RGB24) {
      header.biBitCount = 24;
      header.biCompression = BI_RGB;
    }
    // The image size is worked out from width and height rather than taken from the caller, since
    // DecideBufferSize later asks for buffers of this size.
    header.biSizeImage = ImageSize24(header.biWidth, header.biHeight);
    normal.SetSampleSize(header.biSizeImage);
    return normal;
  }

  REFERENCE_TIME Period(const CMediaType& format) override {
    if (VideoBitmapHeader(format) == nullptr) return kDefaultFrameInterval;
    return reinterpret_cast<const VIDEOINFOHEADER*>(format.pbFormat)->AvgTimePerFrame;
  }

  HRESULT FillCapture(IMediaSample* sample, uint64_t, uint64_t, REFERENCE_TIME start,
                      REFERENCE_TIME stop) override {
    VideoDeviceOps& ops = *m_camera->m_ops;
    // Waits without the stream lock, so StopStreaming is not held up while the node has no frame.
    // An outcome other than Ready or Gone means no picture this time, not an error.
    const FrameWait waited = ops.WaitForFrame(m_camera->m_fd, CV4l2Camera::kFrameWaitMs, RequestEvent().Fd());
    if (waited == FrameWait::Gone) return Lost();
    if (waited != FrameWait::Ready) return S_FALSE;

    // The format is read first: the pin's lock is the filter's, which Pause and Stop hold while
    // they take the stream lock.
    const CMediaType format = Format();
    std::lock_guard<std::mutex> hold(m_streamLock);
    // The stream may have stopped between the wait and the lock, and its buffers are then
    // unmapped.
    if (!m_streaming) return S_FALSE;
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (ops.Ioctl(m_camera->m_fd, VIDIOC_DQBUF, &buffer) < 0) {
      // These errors mean the node is lost and end in an event to the graph; other errors only
      // skip this picture.
      if (errno == ENODEV || errno == EIO || errno == ENXIO) return Lost();
      return S_FALSE;
    }
    HRESULT hr = S_FALSE;
    // A buffer flagged with an error may hold damaged data: it is not converted, but it still goes
    // back to the node below.
    if (buffer.index < m_buffers.size() && (buffer.flags & V4L2_BUF_FLAG_ERROR) == 0) {
      const Mapped& mapped = m_buffers[buffer.index];
      // Limits the driver's byte count to the mapped length, so that the converter does not read
      // past the mapping.
      const uint32_t used = std::min<uint32_t>(buffer.bytesused, static_cast<uint32_t>(mapped.length));
      const int converted = v4lconvert_convert(
          m_camera->m_converter, &m_source, &m_dest, static_cast<unsigned char*>(mapped.address),
          static_cast<int>(used), m_picture.data(), static_cast<int>(m_picture.size()));
      // A shorter result is an incomplete picture and is dropped, leaving hr at S_FALSE.
      if (converted > 0 && static_cast<size_t>(converted) >= m_picture.size())
        hr = CopyPicture(format, sample);
    }
    // Every dequeued buffer is queued again, whether or not its picture was used; otherwise the
    // node would run out of buffers and the stream would stall.
    ops.Ioctl(m_camera->m_fd, VIDIOC_QBUF, &buffer);
    if (hr == S_OK) {
      sample->SetTime(&start, &stop);
      sample->SetSyncPoint(TRUE);
    }
    return hr;
  }

 private:
  struct Mapped {
    void* address;
    size_t length;
  };

  HRESULT Lost() {
    // The last argument 0 tells the graph that the device was removed; 1 would mean that it is
    // available again.
    m_pLiveSource->NotifyEvent(EC_DEVICE_LOST, 0, 0);
    return kVideoDeviceGone;
  }

  // The converted picture (top-down rows of width x 3 bytes) as DIB rows in the format's order.
  HRESULT CopyPicture(const CMediaType& format, IMediaSample* sample) {
    const BITMAPINFOHEADER* header = VideoBitmapHeader(format);
    BYTE* data = nullptr;
    if (header == nullptr || FAILED(sample->GetPointer(&data))) return E_FAIL;
    const size_t rowBytes = static_cast<size_t>(header->biWidth) * 3;
    // The converted rows have no padding, but DIB rows are multiples of 4 bytes: at width 322, 966
    // bytes are copied and 2 are zeroed.
    const size_t stride = (rowBytes + 3) & ~size_t{3};
    const size_t rows = static_cast<size_t>(std::abs(header->biHeight));
    if (rowBytes * rows > m_picture.size() || static_cast<size_t>(sample->GetSize()) < stride * rows)
      return E_FAIL;
    for (size_t row = 0; row < rows; ++row) {
      // A positive height means bottom-up, so the first DIB row is the last picture row: with 240
      // rows, row 0 is copied from row 239.
      const size_t from = header->biHeight > 0 ? rows - 1 - row : row;
      std::memcpy(data + row * stride, m_picture.data() + from * rowBytes, rowBytes);
      std::memset(data + row * stride + rowBytes, 0, stride - rowBytes);
    }
    sample->SetActualDataLength(static_cast<LONG>(stride * rows));
    return S_OK;
  }

  HRESULT StartStreaming() {
    // Read before the stream lock is taken, in the same lock order as in FillCapture.
    const CMediaType format = Format();
    const BITMAPINFOHEADER* header = VideoBitmapHeader(format);
    if (header == nullptr) return VFW_E_INVALIDMEDIATYPE;
    VideoDeviceOps& ops = *m_camera->m_ops;
    const int fd = m_camera->m_fd;
    std::lock_guard<std::mutex> hold(m_streamLock);

    v4l2_format dest{};
    dest.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // An RGB24 DIB stores blue first, which V4L2 calls BGR24, so the converter's output needs no
    // swapping of colours.
    dest.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    dest.fmt.pix.width = static_cast<uint32_t>(header->biWidth);
    dest.fmt.pix.height = static_cast<uint32_t>(std::abs(header->biHeight));
    dest.fmt.pix.field = V4L2_FIELD_NONE;
    v4l2_format source{};
    // The converter chooses a source format of the node for this output and may change the size
    // asked for. A changed size is refused, because the connected format promises the exact one.
    if (v4lconvert_try_format(m_camera->m_converter, &dest, &source) < 0) return VFW_E_INVALIDMEDIATYPE;
    if (dest.fmt.pix.width != static_cast<uint32_t>(header->biWidth) ||
        dest.fmt.pix.height != static_cast<uint32_t>(std::abs(header->biHeight)))
      return VFW_E_INVALIDMEDIATYPE;
    if (ops.Ioctl(fd, VIDIOC_S_FMT, &source) < 0) return ResultOfErrno(errno);
    // Kept after the call, since the driver writes the format it really set into source, and the
    // conversion has to start from that.
    m_source = source;
    m_dest = dest;

    // The frame interval as a fraction of a second; nodes without it keep their own rate.
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe = FrameIntervalFraction(Period(format));
    ops.Ioctl(fd, VIDIOC_S_PARM, &parm);

    const size_t pictureBytes = static_cast<size_t>(dest.fmt.pix.width) * 3 * dest.fmt.pix.height;
    if (m_picture.size() != pictureBytes) {
      // Allocated aside and swapped in, so running out of memory leaves m_picture as it was. A
      // restart at the same size reuses the buffer.
      std::vector<unsigned char> picture;
      try {
        picture.resize(pictureBytes);
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
      m_picture.swap(picture);
    }

    v4l2_requestbuffers request{};
    request.count = CV4l2Camera::kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (ops.Ioctl(fd, VIDIOC_REQBUFS, &request) < 0) return ResultOfErrno(errno);
    // Set as soon as the node holds buffers, so that each failure below also gives them back.
    m_requested = true;
    if (request.count == 0) return ReleaseAfterFailure(E_FAIL);
    // The driver may grant another count than the one asked for. With fewer, only those are
    // mapped; with more, the rest stay unused.
    for (uint32_t i = 0; i < request.count && i < CV4l2Camera::kBufferCount; ++i) {
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      buffer.index = i;
      if (ops.Ioctl(fd, VIDIOC_QUERYBUF, &buffer) < 0) return ReleaseAfterFailure(ResultOfErrno(errno));
      void* address = ops.Map(fd, buffer.length, static_cast<off_t>(buffer.m.offset));
      if (address == nullptr) return ReleaseAfterFailure(E_OUTOFMEMORY);
      // Recorded before it is queued, so that ReleaseBuffers unmaps it if queueing fails.
      m_buffers.push_back({address, buffer.length});
      if (ops.Ioctl(fd, VIDIOC_QBUF, &buffer) < 0) return ReleaseAfterFailure(ResultOfErrno(errno));
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (ops.Ioctl(fd, VIDIOC_STREAMON, &type) < 0) return ReleaseAfterFailure(ResultOfErrno(errno));
    m_streaming = true;
    return S_OK;
  }

  HRESULT ReleaseAfterFailure(HRESULT hr) {
    ReleaseBuffers();
    return hr;
  }

  void StopStreaming() {
    std::lock_guard<std::mutex> hold(m_streamLock);
    // The flags make a second call harmless, as when the destructor runs after Inactive. Streaming
    // ends first, because the driver may still be writing to queued buffers.
    if (m_streaming) {
      int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      m_camera->m_ops->Ioctl(m_camera->m_fd, VIDIOC_STREAMOFF, &type);
      m_streaming = false;
    }
    ReleaseBuffers();
  }

  // Called with m_streamLock held.
  void ReleaseBuffers() {
    // Unmapped before the request for zero buffers, since a driver may refuse to free buffers that
    // are still mapped.
    for (const Mapped& mapped : m_buffers) m_camera->m_ops->Unmap(mapped.address, mapped.length);
    m_buffers.clear();
    if (m_requested) {
      v4l2_requestbuffers none{};
      none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      none.memory = V4L2_MEMORY_MMAP;
      m_camera->m_ops->Ioctl(m_camera->m_fd, VIDIOC_REQBUFS, &none);
      m_requested = false;
    }
  }

  // A plain pointer without a reference: the camera deletes its pins, and a counted one would keep
  // it alive for ever.
  CV4l2Camera* m_camera;
  std::vector<Size> m_sizes;
  // Guards the streaming state against a delivery thread that outlived its bounded stop.
  std::mutex m_streamLock;
  bool m_streaming = false;
  bool m_requested = false;
  std::vector<Mapped> m_buffers;
  v4l2_format m_source{};
  v4l2_format m_dest{};
  std::vector<unsigned char> m_picture;
};

HRESULT CV4l2Camera::Create(std::shared_ptr<VideoDeviceOps> ops, const std::string& path, REFIID iid,
                            void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!ops) return E_POINTER;
  NodeHandle node{*ops, ops->Open(path)};
  if (node.fd < 0) return ResultOfErrno(errno);
  v4l2_capability caps;
  if (!CapturesAndStreams(*ops, node.fd, &caps)) return kNotAVideoCaptureNode;
  std::shared_ptr<OpenVideoNode> open(new (std::nothrow) OpenVideoNode{ops, node.fd});
  if (!open) return E_OUTOFMEMORY;
  // Given up only once OpenVideoNode holds the descriptor; until then the handle closes it on
  // failure.
  node.Release();
  v4lconvert_data* converter = v4lconvert_create_with_dev_ops(open->fd, ops.get(), ConverterDevOps());
  if (converter == nullptr) return E_FAIL;
  ComPtr<CV4l2Camera> camera(new (std::nothrow) CV4l2Camera(open, converter));
  if (!camera) {
    // No camera exists to destroy the converter here. After construction its destructor does so,
    // also when Init fails.
    v4lconvert_destroy(converter);
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = camera->Init();
  if (FAILED(hr)) return hr;
  // The caller's reference is taken here, before the ComPtr drops its own on return.
  return camera->NonDelegatingQueryInterface(iid, out);
}

// The parameter is empty after the move, so ops and descriptor are read from m_node, which
// therefore has to be declared before them.
CV4l2Camera::CV4l2Camera(std::shared_ptr<OpenVideoNode> node, v4lconvert_data* converter)
    : CLiveSource("video node camera", nullptr, kClassId),
      m_node(std::move(node)),
      m_ops(m_node->ops.get()),
      m_fd(m_node->fd),
      m_converter(converter) {}

CV4l2Camera::~CV4l2Camera() {
  // The pins go first: the capture pin stops streaming on the node.
  for (int i = CLiveSource::GetPinCount() - 1; i >= 0; --i) delete CLiveSource::GetPin(i);
  // This pin is not among the live source's pins, so the loop above does not reach it. It is null
  // for a node with fewer than two inputs.
  delete m_analogIn;
  v4lconvert_destroy(m_converter);
}

HRESULT CV4l2Camera::Init() {
  // The sizes of every pixel format the converter can turn into BGR24, in the node's order.
  std::vector<Size> sizes;
  auto offer = [&](uint32_t width, uint32_t height) {
    // Leaves out empty and oversized pictures; the search below drops repeats, as several pixel
    // formats often share a size.
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return;
    const Size size{width, height};
    if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
  };
  // The node ends each list with an error; the limit of 64 ends the loops even if it never does.
  for (uint32_t f = 0; f < 64; ++f) {
    v4l2_fmtdesc description{};
    description.index = f;
    description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (m_ops->Ioctl(m_fd, VIDIOC_ENUM_FMT, &description) < 0) break;
    for (uint32_t s = 0; s < 64; ++s) {
      v4l2_frmsizeenum frameSize{};
      frameSize.index = s;
      frameSize.pixel_format = description.pixelformat;
      if (m_ops->Ioctl(m_fd, VIDIOC_ENUM_FRAMESIZES, &frameSize) < 0) break;
      if (frameSize.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        offer(frameSize.discrete.width, frameSize.discrete.height);
        continue;
      }
      // One entry describes the whole range, so the loop stops after it. A range from 48x32 to
      // 320x240 offers 160x120, 176x144 and 320x240.
      for (const auto& standard : kStepwiseSizes)
        if (standard[0] >= frameSize.stepwise.min_width && standard[0] <= frameSize.stepwise.max_width &&
            standard[1] >= frameSize.stepwise.min_height && standard[1] <= frameSize.stepwise.max_height)
          offer(standard[0], standard[1]);
      break;
    }
  }
  // Without any size from the lists, the size the node is set to now is the one candidate.
  if (sizes.empty()) {
    v4l2_format current{};
    current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (m_ops->Ioctl(m_fd, VIDIOC_G_FMT, &current) == 0) offer(current.fmt.pix.width, current.fmt.pix.height);
  }
  // Only sizes the conversion can give exactly.
  std::erase_if(sizes, [&](const Size& size) {
    v4l2_format dest{};
    dest.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    dest.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    dest.fmt.pix.width = size.width;
    dest.fmt.pix.height = size.height;
    dest.fmt.pix.field = V4L2_FIELD_NONE;
    // Success alone is not enough, because the call may replace the request with a nearby size or
    // another pixel format.
    return v4lconvert_try_format(m_converter, &dest, nullptr) < 0 ||
           dest.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24 || dest.fmt.pix.width != size.width ||
           dest.fmt.pix.height != size.height;
  });
  if (sizes.empty()) return VFW_E_NO_ACCEPTABLE_TYPES;

  REFERENCE_TIME interval = kDefaultFrameInterval;
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // A rate of 1/30 second becomes 333333 units. Zero fractions keep the default, and the minimum
  // of 1 satisfies AcceptsFormat, which refuses an interval of 0.
  if (m_ops->Ioctl(m_fd, VIDIOC_G_PARM, &parm) == 0 && parm.parm.capture.timeperframe.denominator != 0 &&
      parm.parm.capture.timeperframe.numerator != 0)
    interval = std::max<REFERENCE_TIME>(1, kUnitsPerSecond * parm.parm.capture.timeperframe.numerator /
                                               parm.parm.capture.timeperframe.denominator);
  const Size preferred{320, 240};
  const Size first = std::find(sizes.begin(), sizes.end(), preferred) != sizes.end() ? preferred : sizes[0];
  HRESULT hr = S_OK;
  auto* pin =
      new (std::nothrow) CV4l2CapturePin(this, &hr, sizes, CV4l2CapturePin::MakeType(first, false, interval));
  if (pin == nullptr) return E_OUTOFMEMORY;
  if (FAILED(hr)) return hr;

  for (uint32_t i = 0; i < 32; ++i) {
    v4l2_input input{};
    input.index = i;
    if (m_ops->Ioctl(m_fd, VIDIOC_ENUMINPUT, &input) < 0) break;
    m_inputs.push_back({input.type, FixedText(input.name, sizeof(input.name))});
  }
  // With a single input there is nothing to select, so neither the analog pin nor the crossbar is
  // made.
  if (m_inputs.size() >= 2) {
    m_analogIn = new (std::nothrow)
        CAnalogVideoPin(this, pStateLock(), u"Analog Video In", PINDIR_INPUT, PIN_CATEGORY_ANALOGVIDEOIN);
    if (m_analogIn == nullptr) return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CV4l2Camera::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IDeviceControls) return GetInterface(static_cast<IDeviceControls*>(this), out);
  return CLiveSource::NonDelegatingQueryInterface(iid, out);
}

HRESULT CV4l2Camera::GetControls(std::vector<DeviceControl>* controls) {
  return ListVideoNodeControls(*m_ops, m_fd, controls);
}

HRESULT CV4l2Camera::GetControlValue(uint32_t id, int32_t* value) {
  return GetVideoNodeControl(*m_ops, m_fd, id, value);
}

HRESULT CV4l2Camera::SetControlValue(uint32_t id, int32_t value) {
  return SetVideoNodeControl(*m_ops, m_fd, id, value);
}

int CV4l2Camera::GetPinCount() { return CLiveSource::GetPinCount() + (m_analogIn != nullptr ? 1 : 0); }

CBasePin* CV4l2Camera::GetPin(int n) {
  // The analog pin is numbered after the live source's own pins: with one stream it is pin 1, and
  // higher numbers give null.
  const int streams = CLiveSource::GetPinCount();
  if (n < streams) return CLiveSource::GetPin(n);
  return n == streams ? m_analogIn : nullptr;
}

HRESULT CV4l2Camera::JoinFilterGraph(IFilterGraph* graph, const OLECHAR* name) {
  const HRESULT hr = CLiveSource::JoinFilterGraph(graph, name);
  // A null graph means leaving, which needs no crossbar. The flag is set before AddFilter and
  // stays set, so joining again does not add a second one.
  if (FAILED(hr) || graph == nullptr || m_analogIn == nullptr || m_crossbarAdded) return hr;
  m_crossbarAdded = true;
  CrossbarDescription description;
  for (const Input& input : m_inputs)
    description.inputs.push_back({PhysicalTypeOfInput(input.type, input.name), -1});
  description.outputs.push_back({PhysConn_Video_VideoDecoder, -1});
  // The crossbar selects the node's input; it keeps the node open, not the camera alive.
  std::shared_ptr<OpenVideoNode> node = m_node;
  ComPtr<CCrossbarFilter> crossbar(
      new (std::nothrow) CCrossbarFilter(nullptr, description, [node](LONG, LONG input) {
        // The crossbar's inputs were added in the node's enumeration order, so its input number is
        // also the V4L2 index.
        int index = static_cast<int>(input);
        return node->ops->Ioctl(node->fd, VIDIOC_S_INPUT, &index) < 0 ? ResultOfErrno(errno) : S_OK;
      }));
  // The crossbar is an extra: without it the camera has still joined, so the result of joining is
  // returned.
  if (!crossbar || FAILED(graph->AddFilter(crossbar.Get(), u"Crossbar"))) return hr;
  crossbar->OutputPin(0)->Connect(m_analogIn, nullptr);
  return hr;
}

}  // namespace platform
