#pragma once
// The calls a camera filter makes on a video node, behind one seam: the system's (open, ioctl,
// mmap, poll on /dev/videoN) or an in-process fake driver's, so that the same camera code and the
// same pixel conversion run on a real node and in tests. The conversion library reaches the node
// through ConverterDevOps(), which routes its ioctls back into the seam.
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct libv4l_dev_ops;

namespace platform {

enum class FrameWait { Ready, TimedOut, Interrupted, Gone };

class VideoDeviceOps {
 public:
  virtual ~VideoDeviceOps() = default;
  // The video nodes, in number order (/dev/video2 before /dev/video10).
  virtual std::vector<std::string> ListNodes() = 0;
  // Open and Ioctl fail as the system calls do: kDeviceCallFailed, with errno saying why.
  static constexpr int kDeviceCallFailed = -1;
  // A descriptor, or kDeviceCallFailed.
  virtual int Open(const std::string& path) = 0;
  virtual void Close(int fd) = 0;
  // As ioctl(2): 0 or more on success, or kDeviceCallFailed.
  virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
  // Maps a streaming buffer: its address, or null with errno set.
  virtual void* Map(int fd, size_t length, off_t offset) = 0;
  virtual void Unmap(void* address, size_t length) = 0;
  // Waits up to timeoutMs for a filled buffer, or until interruptFd is readable. Gone: the node
  // reports an error (unplugged).
  virtual FrameWait WaitForFrame(int fd, int timeoutMs, int interruptFd) = 0;
};

// The system's video nodes.
std::shared_ptr<VideoDeviceOps> SystemVideoDeviceOps();

// The operations table handed to the conversion library, with the seam as its private pointer.
const libv4l_dev_ops* ConverterDevOps();

// The video nodes of a folder's "videoN" entries in number order (the system seam lists /dev).
std::vector<std::string> ListVideoNodes(const std::string& folder);

}  // namespace platform
