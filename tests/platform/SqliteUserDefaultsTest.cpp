/*
 * Tests a store of typed defaults kept in a SQLite file. The tests cover round trips, durability,
 * log size, sharing a file, setting corrupt files aside, falling back to memory on other failures,
 * lock waits, saving on close, threads and the default path. Connection is a second raw SQLite
 * connection, used to hold locks or read rows the way another process would. runUnprivileged forks
 * a child so that permission cases also run under root. The fixture gives each test an empty
 * directory named by process and test, and removes it afterwards. Cases whose setup locks the
 * store's directory restore its permissions before that removal.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "lumora/platform/UserDefaults.h"
#include "lumora/platform/linux/SqliteUserDefaults.h"
#include "support/LogCapture.h"

namespace lumora::platform {
namespace {

namespace fs = std::filesystem;

// Keeps lock tests fast: a lock held by another connection fails at once.
constexpr std::chrono::milliseconds kShortWait{50};

// The key every table case stores before arranging its failure, so a later opening can check that
// the stored value survived.
const std::string kUserKey = "LM_amplitude_user_id";
const DefaultsValue kUser = std::string("USER-1");

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& bytes) {
  // Truncates first, so shorter contents fully replace longer ones.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A database file holding a user, as an earlier run left it.
void storeUser(const fs::path& file) {
  // The store is a temporary destroyed at the end of this statement, so it is closed before the
  // caller damages or locks the file.
  SqliteUserDefaults::open(file)->set(kUserKey, kUser);
}

// Another connection to the database, as another process would hold it.
class Connection {
 public:
  // EXPECT rather than ASSERT: a failed open is recorded, and construction still completes.
  explicit Connection(const fs::path& file) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
  }
  // Closes the handle even after a failed open, since sqlite3_open hands one back in either case.
  ~Connection() { sqlite3_close(db_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs one or more statements; on failure, the message carries the SQL and SQLite's error text.
  void exec(const char* sql) {
    EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db_);
  }
  // Gives the first column of the first row, or -1 when no row comes back, including when the
  // statement does not prepare.
  std::int64_t integer(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
    std::int64_t out = -1;
    if (sqlite3_step(stmt) == SQLITE_ROW) out = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Collects names containing ".corrupt-", which includes journal files set aside with a database.
// Sorting gives callers a stable order.
std::vector<fs::path> filesAsideIn(const fs::path& directory) {
  std::vector<fs::path> out;
  for (auto& entry : fs::directory_iterator(directory)) {
    if (entry.path().filename().string().find(".corrupt-") != std::string::npos) {
      out.push_back(entry.path());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Keeps only error-level lines, so info and warning lines do not disturb counts.
std::vector<test::LogLine> errorLines(const test::LogCapture& capture) {
  std::vector<test::LogLine> out;
  for (auto& line : capture.lines()) {
    if (line.level == LogLevel::error) out.push_back(line);
  }
  return out;
}

// Runs `body` in a child process whose failures fail the test. Under root,
// which file permissions do not stop, the child runs as "nobody". False when
// that user cannot be taken on or cannot reach `directory`.
bool runUnprivileged(const fs::path& directory, const std::function<void()>& body) {
  // A distinct exit code lets the parent tell "could not run" from a pass (0) or a failure (1).
  constexpr int kUnavailable = 77;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // Groups are dropped before the user ID, because once the process is no longer root it may not
    // change them.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      std::_Exit(kUnavailable);
    }
    // The new user must be able to enter the directory, or every case would fail for a reason the
    // test does not mean.
    if (::access(directory.c_str(), X_OK) != 0) std::_Exit(kUnavailable);
    // The child has its own copy of the test's results, so failures from body are counted there
    // and reported through the exit code.
    const auto failures = [] {
      const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
      int count = 0;
      for (int i = 0; i < result->total_part_count(); ++i) {
        count += result->GetTestPartResult(i).failed() ? 1 : 0;
      }
      return count;
    };
    const int before = failures();
    body();
    // _Exit skips flushing stdio, so failure text already printed would otherwise be lost.
    std::fflush(stdout);
    // _Exit ends the child at once, so it does not go on to run the rest of the test program or
    // its teardown.
    std::_Exit(failures() == before ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  // Only the unavailable code is reported as a skip; any other outcome is judged as a pass or a
  // failure.
  if (WIFEXITED(status) && WEXITSTATUS(status) == kUnavailable) return false;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return true;
}

class SqliteUserDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID and test name keep parallel runs and separate tests out of each other's
    // directories.
    dir = fs::temp_directory_path() /
          ("lumora-defaults-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything a crashed earlier run left under the same name.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // "nested" is not created here, so tests that open file directly rely on the store creating
    // the parent directory.
    file = dir / "nested" / "defaults.sqlite";
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<fs::path> filesAside() const { return filesAsideIn(file.parent_path()); }

  // A directory of its own for one case of a table, which another user may
  // enter (see runUnprivileged).
  fs::path caseDirectory(std::size_t index) const {
    // Read and execute for everyone, so the unprivileged child can reach the case directory.
    const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec;
    auto path = dir / ("case-" + std::to_string(index));
    fs::create_directories(path);
    // The test directory is opened too, because a user who cannot pass through it cannot reach any
    // case inside.
    fs::permissions(dir, open);
    fs::permissions(path, open);
    return path;
  }

  fs::path dir;
  fs::path file;
};

TEST_F(SqliteUserDefaultsTest, EveryKindRoundTripsAcrossReopening) {
  // The nanosecond digits check that dates keep sub-second precision.
  const Date date(std::chrono::nanoseconds(1'700'000'000'123'456'789));
  // Edge values for each kind. The text has 8 bytes (h, two bytes of é, llo, a NUL, x), and the
  // explicit length keeps the NUL and the x. INT64_MIN, false, bytes 0 and 255, and an empty
  // string are the other limits.
  const std::pair<std::string, DefaultsValue> rows[] = {
      {"text", std::string("h\u00E9llo\0x", 8)},
      {"empty", std::string()},
      {"integer", std::int64_t{INT64_MIN}},
      {"boolean", false},
      {"date", date},
      {"bytes", Bytes{0, 1, 255}},
      {"double", 2.5},
  };
  {
    // Scoped so this store is closed before the reopening below reads the file.
    auto defaults = SqliteUserDefaults::open(file);
    EXPECT_EQ(defaults->file(), file);
    for (const auto& [key, value] : rows) defaults->set(key, value);
  }
  auto reopened = SqliteUserDefaults::open(file);
  for (const auto& [key, value] : rows) EXPECT_EQ(reopened->object(key), value) << key;

  // A key may change kind; the new value replaces the old one entirely.
  reopened->set("integer", DefaultsValue(std::string("replaced by text")));
  EXPECT_EQ(reopened->object("integer"), DefaultsValue(std::string("replaced by text")));
  // Setting nullopt removes a key, just as removeObject does.
  reopened->set("boolean", std::nullopt);
  reopened->removeObject("text");
  EXPECT_EQ(reopened->object("boolean"), std::nullopt);
  EXPECT_EQ(reopened->object("text"), std::nullopt);
  EXPECT_EQ(reopened->object("never written"), std::nullopt);
}

TEST_F(SqliteUserDefaultsTest, AWriteSurvivesAProcessKilledRightAfterIt) {
  // The child kills itself with no cleanup, so the value can only be there if set had already
  // saved it when it returned.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto defaults = SqliteUserDefaults::open(file);
    defaults->set("LM_app_opened_count", DefaultsValue(std::int64_t{42}));
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Confirms the child died by the signal and did not end in some other way.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(SqliteUserDefaults::open(file)->object("LM_app_opened_count"),
            DefaultsValue(std::int64_t{42}));
}

// The write-ahead log gives back the disk space of a burst of writes once a
// checkpoint has copied them into the database.
TEST_F(SqliteUserDefaultsTest, TheWriteAheadLogShrinksAfterABurstOfWrites) {
  auto defaults = SqliteUserDefaults::open(file);
  // Six values of 1 MiB each push the write-ahead log well past 1 MiB.
  const Bytes large(std::size_t{1} << 20, 0x5A);
  for (int i = 0; i < 6; ++i) defaults->set("burst-" + std::to_string(i), DefaultsValue(large));
  // SQLite names the write-ahead log after the database with a "-wal" suffix.
  const fs::path wal = file.string() + "-wal";
  ASSERT_GT(fs::file_size(wal), std::uintmax_t{1} << 20);

  // A checkpoint by another connection, then the store's next write starts
  // the log afresh, cut back to its limit.
  Connection(file).exec("PRAGMA wal_checkpoint(PASSIVE)");
  defaults->set(kUserKey, kUser);
  // After the checkpoint, the next write must leave the log no larger than 1 MiB.
  EXPECT_LE(fs::file_size(wal), std::uintmax_t{1} << 20);
  // The burst is still readable after the checkpoint and the shrinking.
  EXPECT_EQ(SqliteUserDefaults::open(file)->object("burst-5"), DefaultsValue(large));
}

TEST_F(SqliteUserDefaultsTest, TwoStoresOnOneFileSeeEachOthersWrites) {
  auto a = SqliteUserDefaults::open(file);
  auto b = SqliteUserDefaults::open(file);
  a->set("k", DefaultsValue(true));
  // b reads a's write with no reopening, so neither store holds reads in a private cache.
  EXPECT_EQ(b->object("k"), DefaultsValue(true));
}

TEST_F(SqliteUserDefaultsTest, ACorruptFileIsKeptAsideAndAFreshStoreServes) {
  fs::create_directories(file.parent_path());
  // 8192 bytes that cannot carry SQLite's file header.
  std::ofstream(file, std::ios::binary) << std::string(8192, '\x5A');
  // Captures every level, so the check below shows that the first line logged is the error.
  test::LogCapture capture(LogLevel::info);

  auto defaults = SqliteUserDefaults::open(file);
  EXPECT_EQ(defaults->object("anything"), std::nullopt);
  defaults->set("k", DefaultsValue(std::int64_t{1}));
  EXPECT_EQ(SqliteUserDefaults::open(file)->object("k"), DefaultsValue(std::int64_t{1}));

  const auto aside = filesAside();
  ASSERT_EQ(aside.size(), 1u);
  // The file set aside keeps all 8192 bytes it had.
  EXPECT_EQ(fs::file_size(aside[0]), 8192u);
  ASSERT_FALSE(capture.lines().empty());
  EXPECT_EQ(capture.lines()[0].level, LogLevel::error);
}

TEST_F(SqliteUserDefaultsTest, AnUncreatableFileFallsBackToMemory) {
  // A directory at the database path cannot be opened as a file, so this is a failure that is not
  // corruption.
  fs::create_directories(file);  // a directory where the database should be
  test::LogCapture capture(LogLevel::info);
  auto defaults = SqliteUserDefaults::open(file);
  // An empty file() marks a store that lives only in memory.
  EXPECT_TRUE(defaults->file().empty());
  defaults->set("k", DefaultsValue(std::string("v")));
  EXPECT_EQ(defaults->object("k"), DefaultsValue(std::string("v")));
  // The directory is neither removed nor moved aside.
  EXPECT_TRUE(fs::is_directory(file));
  // One line, with the reason, and no claim that anything was moved.
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_NE(capture.lines()[0].message.find("unable to open database file"), std::string::npos)
      << capture.lines()[0].message;
  EXPECT_EQ(capture.lines()[0].message.find("moved"), std::string::npos)
      << capture.lines()[0].message;
  EXPECT_TRUE(filesAside().empty());
}

// A failure that is not corruption leaves the file as it is: this run is
// served from memory, and the next opening finds the stored user again.
TEST_F(SqliteUserDefaultsTest, AFailureThatIsNotCorruptionLeavesTheFileAlone) {
  // Per-case state. userStored is false when the case moves the path away from the file storeUser
  // wrote. other holds a lock until it is reset. undo restores permissions so that the checks and
  // cleanup can reach the files.
  struct Scene {
    fs::path directory;
    fs::path file;
    bool userStored = true;
    std::unique_ptr<Connection> other;
    std::function<void()> undo = [] {};
  };
  // Mode 0555, so entries cannot be created, removed or renamed in the directory.
  const auto readOnlyDirectory = [](Scene& scene) {
    fs::permissions(scene.directory, fs::perms::owner_read | fs::perms::owner_exec |
                                         fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    // Gives the owner full rights back, so that TearDown can delete the directory.
    scene.undo = [path = scene.directory] { fs::permissions(path, fs::perms::owner_all); };
  };
  struct Case {
    const char* name;
    bool needsPermissions;  // runs where file permissions apply
    std::function<void(Scene&)> arrange;
    const char* reason;  // in the error line
    // True only where the file can still be read, so the stored user is served even though writes
    // fail.
    bool storedValuesServed = false;
  };
  const Case cases[] = {
      {"held exclusively by another connection", false,
       [](Scene& scene) {
         scene.other = std::make_unique<Connection>(scene.file);
         // In rollback-journal mode, an exclusive transaction keeps every other connection from
         // reading.
         scene.other->exec("PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE;");
       },
       "database is locked"},
      {"held in exclusive locking mode by another connection", false,
       [](Scene& scene) {
         scene.other = std::make_unique<Connection>(scene.file);
         // In exclusive locking mode the lock is not released, whatever the journal mode.
         scene.other->exec("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;");
       },
       "database is locked"},
      {"another connection in the middle of a write", false,
       [](Scene& scene) {
         scene.other = std::make_unique<Connection>(scene.file);
         // Leaves an uncommitted write open in rollback-journal mode.
         scene.other->exec(
             "PRAGMA journal_mode=DELETE; BEGIN IMMEDIATE;"
             "DELETE FROM defaults;");
       },
       "database is locked"},
      {"a directory at the path", false,
       [](Scene& scene) {
         // Points the case at a new name, so the file written by storeUser is no longer the one
         // under test.
         scene.file = scene.directory / "dir.sqlite";
         scene.userStored = false;
         fs::create_directories(scene.file);
       },
       "unable to open database file"},
      {"a regular file in place of the parent directory", false,
       [](Scene& scene) {
         // A regular file used as a parent directory makes the open fail with "Not a directory".
         writeFile(scene.directory / "blocker", "not a directory");
         scene.file = scene.directory / "blocker" / "defaults.sqlite";
         scene.userStored = false;
       },
       "unable to open database file (Not a directory)"},
      {"a symbolic link to itself", false,
       [](Scene& scene) {
         scene.file = scene.directory / "loop.sqlite";
         scene.userStored = false;
         // The relative target is the link's own name, so resolving it loops.
         fs::create_symlink(scene.file.filename(), scene.file);
       },
       "unable to open database file"},
      {"a file the process may not read", true,
       [](Scene& scene) {
         // Mode 000; root ignores it, so this case needs an unprivileged user.
         fs::permissions(scene.file, fs::perms::none);
         scene.undo = [path = scene.file] { fs::permissions(path, fs::perms::owner_all); };
       },
       "unable to open database file (Permission denied)"},
      {"a read-only directory", true,
       [&](Scene& scene) {
         // Full rights on the file, so the only obstacle is the read-only directory around it.
         fs::permissions(scene.file, fs::perms::all);
         readOnlyDirectory(scene);
       },
       "attempt to write a readonly database (its directory may not be written)"},
      {"a read-only directory without the file", true,
       [&](Scene& scene) {
         scene.file = scene.directory / "new.sqlite";
         scene.userStored = false;
         readOnlyDirectory(scene);
       },
       "unable to open database file (Permission denied)"},
      {"a corrupt file in a read-only directory", true,
       [&](Scene& scene) {
         // Corrupt data whose rename is refused by the read-only directory, so the file must stay
         // where it is.
         writeFile(scene.file, std::string(4096, 'Z'));
         scene.userStored = false;
         readOnlyDirectory(scene);
       },
       "could not be moved aside (Permission denied)"},
      {"a file the process may only read", true,
       [](Scene& scene) {
         fs::permissions(scene.file, fs::perms::owner_read | fs::perms::group_read |
                                         fs::perms::others_read);
         // A writable directory, so the only obstacle is the read-only file.
         fs::permissions(scene.directory, fs::perms::all);
         scene.undo = [path = scene.file] { fs::permissions(path, fs::perms::owner_all); };
       },
       "can only be read (attempt to write a readonly database)", true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    Scene scene;
    // A fresh directory per case, so no lock, permission or leftover file carries over to the next
    // case.
    scene.directory = caseDirectory(i);
    scene.file = scene.directory / "defaults.sqlite";
    // Stored before arrange, so each case can check that the user is still there afterwards.
    storeUser(scene.file);
    // Read now, while the file is still readable, and refreshed below when arrange rewrote it and
    // left it readable.
    std::string before = contents(scene.file);
    c.arrange(scene);
    std::error_code ec;
    // The error_code form does not throw for looping links or missing parents; those cases are
    // simply not regular files.
    const bool regular = fs::is_regular_file(scene.file, ec);
    // The file as the store finds it (as it was before, when we may not read it).
    if (regular && ::access(scene.file.c_str(), R_OK) == 0) before = contents(scene.file);

    // Each failure must give a working in-memory store and exactly one error line. That line must
    // name the reason and must not claim a move.
    const auto openInMemory = [&] {
      test::LogCapture capture(LogLevel::info);
      // The short wait keeps the lock cases from stalling the test.
      auto defaults = SqliteUserDefaults::open(scene.file, kShortWait);
      EXPECT_TRUE(defaults->file().empty());
      EXPECT_EQ(defaults->object(kUserKey),
                c.storedValuesServed ? std::optional(kUser) : std::nullopt);
      defaults->set("this run", DefaultsValue(std::int64_t{7}));
      EXPECT_EQ(defaults->object("this run"), DefaultsValue(std::int64_t{7}));
      const auto lines = capture.lines();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].level, LogLevel::error);
      EXPECT_NE(lines[0].message.find(c.reason), std::string::npos) << lines[0].message;
      EXPECT_EQ(lines[0].message.find("was moved"), std::string::npos) << lines[0].message;
    };
    // Permission cases go through a child process, which drops root when it has it.
    if (!c.needsPermissions) {
      openInMemory();
    } else if (!runUnprivileged(scene.directory, openInMemory)) {
      std::cout << "[ SKIPPED  ] " << c.name << ": no unprivileged user to run as\n";
    }

    // The lock is released and permissions restored before the file is compared and reopened.
    scene.other.reset();
    scene.undo();
    // A failure that is not corruption must not set anything aside.
    EXPECT_TRUE(filesAsideIn(scene.directory).empty());
    if (regular) {
      EXPECT_TRUE(contents(scene.file) == before) << "the file was changed";
    }
    // With every obstacle gone, a normal opening must find the file and the user stored before.
    if (scene.userStored) {
      auto next = SqliteUserDefaults::open(scene.file);
      EXPECT_EQ(next->file(), scene.file);
      EXPECT_EQ(next->object(kUserKey), kUser);
    }
  }
}

// A corrupt file and its journal files go aside together, unchanged, under a
// new name; a fresh store in its place keeps what is written from then on.
TEST_F(SqliteUserDefaultsTest, ACorruptDatabaseIsSetAsideWithTheReason) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    std::vector<const char*> companions;  // journal files left next to the database
    const char* reason;
  };
  const Case cases[] = {
      {"garbage bytes", [](const fs::path& db) { writeFile(db, std::string(8192, '\x5A')); },
       {}, "file is not a database"},
      {"garbage bytes with journal files",
       [](const fs::path& db) {
         writeFile(db, std::string(8192, '\x5A'));
         // Journal files whose "old " text would show if they reached the fresh store.
         writeFile(db.string() + "-wal", "old journal");
         writeFile(db.string() + "-shm", "old index");
       },
       {"-wal", "-shm"}, "file is not a database"},
      {"a damaged page that only the integrity check finds",
       [](const fs::path& db) {
         // Builds a table of 100 random 500-byte rows, then overwrites 16 bytes at the start of
         // its root page. With 4096-byte pages, a root page of 3 gives offset 8192.
         std::int64_t root = 0;
         {
           Connection other(db);
           // Rollback-journal mode leaves no write-ahead log to be replayed over the damage.
           other.exec(
               "PRAGMA journal_mode=DELETE;"
               "CREATE TABLE filler(x);"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)"
               "  INSERT INTO filler SELECT randomblob(500) FROM n;");
           root = other.integer("SELECT rootpage FROM sqlite_schema WHERE name = 'filler'");
         }
         // Page 1 holds the file header; keeping it intact lets the file open, so that only the
         // integrity check finds the damage.
         ASSERT_GT(root, 1);
         std::fstream f(db, std::ios::binary | std::ios::in | std::ios::out);
         f.seekp((root - 1) * 4096);
         f << std::string(16, '\xFF');
       },
       {}, "integrity check failed: "},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const auto directory = caseDirectory(i);
    const auto path = directory / "defaults.sqlite";
    storeUser(path);
    c.damage(path);
    // Taken after the damage, to compare with the file set aside byte for byte.
    const std::string damaged = contents(path);

    test::LogCapture capture(LogLevel::info);
    {
      // Scoped so the store closes before a new opening checks that the write after the damage was
      // kept.
      auto defaults = SqliteUserDefaults::open(path);
      EXPECT_EQ(defaults->file(), path);
      EXPECT_EQ(defaults->object(kUserKey), std::nullopt);
      defaults->set("after", DefaultsValue(true));
    }
    EXPECT_EQ(SqliteUserDefaults::open(path)->object("after"), DefaultsValue(true));

    std::vector<fs::path> aside;
    // Journal files set aside alongside the database are left out of the count.
    for (auto& p : filesAsideIn(directory)) {
      if (!p.string().ends_with("-wal") && !p.string().ends_with("-shm")) aside.push_back(p);
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(contents(aside[0]) == damaged) << "the file aside is not the file found";
    // sqlite may drop journal files it finds invalid; none reaches the fresh store.
    for (const char* suffix : c.companions) {
      // A journal file SQLite has removed reads as empty, which also passes.
      const auto text = contents(path.string() + suffix);
      EXPECT_EQ(text.find("old "), std::string::npos) << suffix;
    }
    const auto lines = errorLines(capture);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].message.find(c.reason), std::string::npos) << lines[0].message;
    // "not an error" is SQLite's text for success, so finding it would mean the log named no real
    // reason.
    EXPECT_EQ(lines[0].message.find("not an error"), std::string::npos) << lines[0].message;
    // The line names the exact path the file was moved to.
    EXPECT_NE(lines[0].message.find("moved to " + aside[0].string() + " and a fresh store"),
              std::string::npos)
        << lines[0].message;
  }
}

// Set-aside names never replace a file: neither one set aside earlier in the
// same second nor any other file already there.
TEST_F(SqliteUserDefaultsTest, SettingAsideNeverReplacesAnEarlierFile) {
  fs::create_directories(file.parent_path());
  // Names are taken for every second from one before to three after now, so any time-based name
  // the store picks in this window is already in use.
  const auto now = std::time(nullptr);
  std::map<fs::path, std::string> earlier;
  for (auto t = now - 1; t <= now + 3; ++t) {
    const fs::path taken = file.string() + ".corrupt-" + std::to_string(t);
    earlier[taken] = "earlier " + std::to_string(t);
    writeFile(taken, earlier[taken]);
  }
  // A journal name built on one of the taken names, which the store also must not overwrite.
  const fs::path takenJournal = file.string() + ".corrupt-" + std::to_string(now) + "-2-wal";
  writeFile(takenJournal, "earlier journal");

  std::set<std::string> garbage;
  // Three corruptions in a row, each with its own fill, so every file set aside can be told apart
  // by its contents.
  for (char fill : {'A', 'B', 'C'}) {
    garbage.insert(std::string(4096, fill));
    writeFile(file, std::string(4096, fill));
    test::LogCapture capture(LogLevel::info);
    auto defaults = SqliteUserDefaults::open(file);
    EXPECT_EQ(defaults->file(), file);
  }

  for (const auto& [path, text] : earlier) EXPECT_TRUE(contents(path) == text) << path;
  EXPECT_EQ(contents(takenJournal), "earlier journal");
  std::set<std::string> kept;
  for (auto& path : filesAside()) {
    if (!earlier.contains(path) && path != takenJournal) kept.insert(contents(path));
  }
  // Every corrupt file must appear exactly once among the new files aside, with none lost or
  // overwritten.
  EXPECT_TRUE(kept == garbage) << kept.size() << " of the files set aside kept as they were";
}

// Keeps only lines at the given level.
std::vector<test::LogLine> linesAt(const test::LogCapture& capture, LogLevel level) {
  std::vector<test::LogLine> out;
  for (auto& line : capture.lines()) {
    if (line.level == level) out.push_back(line);
  }
  return out;
}

// A lock held by another connection costs one wait of the busy timeout, not
// one per write: the changes made meanwhile are served from memory and saved,
// all of them, once the lock is gone.
TEST_F(SqliteUserDefaultsTest, ALockedStoreWaitsOnceAndSavesEveryChangeWhenTheLockIsGone) {
  storeUser(file);
  constexpr std::chrono::milliseconds kWait{500};
  auto defaults = SqliteUserDefaults::open(file, kWait);
  ASSERT_EQ(defaults->file(), file);
  Connection other(file);
  // The transaction holds the write lock, so the store cannot save until COMMIT.
  other.exec("BEGIN IMMEDIATE; DELETE FROM defaults WHERE key = 'nothing';");

  test::LogCapture capture(LogLevel::info);
  // 10 rounds of two sets, plus one removal, make 21 changes. Waiting 500 ms for each would take
  // over 10 s, far beyond the 2 s bound below.
  constexpr std::int64_t kWrites = 10;
  const auto start = std::chrono::steady_clock::now();
  for (std::int64_t i = 0; i < kWrites; ++i) {
    defaults->set("LM_conversion_value", DefaultsValue(i));
    defaults->set(std::string("k").append(std::to_string(i)), DefaultsValue(std::string("secret")));
  }
  defaults->removeObject(kUserKey);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, 4 * kWait) << "each of " << 2 * kWrites + 1 << " changes waited";

  // Reads reflect the unsaved changes, served from memory.
  EXPECT_EQ(defaults->object("LM_conversion_value"), DefaultsValue(kWrites - 1));
  EXPECT_EQ(defaults->object("k3"), DefaultsValue(std::string("secret")));
  EXPECT_EQ(defaults->object(kUserKey), std::nullopt);
  EXPECT_TRUE(errorLines(capture).empty());
  const auto warnings = linesAt(capture, LogLevel::warn);
  // One warning for the whole lock, and it shows no stored value.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].message.find("database is locked"), std::string::npos);
  EXPECT_EQ(warnings[0].message.find("secret"), std::string::npos);

  // Nothing more is written: the store saves the changes by itself.
  other.exec("COMMIT;");
  // Polls up to 100 × 20 ms = 2 s for k9, the last key written, to show that the store saved on
  // its own.
  for (int i = 0; i < 100 && other.integer("SELECT count(*) FROM defaults WHERE key = 'k9'") == 0;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(errorLines(capture).empty());
  // Closed before the checks, so these rows are what reached the file, including the removal of
  // the user.
  defaults.reset();
  EXPECT_EQ(other.integer("SELECT value FROM defaults WHERE key = 'LM_conversion_value'"),
            kWrites - 1);
  // Keys k0 to k9 give 10 rows, so every key set during the lock was saved.
  EXPECT_EQ(other.integer("SELECT count(*) FROM defaults WHERE key LIKE 'k%'"), kWrites);
  EXPECT_EQ(other.integer("SELECT count(*) FROM defaults WHERE key = 'LM_amplitude_user_id'"), 0);

  // A change after the lock is gone is saved at once, as before it.
  defaults = SqliteUserDefaults::open(file, kWait);
  // With no lock held, the write reaches the file before set returns.
  defaults->set("later", DefaultsValue(true));
  EXPECT_EQ(other.integer("SELECT count(*) FROM defaults WHERE key = 'later'"), 1);
}

// Closing the store waits the busy timeout once more for what is unsaved;
// what still cannot be saved is logged with its keys, never its values.
TEST_F(SqliteUserDefaultsTest, ClosingALockedStoreTriesOnceMoreAndNamesWhatIsLost) {
  constexpr std::chrono::milliseconds kWait{1000};
  auto defaults = SqliteUserDefaults::open(file, kWait);
  Connection other(file);
  other.exec("BEGIN IMMEDIATE; DELETE FROM defaults WHERE key = 'nothing';");
  test::LogCapture capture(LogLevel::info);
  defaults->set("kept", DefaultsValue(std::string("secret")));
  // Released while the closing store waits for it.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    other.exec("COMMIT;");
  });
  defaults.reset();
  release.join();
  EXPECT_EQ(other.integer("SELECT count(*) FROM defaults WHERE key = 'kept'"), 1);

  // The short wait ends before COMMIT, so the close below gives up.
  defaults = SqliteUserDefaults::open(file, kShortWait);
  other.exec("BEGIN IMMEDIATE; DELETE FROM defaults WHERE key = 'nothing';");
  // Clears the lines from the first half, so only those from the failed close are counted.
  capture.clear();
  defaults->set("lost", DefaultsValue(std::string("secret")));
  defaults.reset();
  other.exec("COMMIT;");
  const auto lines = errorLines(capture);
  ASSERT_EQ(lines.size(), 1u);
  // The key, quoted, names what was lost; its value must not appear.
  EXPECT_NE(lines[0].message.find("\"lost\""), std::string::npos) << lines[0].message;
  EXPECT_EQ(lines[0].message.find("secret"), std::string::npos) << lines[0].message;
  EXPECT_EQ(other.integer("SELECT count(*) FROM defaults WHERE key = 'lost'"), 0);
}

TEST_F(SqliteUserDefaultsTest, ConcurrentWritersAndReaders) {
  auto defaults = SqliteUserDefaults::open(file);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread writes its own key, so its reads must always see its own last write.
    threads.emplace_back([&, t] {
      for (std::int64_t i = 0; i < 200; ++i) {
        const std::string key = std::string("k").append(std::to_string(t));
        defaults->set(key, DefaultsValue(i));
        EXPECT_EQ(defaults->object(key), DefaultsValue(i));
      }
    });
  }
  for (auto& t : threads) t.join();
}

TEST(SqliteUserDefaultsPathTest, DefaultPathFollowsXdgRules) {
  const auto path = SqliteUserDefaults::defaultPath();
  EXPECT_EQ(path.filename(), "LumoraUserDefaults.sqlite");
  // The file sits one directory below the XDG_DATA_HOME set in the test's environment.
  EXPECT_EQ(path.parent_path().parent_path(), fs::path(std::getenv("XDG_DATA_HOME")));
}

}  // namespace
}  // namespace lumora::platform
