/*
 * Produces a random version 4 UUID as 36 upper-case hex characters with hyphens.
 */
#include <uuid/uuid.h>

#include "lumora/platform/linux/RandomUuidGenerator.h"

namespace lumora::platform {

std::string RandomUuidGenerator::uuidString() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_upper(id, text);
  return std::string(text, 36);
}

}  // namespace lumora::platform
