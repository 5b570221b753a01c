/*
 * Fetches a picture's bytes from a local path, a file URL or a web address, and turns them into a
 * bitmap. ReadUrlResource picks the way by SchemeOf's answer: local forms end in ReadLocalFile,
 * web ones in an HTTP GET under the caller's limits. LoadBitmapFromUrl passes the bytes on to the
 * JPEG decoder. Failures on the way come back as an empty optional, without a reason.
 */
#include "relay/Utils/BitmapDownload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string_view>

#include "platform/http/HttpClient.h"
#include "platform/shell/Folders.h"
#include "relay/Utils/JpegDecoder.h"

namespace ZPRRelay {
namespace {

// The URL's scheme in lower case, "" when it has none. A single letter before ':' is a drive
// letter, not a scheme.
std::string SchemeOf(std::string_view url) {
  const size_t colon = url.find(':');
  // A colon at index 0 or 1 gives no scheme, so "C:\x.jpg" (colon at 1) is read as a plain path.
  if (colon == std::string_view::npos || colon < 2) return "";
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    const bool allowed = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    // One character outside the scheme alphabet makes the whole text a path: "my dir/a:b" has a
    // space before its colon.
    if (!allowed) return "";
    scheme += static_cast<char>(std::tolower(c));
  }
  return scheme;
}

// The value 0 to 15 of a hex digit in either case, or -1, which PercentDecoded takes as a broken
// escape.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // Both digits must be there: "%2" has size 2, and 0 + 2 >= 2 refuses it. "%20" passes and
    // gives 2 * 16 + 0 = 32, a space.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded += static_cast<char>(high * 16 + low);
    // Skips the two digits; the loop's own step passes the '%'.
    i += 2;
  }
  return decoded;
}

// The local path of a file URL: "file:///path" or "file://localhost/path"; other hosts are not
// local files.
std::optional<std::string> FileUrlPath(std::string_view url) {
  // Five characters fit "FILE:" as well, since the caller compared the scheme in lower case.
  std::string_view rest = url.substr(5);  // after "file:"
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  std::string lowered;
  for (char c : host) lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!lowered.empty() && lowered != "localhost") return std::nullopt;
  std::optional<std::string> path = PercentDecoded(rest.substr(slash));
  if (!path) return std::nullopt;
  // "file:///C:/dir/x.jpg" names a drive-letter path.
  if (path->size() >= 3 && std::isalpha(static_cast<unsigned char>((*path)[1])) && (*path)[2] == ':')
    path->erase(0, 1);
  return platform::LocalPath(*path);
}

// Reads a regular file whole, refusing anything larger than maxBytes. Opened without blocking so
// that a FIFO cannot hold the caller.
std::optional<std::string> ReadLocalFile(const std::string& path, size_t maxBytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> result;
  struct stat info {};
  // The type and size are asked of the open descriptor, not of the path, so they describe the very
  // file that is read even if the path is replaced meanwhile.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) <= maxBytes) {
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    // A read may return fewer bytes than asked, so it repeats until the recorded size is reached.
    // A file that shrank meanwhile ends the loop early and gives nothing; an empty file gives an
    // empty string.
    while (done < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done == bytes.size()) result = std::move(bytes);
  }
  close(fd);
  return result;
}

}  // namespace

std::optional<std::string> ReadUrlResource(const std::string& url, const BitmapSourceLimits& limits,
                                           const platform::Event* stop) {
  const std::string scheme = SchemeOf(url);
  // An empty URL also has no scheme, and is refused here rather than opened as a path.
  if (scheme.empty())
    return url.empty() ? std::nullopt : ReadLocalFile(platform::LocalPath(url), limits.maxBytes);
  if (scheme == "file") {
    const std::optional<std::string> path = FileUrlPath(url);
    return path ? ReadLocalFile(*path, limits.maxBytes) : std::nullopt;
  }
  if (scheme != "http" && scheme != "https") return std::nullopt;
  platform::HttpLimits httpLimits;
  httpLimits.connectTimeoutMs = limits.connectTimeoutMs;
  httpLimits.totalTimeoutMs = limits.totalTimeoutMs;
  httpLimits.maxBodyBytes = limits.maxBytes;
  platform::HttpResponse response;
  if (platform::HttpGet(url, &response, httpLimits, stop) != platform::kHttpOk || response.status < 200 ||
      response.status > 299)
    return std::nullopt;
  return std::string(response.body.begin(), response.body.end());
}

std::optional<platform::Dib24> LoadBitmapFromUrl(const std::string& url, const BitmapSourceLimits& limits,
                                                 const platform::Event* stop) {
  const std::optional<std::string> bytes = ReadUrlResource(url, limits, stop);
  if (!bytes) return std::nullopt;
  // input only points into bytes, which must therefore outlive the decoding.
  JpegMemory input{reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()};
  // picture starts empty, so the decoder takes the JPEG's own size instead of demanding a matching
  // one.
  platform::Dib24 picture;
  if (DecodeJpegToDib(input, &picture) != 0) return std::nullopt;
  return picture;
}

}  // namespace ZPRRelay
