// User defaults in an SQLite file: one table of typed entries, WAL journal,
// every write committed before the call returns.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/Log.h"
#include "lumora/platform/linux/SqliteUserDefaults.h"

namespace lumora::platform {
namespace {

constexpr std::string_view kFile = "SqliteUserDefaults";

// Type tags of the `kind` column.
enum Kind : int { kText = 0, kInteger = 1, kBoolean = 2, kDate = 3, kBytes = 4, kDouble = 5 };

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

// sqlite's message for the failed call, with the system error behind it when
// sqlite reports one ("unable to open database file (Permission denied)").
// `file`, when given, is the database that failed to open.
std::string sqliteMessage(sqlite3* db, int code, const std::filesystem::path& file = {}) {
  if (db == nullptr) return sqlite3_errstr(code);
  std::string message = sqlite3_errmsg(db);
  const int primary = code & 0xff;
  if (primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR) {
    int error = sqlite3_system_errno(db);
    // A file it may not create, sqlite tries once more read-only and reports
    // that attempt's "no such file": name the directory's refusal instead.
    if (error == ENOENT && primary == SQLITE_CANTOPEN && !file.empty()) {
      const auto directory = file.has_parent_path() ? file.parent_path() : ".";
      if (::access(directory.c_str(), W_OK | X_OK) != 0 && errno != ENOENT) error = errno;
    }
    if (error != 0) message += " (" + std::generic_category().message(error) + ")";
  } else if (sqlite3_extended_errcode(db) == SQLITE_READONLY_DIRECTORY) {
    message += " (its directory may not be written)";
  }
  return message;
}

// Only a damaged file, or one that is not a database, is set aside; every
// other failure (a lock, a permission, a full disk...) leaves the file alone.
bool isCorruption(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Renames `from` to `to` unless `to` exists; 0 or the errno of the failure.
int renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // The file system cannot refuse to replace: look first (not atomic).
  struct stat existing {};
  if (::lstat(to.c_str(), &existing) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool anythingAt(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

std::string systemMessage(int error) { return std::generic_category().message(error); }

constexpr const char* kCompanions[] = {"-wal", "-shm"};

// Where a corrupt file went, or why it stayed.
struct SetAside {
  std::filesystem::path to;  // empty when the database file was not moved
  std::string error;         // why it, or one of its companion files, was not moved
};

// Moves a corrupt database file and its journal files to
// "<file>.corrupt-<unix seconds>", adding "-2", "-3"... when that name (or one
// of its companions) is taken, so that no earlier file is ever replaced.
SetAside setAside(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    return {{}, ec ? ec.message() : std::string("not a regular file")};
  }
  const std::string base = file.string() + ".corrupt-" + std::to_string(std::time(nullptr));
  SetAside result;
  for (int n = 1; n <= 1000 && result.to.empty(); ++n) {
    const std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
    if (std::any_of(std::begin(kCompanions), std::end(kCompanions),
                    [&](const char* suffix) { return anythingAt(candidate + suffix); })) {
      continue;
    }
    const int error = renameWithoutReplacing(file, candidate);
    if (error == 0) {
      result.to = candidate;
    } else if (error != EEXIST) {
      return {{}, systemMessage(error)};
    }
  }
  if (result.to.empty()) return {{}, "every name for it is taken"};
  for (const char* suffix : kCompanions) {
    const std::filesystem::path from = file.string() + suffix;
    if (!anythingAt(from)) continue;
    if (const int error = renameWithoutReplacing(from, result.to.string() + suffix); error != 0) {
      result.error = from.string() + " could not be moved: " + systemMessage(error);
    }
  }
  return result;
}

// Whether another connection held the lock that a call needed.
bool isBusy(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

}  // namespace

class SqliteUserDefaults::Impl {
 public:
  ~Impl() {
    if (retrier_.joinable()) {
      {
        const std::lock_guard lock(mutex_);
        closing_ = true;
      }
      retryWakeUp_.notify_one();
      retrier_.join();
    }
    if (db_ != nullptr && !unsaved_.empty()) {
      // The last chance: wait the whole busy timeout once more.
      if (const int rc = saveUnsaved(busyTimeout_); rc != SQLITE_OK) {
        reportUnsaved(rc, "closing the store loses them");
      }
    }
    close();
  }

  // Why a database could not be used.
  struct Failure {
    std::string reason;    // sqlite's message, or the problems the check found
    bool corrupt = false;  // damaged or not a database
  };

  // Opens, checks and loads the database; the failure when it is unusable.
  std::optional<Failure> open(const std::filesystem::path& file,
                              std::chrono::milliseconds busyTimeout) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
    std::string problems;
    if (rc == SQLITE_OK) {
      busyTimeout_ = static_cast<int>(
          std::clamp<std::chrono::milliseconds::rep>(busyTimeout.count(), 0, INT_MAX));
      sqlite3_busy_timeout(db_, busyTimeout_);
      // Checked before anything is written, so that a corrupt file is set
      // aside as it was found.
      rc = quickCheck(problems);
    }
    if (rc == SQLITE_OK && problems.empty()) {
      rc = sqlite3_exec(db_,
                        "PRAGMA journal_mode=WAL;"
                        "PRAGMA synchronous=NORMAL;"
                        // A log grown by a burst of writes is cut back to
                        // 1 MiB once a checkpoint has emptied it.
                        "PRAGMA journal_size_limit=1048576;"
                        "CREATE TABLE IF NOT EXISTS defaults("
                        "  key TEXT PRIMARY KEY NOT NULL,"
                        "  kind INTEGER NOT NULL,"
                        "  value) WITHOUT ROWID;",
                        nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK && !problems.empty()) {
      close();
      return Failure{"integrity check failed: " + problems, true};
    }
    if (rc == SQLITE_OK) rc = prepare();
    if (rc == SQLITE_OK) rc = loadAll();
    if (rc != SQLITE_OK) {
      Failure failure{sqliteMessage(db_, rc, file), isCorruption(rc)};
      close();
      cache_.clear();  // nothing half-loaded is served
      return failure;
    }
    file_ = file;
    return std::nullopt;
  }

  // Whether sqlite could open the file for reading only.
  bool readOnly() const { return db_ != nullptr && sqlite3_db_readonly(db_, "main") == 1; }

  // Closes the database and keeps what was loaded: from here on the store
  // lives in memory only.
  void keepInMemory() {
    const std::lock_guard lock(mutex_);
    close();
    file_.clear();
  }

  // Reads are served from memory: the whole table is loaded when the store
  // opens, and every write goes to the database first, then to memory.
  std::optional<DefaultsValue> read(std::string_view key) {
    const std::lock_guard lock(mutex_);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    return std::nullopt;
  }

  void write(std::string_view key, const DefaultsValue& value) {
    const std::lock_guard lock(mutex_);
    save(key, value);
    cache_.insert_or_assign(std::string(key), value);
    changes_.fetch_add(1, std::memory_order_release);
  }

  void remove(std::string_view key) {
    const std::lock_guard lock(mutex_);
    save(key, std::nullopt);
    if (auto it = cache_.find(key); it != cache_.end()) cache_.erase(it);
    changes_.fetch_add(1, std::memory_order_release);
  }

  // Counted after the change, under the lock: a reader that sees the count
  // unchanged also sees no newer value.
  std::uint64_t changeCount() const noexcept { return changes_.load(std::memory_order_acquire); }

  const std::filesystem::path& file() const noexcept { return file_; }

 private:
  // Runs the quick integrity check: SQLITE_OK with `problems` empty when the
  // file is sound, SQLITE_OK with the problems found, or the error that
  // stopped the check (a lock, for instance).
  int quickCheck(std::string& problems) {
    Statement check;
    int rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check(5)", -1, &check.stmt, nullptr);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
      rc = sqlite3_step(check.stmt);
      if (rc != SQLITE_ROW) break;
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check.stmt, 0));
      const std::string_view line = text != nullptr ? text : "";
      if (line == "ok") continue;
      if (!problems.empty()) problems += "; ";
      problems += line;
    }
    std::replace(problems.begin(), problems.end(), '\n', ' ');  // one log line
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  }

