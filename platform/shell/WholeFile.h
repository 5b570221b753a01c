#pragma once
// Output files that are whole or absent: a program's output is written into a new file beside its
// place and renamed there only once every byte is on the disk, so that a full disk, a file size
// limit or a failing folder never leaves part of a file where a whole one is expected. A failure
// is told as the path and the system's reason. A path that names a device or a pipe (/dev/null,
// /dev/stdout, a FIFO) is written into as it stands, and a symbolic link keeps its place: the
// file it names is the one replaced.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// "PATH: REASON" for the system error `error`.
inline std::string PathError(const std::string& path, int error) { return path + ": " + std::strerror(error); }

// Ignores SIGXFSZ so that a write past the file size limit fails with EFBIG, which the program
// can name, instead of ending the process without a word.
inline void TakeFileSizeLimitAsError() { ::signal(SIGXFSZ, SIG_IGN); }

// Writes all of `bytes` to the open file `fd`; 0, or the system's reason.
inline int WriteAllTo(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Writes `bytes` into the device or pipe at `path`, which cannot be replaced (and must not be:
// renaming a file over /dev/null would put a file in the device's place). A pipe that nobody
// reads fails at once rather than waiting for a reader.
inline bool WriteIntoDevice(const std::string& path, std::string_view bytes, std::string* why) {
  int error = 0;
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
  } else {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
    if (error == 0) error = WriteAllTo(fd, bytes);
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  }
  if (error == 0) return true;
  if (why != nullptr) *why = PathError(path, error);
  return false;
}

// Writes `bytes` as the file `path` (a new one with mode 0666 less the umask, one replaced with
// the mode it had): whole, or not at all. On failure
// the old file at path is left as it was, nothing of this write remains, and `why` says the path
// and the system's reason.
inline bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string* why) {
  static std::atomic<unsigned> serial{0};
  const auto fail = [&](const std::string& named, int error) {
    if (why != nullptr) *why = PathError(named, error);
    return false;
  };
  if (path.empty()) return fail(path, ENOENT);
  struct stat about {};
  // A link stays where it is and keeps naming its file, which is replaced beside itself.
  std::string place = path;
  if (::lstat(path.c_str(), &about) == 0 && S_ISLNK(about.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) {
      place = resolved;
    } else if (const ssize_t n = ::readlink(path.c_str(), resolved, sizeof resolved - 1); n > 0) {
      // A link to a file not made yet: the file is made where the link names, beside the link
      // when it names it relatively.
      const std::string target(resolved, static_cast<size_t>(n));
      const size_t slash = path.rfind('/');
      place = target[0] == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
    }
  }
  bool replacing = false;
  if (::stat(place.c_str(), &about) == 0) {
    // A folder in the file's place is said as such rather than as a failed rename.
    if (S_ISDIR(about.st_mode)) return fail(path, EISDIR);
    if (!S_ISREG(about.st_mode)) return WriteIntoDevice(path, bytes, why);
    replacing = true;
  }
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = place + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return fail(path, errno);
  }
  if (fd < 0) return fail(path, EEXIST);
  // A file replaced keeps its permissions: one its user made private stays private.
  int error = replacing && ::fchmod(fd, about.st_mode & 07777) != 0 ? errno : 0;
  if (error == 0) error = WriteAllTo(fd, bytes);
  if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) error = errno;
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0 && ::rename(temp.c_str(), place.c_str()) != 0) error = errno;
  if (error == 0) return true;
  ::unlink(temp.c_str());
  return fail(path, error);
}

// Reads the whole file at `path` into `bytes`, at most `limit` bytes of it. A folder, a file that
// cannot be opened or read, or one larger than `limit` is a failure that `why` names with the
// path and the system's reason; nothing is thrown.
inline bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* why,
                          size_t limit = size_t(1) << 30) {
  const auto fail = [&](int error) {
    if (why != nullptr) *why = PathError(path, error);
    return false;
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  struct stat about {};
  int error = 0;
  if (::fstat(fd, &about) != 0)
    error = errno;
  else if (S_ISDIR(about.st_mode))
    error = EISDIR;
  bytes->clear();
  char block[65536];
  while (error == 0) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    if (bytes->size() + static_cast<size_t>(n) > limit) {
      error = EFBIG;
      break;
    }
    bytes->append(block, static_cast<size_t>(n));
  }
  ::close(fd);
  if (error != 0) {
    bytes->clear();
    return fail(error);
  }
  return true;
}

// The folder a file's path names it in ("." for a bare name).
inline std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

inline bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* why) {
  return WriteWholeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), why);
}

// Whether `folder` is a folder this process can make files in; otherwise `why` says the folder
// and the system's reason. Checked before a long job so that it fails at once, not at its end.
inline bool CanWriteIn(const std::string& folder, std::string* why) {
  struct stat about {};
  int error = 0;
  if (::stat(folder.c_str(), &about) != 0)
    error = errno;
  else if (!S_ISDIR(about.st_mode))
    error = ENOTDIR;
  else if (::access(folder.c_str(), W_OK | X_OK) != 0)
    error = errno;
  if (error == 0) return true;
  if (why != nullptr) *why = PathError(folder, error);
  return false;
}

// Whether WriteWholeFile could write the file `path`: a device or a pipe standing there that this
// process may write, else a folder it can make the file in (the folder of the file a link
// names); otherwise `why` says the path, then the folder when it is the cause, and the system's
// reason ("out/f.wav: out: Permission denied"). Checked before a long job.
inline bool CanWriteFile(const std::string& path, std::string* why) {
  std::string place = path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) place = resolved;
  struct stat about {};
  int error = 0;
  if (::stat(place.c_str(), &about) == 0) {
    if (S_ISDIR(about.st_mode))
      error = EISDIR;
    else if (!S_ISREG(about.st_mode) && ::access(place.c_str(), W_OK) != 0)
      error = errno;
    else if (!S_ISREG(about.st_mode))
      return true;
  }
  std::string folderWhy;
  if (error == 0 && CanWriteIn(FolderOf(place), &folderWhy)) return true;
  if (why != nullptr) *why = error != 0 ? PathError(path, error) : path + ": " + folderWhy;
  return false;
}

}  // namespace platform
