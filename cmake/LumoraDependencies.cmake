# Every dependency comes from a Debian package.
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(simdjson CONFIG REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_library(LUMORA_UUID_LIBRARY uuid REQUIRED)
find_path(LUMORA_UUID_INCLUDE_DIR uuid/uuid.h REQUIRED)

# Libraries the SDK links privately; a static build passes them on to consumers.
set(LUMORA_PRIVATE_DEPS
  Threads::Threads SQLite::SQLite3 simdjson::simdjson ICU::uc ICU::i18n uuid)
