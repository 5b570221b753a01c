#include "platform/registry/Registry.h"

#include <unistd.h>

#include <errno.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/core/ByteOrder.h"
#include "platform/core/Paths.h"
#include "platform/registry/RegistryStore.h"

namespace platform {
namespace {

// What a handle stands for: a key of one database, opened with some access.
struct OpenKey {
  uint64_t generation = 0;
  int64_t id = 0;
  uint32_t access = 0;
};

// Why the calling thread's latest call failed in the store ("" when it did not).
thread_local std::string t_lastFailure;

// The process's connection and its handle table. The connection follows the root folder: when
// TARVO_ROOT names another folder, or after fork, the next call opens the database anew and the
// handles of the old one become invalid.
class Registry {
 public:
  static Registry& Instance() {
    static Registry* registry = new Registry();  // never destroyed: handles may outlive statics
    return *registry;
  }

  // When the process ends, what it wrote goes from the log into the database file (the
  // connection itself stays open, for threads still running then). Skipped when another thread
  // holds the store at that moment.
  static void EmptyLogAtExit() {
    Registry& registry = Instance();
    std::unique_lock<std::mutex> held(registry.lock, std::try_to_lock);
    if (!held.owns_lock() || !registry.store_ || registry.pid_ != getpid()) return;
    registry.store_->EmptyLog(kExitCheckpointWaitMs);
  }

  std::mutex lock;

  // The store for the current root, or null when it cannot be opened. Call with lock held.
  RegistryStore* Store() {
    const std::string path = RegistryFilePath();
    const pid_t pid = getpid();
    if (store_ && path == path_ && pid == pid_) return store_.get();
    if (store_ && pid != pid_) store_->Abandon();
    store_ = std::make_unique<RegistryStore>();
    path_ = path;
    pid_ = pid;
    ++generation_;
    handles_.clear();
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(EmptyLogAtExit); });
    const RegistryStore::Opened opened = OpenStore(*store_, path);
    if (opened == RegistryStore::Opened::kFailed) {
      NoteFailure(StoreProblem(store_.get()), false);
      store_.reset();
    } else if (!store_->SetAside().empty()) {
      Echo(store_->Problem() + "; starting with an empty registry");
    }
    return store_.get();
  }

  // Remembers why a call failed in the store, for RegistryFailure(), and says it on standard
  // error the first time. A failed write means a change the program asked for is lost.
  void NoteFailure(const std::string& text, bool write) {
    t_lastFailure = text;
    if (write && lost_.empty()) lost_ = text;
    Echo(text);
  }

  std::string Lost() const { return lost_; }
  void SetEcho(bool on) { echo_ = on; }

  // Why the current root's store is read-only, was set aside or cannot be opened.
  std::string StoreProblem(const RegistryStore* store) const {
    if (!refused_root_.empty()) return refused_root_;
    return store ? store->Problem() : std::string();
  }

  // Resolves a handle of the current store, checking that its key still exists.
  LONG Resolve(RegistryStore& store, HKEY key, OpenKey* out) {
    const auto value = reinterpret_cast<uintptr_t>(key);
    if (key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
      *out = {generation_, RegistryStore::kClassesRootId + static_cast<int64_t>(value - 0x80000000),
              KEY_ALL_ACCESS};
      return ERROR_SUCCESS;
    }
    auto it = handles_.find(value);
    if (it == handles_.end() || it->second.generation != generation_) return ERROR_INVALID_HANDLE;
    bool exists = false;
    LONG rc = store.KeyExists(it->second.id, &exists);
    if (rc != ERROR_SUCCESS) return rc;
    if (!exists) return ERROR_KEY_DELETED;
    *out = it->second;
    return ERROR_SUCCESS;
  }

  HKEY NewHandle(int64_t id, uint32_t access) {
    const uintptr_t value = next_handle_;
    next_handle_ += 4;
    handles_[value] = {generation_, id, access};
    return reinterpret_cast<HKEY>(value);
  }

  LONG Close(HKEY key) {
    if (IsRoot(key)) return ERROR_SUCCESS;
    return handles_.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  }

  void SetBusyTimeout(int ms) {
    busy_timeout_ms_ = ms;
    if (store_ && pid_ == getpid()) store_->SetBusyTimeout(ms);
  }

