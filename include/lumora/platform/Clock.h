// Time: the current date and calendar day differences.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <cstdint>

#include "lumora/Export.h"
#include "lumora/platform/UserDefaults.h"

namespace lumora::platform {

/// The clock and calendar. Safe for concurrent use.
class LUMORA_EXPORT Clock {
 public:
  virtual ~Clock();
  virtual Date now() const = 0;
  /// Whole days from `from` to `to` in the local calendar: only complete days
  /// count (23 hours give 0); negative when `to` comes first.
  virtual std::int64_t wholeDaysBetween(Date from, Date to) const = 0;
};

}  // namespace lumora::platform