  // Stores a value, or deletes the entry for none, in the database. A lock
  // that another connection holds past the whole busy timeout is waited for
  // once: from then on changes are kept in `unsaved_` and saved, all in one
  // transaction, as soon as a later change or the retrying thread finds the
  // lock free without waiting, or at the latest when the store closes.
  void save(std::string_view key, const std::optional<DefaultsValue>& value) {
    if (db_ == nullptr) return;
    if (unsaved_.empty()) {
      const int rc = apply(key, value);
      if (rc == SQLITE_DONE) return;
      if (!isBusy(rc)) {
        report(value ? "save" : "delete", key, rc,
               value ? "the value is kept in memory for this run only"
                     : "the entry is gone from memory for this run only");
        return;
      }
      unsaved_.insert_or_assign(std::string(key), value);
      LUMORA_LOG(LogLevel::warn, kFile, "SqliteUserDefaults",
                 "User defaults at " + file_.string() + " are locked by another connection (" +
                     sqliteMessage(db_, rc) +
                     "); changes are kept in memory and saved once the lock is free");
      startRetrying();
      return;
    }
    unsaved_.insert_or_assign(std::string(key), value);
    trySavingUnsaved();
  }

  // Saves the unsaved changes if the lock is free now, without waiting.
  void trySavingUnsaved() {
    if (const int rc = saveUnsaved(0); rc != SQLITE_OK && !isBusy(rc)) {
      reportUnsaved(rc, "they are kept in memory for this run only");
      unsaved_.clear();
    }
  }

