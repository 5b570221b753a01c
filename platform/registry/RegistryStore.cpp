#include "platform/registry/RegistryStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <string>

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

// The write-ahead log's bounds, in pages of the database (4,096 bytes). Past kCheckpointPages a
// commit copies the log into the database file without waiting for anyone, so the next writer
// starts the log over (cut back to kLogKeptBytes). A log that passed kTruncatePages still
// could not be started over (readers held it, or the programs that wrote it were killed before
// they closed the store): the commit then waits, up to the busy time-out, to empty it.
constexpr int kCheckpointPages = 256;
constexpr int64_t kPageBytes = 4096;
constexpr int kTruncatePages = 1024;
constexpr int64_t kLogKeptBytes = int64_t{1} << 20;
// How long closing the store waits for other connections to let the log be emptied: a program
// that ends is not held up by another one's long transaction.
constexpr int kCloseCheckpointWaitMs = 500;
// SQLite keeps a database's path and its "-journal" name within the VFS's path limit.
constexpr size_t kJournalSuffixBytes = 8;
// How many damaged files one second may set aside before the names run out.
constexpr int kMostSetAsideInOneSecond = 1000;

// How often a step that SQLite does not wait for by itself (a database made WAL by several
// programs at once, a checkpoint waiting for its turn) tries again.
constexpr int kRetryStepMs = 1;

// Runs sql, trying again while another connection holds the lock it needs, for at most waitMs.
// Switching a new database to write-ahead logging takes the file for itself, and SQLite answers
// "database is locked" at once, without its busy time-out, when programs started at the same
// moment on a new root all do it.
int ExecWaiting(sqlite3* db, const char* sql, int waitMs) {
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  for (int waited = 0; (rc & 0xFF) == SQLITE_BUSY && waited < waitMs; waited += kRetryStepMs) {
    sqlite3_sleep(kRetryStepMs);
    rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  }
  return rc;
}

// The busy handler of a checkpoint that must have the write lock: it asks again every
// kRetryStepMs, so that programs writing one transaction after another (each waiting on
// SQLite's own handler, which backs off) cannot keep it out for long, up to *limitMs in all.
int CheckpointTurn(void* limitMs, int tries) {
  if (tries * kRetryStepMs >= *static_cast<int*>(limitMs)) return 0;
  sqlite3_sleep(kRetryStepMs);
  return 1;
}

// Empties the log into the database file, waiting at most waitMs, then puts back the
// connection's own busy time-out.
int TruncateLog(sqlite3* db, const char* schema, int waitMs, int busyTimeoutMs) {
  sqlite3_busy_handler(db, CheckpointTurn, &waitMs);
  const int rc = sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  sqlite3_busy_timeout(db, busyTimeoutMs);
  return rc;
}

// Called by SQLite after each commit with the number of pages in the log; `busyTimeoutMs` is
// the connection's busy time-out. A log past kTruncatePages is emptied before this program
// writes again: when another program is emptying it already (SQLite lets one checkpoint run at
// a time and answers the others "busy" at once), this one waits for that to end rather than
// write more into the log the other waits to empty.
int BoundLog(void* busyTimeoutMs, sqlite3* db, const char* schema, int pages) {
  const int wait = *static_cast<int*>(busyTimeoutMs);
  if (pages < kTruncatePages) {
    if (pages >= kCheckpointPages) sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
  }
  const char* file = sqlite3_db_filename(db, schema);
  const std::string log = std::string(file != nullptr ? file : "") + "-wal";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
  for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    if ((TruncateLog(db, schema, static_cast<int>(left), wait) & 0xFF) != SQLITE_BUSY) break;
    struct stat about {};
    if (stat(log.c_str(), &about) != 0 || about.st_size < int64_t{kTruncatePages} * kPageBytes) break;
    sqlite3_sleep(kRetryStepMs);
  }
  return SQLITE_OK;
}

}  // namespace

std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return folded;
}

RegistryStore::~RegistryStore() { CloseEmptyingLog(); }

namespace {

// SQLite's word for a file whose content is not a database of ours, or not whole.
bool IsDamage(int rc) {
  const int primary = rc & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// A path as a URI file name: the characters a URI gives a meaning to are escaped.
std::string FileUri(const std::string& path) {
  std::string uri = "file:";
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      uri += escaped;
    } else {
      uri += c;
    }
  }
  return uri;
}

// Why this process may not write the database file (or make it and its log files beside it):
// 0 when it may.
int WriteRefusal(const std::string& path, bool exists) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  if (exists && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

// The length of the path SQLite makes of `path` (absolute, its folder's links resolved); 0 when
// the folder cannot be resolved, which opening the file then reports.
size_t ResolvedLength(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char* resolved = realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) return errno == ENAMETOOLONG ? path.size() : 0;
  const size_t length = std::strlen(resolved) + 1 + name.size();
  std::free(resolved);
  return length;
}

