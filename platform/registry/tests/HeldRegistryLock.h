#pragma once
// Another writer of the registry file, as a second program would be: while the object lives it
// holds the database's write lock, so that writes through the registry calls must wait.
#include <sqlite3.h>

#include "platform/registry/Registry.h"

namespace platform::Testing {

class HeldRegistryLock {
 public:
  HeldRegistryLock() {
    held_ = sqlite3_open_v2(platform::RegistryFilePath().c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) ==
                SQLITE_OK &&
            sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~HeldRegistryLock() {
    if (held_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }
  HeldRegistryLock(const HeldRegistryLock&) = delete;
  HeldRegistryLock& operator=(const HeldRegistryLock&) = delete;

  bool Held() const { return held_; }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = false;
};

}  // namespace platform::Testing
