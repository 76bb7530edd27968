// The persistent key-value store of the application ("user defaults").
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lumora/Export.h"

namespace lumora::platform {

using Date = std::chrono::system_clock::time_point;
using Bytes = std::vector<std::uint8_t>;

/// A value the store holds: text, signed 64-bit integer, Boolean, date, bytes
/// or a double (which only a host stores).
using DefaultsValue = std::variant<std::string, std::int64_t, bool, Date, Bytes, double>;

/// A readable text form of a stored value, as the storage log lines show it.
LUMORA_EXPORT std::string describe(const DefaultsValue& value);

/// Typed values stored under text names. Safe for concurrent access from
/// multiple threads; a write is visible to every reader of the same store as
/// soon as the call returns.
class LUMORA_EXPORT UserDefaults {
 public:
  virtual ~UserDefaults();

  /// The value stored under `key`, or none.
  virtual std::optional<DefaultsValue> object(std::string_view key) = 0;
  /// Stores `value` under `key`, replacing any earlier value; none deletes it.
  virtual void set(std::string_view key, const std::optional<DefaultsValue>& value) = 0;
  /// Deletes the entry under `key`, if any.
  virtual void removeObject(std::string_view key) = 0;
};

/// User defaults in an SQLite database file. A write is committed before the
/// call returns, so a process killed right after loses nothing; reads are
/// served from memory (the table is loaded when the store opens). Opening a
/// file that is already open in the process gives the same store. A file that
/// cannot be opened or is corrupt is logged at `error`, moved aside under a
/// new name, and replaced by a fresh store; opening never fails.
class LUMORA_EXPORT SqliteUserDefaults final : public UserDefaults {
 public:
  static std::shared_ptr<SqliteUserDefaults> open(const std::filesystem::path& file);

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

  class Impl;

 private:
  explicit SqliteUserDefaults(std::unique_ptr<Impl> impl);
  static std::shared_ptr<SqliteUserDefaults> openNew(const std::filesystem::path& file);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::platform
