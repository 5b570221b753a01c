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

  // Opens (creating with mode 0600 when missing) the database file; false on failure.
  bool Open(const std::string& path, int busyTimeoutMs);
  void SetBusyTimeout(int ms) { sqlite3_busy_timeout(db_, ms); }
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
  sqlite3* db_ = nullptr;
};

// The form in which names are compared: ASCII letters upper-cased, other bytes kept.
std::string FoldName(std::string_view name);

}  // namespace platform
