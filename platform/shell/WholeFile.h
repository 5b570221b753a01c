#pragma once
// Output files that are whole or absent, written through the kernel's own checks.
//
// A program's output streams into an unnamed file in the output's folder (O_TMPFILE: a kill or a
// failure leaves nothing) that is linked in and renamed over the output's name only once every
// byte is on the disk, so that a full disk, a file size limit or a failing folder never leaves
// part of a file where a whole one is expected. Where the filesystem cannot make unnamed files,
// the file gets a random name no other user can guess, made with O_EXCL and removed on every
// failure.
//
// The output's path is walked one name at a time on held folder descriptors, never as a target
// worked out beforehand, so a folder swapped for a link between two steps changes nothing. A
// symbolic link on the way is followed as the kernel follows it, with the kernel's sticky-folder
// rule applied whatever fs.protected_symlinks says: in a sticky folder every user may write (as
// /tmp), a link owned by neither this user nor the folder's owner is refused ("Permission
// denied"), and so is a pipe, a device or any other file that is not a plain one (whatever
// fs.protected_fifos says). A link of one's own keeps its place and the file it names is replaced.
// A device or a pipe at the output's place (/dev/null, /dev/stdout, a FIFO) is written into as it
// stands; a pipe that nobody reads fails at once.
//
// A new file takes mode 0666 less the umask. A file of this user's own that is replaced keeps its
// mode less the set-user-ID and set-group-ID bits; another user's mode is never copied.
// A failure is told as the path and the system's reason.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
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