// Why SQLite would refuse the path as too long, "" when it would not. SQLite reports such a
// path only as a file it cannot open, after the caller may already have made it.
std::string PathTooLong(const std::string& path) {
  const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  if (vfs == nullptr) return "";
  const size_t most = static_cast<size_t>(vfs->mxPathname) - kJournalSuffixBytes;
  const size_t length = ResolvedLength(path);
  if (length <= most) return "";
  return std::string(std::strerror(ENAMETOOLONG)) + " (the registry's database takes a path of at most " +
         std::to_string(most) + " bytes; this one has " + std::to_string(length) + ")";
}

// Renames `from` to `to` unless `to` exists; false with errno (EEXIST when it does).
bool RenameNew(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link is made only where no name is.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  if (unlink(from.c_str()) == 0) return true;
  const int error = errno;
  unlink(to.c_str());
  errno = error;
  return false;
}

std::string TimeStamp() {
  const time_t now = time(nullptr);
  tm local {};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// Sets the damaged file aside under `stamp`, or "stamp-2", "stamp-3"... when a file set aside
// in the same second took that name: none is ever replaced. *aside is the name used (the last
// tried on failure, with errno).
bool SetAsideNew(const std::string& path, const std::string& stamp, std::string* aside) {
  for (int n = 1; n <= kMostSetAsideInOneSecond; ++n) {
    *aside = n == 1 ? stamp : stamp + "-" + std::to_string(n);
    if (RenameNew(path, *aside)) return true;
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

}  // namespace

void RegistryStore::Close() {
  sqlite3_close(db_);
  db_ = nullptr;
}

void RegistryStore::CloseEmptyingLog() {
  // What this process wrote goes into the database file, and the log is emptied, so the file
  // alone holds every value and the next program to start reads no log.
  if (db_ && !read_only_) EmptyLog(kCloseCheckpointWaitMs);
  Close();
}

bool RegistryStore::EmptyLog(int waitMs) {
  if (!db_ || read_only_) return false;
  return TruncateLog(db_, nullptr, waitMs, busy_timeout_ms_) == SQLITE_OK;
}

int RegistryStore::OpenReadWrite(const std::string& path, int busyTimeoutMs) {
  // Made here rather than by SQLite so the file starts private; SQLite gives its journal and
  // shared-memory files the database file's mode.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return SQLITE_CANTOPEN;
  close(fd);
  int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) return rc;
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, busyTimeoutMs);
  // Write-ahead logging lets readers in other processes go on while one process writes. The
  // quick check reads every page, so a file cut short is found now, not by a later call.
  // The log is bounded: emptied into the database file as it grows and when the store closes,
  // and cut back to kLogKeptBytes whenever it starts over.
  const std::string keep = "PRAGMA journal_size_limit=" + std::to_string(kLogKeptBytes);
  for (const char* step : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", keep.c_str(), kSchema})
    if ((rc = ExecWaiting(db_, step, busyTimeoutMs)) != SQLITE_OK) return rc;
  sqlite3_wal_hook(db_, BoundLog, &busy_timeout_ms_);
  {
    Statement check(db_, "PRAGMA quick_check(1)");
    rc = check.Step();
    if (rc == SQLITE_ROW) rc = check.Text(0) == "ok" ? SQLITE_OK : SQLITE_CORRUPT;
  }
  // A log left long by programs that were killed before they closed the store is emptied now,
  // so that what comes after reads the file rather than the log.
  struct stat log {};
  if (rc == SQLITE_OK && stat((path + "-wal").c_str(), &log) == 0 &&
      log.st_size > int64_t{kTruncatePages} * kPageBytes)
    EmptyLog(kCloseCheckpointWaitMs);
  return rc;
}

int RegistryStore::OpenReadOnly(const std::string& path, int busyTimeoutMs, bool immutable) {
  // A file in write-ahead mode needs its shared-memory file, which a folder that cannot be
  // written may not hold; opened as immutable, SQLite reads the file alone.
  const std::string uri = FileUri(path) + (immutable ? "?immutable=1" : "?mode=ro");
  int rc = sqlite3_open_v2(uri.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) return rc;
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, busyTimeoutMs);
  Statement check(db_, "PRAGMA quick_check(1)");
  rc = check.Step();
  if (rc == SQLITE_ROW) return check.Text(0) == "ok" ? SQLITE_OK : SQLITE_CORRUPT;
  return rc;
}

