#include "platform/registry/RegistryStore.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  parent INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  fold TEXT NOT NULL,"
    "  UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  key INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  fold TEXT NOT NULL,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  UNIQUE(key, fold));"
    "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES"
    "  (1, 0, 'HKEY_CLASSES_ROOT', 'HKEY_CLASSES_ROOT'),"
    "  (2, 0, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER'),"
    "  (3, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE');";

// The ids of a key and all keys below it.
constexpr const char* kSubtree =
    "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL "
    "SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id) ";

// One prepared statement, finalised on scope exit. A failed prepare leaves it invalid, and every
// step then reports an error.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) {
    if (db) sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, int64_t value) {
    if (stmt_) sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  Statement& Bind(int index, std::string_view text) {
    if (stmt_) sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindBlob(int index, const uint8_t* data, uint32_t size) {
    // A zero-length blob must not be bound as NULL: the column is NOT NULL.
    static const uint8_t kEmpty = 0;
    if (stmt_)
      sqlite3_bind_blob(stmt_, index, size ? data : &kEmpty, static_cast<int>(size), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }

  int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string();
  }
  std::vector<uint8_t> Blob(int column) {
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

LONG DoneOrIoError(int rc) { return rc == SQLITE_DONE ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED; }

}  // namespace

std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return folded;
}

RegistryStore::~RegistryStore() { sqlite3_close(db_); }

bool RegistryStore::Open(const std::string& path, int busyTimeoutMs) {
  // Made here rather than by SQLite so the file starts private; SQLite gives its journal and
  // shared-memory files the database file's mode.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
    return false;
  sqlite3_busy_timeout(db_, busyTimeoutMs);
  // Write-ahead logging lets readers in other processes go on while one process writes.
  return Exec("PRAGMA journal_mode=WAL") == ERROR_SUCCESS &&
         Exec("PRAGMA synchronous=NORMAL") == ERROR_SUCCESS && Exec(kSchema) == ERROR_SUCCESS;
}

LONG RegistryStore::Exec(const char* sql) {
  if (!db_) return ERROR_REGISTRY_IO_FAILED;
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? ERROR_SUCCESS
                                                                        : ERROR_REGISTRY_IO_FAILED;
}

RegistryStore::Transaction::Transaction(RegistryStore& store)
    : store_(store), status_(store.Exec("BEGIN IMMEDIATE")) {
  open_ = status_ == ERROR_SUCCESS;
}

RegistryStore::Transaction::~Transaction() {
  if (open_) store_.Exec("ROLLBACK");
}

LONG RegistryStore::Transaction::Commit() {
  if (!open_) return status_;
  LONG rc = store_.Exec("COMMIT");
  open_ = rc != ERROR_SUCCESS;
  return rc;
}

LONG RegistryStore::KeyExists(int64_t id, bool* exists) {
  Statement s(db_, "SELECT 1 FROM keys WHERE id = ?1");
  int rc = s.Bind(1, id).Step();
  *exists = rc == SQLITE_ROW;
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
}

LONG RegistryStore::FindChild(int64_t parent, std::string_view name, int64_t* child) {
  Statement s(db_, "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
  int rc = s.Bind(1, parent).Bind(2, FoldName(name)).Step();
  if (rc == SQLITE_ROW) {
    *child = s.Int(0);
    return ERROR_SUCCESS;
  }
  return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : ERROR_REGISTRY_IO_FAILED;
}

LONG RegistryStore::CreateChild(int64_t parent, std::string_view name, int64_t* child) {
  Statement s(db_, "INSERT INTO keys(parent, name, fold) VALUES (?1, ?2, ?3)");
  LONG rc = DoneOrIoError(s.Bind(1, parent).Bind(2, name).Bind(3, FoldName(name)).Step());
  if (rc == ERROR_SUCCESS) *child = sqlite3_last_insert_rowid(db_);
  return rc;
}

LONG RegistryStore::ChildAt(int64_t parent, uint32_t index, std::string* name) {
  Statement s(db_, "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2");
  int rc = s.Bind(1, parent).Bind(2, int64_t{index}).Step();
  if (rc == SQLITE_ROW) {
    *name = s.Text(0);
    return ERROR_SUCCESS;
  }
  return rc == SQLITE_DONE ? ERROR_NO_MORE_ITEMS : ERROR_REGISTRY_IO_FAILED;
}

LONG RegistryStore::HasChildren(int64_t id, bool* has) {
  Statement s(db_, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
  int rc = s.Bind(1, id).Step();
  *has = rc == SQLITE_ROW;
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
}

LONG RegistryStore::ChildStats(int64_t id, uint32_t* count, uint32_t* maxNameLength) {
  Statement s(db_, "SELECT COUNT(*), IFNULL(MAX(LENGTH(CAST(name AS BLOB))), 0) FROM keys WHERE parent = ?1");
  if (s.Bind(1, id).Step() != SQLITE_ROW) return ERROR_REGISTRY_IO_FAILED;
  *count = static_cast<uint32_t>(s.Int(0));
  *maxNameLength = static_cast<uint32_t>(s.Int(1));
  return ERROR_SUCCESS;
}

LONG RegistryStore::ValueStats(int64_t key, uint32_t* count, uint32_t* maxNameLength,
                               uint32_t* maxDataLength) {
  Statement s(db_,
              "SELECT COUNT(*), IFNULL(MAX(LENGTH(CAST(name AS BLOB))), 0), "
              "IFNULL(MAX(LENGTH(data)), 0) FROM vals WHERE key = ?1");
  if (s.Bind(1, key).Step() != SQLITE_ROW) return ERROR_REGISTRY_IO_FAILED;
  *count = static_cast<uint32_t>(s.Int(0));
  *maxNameLength = static_cast<uint32_t>(s.Int(1));
  *maxDataLength = static_cast<uint32_t>(s.Int(2));
  return ERROR_SUCCESS;
}

LONG RegistryStore::Checkpoint() {
  if (!db_) return ERROR_REGISTRY_IO_FAILED;
  // A passive checkpoint never waits. With synchronous=NORMAL the log is synced before any page
  // is copied, so what stays in it for a reader of another connection is durable too; BUSY means
  // another connection is checkpointing, which syncs the same log.
  const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return rc == SQLITE_OK || rc == SQLITE_BUSY ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
}

LONG RegistryStore::DeleteTree(int64_t id, bool keepKey) {
  Statement values(db_, std::string(kSubtree) + "DELETE FROM vals WHERE key IN sub");
  LONG rc = DoneOrIoError(values.Bind(1, id).Step());
  if (rc != ERROR_SUCCESS) return rc;
  Statement keys(db_, std::string(kSubtree) + "DELETE FROM keys WHERE id IN sub AND id <> ?2");
  return DoneOrIoError(keys.Bind(1, id).Bind(2, keepKey ? id : int64_t{0}).Step());
}

LONG RegistryStore::GetValue(int64_t key, std::string_view name, uint32_t* type, std::vector<uint8_t>* data) {
  Statement s(db_, "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
  int rc = s.Bind(1, key).Bind(2, FoldName(name)).Step();
  if (rc == SQLITE_ROW) {
    *type = static_cast<uint32_t>(s.Int(0));
    *data = s.Blob(1);
    return ERROR_SUCCESS;
  }
  return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : ERROR_REGISTRY_IO_FAILED;
}

LONG RegistryStore::SetValue(int64_t key, std::string_view name, uint32_t type, const uint8_t* data,
                             uint32_t size) {
  // An existing value keeps its row, and so its place in the enumeration, and its name's case.
  Statement s(db_,
              "INSERT INTO vals(key, name, fold, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
              "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
  s.Bind(1, key).Bind(2, name).Bind(3, FoldName(name)).Bind(4, int64_t{type});
  return DoneOrIoError(s.BindBlob(5, data, size).Step());
}

LONG RegistryStore::DeleteValue(int64_t key, std::string_view name) {
  Statement s(db_, "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
  LONG rc = DoneOrIoError(s.Bind(1, key).Bind(2, FoldName(name)).Step());
  if (rc != ERROR_SUCCESS) return rc;
  return sqlite3_changes(db_) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LONG RegistryStore::ValueAt(int64_t key, uint32_t index, std::string* name, uint32_t* type,
                            std::vector<uint8_t>* data) {
  Statement s(db_, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
  int rc = s.Bind(1, key).Bind(2, int64_t{index}).Step();
  if (rc == SQLITE_ROW) {
    *name = s.Text(0);
    *type = static_cast<uint32_t>(s.Int(1));
    *data = s.Blob(2);
    return ERROR_SUCCESS;
  }
  return rc == SQLITE_DONE ? ERROR_NO_MORE_ITEMS : ERROR_REGISTRY_IO_FAILED;
}

}  // namespace platform
