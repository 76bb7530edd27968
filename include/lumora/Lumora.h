// The library's facade: every public operation is a static member of Lumora.
#pragma once

#include <memory>

#include "lumora/Configuration.h"
#include "lumora/Export.h"
#include "lumora/LogLevel.h"
#include "lumora/LumoraError.h"
#include "lumora/LumoraKeys.h"
#include "lumora/Version.h"

namespace lumora {

class Storage;

namespace detail {
struct FacadeAccess;
}

class LUMORA_EXPORT Lumora {
 public:
  /// The instance built by `initialize`. Without one the process stops with
  /// "Please call LumoraManager.initialize(...) before accessing the shared instance."
  static std::shared_ptr<Lumora> shared();

  /// Whether `initialize` has run and `terminate` has not run since.
  static bool isInitialized();

  /// Builds the facade: reads the keys file, starts the outside clients, and
  /// stores the facade as the shared instance. A second call runs the whole
  /// start-up again and replaces the first facade. A missing or undecodable
  /// keys file stops the process.
  static void initialize(const Configuration& configuration);

  /// Drops the shared instance. Outside clients keep running; nothing persisted changes.
  static void terminate();

  ~Lumora();
  Lumora(const Lumora&) = delete;
  Lumora& operator=(const Lumora&) = delete;

 private:
  friend struct detail::FacadeAccess;
  struct Members;

  Lumora(const Configuration& configuration, const Storage& storage);

  std::unique_ptr<Members> members_;
};

}  // namespace lumora
