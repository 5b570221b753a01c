#pragma once
// Registry keys and values with the Win32 rules the programs rely on, kept in one SQLite file
// (UserRoot()/registry.db, mode 0600) that several processes share.
//
// Rules reproduced:
// - Three roots: HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE (separate trees).
// - Sub-key paths are separated by '\' only: '/' is an ordinary character of a key name (MIME
//   type keys such as "video/x-rvv" hold one). A trailing '\' is ignored; an empty component or
//   a component longer than 255 characters is ERROR_INVALID_PARAMETER.
// - Key and value names compare without regard to ASCII case and keep the case they were
//   created with. The unnamed (default) value has the name "".
// - Sub-keys enumerate in the order of their upper-cased names; values in the order they were
//   first set (overwriting a value keeps its place).
// - A handle keeps the access it was opened with: querying values needs KEY_QUERY_VALUE,
//   enumerating sub-keys KEY_ENUMERATE_SUB_KEYS, setting or deleting values KEY_SET_VALUE and
//   creating sub-keys below it KEY_CREATE_SUB_KEY; else ERROR_ACCESS_DENIED. The roots allow all.
// - Operations on a handle whose key was deleted (here or by another process) give
//   ERROR_KEY_DELETED.
// Every call returns a Win32 error code (ERROR_SUCCESS on success); none throws. The calls are
// safe from any thread and from several processes at once; a locked database is waited for at
// most kRegistryBusyTimeoutMs, then ERROR_REGISTRY_IO_FAILED.
// A database this process may not write (a read-only folder or file system) is read; every
// write then fails. A damaged database (not a database, or cut short) is renamed aside, as
// "registry.db.damaged-<time>", said on standard error, and the registry starts empty.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Win32Errors.h"

namespace platform {

struct RegistryKeyHandle;
using HKEY = RegistryKeyHandle*;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t{0x80000000});
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002});

// Value types.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_MULTI_SZ = 7;

// Access rights of a handle.
inline constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr uint32_t KEY_NOTIFY = 0x0010;
inline constexpr uint32_t KEY_READ = 0x20019;
inline constexpr uint32_t KEY_WRITE = 0x20006;
inline constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

// Dispositions reported by RegCreateKeyEx.
inline constexpr uint32_t REG_CREATED_NEW_KEY = 1;
inline constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

// Longest key name component, in characters.
inline constexpr size_t kMaxKeyNameLength = 255;

// The largest value the database takes: SQLite refuses a row longer than its length limit
// (1,000,000,000 bytes as built), and a value's row also holds its name twice and a few numbers.
// A longer value fails with ERROR_REGISTRY_IO_FAILED ("string or blob too big").
inline constexpr size_t kMaxRegistryRowBytes = 1000000000;
inline constexpr size_t kRegistryRowOverheadBytes = 64;
inline size_t MaxRegistryValueBytes(size_t nameBytes) {
  return kMaxRegistryRowBytes - kRegistryRowOverheadBytes - 2 * std::min(nameBytes, kMaxRegistryRowBytes / 4);
}

// How long a call waits for another process that holds the database locked.
inline constexpr int kRegistryBusyTimeoutMs = 5000;

// The database file of the current root folder.
std::string RegistryFilePath();

// Why the calling thread's latest call failed in the database: the file and the system's
// reason ("/root/registry.db: No space left on device", "...: database disk image is
// malformed", "the per-user folder is refused: ..."); "" when its latest call did not fail
// there. Calls that fail so return ERROR_REGISTRY_IO_FAILED, and each such text is also said
// once on standard error, after the program's name, unless SetRegistryFailureEcho(false).
std::string RegistryFailure();

// The first failure that lost a change this process asked for (a write to a store that could
// not be written: a full disk, a read-only folder); "" when every change was kept. A program
// that saves its settings at exit tells its user from this.
std::string RegistryChangesLost();

// Whether failures are said on standard error as they happen (on by default): a tool that
// reports them itself turns it off.
void SetRegistryFailureEcho(bool on);

// Opens the database of the current root when it is not open and says what stands in its
// way: "" when it can be read and written, else why it is read-only, what was set aside, or why
// it cannot be opened.
std::string RegistryProblem();

