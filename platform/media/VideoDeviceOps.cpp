/*
 * Carries the camera's device calls to the operating system, and gives the conversion library a
 * table of plain functions that lead back into the same seam. The library hands its private
 * pointer to each table function, and the ioctl entry uses it as the VideoDeviceOps to call. Node
 * discovery is a separate folder scan that the system implementation runs on /dev.
 */
#include "platform/media/VideoDeviceOps.h"

#include <dirent.h>
#include <fcntl.h>
#include <libv4l-plugin.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {
namespace {

class SystemOps final : public VideoDeviceOps {
 public:
  std::vector<std::string> ListNodes() override { return ListVideoNodes("/dev"); }
  // Non-blocking mode makes taking a buffer fail with EAGAIN when none is filled, so waiting is
  // left to WaitForFrame and its timeout.
  int Open(const std::string& path) override { return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); }
  void Close(int fd) override { ::close(fd); }
  int Ioctl(int fd, unsigned long request, void* arg) override {
    int r;
    // A signal can interrupt the call before it finishes; it is repeated so that callers never see
    // EINTR.
    do {
      r = ::ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r;
  }
  void* Map(int fd, size_t length, off_t offset) override {
    void* address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    // mmap reports failure as MAP_FAILED, which is not null, so it is translated for callers that
    // test for null.
    return address == MAP_FAILED ? nullptr : address;
  }
  void Unmap(void* address, size_t length) override { ::munmap(address, length); }
  FrameWait WaitForFrame(int fd, int timeoutMs, int interruptFd) override {
    pollfd fds[2] = {{fd, POLLIN, 0}, {interruptFd, POLLIN, 0}};
    const int r = ::poll(fds, interruptFd >= 0 ? 2 : 1, timeoutMs);
    // A signal counts as a timeout, so the wait may end early; callers must not measure time by
    // it.
    if (r < 0) return errno == EINTR ? FrameWait::TimedOut : FrameWait::Gone;
    if (r == 0) return FrameWait::TimedOut;
    // The interrupt is tested first, so it wins even when a picture is ready or the node has
    // failed.
    if (interruptFd >= 0 && (fds[1].revents & POLLIN) != 0) return FrameWait::Interrupted;
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return FrameWait::Gone;
    return FrameWait::Ready;
  }
};

void* ConverterInit(int) { return nullptr; }
void ConverterClose(void*) {}
int ConverterIoctl(void* priv, int fd, unsigned long request, void* arg) {
  // The cast from void* is valid only if the pointer was stored as a VideoDeviceOps*, not as a
  // pointer to a derived class.
  return static_cast<VideoDeviceOps*>(priv)->Ioctl(fd, request, arg);
}
// The seam offers no reads or writes; they fail as read(2) and write(2) do.
ssize_t ConverterRead(void*, int, void*, size_t) {
  errno = EINVAL;
  return VideoDeviceOps::kDeviceCallFailed;
}
ssize_t ConverterWrite(void*, int, const void*, size_t) {
  errno = EINVAL;
  return VideoDeviceOps::kDeviceCallFailed;
}

libv4l_dev_ops MakeConverterOps() {
  libv4l_dev_ops ops{};
  ops.init = &ConverterInit;
  ops.close = &ConverterClose;
  ops.ioctl = &ConverterIoctl;
  ops.read = &ConverterRead;
  ops.write = &ConverterWrite;
  return ops;
}

const libv4l_dev_ops g_converterOps = MakeConverterOps();

}  // namespace

std::shared_ptr<VideoDeviceOps> SystemVideoDeviceOps() {
  static const std::shared_ptr<VideoDeviceOps> ops = std::make_shared<SystemOps>();
  return ops;
}

const libv4l_dev_ops* ConverterDevOps() { return &g_converterOps; }

std::vector<std::string> ListVideoNodes(const std::string& folder) {
  std::vector<std::pair<unsigned long, std::string>> found;
  // A folder that cannot be opened gives an empty list, not an error.
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const char* name = entry->d_name;
      if (std::strncmp(name, "video", 5) != 0 || name[5] == '\0') continue;
      if (!std::all_of(name + 5, name + std::strlen(name), [](char c) { return c >= '0' && c <= '9'; }))
        continue;
      // At most six digits are accepted, which keeps the number well inside unsigned long:
      // video123456 is listed, video1234567 is not.
      if (std::strlen(name + 5) > 6) continue;
      // The number comes first in the pair so that sorting compares 2 with 10 as numbers; as text,
      // video10 would come before video2.
      found.emplace_back(std::strtoul(name + 5, nullptr, 10), folder + "/" + name);
    }
    ::closedir(dir);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> nodes;
  for (auto& node : found) nodes.push_back(std::move(node.second));
  return nodes;
}

}  // namespace platform
