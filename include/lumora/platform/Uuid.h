// Random identifiers.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <string>

#include "lumora/Export.h"

namespace lumora::platform {

/// A source of random UUIDs. Safe for concurrent use.
class LUMORA_EXPORT UuidGenerator {
 public:
  virtual ~UuidGenerator();
  /// A new random UUID as upper-case text, e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
  virtual std::string uuidString() = 0;
};

}  // namespace lumora::platform
