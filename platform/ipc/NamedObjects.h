#pragma once
// Named events and mutexes shared by the processes of one per-user root, as the platform's
// named kernel objects behave:
// - Creating a name that some process holds opens that object instead: its kind, state and
//   owner stay, and the caller learns that it existed (ERROR_ALREADY_EXISTS for GetLastError).
// - An object lives while any process holds a handle to it; when the last handle closes (or the
//   last holder dies) it ends, and the next creation of the name makes a new one.
// - Names are case-sensitive. Events and mutexes have names of their own.
// - A mutex's ownership belongs to its handle; closing the handle, or the owner's death,
//   releases it.
// Behind them lie files of the runtime folder, held by locks that the system drops with the
// process; events wake their waiters through inotify.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sync/Event.h"

namespace platform {

// One file of the runtime folder held open for a named object (the shared part of both kinds).
class NamedObjectFile;

class NamedEvent {
 public:
  // Creates the event or opens the one that exists (then kind and initiallySet are ignored);
  // *existed (may be null) says which. Null when the name is empty or too long or the runtime
  // folder is unusable.
  static std::unique_ptr<NamedEvent> Create(std::string_view name, EventKind kind, bool initiallySet,
                                            bool* existed = nullptr);
  // Opens the event that exists: null when no process holds one of that name
  // (ERROR_FILE_NOT_FOUND).
  static std::unique_ptr<NamedEvent> Open(std::string_view name);
  ~NamedEvent();
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  EventKind Kind() const { return kind_; }
  void Set();
  void Reset();
  // Looks without claiming.
  bool IsSet() const;
  // Claims the event when it is set (an auto-reset event is then reset): true when it was set.
  bool TryClaim();
  // Waits up to timeoutMs (kInfinite: no limit) for the event, or for `stop` (may be null) to be
  // set: kSignalled, kTimedOut or kStopped. An auto-reset event is consumed by the waiter that
  // gets kSignalled.
  static constexpr int kSignalled = 1;
  static constexpr int kTimedOut = 0;
  static constexpr int kStopped = -1;
  int Wait(uint32_t timeoutMs, const Event* stop = nullptr);
  // Readable when the event may have changed; DrainChanges clears it before a look with
  // TryClaim, for callers that poll this descriptor among their own.
  int ChangeFd() const { return watch_; }
  void DrainChanges();

 private:
  NamedEvent(std::unique_ptr<NamedObjectFile> file, EventKind kind, int watch);
  static std::unique_ptr<NamedEvent> Acquire(std::string_view name, bool create, EventKind kind,
                                             bool initiallySet, bool* existed);
  bool Update(bool claim, int newState);

  std::unique_ptr<NamedObjectFile> file_;
  EventKind kind_;
  int watch_ = -1;
};

class NamedMutex {
 public:
  // Creates the mutex, owned by the new handle when initialOwner is set, or opens the one that
  // exists (then initialOwner is ignored, as the platform does); *existed (may be null) says
  // which. Null as NamedEvent::Create.
  static std::unique_ptr<NamedMutex> Create(std::string_view name, bool initialOwner,
                                            bool* existed = nullptr);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Takes ownership within timeoutMs (kInfinite: no limit; the owner is looked for every
  // kOwnerPollMs): true when this handle owns it. An owner may take it again; each take needs a
  // Release.
  static constexpr uint32_t kOwnerPollMs = 10;
  bool Wait(uint32_t timeoutMs);
  // False when this handle does not own the mutex.
  bool Release();
  bool Owned() const { return depth_ > 0; }

 private:
  explicit NamedMutex(std::unique_ptr<NamedObjectFile> file);
  bool TryTake();

  std::unique_ptr<NamedObjectFile> file_;
  int depth_ = 0;
};

}  // namespace platform