namespace wholefile {

// Links followed on one path before it is refused as a loop, as the kernel counts them.
constexpr int kMostLinksFollowed = 40;
// Random names tried for a temporary file before the folder is taken as unusable.
constexpr int kTemporaryNameTries = 16;
constexpr long kProcFilesystemMagic = 0x9fa0;

// Tests turn unnamed temporary files off to run the path taken where a filesystem has none.
inline std::atomic<bool>& UnnamedTemporariesAllowed() {
  static std::atomic<bool> allowed{true};
  return allowed;
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Whether the kernel's sticky-folder rule refuses what `about` describes, found in the folder
// `folder`: in a sticky folder every user may write, an entry owned by neither this user nor the
// folder's owner is not to be followed (a link) or written into (a pipe, a device).
inline bool StickyFolderRefuses(const struct stat& folder, const struct stat& about) {
  const bool sharedSticky = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  return sharedSticky && about.st_uid != ::geteuid() && about.st_uid != folder.st_uid;
}

inline std::string Joined(const std::string& folder, const std::string& name) {
  if (folder == "/") return "/" + name;
  return folder + "/" + name;
}

// "NAME.part-" and 16 random hexadecimal digits from the kernel's generator.
inline std::string RandomTemporaryName(const std::string& name) {
  uint64_t random = 0;
  while (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    if (errno != EINTR) break;
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string text = name + ".part-";
  for (int shift = 60; shift >= 0; shift -= 4) text.push_back(kDigits[(random >> shift) & 0xf]);
  return text;
}

// Where an output's path leads: the held folder and the name in it, and what stands there.
struct Place {
  Fd folder;               // O_PATH descriptor of the folder the name is made in
  std::string folderText;  // that folder as the path and its links name it, for messages
  std::string name;
  bool exists = false;
  struct stat about {};  // what stands at the name (a link is never left there: it is followed)
  struct stat folderAbout {};
  Fd opened;  // a file the kernel opened through a process link (/dev/stdout, /proc/self/fd/N)
};

// Walks `path` to its place; 0, or the system's reason. With `folder`, the path names a folder
// that files are to be made in: the place is that folder, with no name.
inline int FindPlace(const std::string& path, Place& place, bool folder = false) {
  if (path.empty()) return ENOENT;
  if (path.back() == '/' && !folder) return EISDIR;
  std::deque<std::string> pending;
  const auto queue = [&pending](const std::string& text, bool front) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
      size_t slash = text.find('/', start);
      if (slash == std::string::npos) slash = text.size();
      if (slash > start) parts.push_back(text.substr(start, slash - start));
      start = slash + 1;
    }
    if (front)
      pending.insert(pending.begin(), parts.begin(), parts.end());
    else
      pending.insert(pending.end(), parts.begin(), parts.end());
  };
  const auto openRoot = [&place](bool absolute) {
    place.folder.Reset(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    place.folderText = absolute ? "/" : ".";
    return place.folder.Valid() ? 0 : errno;
  };
  if (int error = openRoot(path[0] == '/'); error != 0) return error;
  queue(folder ? path + "/." : path, false);
  if (pending.empty()) return EISDIR;
  int linksFollowed = 0;
  while (!pending.empty()) {
    const std::string name = pending.front();
    pending.pop_front();
    const bool last = pending.empty();
    if (name == ".") {
      if (!last) continue;
      if (!folder) return EISDIR;
      place.name.clear();
      return ::fstat(place.folder.Get(), &place.folderAbout) == 0 ? 0 : errno;
    }
    struct stat about {};
    if (name != ".." && ::fstatat(place.folder.Get(), name.c_str(), &about, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && last) {
        place.name = name;
        place.exists = false;
        return ::fstat(place.folder.Get(), &place.folderAbout) == 0 ? 0 : errno;
      }
      return errno;
    }
    if (name != ".." && S_ISLNK(about.st_mode)) {
      struct stat folderAbout {};
      if (::fstat(place.folder.Get(), &folderAbout) != 0) return errno;
      if (StickyFolderRefuses(folderAbout, about)) return EACCES;
      if (++linksFollowed > kMostLinksFollowed) return ELOOP;
      struct statfs filesystem {};
      if (::fstatfs(place.folder.Get(), &filesystem) == 0 && filesystem.f_type == kProcFilesystemMagic) {
        // A process's own links (/proc/self/fd/1 behind /dev/stdout) name open files rather than
        // paths: only the kernel can follow them. What is written goes after what the file holds,
        // as a shell's ">>" into it would have it (after ">" it holds nothing).
        if (last) {
          place.opened.Reset(::openat(place.folder.Get(), name.c_str(),
                                      O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
          if (!place.opened.Valid()) return errno;
          place.name = name;
          place.exists = true;
          return ::fstat(place.opened.Get(), &place.about) == 0 ? 0 : errno;
        }
        place.folder.Reset(::openat(place.folder.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!place.folder.Valid()) return errno;
        place.folderText = Joined(place.folderText, name);
        continue;
      }
      std::string target(PATH_MAX, '\0');
      const ssize_t n = ::readlinkat(place.folder.Get(), name.c_str(), target.data(), target.size());
      if (n < 0) return errno;
      if (n == 0 || static_cast<size_t>(n) >= target.size()) return n == 0 ? ENOENT : ENAMETOOLONG;
      target.resize(static_cast<size_t>(n));
      // A link's text ending in '/' names a folder, which cannot be the output.
      if (last && target.back() == '/') return EISDIR;
      if (target[0] == '/') {
        if (int error = openRoot(true); error != 0) return error;
      }
      queue(target, true);
      if (pending.empty()) return EISDIR;  // a link to "/"
      continue;
    }
    if (last) {
      if (name == ".." || S_ISDIR(about.st_mode)) return EISDIR;
      place.name = name;
      place.exists = true;
      place.about = about;
      return ::fstat(place.folder.Get(), &place.folderAbout) == 0 ? 0 : errno;
    }
    if (name != ".." && !S_ISDIR(about.st_mode)) return ENOTDIR;
    // O_NOFOLLOW: a folder swapped for a link since it was looked at is not entered.
    Fd next(::openat(place.folder.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.Valid()) return errno == ELOOP ? ENOTDIR : errno;
    place.folder = std::move(next);
    place.folderText = Joined(place.folderText, name);
  }
  return EISDIR;
}

// The folder as a message names it: "out" for "./out".
inline std::string FolderForMessage(const std::string& text) {
  return text.rfind("./", 0) == 0 ? text.substr(2) : text;
}

// Whether a failure to open an unnamed file means the filesystem cannot make one.
inline bool UnnamedFilesUnsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

}  // namespace wholefile

// An output file written as a stream: Open, Write as the bytes are made, then Commit puts the
// whole file in place. Until Commit has succeeded nothing of this write is at the output's name
// and the file that stood there is as it was; a writer destroyed or abandoned before that leaves
// nothing behind. Every failure says the path and the system's reason in `why`.
class WholeFileWriter {
 public:
  WholeFileWriter() = default;
  WholeFileWriter(const WholeFileWriter&) = delete;
  WholeFileWriter& operator=(const WholeFileWriter&) = delete;
  ~WholeFileWriter() { Abandon(); }

  bool Open(const std::string& path, std::string* why) {
    Abandon();
    path_ = path;
    const int error = OpenPlace();
    if (error != 0) {
      Abandon();
      return Fail(error, why);
    }
    return true;
  }

  bool Write(std::string_view bytes, std::string* why) {
    if (!file_.Valid()) return Fail(EBADF, why);
    if (const int error = WriteAllTo(file_.Get(), bytes); error != 0) {
      Abandon();
      return Fail(error, why);
    }
    return true;
  }

  // Puts the written file in place (a device or a pipe is closed); the writer is then closed.
  bool Commit(std::string* why) {
    if (!file_.Valid()) return Fail(EBADF, why);
    const int error = into_ ? CloseDevice() : PutInPlace();
    Abandon();
    return error == 0 || Fail(error, why);
  }

  // The open file, for a library that writes only to a path it opens itself: it is given
  // /proc/self/fd/N, which opens this same file, and its bytes are put in place by Commit.
  int Descriptor() const { return file_.Get(); }
  // Whether the output stands as a device or a pipe, written into as it is.
  bool IntoDevice() const { return into_; }

  // Drops what was written; nothing of it remains.
  void Abandon() {
    file_.Reset();
    if (!temporaryName_.empty() && place_.folder.Valid())
      ::unlinkat(place_.folder.Get(), temporaryName_.c_str(), 0);
    temporaryName_.clear();
    place_ = wholefile::Place{};
    into_ = false;
  }

 private:
  bool Fail(int error, std::string* why) const {
    if (why != nullptr) *why = PathError(path_, error);
    return false;
  }

  int OpenPlace() {
    using namespace wholefile;
    if (const int error = FindPlace(path_, place_); error != 0) return error;
    if (place_.opened.Valid()) {
      if (S_ISDIR(place_.about.st_mode)) return EISDIR;
      file_ = std::move(place_.opened);
      into_ = true;
      return Blocking();
    }
    if (place_.exists && !S_ISREG(place_.about.st_mode)) {
      if (StickyFolderRefuses(place_.folderAbout, place_.about)) return EACCES;
      // O_NONBLOCK: a pipe nobody reads fails at once instead of waiting for a reader.
      Fd device(::openat(place_.folder.Get(), place_.name.c_str(),
                         O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
      if (!device.Valid()) return errno;
      struct stat opened {};
      if (::fstat(device.Get(), &opened) != 0) return errno;
      // What the name held changed since it was looked at: what is there now is what counts.
      if (opened.st_dev != place_.about.st_dev || opened.st_ino != place_.about.st_ino) return EAGAIN;
      file_ = std::move(device);
      into_ = true;
      return Blocking();
    }
    if (UnnamedTemporariesAllowed().load()) {
      // Read and write: a library handed the file by its /proc path may read back what it wrote.
      file_.Reset(::openat(place_.folder.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
      if (file_.Valid()) return 0;
      if (!UnnamedFilesUnsupported(errno)) return errno;
    }
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
      const std::string name = RandomTemporaryName(place_.name);
      file_.Reset(::openat(place_.folder.Get(), name.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
      if (file_.Valid()) {
        temporaryName_ = name;
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  int Blocking() {
    const int flags = ::fcntl(file_.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(file_.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
    return 0;
  }

  int CloseDevice() {
    const int fd = file_.Release();
    return ::close(fd) != 0 && errno != EINTR ? errno : 0;
  }

  int PutInPlace() {
    using namespace wholefile;
    const int folder = place_.folder.Get();
    const char* name = place_.name.c_str();
    if (::fsync(file_.Get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
    struct stat now {};
    const bool replacing = ::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0;
    // A file of one's own keeps its permissions (one made private stays private), less the
    // set-ID bits; another user's are never copied. Nor are those of a file with other names in
    // a folder others may write: there a hard link to any file of the user's, made by another,
    // would choose the output's mode.
    const bool othersWriteHere = place_.folderAbout.st_uid != ::geteuid() ||
                                 (place_.folderAbout.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (replacing && S_ISREG(now.st_mode) && now.st_uid == ::geteuid() && (now.st_nlink == 1 || !othersWriteHere) &&
        ::fchmod(file_.Get(), now.st_mode & 01777 & ~mode_t(S_ISUID | S_ISGID)) != 0)
      return errno;
    if (temporaryName_.empty()) {
      const std::string self = "/proc/self/fd/" + std::to_string(file_.Get());
      const auto linkAs = [&](const char* as) {
        if (::linkat(AT_FDCWD, self.c_str(), folder, as, AT_SYMLINK_FOLLOW) == 0) return 0;
        if (errno != ENOENT) return errno;
        // Without /proc: the descriptor itself, which needs the right to read any file.
        return ::linkat(file_.Get(), "", folder, as, AT_EMPTY_PATH) == 0 ? 0 : errno;
      };
      // A name nothing holds is taken at once; linkat never replaces what another made since.
      if (!replacing) {
        const int error = linkAs(name);
        if (error != EEXIST) return error;
      }
      int error = EEXIST;
      for (int attempt = 0; error == EEXIST && attempt < kTemporaryNameTries; ++attempt) {
        temporaryName_ = RandomTemporaryName(place_.name);
        error = linkAs(temporaryName_.c_str());
        if (error != 0) temporaryName_.clear();
      }
      if (error != 0) return error;
    }
    if (::close(file_.Release()) != 0 && errno != EINTR) return errno;
    if (::renameat(folder, temporaryName_.c_str(), folder, name) != 0) return errno;
    temporaryName_.clear();
    return 0;
  }

  std::string path_;
  wholefile::Place place_;
  wholefile::Fd file_;
  std::string temporaryName_;  // the named temporary file, while there is one
  bool into_ = false;          // written into a device or pipe as it stands
};

// Writes `bytes` as the file `path`: whole, or not at all. On failure the old file at path is
// left as it was, nothing of this write remains, and `why` says the path and the system's reason.
inline bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string* why) {
  WholeFileWriter writer;
  return writer.Open(path, why) && writer.Write(bytes, why) && writer.Commit(why);
}

inline bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* why) {
  return WriteWholeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), why);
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

namespace wholefile {

// Whether a file can be made in the folder `place` holds: the writer's own first step, undone
// (an unnamed file made and dropped leaves nothing); 0, or the system's reason.
inline int CanMakeFileIn(const Place& place) {
  int trial = EOPNOTSUPP;
  if (UnnamedTemporariesAllowed().load()) {
    Fd made(::openat(place.folder.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    trial = made.Valid() ? 0 : errno;
  }
  if (!UnnamedFilesUnsupported(trial)) return trial;
  return ::faccessat(place.folder.Get(), ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

}  // namespace wholefile

// Whether `folder` is a folder this process can make files in, reached as the writer reaches it
// (a link on the way that the sticky-folder rule refuses is refused); otherwise `why` says the
// folder and the system's reason. Checked before a long job so that it fails at once, not at its
// end.
inline bool CanWriteIn(const std::string& folder, std::string* why) {
  wholefile::Place place;
  int error = wholefile::FindPlace(folder, place, true);
  if (error == 0) error = wholefile::CanMakeFileIn(place);
  if (error == 0) return true;
  if (why != nullptr) *why = PathError(folder, error);
  return false;
}

// Whether WholeFileWriter could write the file `path`, decided by the same walk the writer takes:
// a device or a pipe standing there that this process may write (and that the sticky-folder rule
// lets it), else a folder the file can be made in (the folder of the file a link names, which
// must exist). Otherwise `why` says the path, then the folder when it is the cause, and the
// system's reason ("out/f.wav: out: Permission denied"). Checked before a long job.
inline bool CanWriteFile(const std::string& path, std::string* why) {
  using namespace wholefile;
  Place place;
  int error = FindPlace(path, place);
  bool folderCause = false;
  if (error == 0 && !place.opened.Valid()) {
    if (place.exists && !S_ISREG(place.about.st_mode)) {
      if (StickyFolderRefuses(place.folderAbout, place.about))
        error = EACCES;
      else if (::faccessat(place.folder.Get(), place.name.c_str(), W_OK, AT_EACCESS) != 0)
        error = errno;
    } else {
      error = CanMakeFileIn(place);
      folderCause = error != 0;
    }
  }
  if (error == 0) return true;
  if (why != nullptr)
    *why = folderCause ? path + ": " + PathError(FolderForMessage(place.folderText), error) : PathError(path, error);
  return false;
}

}  // namespace platform
