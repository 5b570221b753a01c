#include "platform/ui/sdl/DisplaySockets.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// Whether a Unix socket at `path` (abstract when it starts with '\0') takes a connection; the
// connection is closed at once. errno tells why not.
bool Answers(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  const bool connected = ::connect(s, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  const int error = errno;
  ::close(s);
  errno = error;
  return connected;
}

}  // namespace

std::string XDisplayProblem(const std::string& display) {
  // [host]:number[.screen]; "unix" as the host is the local display too.
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return "it names no display (HOST:NUMBER, such as :0)";
  const std::string host = display.substr(0, colon);
  if (!host.empty() && host != "unix") return {};
  size_t end = colon + 1;
  while (end < display.size() && std::isdigit(static_cast<unsigned char>(display[end]))) ++end;
  if (end == colon + 1) return "it names no display (HOST:NUMBER, such as :0)";
  const std::string path = "/tmp/.X11-unix/X" + display.substr(colon + 1, end - colon - 1);
  // The X server listens on an abstract socket beside its path in /tmp.
  if (Answers(std::string(1, '\0') + path) || Answers(path)) return {};
  return "no X server answered at " + path;
}

std::string WaylandDisplayProblem(const std::string& display, const char* runtimeDir) {
  std::string path = display;
  if (path.empty() || path.front() != '/') {
    if (runtimeDir == nullptr || *runtimeDir == '\0')
      return "its socket cannot be found: XDG_RUNTIME_DIR is unset";
    path = std::string(runtimeDir) + "/" + path;
  }
  if (Answers(path)) return {};
  return "no compositor answered at " + path + " (" + std::strerror(errno) + ")";
}

}  // namespace platform
