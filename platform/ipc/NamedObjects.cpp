#include "platform/ipc/NamedObjects.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/core/LastError.h"
#include "platform/core/RuntimeFolder.h"
#include "platform/core/Win32Errors.h"

namespace platform {
namespace {

uint64_t SteadyMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Byte 0 of an event's file is its kind, byte 1 its state; a mutex's owner locks byte 0 of its.
constexpr char kManualByte = 'M';
constexpr char kAutoByte = 'A';
// A state change takes a record lock that other processes hold only across one read and write;
// one that stays taken longer belongs to a stopped process, and the change fails.
constexpr uint32_t kStateLockWaitMs = 1000;

bool RecordLock(int fd, short type, off_t start, off_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  while (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Holds a record lock for the scope, trying for up to kStateLockWaitMs.
class StateLock {
 public:
  explicit StateLock(int fd) : fd_(fd) {
    const uint64_t start = SteadyMs();
    while (!(held_ = RecordLock(fd_, F_WRLCK, 0, 2))) {
      if (SteadyMs() - start >= kStateLockWaitMs) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~StateLock() {
    if (held_) RecordLock(fd_, F_UNLCK, 0, 2);
  }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;
  bool Held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// The lock of the runtime folder under which objects come into being and end, so that a closing
// last holder and a new creator never cross.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder) {
    fd_ = open((folder + "/objects.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0 && !TakeLock(fd_, LOCK_EX)) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool Held() const { return fd_ >= 0; }

  static bool TakeLock(int fd, int operation) {
    while (flock(fd, operation) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }

 private:
  int fd_ = -1;
};

}  // namespace

// Every handle holds a shared lock on the object's file; the object exists while anyone holds
// one. Creation and the last close happen under the folder lock.
class NamedObjectFile {
 public:
  enum class Mode { CreateOrOpen, OpenExisting };

  // Null on failure; *fresh tells whether the object was made new (its file then needs its
  // initial content, written by the caller before anyone else can open it: see Acquire's lock).
  static std::unique_ptr<NamedObjectFile> Acquire(std::string_view kind, std::string_view name, Mode mode,
                                                  bool* fresh,
                                                  void (*initialise)(int fd, const void* context),
                                                  const void* context) {
    const std::string fileName = RuntimeFileName(kind, name);
    if (fileName.empty()) {
      SetLastError(ERROR_INVALID_NAME);
      return nullptr;
    }
    const std::string folder = RuntimeFolder();
    if (folder.empty()) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return nullptr;
    }
    FolderLock folderLock(folder);
    if (!folderLock.Held()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    const std::string path = folder + "/" + fileName;
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (mode == Mode::CreateOrOpen ? O_CREAT : 0);
    const int fd = open(path.c_str(), flags, 0600);
    if (fd < 0) {
      SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
      return nullptr;
    }
    // Nobody holding the file means the object ended (a holder died without closing it).
    const bool unheld = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (unheld && mode == Mode::OpenExisting) {
      unlink(path.c_str());
      close(fd);
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    if (unheld) {
      if (ftruncate(fd, 0) != 0) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      initialise(fd, context);
    }
    if (!FolderLock::TakeLock(fd, LOCK_SH)) {
      close(fd);
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    *fresh = unheld;
    SetLastError(unheld ? 0 : ERROR_ALREADY_EXISTS);
    return std::unique_ptr<NamedObjectFile>(new NamedObjectFile(folder, path, fd));
  }

  ~NamedObjectFile() {
    FolderLock folderLock(folder_);
    // A failed upgrade may drop our shared lock too; we are closing anyway.
    if (folderLock.Held() && flock(fd_, LOCK_EX | LOCK_NB) == 0) unlink(path_.c_str());
    close(fd_);
  }
  NamedObjectFile(const NamedObjectFile&) = delete;
  NamedObjectFile& operator=(const NamedObjectFile&) = delete;

  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }

 private:
  NamedObjectFile(std::string folder, std::string path, int fd)
      : folder_(std::move(folder)), path_(std::move(path)), fd_(fd) {}

  std::string folder_;
  std::string path_;
  int fd_;
};

namespace {

struct EventStart {
  EventKind kind;
  bool set;
};

void WriteEventStart(int fd, const void* context) {
  const auto* start = static_cast<const EventStart*>(context);
  const char bytes[2] = {start->kind == EventKind::Auto ? kAutoByte : kManualByte, start->set ? '\1' : '\0'};
  if (pwrite(fd, bytes, 2, 0) != 2) {
    // A short file reads as a manual event that is not set.
  }
}

void WriteNothing(int, const void*) {}

}  // namespace

NamedEvent::NamedEvent(std::unique_ptr<NamedObjectFile> file, EventKind kind, int watch)
    : file_(std::move(file)), kind_(kind), watch_(watch) {}

NamedEvent::~NamedEvent() {
  if (watch_ >= 0) close(watch_);
}

std::unique_ptr<NamedEvent> NamedEvent::Acquire(std::string_view name, bool create, EventKind kind,
                                                bool initiallySet, bool* existed) {
  const EventStart start{kind, initiallySet};
  bool fresh = false;
  std::unique_ptr<NamedObjectFile> file = NamedObjectFile::Acquire(
      "event", name, create ? NamedObjectFile::Mode::CreateOrOpen : NamedObjectFile::Mode::OpenExisting,
      &fresh, WriteEventStart, &start);
  if (!file) return nullptr;
  const uint32_t lastError = GetLastError();
  // An event that existed keeps the kind its creator gave it.
  char kindByte = kManualByte;
  if (pread(file->Fd(), &kindByte, 1, 0) != 1) kindByte = kManualByte;
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, file->Path().c_str(), IN_MODIFY) < 0) {
    if (watch >= 0) close(watch);
    SetLastError(ERROR_OUTOFMEMORY);
    return nullptr;
  }
  if (existed != nullptr) *existed = !fresh;
  SetLastError(lastError);
  return std::unique_ptr<NamedEvent>(
      new NamedEvent(std::move(file), kindByte == kAutoByte ? EventKind::Auto : EventKind::Manual, watch));
}

std::unique_ptr<NamedEvent> NamedEvent::Create(std::string_view name, EventKind kind, bool initiallySet,
                                               bool* existed) {
  return Acquire(name, true, kind, initiallySet, existed);
}

std::unique_ptr<NamedEvent> NamedEvent::Open(std::string_view name) {
  return Acquire(name, false, EventKind::Manual, false, nullptr);
}

bool NamedEvent::Update(bool claim, int newState) {
  StateLock lock(file_->Fd());
  if (!lock.Held()) return false;
  char state = 0;
  if (pread(file_->Fd(), &state, 1, 1) != 1) state = 0;
  if (newState >= 0) {
    const char value = newState != 0 ? '\1' : '\0';
    return pwrite(file_->Fd(), &value, 1, 1) == 1;
  }
  if (claim && state != 0 && kind_ == EventKind::Auto) {
    const char cleared = 0;
    if (pwrite(file_->Fd(), &cleared, 1, 1) != 1) return false;
  }
  return state != 0;
}

void NamedEvent::Set() { Update(false, 1); }
void NamedEvent::Reset() { Update(false, 0); }
bool NamedEvent::IsSet() const { return const_cast<NamedEvent*>(this)->Update(false, -1); }
bool NamedEvent::TryClaim() { return Update(true, -1); }

void NamedEvent::DrainChanges() {
  char buffer[4096];
  while (read(watch_, buffer, sizeof buffer) > 0) {
  }
}

int NamedEvent::Wait(uint32_t timeoutMs, const Event* stop) {
  const uint64_t start = SteadyMs();
  for (;;) {
    if (stop != nullptr && stop->IsSet()) return kStopped;
    DrainChanges();
    if (TryClaim()) return kSignalled;
    int left = -1;
    if (timeoutMs != kInfinite) {
      const uint64_t spent = SteadyMs() - start;
      if (spent >= timeoutMs) return kTimedOut;
      left = static_cast<int>(timeoutMs - spent);
    }
    pollfd fds[2] = {{watch_, POLLIN, 0}, {stop != nullptr ? stop->Fd() : -1, POLLIN, 0}};
    if (poll(fds, 2, left) < 0 && errno != EINTR) return kTimedOut;
  }
}

NamedMutex::NamedMutex(std::unique_ptr<NamedObjectFile> file) : file_(std::move(file)) {}

NamedMutex::~NamedMutex() = default;  // closing the file drops the ownership lock

std::unique_ptr<NamedMutex> NamedMutex::Create(std::string_view name, bool initialOwner, bool* existed) {
  bool fresh = false;
  std::unique_ptr<NamedObjectFile> file = NamedObjectFile::Acquire(
      "mutex", name, NamedObjectFile::Mode::CreateOrOpen, &fresh, WriteNothing, nullptr);
  if (!file) return nullptr;
  const uint32_t lastError = GetLastError();
  if (existed != nullptr) *existed = !fresh;
  std::unique_ptr<NamedMutex> mutex(new NamedMutex(std::move(file)));
  if (fresh && initialOwner) mutex->Wait(0);
  SetLastError(lastError);
  return mutex;
}

bool NamedMutex::TryTake() {
  if (depth_ > 0 || RecordLock(file_->Fd(), F_WRLCK, 0, 1)) {
    ++depth_;
    return true;
  }
  return false;
}

bool NamedMutex::Wait(uint32_t timeoutMs) {
  const uint64_t start = SteadyMs();
  while (!TryTake()) {
    const uint64_t spent = SteadyMs() - start;
    if (timeoutMs != kInfinite && spent >= timeoutMs) return false;
    uint32_t pause = kOwnerPollMs;
    if (timeoutMs != kInfinite && timeoutMs - spent < pause) pause = static_cast<uint32_t>(timeoutMs - spent);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  }
  return true;
}

bool NamedMutex::Release() {
  if (depth_ == 0) return false;
  if (--depth_ == 0) RecordLock(file_->Fd(), F_UNLCK, 0, 1);
  return true;
}

}  // namespace platform