  static bool IsRoot(HKEY key) {
    return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
  }

 private:
  // Opens the store, or says why it cannot: a root folder that was refused is the reason for
  // any file below it.
  RegistryStore::Opened OpenStore(RegistryStore& store, const std::string& path) {
    if (const std::string problem = UserRootProblem(); !problem.empty()) {
      refused_root_ = "the per-user folder is refused: " + problem;
      return RegistryStore::Opened::kFailed;
    }
    refused_root_.clear();
    return store.Open(path, busy_timeout_ms_);
  }

  // Each text once a process, so a program that reads a setting in a loop says it once.
  void Echo(const std::string& text) {
    if (!echo_ || echoed_.size() >= kMostEchoed || !echoed_.insert(text).second) return;
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
    std::fflush(stderr);
  }

  static constexpr size_t kMostEchoed = 16;
  // How long a program's end waits for other programs' transactions before it leaves the log.
  static constexpr int kExitCheckpointWaitMs = 500;
  std::unique_ptr<RegistryStore> store_;
  std::string path_;
  std::string refused_root_;
  std::string lost_;
  bool echo_ = true;
  std::set<std::string> echoed_;
  pid_t pid_ = 0;
  uint64_t generation_ = 0;
  std::unordered_map<uintptr_t, OpenKey> handles_;
  uintptr_t next_handle_ = 0x1000;
  int busy_timeout_ms_ = kRegistryBusyTimeoutMs;
};

// Splits a sub-key path at '\'. A trailing '\' is allowed; an empty or over-long name is not.
LONG SplitPath(std::string_view path, std::vector<std::string_view>* names) {
  names->clear();
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.empty()) return ERROR_SUCCESS;
  size_t start = 0;
  while (true) {
    const size_t end = path.find('\\', start);
    const std::string_view name =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (name.empty() || name.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    names->push_back(name);
    if (end == std::string_view::npos) return ERROR_SUCCESS;
    start = end + 1;
  }
}

