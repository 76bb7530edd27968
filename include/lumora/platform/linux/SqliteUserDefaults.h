// The default user defaults: an SQLite database file.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "lumora/Export.h"
#include "lumora/platform/UserDefaults.h"

namespace lumora::platform {

/// User defaults in an SQLite database file. A write is committed before the
/// call returns, so a process killed right after loses nothing; reads are
/// served from memory (the table is loaded when the store opens). Opening a
/// file that is already open in the process gives the same store (with the
/// busy timeout of the first opening). Opening never fails:
/// - A file that is corrupt or not a database (including one that fails the
///   integrity check) is logged at `error` and moved aside under a name that
///   no other file has ("<file>.corrupt-<unix seconds>", then "-2", "-3"...
///   on a clash), together with its "-wal" and "-shm" files; a fresh store
///   takes its place.
/// - Any other failure (locked by another process past the busy timeout, no
///   permission, a read-only directory, a directory at the path...) is logged
///   at `error` with the reason and leaves the file untouched; the store then
///   serves this run from memory, and the next launch finds the file as it was.
///   A file that can only be read is loaded, and this run's writes stay in
///   memory.
/// A lock that another connection holds past the busy timeout is waited for
/// once, with a `warn` line: later writes and deletes return at once and are
/// served from memory, and the store saves them all, in one transaction, as
/// soon as the lock is free (tried on every change and every 100 ms), or at
/// the latest when the store closes, waiting the busy timeout once more;
/// what still cannot be saved then is logged at `error`, by key. A write or
/// delete that fails for any other reason is logged at `error`; the change is
/// still served from memory for the rest of the run but is not saved.
class LUMORA_EXPORT SqliteUserDefaults final : public UserDefaults {
 public:
  /// How long an operation waits for a lock that another connection holds.
  static constexpr std::chrono::milliseconds kDefaultBusyTimeout{5000};

  static std::shared_ptr<SqliteUserDefaults> open(
      const std::filesystem::path& file,
      std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout);

  /// "$XDG_DATA_HOME/<application>/LumoraUserDefaults.sqlite", with
  /// "~/.local/share" when XDG_DATA_HOME is unset; <application> is the
  /// running executable's name.
  static std::filesystem::path defaultPath();

  ~SqliteUserDefaults() override;
  SqliteUserDefaults(const SqliteUserDefaults&) = delete;
  SqliteUserDefaults& operator=(const SqliteUserDefaults&) = delete;

  /// The database file in use (empty when the store fell back to memory).
  const std::filesystem::path& file() const noexcept;

  std::optional<DefaultsValue> object(std::string_view key) override;
  void set(std::string_view key, const std::optional<DefaultsValue>& value) override;
  void removeObject(std::string_view key) override;

  /// Grows with every write and delete of this store, through whichever
  /// reference: while it stays the same, every value read before is still the
  /// stored one. Lets a reader keep what it read instead of asking again.
  std::optional<std::uint64_t> changeCount() const noexcept override;

  class Impl;

 private:
  explicit SqliteUserDefaults(std::unique_ptr<Impl> impl);
  static std::shared_ptr<SqliteUserDefaults> openNew(const std::filesystem::path& file,
                                                     std::chrono::milliseconds busyTimeout);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::platform