RegistryStore::Opened RegistryStore::Open(const std::string& path, int busyTimeoutMs) {
  CloseEmptyingLog();
  busy_timeout_ms_ = busyTimeoutMs;
  path_ = path;
  read_only_ = false;
  problem_.clear();
  set_aside_.clear();
  if (const std::string tooLong = PathTooLong(path); !tooLong.empty()) {
    problem_ = path + ": " + tooLong;
    return Opened::kFailed;
  }
  struct stat before {};
  const bool exists = stat(path.c_str(), &before) == 0;
  if (exists && !S_ISREG(before.st_mode)) {
    problem_ = path + ": not a regular file";
    return Opened::kFailed;
  }
  std::string refusal;
  if (const int refused = WriteRefusal(path, exists); refused != 0) {
    if (!exists) {
      problem_ = path + ": cannot be made: " + std::strerror(refused);
      return Opened::kFailed;
    }
    refusal = std::strerror(refused);
  }
  int rc = SQLITE_OK;
  if (refusal.empty()) {
    rc = OpenReadWrite(path, busyTimeoutMs);
    if (rc == SQLITE_OK) return Opened::kReadWrite;
    const int primary = rc & 0xFF;
    const bool cannotWrite = primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN ||
                             primary == SQLITE_READONLY || primary == SQLITE_PERM;
    if (!IsDamage(rc) && !(exists && cannotWrite)) {
      problem_ = db_ ? FailureText() : path + ": " + std::strerror(errno);
      Close();
      return Opened::kFailed;
    }
    if (!IsDamage(rc)) refusal = db_ ? FailureReason() : std::strerror(errno);
    Close();
  }
  if (!refusal.empty()) {
    // What cannot be written (a read-only folder or file system, a full disk) can still be read.
    rc = OpenReadOnly(path, busyTimeoutMs, false);
    if (rc != SQLITE_OK && !IsDamage(rc)) {
      Close();
      rc = OpenReadOnly(path, busyTimeoutMs, true);
    }
    if (rc != SQLITE_OK) {
      problem_ = FailureText() + " (it cannot be written, so it is not set aside: " + refusal + ")";
      Close();
      return Opened::kFailed;
    }
    read_only_ = true;
    problem_ = path + ": cannot be written: " + refusal;
    return Opened::kReadOnly;
  }
  // Damaged: kept aside for whoever wants to look at it, and the program goes on with an empty
  // store. Only the file that was found damaged is moved, not one another process has just put
  // in its place.
  const std::string damage = path + ": " + (db_ ? FailureReason() : sqlite3_errstr(rc));
  Close();
  struct stat now {};
  const std::string stamp = path + ".damaged-" + TimeStamp();
  std::string aside = stamp;
  if (stat(path.c_str(), &now) == 0 && exists && (now.st_ino != before.st_ino || now.st_dev != before.st_dev)) {
    rc = OpenReadWrite(path, busyTimeoutMs);
  } else if (!SetAsideNew(path, stamp, &aside)) {
    problem_ = damage + "; it cannot be set aside as " + aside + ": " + std::strerror(errno);
    return Opened::kFailed;
  } else {
    for (const char* suffix : {"-wal", "-shm"}) RenameNew(path + suffix, aside + suffix);
    set_aside_ = aside;
    problem_ = damage + "; set aside as " + aside;
    rc = OpenReadWrite(path, busyTimeoutMs);
  }
  if (rc == SQLITE_OK) return Opened::kReadWrite;
  problem_ = db_ ? FailureText() : path + ": " + std::strerror(errno);
  Close();
  return Opened::kFailed;
}

std::string RegistryStore::FailureText() const { return path_ + ": " + FailureReason(); }

std::string RegistryStore::FailureReason() const {
  if (!db_) return "not open";
  const int code = sqlite3_extended_errcode(db_);
  const int primary = code & 0xFF;
  // For a failure of the file system the system's reason says more than SQLite's summary.
  const int system = sqlite3_system_errno(db_);
  if (system != 0 && (primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN))
    return std::strerror(system);
  // SQLite reports a write the file system had no room for as FULL, often without the errno.
  if (primary == SQLITE_FULL) return std::strerror(ENOSPC);
  return sqlite3_errmsg(db_);
}

LONG RegistryStore::Exec(const char* sql) {
  if (!db_) return ERROR_REGISTRY_IO_FAILED;
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? ERROR_SUCCESS
                                                                        : ERROR_REGISTRY_IO_FAILED;
}

RegistryStore::Transaction::Transaction(RegistryStore& store)
    : store_(store), status_(store.read_only_ ? ERROR_REGISTRY_IO_FAILED : store.Exec("BEGIN IMMEDIATE")) {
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
  // A store read but never written has nothing of this process's to make durable.
  if (read_only_) return ERROR_SUCCESS;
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
