// Random identifiers.
#pragma once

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

/// Random (version 4) UUIDs from libuuid.
class LUMORA_EXPORT RandomUuidGenerator final : public UuidGenerator {
 public:
  std::string uuidString() override;
};

}  // namespace lumora::platform
