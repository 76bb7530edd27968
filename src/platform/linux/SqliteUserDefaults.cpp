// User defaults in an SQLite file: one table of typed entries, WAL journal,
// every write committed before the call returns.
#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <system_error>

#include "core/Log.h"
#include "lumora/platform/UserDefaults.h"

namespace lumora::platform {
namespace {

constexpr std::string_view kFile = "SqliteUserDefaults";

// Type tags of the `kind` column.
enum Kind : int { kText = 0, kInteger = 1, kBoolean = 2, kDate = 3, kBytes = 4, kDouble = 5 };

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

std::string sqliteMessage(sqlite3* db, int code) {
  return db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
}

}  // namespace

class SqliteUserDefaults::Impl {
 public:
  ~Impl() { close(); }

  // Opens and checks the database; false (with `error`) when it is unusable.
  bool open(const std::filesystem::path& file, std::string& error) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_busy_timeout(db_, 5000);
      rc = sqlite3_exec(db_,
                        "PRAGMA journal_mode=WAL;"
                        "PRAGMA synchronous=NORMAL;"
                        "CREATE TABLE IF NOT EXISTS defaults("
                        "  key TEXT PRIMARY KEY NOT NULL,"
                        "  kind INTEGER NOT NULL,"
                        "  value) WITHOUT ROWID;",
                        nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK && !quickCheck()) rc = SQLITE_CORRUPT;
    if (rc == SQLITE_OK) rc = prepare();
    if (rc == SQLITE_OK) rc = loadAll();
    if (rc != SQLITE_OK) {
      error = sqliteMessage(db_, rc);
      close();
      return false;
    }
    file_ = file == ":memory:" ? std::filesystem::path() : file;
    return true;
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
    sqlite3_stmt* s = upsert_.stmt;
    if (s == nullptr) return;
    bindKey(s, key);
    bindValue(s, value);
    if (const int rc = sqlite3_step(s); rc != SQLITE_DONE) report("write", rc);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    cache_.insert_or_assign(std::string(key), value);
  }

  void remove(std::string_view key) {
    const std::lock_guard lock(mutex_);
    sqlite3_stmt* s = delete_.stmt;
    if (s == nullptr) return;
    bindKey(s, key);
    if (const int rc = sqlite3_step(s); rc != SQLITE_DONE) report("delete", rc);
    sqlite3_reset(s);
    if (auto it = cache_.find(key); it != cache_.end()) cache_.erase(it);
  }

  const std::filesystem::path& file() const noexcept { return file_; }

 private:
  bool quickCheck() {
    Statement check;
    if (sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &check.stmt, nullptr) != SQLITE_OK) {
      return false;
    }
    if (sqlite3_step(check.stmt) != SQLITE_ROW) return false;
    const auto* text = sqlite3_column_text(check.stmt, 0);
    return text != nullptr && std::string_view(reinterpret_cast<const char*>(text)) == "ok";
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

  void report(std::string_view operation, int rc) {
    LUMORA_LOG(LogLevel::error, kFile, "SqliteUserDefaults",
               "User defaults " + std::string(operation) + " failed in " + file_.string() + ": " +
                   sqliteMessage(db_, rc));
  }

  std::mutex mutex_;
  std::map<std::string, DefaultsValue, std::less<>> cache_;
  sqlite3* db_ = nullptr;
  Statement upsert_, delete_;
  std::filesystem::path file_;
};

SqliteUserDefaults::SqliteUserDefaults(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SqliteUserDefaults::~SqliteUserDefaults() = default;

std::shared_ptr<SqliteUserDefaults> SqliteUserDefaults::open(const std::filesystem::path& file) {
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
  auto store = openNew(file);
  openStores[id] = store;
  return store;
}

std::shared_ptr<SqliteUserDefaults> SqliteUserDefaults::openNew(const std::filesystem::path& file) {
  constexpr std::string_view function = "open(_:)";
  std::error_code ec;

  auto impl = std::make_unique<Impl>();
  std::string error;
  if (!impl->open(file, error)) {
    // Keep an unusable database file (and its journal) aside and start a
    // fresh store in its place.
    const auto aside = file.string() + ".corrupt-" + std::to_string(std::time(nullptr));
    if (std::filesystem::is_regular_file(file, ec)) {
      std::filesystem::rename(file, aside, ec);
      for (const char* suffix : {"-wal", "-shm"}) {
        std::filesystem::rename(file.string() + suffix, aside + suffix, ec);
      }
    }
    log(LogLevel::error,
        "User defaults at " + file.string() + " could not be opened (" + error +
            "); the file was moved to " + aside + " and a fresh store was created",
        kFile, function, __LINE__);
    if (!impl->open(file, error)) {
      log(LogLevel::error,
          "User defaults at " + file.string() + " cannot be created (" + error +
              "); values are kept in memory for this run only",
          kFile, function, __LINE__);
      impl->open(":memory:", error);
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

}  // namespace lumora::platform
