// The default source of UUIDs: libuuid.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <string>

#include "lumora/Export.h"
#include "lumora/platform/Uuid.h"

namespace lumora::platform {

/// Random (version 4) UUIDs from libuuid.
class LUMORA_EXPORT RandomUuidGenerator final : public UuidGenerator {
 public:
  std::string uuidString() override;
};

}  // namespace lumora::platform
