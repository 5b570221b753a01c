// The state files behind named events and mutexes in the runtime folder, as another process (or
// one that died) may have left them. The input is a record of the object's name, a byte with
// the kind and state asked for, and the bytes the file is found holding: once while another
// handle holds the event (the file is read as it stands), once as a stray file nobody holds.
//
// Checks: a name gives a file name of the folder itself (no '/', never "." or "..") or none; an
// event opened over a held file takes its kind from the first byte ('A' auto-reset, anything
// else manual) and is set exactly when a second byte is there and not zero; it then sets,
// resets and claims as its kind says; a stray file is made anew with the kind and state asked
// for; a stray mutex file is owned by its new creator; the files go with their last handle.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/core/RuntimeFolder.h"
#include "platform/ipc/NamedObjects.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using namespace platform;

// Replaces the whole content of the file at path.
void Overwrite(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(bytes.empty() || ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Testing::InputReader input(data, size);
  const std::string name(input.Record());
  const uint8_t asked = input.Byte();
  const std::string_view content = input.Rest();
  const EventKind kind = (asked & 1) != 0 ? EventKind::Auto : EventKind::Manual;
  const bool initiallySet = (asked & 2) != 0;

  const std::string file = RuntimeFileName("event", name);
  if (file.empty()) {
    FUZZ_CHECK(NamedEvent::Create(name, kind, initiallySet) == nullptr);
    return 0;
  }
  FUZZ_CHECK(file.find('/') == std::string::npos && file != "." && file != "..");
  FUZZ_CHECK(file.rfind("event.", 0) == 0);
  const std::string path = RuntimeFolder() + "/" + file;

  // Held by another handle: the file is read as it stands.
  {
    bool existed = true;
    std::unique_ptr<NamedEvent> holder = NamedEvent::Create(name, kind, initiallySet, &existed);
    FUZZ_CHECK(holder != nullptr && !existed);
    Overwrite(path, content);
    std::unique_ptr<NamedEvent> opened = NamedEvent::Open(name);
    FUZZ_CHECK(opened != nullptr);
    const bool autoReset = !content.empty() && content[0] == 'A';
    FUZZ_CHECK(opened->Kind() == (autoReset ? EventKind::Auto : EventKind::Manual));
    const bool set = content.size() >= 2 && content[1] != 0;
    FUZZ_CHECK(opened->IsSet() == set);
    FUZZ_CHECK(opened->TryClaim() == set);
    FUZZ_CHECK(opened->IsSet() == (set && !autoReset));
    opened->Set();
    FUZZ_CHECK(holder->IsSet());
    FUZZ_CHECK(opened->Wait(0) == NamedEvent::kSignalled);
    FUZZ_CHECK(opened->IsSet() == !autoReset);
    opened->Reset();
    FUZZ_CHECK(!holder->IsSet() && opened->Wait(0) == NamedEvent::kTimedOut);
  }
  FUZZ_CHECK(!Exists(path));

  // A stray file nobody holds: the object is made anew.
  Overwrite(path, content);
  {
    bool existed = true;
    std::unique_ptr<NamedEvent> event = NamedEvent::Create(name, kind, initiallySet, &existed);
    FUZZ_CHECK(event != nullptr && !existed);
    FUZZ_CHECK(event->Kind() == kind && event->IsSet() == initiallySet);
  }
  FUZZ_CHECK(!Exists(path));

  const std::string mutexPath = RuntimeFolder() + "/" + RuntimeFileName("mutex", name);
  Overwrite(mutexPath, content);
  {
    bool existed = true;
    std::unique_ptr<NamedMutex> mutex = NamedMutex::Create(name, true, &existed);
    FUZZ_CHECK(mutex != nullptr && !existed && mutex->Owned());
    FUZZ_CHECK(mutex->Release() && !mutex->Release());
  }
  FUZZ_CHECK(!Exists(mutexPath));
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  // The files the objects write for themselves: a manual event set, an auto-reset event not
  // set, a mutex's (empty); names plain and with bytes that are written escaped.
  Testing::Seeds seeds;
  struct Case {
    const char* name;
    EventKind kind;
    bool set;
  };
  for (const Case& c : {Case{"Local\\TarvoPlayer", EventKind::Manual, true}, Case{"a/../b", EventKind::Auto, false},
                        Case{"plain-name_1", EventKind::Auto, true}}) {
    std::string bytes;
    {
      std::unique_ptr<NamedEvent> event = NamedEvent::Create(c.name, c.kind, c.set);
      FUZZ_CHECK(event != nullptr);
      bytes = Testing::ReadWholeFile(RuntimeFolder() + "/" + RuntimeFileName("event", c.name));
    }
    Testing::SeedWriter seed;
    seed.Record(c.name).Byte((c.kind == EventKind::Auto ? 1 : 0) | (c.set ? 2 : 0)).Bytes(bytes);
    seeds.push_back(seed.Text());
  }
  Testing::SeedWriter mutex;
  mutex.Record("Global\\Mutex").Byte(0);
  seeds.push_back(mutex.Text());
  return seeds;
}