// Shortens (or restores, with kRegistryBusyTimeoutMs) the wait for a locked database.
void SetRegistryBusyTimeoutForTesting(int ms);

// Opens subKey below key, creating every missing key of the path; subKey "" opens key itself
// again. *disposition (optional) tells whether the last key was created or existed.
LONG RegCreateKeyEx(HKEY key, std::string_view subKey, uint32_t access, HKEY* result,
                    uint32_t* disposition = nullptr);

// Opens an existing key: ERROR_FILE_NOT_FOUND when any key of the path is missing.
LONG RegOpenKeyEx(HKEY key, std::string_view subKey, uint32_t access, HKEY* result);

// Releases a handle; closing a root is a no-op.
LONG RegCloseKey(HKEY key);

// Reads a value. With data null and size given, only *size (and *type) are set. With data given,
// *size is the buffer's size on entry and the value's size on return; ERROR_MORE_DATA when the
// buffer is too small (nothing copied). ERROR_FILE_NOT_FOUND when the value is missing.
LONG RegQueryValueEx(HKEY key, std::string_view name, uint32_t* type, uint8_t* data, uint32_t* size);

// Stores exactly size bytes as the value (a REG_SZ caller includes the terminating zero).
LONG RegSetValueEx(HKEY key, std::string_view name, uint32_t type, const uint8_t* data, uint32_t size);

LONG RegDeleteValue(HKEY key, std::string_view name);

// Deletes the sub-key (subKey "" deletes key itself); ERROR_ACCESS_DENIED when it still has
// sub-keys or is a root.
LONG RegDeleteKey(HKEY key, std::string_view subKey);

// Deletes subKey with all its sub-keys and values; subKey "" empties key itself (its values and
// sub-keys go, the key stays).
LONG RegDeleteTree(HKEY key, std::string_view subKey);

// The name of the sub-key at index; ERROR_NO_MORE_ITEMS past the last one.
LONG RegEnumKeyEx(HKEY key, uint32_t index, std::string* name);

// The value at index with its type and data (both optional); ERROR_NO_MORE_ITEMS past the last.
LONG RegEnumValue(HKEY key, uint32_t index, std::string* name, uint32_t* type = nullptr,
                  std::vector<uint8_t>* data = nullptr);

// What RegQueryInfoKey reports of a key: its sub-keys and values, and the longest sub-key name,
// value name (in bytes, without a terminator) and value data, each 0 when there is none.
struct RegistryKeyInfo {
  uint32_t subKeys = 0;
  uint32_t maxSubKeyLength = 0;
  uint32_t values = 0;
  uint32_t maxValueNameLength = 0;
  uint32_t maxValueLength = 0;
};

// Needs KEY_QUERY_VALUE, as RegQueryValueEx does.
LONG RegQueryInfoKey(HKEY key, RegistryKeyInfo* info);

// Makes the committed changes of the key's database durable on disk before it returns. Every
// call above is committed when it returns, so other handles and processes see it at once with
// or without a flush; a flush only forces it out to the disk. ERROR_INVALID_HANDLE or
// ERROR_KEY_DELETED for a handle that no longer names a key.
LONG RegFlushKey(HKEY key);

// Typed forms over the calls above.
// A REG_SZ value of the text and its terminating zero.
LONG RegSetString(HKEY key, std::string_view name, std::string_view text);
LONG RegSetDword(HKEY key, std::string_view name, uint32_t value);
// A REG_SZ or REG_EXPAND_SZ value up to its first zero; ERROR_UNSUPPORTED_TYPE for other types.
LONG RegQueryString(HKEY key, std::string_view name, std::string* text);
// A REG_DWORD value of four bytes; ERROR_UNSUPPORTED_TYPE for anything else.
LONG RegQueryDword(HKEY key, std::string_view name, uint32_t* value);

// Closes a handle when it goes out of scope.
class ScopedKey {
 public:
  ScopedKey() = default;
  explicit ScopedKey(HKEY key) : key_(key) {}
  ~ScopedKey() { Reset(); }
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;

  HKEY Get() const { return key_; }
  // For the result argument of RegCreateKeyEx and RegOpenKeyEx; closes the current key first.
  HKEY* Out() {
    Reset();
    return &key_;
  }
  void Reset() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace platform