// Finds (and with create, makes) the key at path below start.
LONG Walk(RegistryStore& store, int64_t start, std::string_view path, bool create, int64_t* id,
          bool* created) {
  std::vector<std::string_view> names;
  LONG rc = SplitPath(path, &names);
  if (rc != ERROR_SUCCESS) return rc;
  *id = start;
  if (created) *created = false;
  for (std::string_view name : names) {
    rc = store.FindChild(*id, name, id);
    if (rc == ERROR_FILE_NOT_FOUND && create) {
      rc = store.CreateChild(*id, name, id);
      if (created) *created = true;
    }
    if (rc != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
}

enum class Use { Read, Write };

// Runs body(registry, store, key) with the registry locked and the handle resolved; the handle
// must carry the needed access. A write runs inside a transaction, committed when body
// succeeds; the key is resolved inside it, so another process cannot delete it half-way.
template <typename Body>
LONG WithKey(HKEY key, uint32_t neededAccess, Use use, Body body) {
  Registry& registry = Registry::Instance();
  std::lock_guard<std::mutex> hold(registry.lock);
  t_lastFailure.clear();
  RegistryStore* store = registry.Store();
  if (!store) {
    // Already noted by Store(); a change asked for is lost all the same.
    if (use == Use::Write) registry.NoteFailure(t_lastFailure, true);
    return ERROR_REGISTRY_IO_FAILED;
  }
  if (use == Use::Write && store->ReadOnly()) {
    registry.NoteFailure(store->Problem(), true);
    return ERROR_REGISTRY_IO_FAILED;
  }
  std::optional<RegistryStore::Transaction> transaction;
  LONG rc = ERROR_SUCCESS;
  if (use == Use::Write) {
    transaction.emplace(*store);
    rc = transaction->Status();
  }
  if (rc == ERROR_SUCCESS) {
    OpenKey open;
    rc = registry.Resolve(*store, key, &open);
    if (rc == ERROR_SUCCESS && (open.access & neededAccess) != neededAccess) return ERROR_ACCESS_DENIED;
    if (rc == ERROR_SUCCESS) rc = body(registry, *store, open);
    if (rc == ERROR_SUCCESS && transaction) rc = transaction->Commit();
  }
  if (rc == ERROR_REGISTRY_IO_FAILED) registry.NoteFailure(store->FailureText(), use == Use::Write);
  return rc;
}

// A value's type and all its bytes in one locked read, so that a writer in between cannot
// change its size.
LONG QueryWholeValue(HKEY key, std::string_view name, uint32_t* type, std::vector<uint8_t>* data) {
  return WithKey(key, KEY_QUERY_VALUE, Use::Read, [&](Registry&, RegistryStore& store, OpenKey& open) {
    return store.GetValue(open.id, name, type, data);
  });
}

}  // namespace

std::string RegistryFilePath() { return UserRoot() + "/registry.db"; }

std::string RegistryFailure() { return t_lastFailure; }

std::string RegistryChangesLost() {
  Registry& registry = Registry::Instance();
  std::lock_guard<std::mutex> hold(registry.lock);
  return registry.Lost();
}

void SetRegistryFailureEcho(bool on) {
  Registry& registry = Registry::Instance();
  std::lock_guard<std::mutex> hold(registry.lock);
  registry.SetEcho(on);
}

std::string RegistryProblem() {
  Registry& registry = Registry::Instance();
  std::lock_guard<std::mutex> hold(registry.lock);
  t_lastFailure.clear();
  RegistryStore* store = registry.Store();
  return store ? registry.StoreProblem(store) : t_lastFailure;
}

void SetRegistryBusyTimeoutForTesting(int ms) {
  Registry& registry = Registry::Instance();
  std::lock_guard<std::mutex> hold(registry.lock);
  registry.SetBusyTimeout(ms);
}

LONG RegCreateKeyEx(HKEY key, std::string_view subKey, uint32_t access, HKEY* result, uint32_t* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  const uint32_t needed = Registry::IsRoot(key) ? 0 : KEY_CREATE_SUB_KEY;
  return WithKey(key, needed, Use::Write, [&](Registry& registry, RegistryStore& store, OpenKey& open) {
    int64_t id = 0;
    bool created = false;
    LONG rc = Walk(store, open.id, subKey, true, &id, &created);
    if (rc != ERROR_SUCCESS) return rc;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = registry.NewHandle(id, access);
    return ERROR_SUCCESS;
  });
}

LONG RegOpenKeyEx(HKEY key, std::string_view subKey, uint32_t access, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  return WithKey(key, 0, Use::Read, [&](Registry& registry, RegistryStore& store, OpenKey& open) {
    int64_t id = 0;
    LONG rc = Walk(store, open.id, subKey, false, &id, nullptr);
    if (rc == ERROR_SUCCESS) *result = registry.NewHandle(id, access);
    return rc;
  });
}

LONG RegCloseKey(HKEY key) {
  Registry& registry = Registry::Instance();
  std::lock_guard<std::mutex> hold(registry.lock);
  return registry.Close(key);
}

LONG RegQueryValueEx(HKEY key, std::string_view name, uint32_t* type, uint8_t* data, uint32_t* size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  return WithKey(key, KEY_QUERY_VALUE, Use::Read, [&](Registry&, RegistryStore& store, OpenKey& open) {
    uint32_t valueType = 0;
    std::vector<uint8_t> bytes;
    LONG rc = store.GetValue(open.id, name, &valueType, &bytes);
    if (rc != ERROR_SUCCESS) return rc;
    if (type) *type = valueType;
    if (!size) return ERROR_SUCCESS;
    const uint32_t capacity = *size;
    *size = static_cast<uint32_t>(bytes.size());
    if (!data) return ERROR_SUCCESS;
    if (capacity < bytes.size()) return ERROR_MORE_DATA;
    std::copy(bytes.begin(), bytes.end(), data);
    return ERROR_SUCCESS;
  });
}

LONG RegSetValueEx(HKEY key, std::string_view name, uint32_t type, const uint8_t* data, uint32_t size) {
  if (!data && size) return ERROR_INVALID_PARAMETER;
  return WithKey(key, KEY_SET_VALUE, Use::Write, [&](Registry&, RegistryStore& store, OpenKey& open) {
    return store.SetValue(open.id, name, type, data, size);
  });
}

LONG RegDeleteValue(HKEY key, std::string_view name) {
  return WithKey(key, KEY_SET_VALUE, Use::Write, [&](Registry&, RegistryStore& store, OpenKey& open) {
    return store.DeleteValue(open.id, name);
  });
}

LONG RegDeleteKey(HKEY key, std::string_view subKey) {
  return WithKey(key, 0, Use::Write, [&](Registry&, RegistryStore& store, OpenKey& open) {
    int64_t id = 0;
    LONG rc = Walk(store, open.id, subKey, false, &id, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    bool hasChildren = false;
    rc = store.HasChildren(id, &hasChildren);
    if (rc != ERROR_SUCCESS) return rc;
    if (hasChildren || id <= RegistryStore::kLocalMachineId) return ERROR_ACCESS_DENIED;
    return store.DeleteTree(id, false);
  });
}

LONG RegDeleteTree(HKEY key, std::string_view subKey) {
  return WithKey(key, 0, Use::Write, [&](Registry&, RegistryStore& store, OpenKey& open) {
    int64_t id = 0;
    LONG rc = Walk(store, open.id, subKey, false, &id, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    const bool keepKey = subKey.empty() || id <= RegistryStore::kLocalMachineId;
    return store.DeleteTree(id, keepKey);
  });
}

LONG RegEnumKeyEx(HKEY key, uint32_t index, std::string* name) {
  if (!name) return ERROR_INVALID_PARAMETER;
  return WithKey(key, KEY_ENUMERATE_SUB_KEYS, Use::Read, [&](Registry&, RegistryStore& store, OpenKey& open) {
    return store.ChildAt(open.id, index, name);
  });
}

LONG RegEnumValue(HKEY key, uint32_t index, std::string* name, uint32_t* type, std::vector<uint8_t>* data) {
  if (!name) return ERROR_INVALID_PARAMETER;
  return WithKey(key, KEY_QUERY_VALUE, Use::Read, [&](Registry&, RegistryStore& store, OpenKey& open) {
    uint32_t valueType = 0;
    std::vector<uint8_t> bytes;
    LONG rc = store.ValueAt(open.id, index, name, &valueType, &bytes);
    if (rc != ERROR_SUCCESS) return rc;
    if (type) *type = valueType;
    if (data) *data = std::move(bytes);
    return ERROR_SUCCESS;
  });
}

LONG RegQueryInfoKey(HKEY key, RegistryKeyInfo* info) {
  if (!info) return ERROR_INVALID_PARAMETER;
  return WithKey(key, KEY_QUERY_VALUE, Use::Read, [&](Registry&, RegistryStore& store, OpenKey& open) {
    RegistryKeyInfo found;
    LONG rc = store.ChildStats(open.id, &found.subKeys, &found.maxSubKeyLength);
    if (rc != ERROR_SUCCESS) return rc;
    rc = store.ValueStats(open.id, &found.values, &found.maxValueNameLength, &found.maxValueLength);
    if (rc == ERROR_SUCCESS) *info = found;
    return rc;
  });
}

LONG RegFlushKey(HKEY key) {
  return WithKey(key, 0, Use::Read,
                 [&](Registry&, RegistryStore& store, OpenKey&) { return store.Checkpoint(); });
}

LONG RegSetString(HKEY key, std::string_view name, std::string_view text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return RegSetValueEx(key, name, REG_SZ, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

LONG RegSetDword(HKEY key, std::string_view name, uint32_t value) {
  // A DWORD value is stored little-endian, as the programs' binary readers expect.
  uint8_t bytes[4];
  StoreLE32(bytes, value);
  return RegSetValueEx(key, name, REG_DWORD, bytes, 4);
}

LONG RegQueryString(HKEY key, std::string_view name, std::string* text) {
  uint32_t type = 0;
  std::vector<uint8_t> bytes;
  LONG rc = QueryWholeValue(key, name, &type, &bytes);
  if (rc != ERROR_SUCCESS) return rc;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_UNSUPPORTED_TYPE;
  const auto zero = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  text->assign(bytes.begin(), zero);
  return ERROR_SUCCESS;
}

LONG RegQueryDword(HKEY key, std::string_view name, uint32_t* value) {
  uint32_t type = 0;
  std::vector<uint8_t> bytes;
  LONG rc = QueryWholeValue(key, name, &type, &bytes);
  if (rc != ERROR_SUCCESS) return rc;
  if (type != REG_DWORD || bytes.size() != 4) return ERROR_UNSUPPORTED_TYPE;
  *value = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
  return ERROR_SUCCESS;
}

}  // namespace platform
