#pragma once
// The registry's SQLite database: a tree of keys, each with named values. Keys and values are
// rows found by their parent and their upper-cased name; the operations work on key ids and
// return Win32 error codes. One store is one connection: the caller serialises its use.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Win32Errors.h"

namespace platform {

class RegistryStore {
 public:
  // Ids of the three root keys; rows made when the database is created.
  static constexpr int64_t kClassesRootId = 1;
  static constexpr int64_t kCurrentUserId = 2;
  static constexpr int64_t kLocalMachineId = 3;

  RegistryStore() = default;
  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  // How Open ended. A file this process may not write (a read-only folder or file system) is
  // opened for reading alone; a damaged file is set aside (renamed to
  // "<path>.damaged-<time>", or "<path>.damaged-<time>-N" when that name is taken, its log
  // files with it) and an empty store made in its place.
  enum class Opened { kReadWrite, kReadOnly, kFailed };
  // Opens (creating with mode 0600 when missing) the database file. Problem() then names the
  // file and the system's reason: why it is read-only or could not be opened. A path longer
  // than SQLite takes is refused before any file is made. The write-ahead log is kept bounded
  // (a few megabytes) and is emptied into the file when the store closes.
  Opened Open(const std::string& path, int busyTimeoutMs);
  bool ReadOnly() const { return read_only_; }
  const std::string& Problem() const { return problem_; }
  // What a damaged file was set aside as, "" when none was.
  const std::string& SetAside() const { return set_aside_; }
  // The file and the reason of the latest failed operation ("<path>: No space left on device",
  // "<path>: database disk image is malformed").
  std::string FailureText() const;
  // The same without the file: the system's reason, else SQLite's.
  std::string FailureReason() const;
  void SetBusyTimeout(int ms) {
    busy_timeout_ms_ = ms;
    sqlite3_busy_timeout(db_, ms);
  }
  // Copies the whole write-ahead log into the database file and empties it, waiting at most
  // waitMs for other connections' transactions; false when one held it longer (the log then
  // stays as it was, to be emptied later) or the store is read-only. Closing the store does
  // this too.
  bool EmptyLog(int waitMs);
  // Forgets the connection without closing it: for a child process after fork, where closing a
  // connection made by the parent could disturb the parent's locks.
  void Abandon() { db_ = nullptr; }

  // A write transaction that waits for other writers; the destructor rolls back unless
  // Commit succeeded.
  class Transaction {
   public:
    explicit Transaction(RegistryStore& store);
    ~Transaction();
    LONG Status() const { return status_; }
    LONG Commit();

   private:
    RegistryStore& store_;
    LONG status_;
    bool open_ = false;
  };

  LONG KeyExists(int64_t id, bool* exists);
  LONG FindChild(int64_t parent, std::string_view name, int64_t* child);
  LONG CreateChild(int64_t parent, std::string_view name, int64_t* child);
  LONG ChildAt(int64_t parent, uint32_t index, std::string* name);
  LONG HasChildren(int64_t id, bool* has);
  // The number of sub-keys and the byte length of the longest name.
  LONG ChildStats(int64_t id, uint32_t* count, uint32_t* maxNameLength);
  // The number of values and the byte lengths of the longest name and the longest data.
  LONG ValueStats(int64_t key, uint32_t* count, uint32_t* maxNameLength, uint32_t* maxDataLength);
  // Copies what the write-ahead log holds into the database file and syncs it, without waiting
  // for readers or writers of other connections.
  LONG Checkpoint();
  // Deletes the key's sub-keys and values, and the key itself unless keepKey.
  LONG DeleteTree(int64_t id, bool keepKey);

  LONG GetValue(int64_t key, std::string_view name, uint32_t* type, std::vector<uint8_t>* data);
  LONG SetValue(int64_t key, std::string_view name, uint32_t type, const uint8_t* data, uint32_t size);
  LONG DeleteValue(int64_t key, std::string_view name);
  LONG ValueAt(int64_t key, uint32_t index, std::string* name, uint32_t* type, std::vector<uint8_t>* data);

 private:
  LONG Exec(const char* sql);
  // Opens for reading and writing; the SQLite result code of the first step that failed.
  int OpenReadWrite(const std::string& path, int busyTimeoutMs);
  int OpenReadOnly(const std::string& path, int busyTimeoutMs, bool immutable);
  // Closes the connection as it is: a store found damaged or unusable is left untouched.
  void Close();
  // Closes a store that was opened for writing, its log emptied into the file first.
  void CloseEmptyingLog();
  sqlite3* db_ = nullptr;
  int busy_timeout_ms_ = 0;
  std::string path_;
  bool read_only_ = false;
  std::string problem_;
  std::string set_aside_;
};

// The form in which names are compared: ASCII letters upper-cased, other bytes kept.
std::string FoldName(std::string_view name);

}  // namespace platform
