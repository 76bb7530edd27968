// The facade's remote-configuration operations: the start-up stage, the
// defaults and the two asynchronous reads.
#include <exception>
#include <future>
#include <memory>
#include <utility>
#include <variant>

#include "analytics/FirebaseWrapper.h"
#include "analytics/RemoteConfigValue.h"
#include "analytics/Reply.h"
#include "core/Facade.h"
#include "core/Log.h"
#include "core/Startup.h"

namespace lumora {
namespace {

constexpr std::string_view kFile = "LumoraAnalytics+Firebase";

using OptionalValue = std::optional<RemoteConfigValue>;

OptionalValue none() { return std::nullopt; }

std::future<OptionalValue> readyNone() {
  std::promise<OptionalValue> promise;
  promise.set_value(std::nullopt);
  return promise.get_future();
}

}  // namespace

void startup::initFriebase(Lumora& facade, const LumoraKeys::FirebaseOptions& keys) {
  LUMORA_LOG(LogLevel::debug, kFile, "initFriebase(withKeys:)", "initializing Firebase");
  auto& members = detail::FacadeAccess::members(facade);
  members.firebase.emplace(keys, members.pieces.remoteConfigService,
                           Storage::userDefaults(members.pieces.userDefaults));
}

void Lumora::setDefaultValues(const RemoteConfigDefaults& values) {
  const auto facade = shared();
  const auto& firebase = detail::FacadeAccess::members(*facade).firebase;
  if (!firebase) return;
  firebase->remoteConfig()->setDefaults(convertDefaults(values));
}

std::future<OptionalValue> Lumora::remoteValue(const std::string& key) {
  const auto facade = shared();
  const auto& members = detail::FacadeAccess::members(*facade);
  const auto& firebase = members.firebase;
  if (!firebase) return readyNone();
  auto reply = std::make_shared<Reply<OptionalValue>>(none);
  auto future = reply->future();
  // The read runs on the facade's background pool. The task holds a copy of
  // the wrapper: the read completes even when the facade is dropped meanwhile.
  members.pieces.backgroundPool->post([wrapper = *firebase, key, reply] {
    wrapper.remoteValue(key, [reply](std::variant<RemoteConfigValue, LumoraError> result) {
      if (const auto* error = std::get_if<LumoraError>(&result)) {
        reply->fail(std::make_exception_ptr(*error));
      } else {
        reply->set(std::move(std::get<RemoteConfigValue>(result)));
      }
    });
  });
  return future;
}

std::future<OptionalValue> Lumora::abTestValue(const std::string& key) {
  const auto facade = shared();
  const auto& members = detail::FacadeAccess::members(*facade);
  if (!members.firebase) {
    if (members.amplitude) members.amplitude->setUserProperty("ab_test_version", "0");
    return readyNone();
  }
  auto reply = std::make_shared<Reply<OptionalValue>>(none);
  auto future = reply->future();
  members.pieces.backgroundPool->post([wrapper = *members.firebase, key, reply] {
    wrapper.abTestValue(key, [reply](OptionalValue result) {
      // The facade shared now, which may differ from the one at the call; none
      // when it has been dropped.
      if (const auto current = detail::FacadeAccess::current()) {
        if (const auto& amplitude = detail::FacadeAccess::members(*current).amplitude) {
          amplitude->setUserProperty("ab_test_version",
                                     result && result->value ? *result->value : "0");
        }
      }
      reply->set(std::move(result));
    });
  });
  return future;
}

}  // namespace lumora