  // A thread of the store's own saves the unsaved changes soon after the lock
  // is gone, even when no change follows. It lives until the store closes.
  void startRetrying() {
    if (!retrier_.joinable()) {
      try {
        retrier_ = std::thread([this] { retry(); });
      } catch (const std::system_error&) {
        // No thread: the next change or the closing saves them.
      }
    }
    retryWakeUp_.notify_one();
  }

  void retry() {
    constexpr std::chrono::milliseconds kRetryPeriod{100};
    std::unique_lock lock(mutex_);
    while (!closing_) {
      if (unsaved_.empty()) {
        retryWakeUp_.wait(lock);
        continue;
      }
      retryWakeUp_.wait_for(lock, kRetryPeriod);
      if (!closing_ && !unsaved_.empty()) trySavingUnsaved();
    }
  }

  // One change in its own statement; SQLITE_DONE when it is stored.
  int apply(std::string_view key, const std::optional<DefaultsValue>& value) {
    sqlite3_stmt* s = value ? upsert_.stmt : delete_.stmt;
    bindKey(s, key);
    if (value) bindValue(s, *value);
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return rc;
  }

  // Saves every unsaved change in one transaction (each key's latest change,
  // so their order does not matter), waiting at most `waitMs` for the lock.
  // SQLITE_OK when they are saved and forgotten here; on a failure they stay.
  int saveUnsaved(int waitMs) {
    sqlite3_busy_timeout(db_, waitMs);
    int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db_, busyTimeout_);
    if (rc != SQLITE_OK) return rc;
    for (const auto& [key, value] : unsaved_) {
      if (rc = apply(key, value); rc != SQLITE_DONE) break;
    }
    if (rc == SQLITE_DONE) rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return rc;
    }
    LUMORA_LOG(LogLevel::info, kFile, "SqliteUserDefaults",
               "User defaults at " + file_.string() +
                   ": the changes kept while it was locked are saved");
    unsaved_.clear();
    return SQLITE_OK;
  }

  int loadAll() {
    Statement all;
    int rc = sqlite3_prepare_v2(db_, "SELECT key, kind, value FROM defaults", -1, &all.stmt, nullptr);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
      rc = sqlite3_step(all.stmt);
      if (rc != SQLITE_ROW) break;
      const auto* key = sqlite3_column_text(all.stmt, 0);
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(all.stmt, 0));
      if (auto value = decode(all.stmt, 1)) {
        cache_.insert_or_assign(std::string(reinterpret_cast<const char*>(key), size), std::move(*value));
      }
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  }

  int prepare() {
    int rc = sqlite3_prepare_v3(db_,
                              "INSERT INTO defaults(key, kind, value) VALUES(?1, ?2, ?3) "
                              "ON CONFLICT(key) DO UPDATE SET kind = ?2, value = ?3",
                              -1, SQLITE_PREPARE_PERSISTENT, &upsert_.stmt, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_prepare_v3(db_, "DELETE FROM defaults WHERE key = ?1", -1,
                              SQLITE_PREPARE_PERSISTENT, &delete_.stmt, nullptr);
    }
    return rc;
  }

  void close() {
    for (Statement* s : {&upsert_, &delete_}) {
      sqlite3_finalize(s->stmt);
      s->stmt = nullptr;
    }
    sqlite3_close(db_);
    db_ = nullptr;
  }

  static void bindKey(sqlite3_stmt* s, std::string_view key) {
    sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  }

  static void bindValue(sqlite3_stmt* s, const DefaultsValue& value) {
    sqlite3_bind_int(s, 2, static_cast<int>(value.index()));
    switch (value.index()) {
      case kText: {
        const auto& text = std::get<std::string>(value);
        sqlite3_bind_text64(s, 3, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      }
      case kInteger: sqlite3_bind_int64(s, 3, std::get<std::int64_t>(value)); break;
      case kBoolean: sqlite3_bind_int(s, 3, std::get<bool>(value) ? 1 : 0); break;
      case kDate: {
        const auto since = std::get<Date>(value).time_since_epoch();
        sqlite3_bind_int64(s, 3, std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
        break;
      }
      case kBytes: {
        const auto& bytes = std::get<Bytes>(value);
        sqlite3_bind_blob64(s, 3, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
        break;
      }
      case kDouble: sqlite3_bind_double(s, 3, std::get<double>(value)); break;
      default: break;
    }
  }

  // The kind is in column `at`, the value in the next one.
  static std::optional<DefaultsValue> decode(sqlite3_stmt* s, int at) {
    const int v = at + 1;
    switch (sqlite3_column_int(s, at)) {
      case kText: {
        const auto* text = sqlite3_column_text(s, v);
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(s, v));
        return std::string(text != nullptr ? reinterpret_cast<const char*>(text) : "", size);
      }
      case kInteger: return std::int64_t{sqlite3_column_int64(s, v)};
      case kBoolean: return sqlite3_column_int64(s, v) != 0;
      case kDate:
        return Date(std::chrono::duration_cast<Date::duration>(
            std::chrono::nanoseconds(sqlite3_column_int64(s, v))));
      case kBytes: {
        const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, v));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(s, v));
        return data != nullptr ? Bytes(data, data + size) : Bytes{};
      }
      case kDouble: return sqlite3_column_double(s, v);
      default: return std::nullopt;  // an entry of a kind this version does not know
    }
  }

  // Names the keys of the changes that could not be saved, never their values.
  void reportUnsaved(int rc, std::string_view outcome) {
    std::string keys;
    for (const auto& entry : unsaved_) keys += (keys.empty() ? "\"" : ", \"") + entry.first + "\"";
    LUMORA_LOG(LogLevel::error, kFile, "SqliteUserDefaults",
               "User defaults could not save the changes of " + keys + " in " + file_.string() +
                   " (" + sqliteMessage(db_, rc) + "); " + std::string(outcome));
  }

  void report(std::string_view operation, std::string_view key, int rc, std::string_view outcome) {
    LUMORA_LOG(LogLevel::error, kFile, "SqliteUserDefaults",
               "User defaults could not " + std::string(operation) + " \"" + std::string(key) +
                   "\" in " + file_.string() + " (" + sqliteMessage(db_, rc) + "); " +
                   std::string(outcome));
  }

  std::mutex mutex_;
  std::map<std::string, DefaultsValue, std::less<>> cache_;
  std::atomic<std::uint64_t> changes_{0};
  // Changes waiting for a lock that another connection holds: each key's
  // latest value, none for a deletion.
  std::map<std::string, std::optional<DefaultsValue>, std::less<>> unsaved_;
  int busyTimeout_ = 0;  // milliseconds
  std::thread retrier_;
  std::condition_variable retryWakeUp_;
  bool closing_ = false;
  sqlite3* db_ = nullptr;
  Statement upsert_, delete_;
  std::filesystem::path file_;
};

