// The start-up stage that builds the conversion-value manager.
#include "core/Facade.h"
#include "core/Startup.h"

namespace lumora::startup {

void initConversionValueManager(Lumora& facade, const LumoraKeys& keys,
                                const std::optional<std::string>& region, const Storage& storage) {
  auto& members = detail::FacadeAccess::members(facade);
  members.cvManager.emplace(keys, region, storage, members.pieces.mainBundle,
                            members.pieces.clock);
}

}  // namespace lumora::startup