SqliteUserDefaults::SqliteUserDefaults(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SqliteUserDefaults::~SqliteUserDefaults() = default;

std::shared_ptr<SqliteUserDefaults> SqliteUserDefaults::open(
    const std::filesystem::path& file, std::chrono::milliseconds busyTimeout) {
  // One store per database file in the process, so that every reader sees
  // every write at once through the store's memory.
  static std::mutex openMutex;
  static std::map<std::string, std::weak_ptr<SqliteUserDefaults>> openStores;
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  const auto canonical = std::filesystem::weakly_canonical(file, ec);
  const std::string id = ec ? file.string() : canonical.string();
  const std::lock_guard lock(openMutex);
  if (auto existing = openStores[id].lock()) return existing;
  auto store = openNew(file, busyTimeout);
  openStores[id] = store;
  return store;
}

std::shared_ptr<SqliteUserDefaults> SqliteUserDefaults::openNew(
    const std::filesystem::path& file, std::chrono::milliseconds busyTimeout) {
  constexpr std::string_view function = "open(_:)";
  const std::string at = "User defaults at " + file.string();
  constexpr std::string_view inMemory = "values are kept in memory for this run only";

  auto impl = std::make_unique<Impl>();
  auto failure = impl->open(file, busyTimeout);
  if (!failure) {
    if (impl->readOnly()) {
      log(LogLevel::error,
          at + " can only be read (" + sqlite3_errstr(SQLITE_READONLY) +
              "); the file is left as it is and this run's changes are kept in memory only",
          kFile, function, __LINE__);
      impl->keepInMemory();
    }
  } else if (!failure->corrupt) {
    log(LogLevel::error,
        at + " could not be opened (" + failure->reason + "); the file is left as it is and " +
            std::string(inMemory),
        kFile, function, __LINE__);
  } else if (const SetAside aside = setAside(file); aside.to.empty()) {
    log(LogLevel::error,
        at + " is corrupt (" + failure->reason + ") and could not be moved aside (" +
            aside.error + "); " + std::string(inMemory),
        kFile, function, __LINE__);
  } else if (!aside.error.empty()) {
    // A journal left behind could be replayed into a fresh database: make none.
    log(LogLevel::error,
        at + " is corrupt (" + failure->reason + "); the file was moved to " +
            aside.to.string() + " but " + aside.error + "; " + std::string(inMemory),
        kFile, function, __LINE__);
  } else {
    const std::string moved =
        at + " is corrupt (" + failure->reason + "); the file was moved to " + aside.to.string();
    if (auto fresh = impl->open(file, busyTimeout)) {
      log(LogLevel::error,
          moved + " and a fresh store cannot be created (" + fresh->reason + "); " +
              std::string(inMemory),
          kFile, function, __LINE__);
    } else {
      log(LogLevel::error, moved + " and a fresh store was created", kFile, function, __LINE__);
    }
  }
  return std::shared_ptr<SqliteUserDefaults>(new SqliteUserDefaults(std::move(impl)));
}

std::filesystem::path SqliteUserDefaults::defaultPath() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  std::error_code ec;
  auto application = std::filesystem::read_symlink("/proc/self/exe", ec).filename();
  if (ec || application.empty()) application = "application";
  return base / application / "LumoraUserDefaults.sqlite";
}

const std::filesystem::path& SqliteUserDefaults::file() const noexcept { return impl_->file(); }

std::optional<DefaultsValue> SqliteUserDefaults::object(std::string_view key) {
  return impl_->read(key);
}

void SqliteUserDefaults::set(std::string_view key, const std::optional<DefaultsValue>& value) {
  if (value) {
    impl_->write(key, *value);
  } else {
    impl_->remove(key);
  }
}

void SqliteUserDefaults::removeObject(std::string_view key) { impl_->remove(key); }

std::optional<std::uint64_t> SqliteUserDefaults::changeCount() const noexcept {
  return impl_->changeCount();
}

}  // namespace lumora::platform
