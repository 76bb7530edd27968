/*
 * Builds, configures and starts the attribution client, then serves as its delegate: attribution
 * changes reach a callback that can be swapped at any time under `mutex_`, and conversion-value
 * updates go to the same stored client. `make` is the only way in. The wrapper must already be
 * owned by a `shared_ptr` before the configuration can name it as delegate, so construction and
 * start-up happen together there.
 */
#include "analytics/AdjustWrapper.h"

#include "core/Log.h"

namespace lumora {

namespace attribution = platform::attribution;

int attributionClientLogLevel(LogLevel level) { return static_cast<int>(level) + 1; }

std::shared_ptr<AdjustWrapper> AdjustWrapper::make(
    std::shared_ptr<attribution::AttributionClient> client, const std::string& environment,
    const std::string& appToken, AttributionCallback attributionCallback) {
  // Built with `new` because the constructor is private, so `std::make_shared` cannot reach it.
  std::shared_ptr<AdjustWrapper> wrapper(
      new AdjustWrapper(std::move(client), std::move(attributionCallback)));
  const auto& started = wrapper->client_;
  // Any environment other than exactly "production", including "test" or a misspelling, selects
  // the sandbox.
  auto config = started->makeConfig(appToken, environment == "production"
                                                  ? attribution::Environment::production
                                                  : attribution::Environment::sandbox);
  // `makeConfig` can return null; the settings are skipped, but `start` still receives that
  // config.
  if (config) {
    config->logLevel = attributionClientLogLevel(currentLogLevel());
    config->delayStart = 2.5;
    config->delegate = wrapper;
  }
  started->start(config);
  return wrapper;
}

void AdjustWrapper::attributionChanged(const std::optional<attribution::Attribution>& record) {
  // The callback is copied under the lock and called outside it, so a callback that calls
  // `setAttributionCallback` does not deadlock; an empty callback is skipped.
  if (const auto callback = attributionCallback()) callback(record);
}

AdjustWrapper::AttributionCallback AdjustWrapper::attributionCallback() const {
  const std::lock_guard lock(mutex_);
  return attributionCallback_;
}

void AdjustWrapper::setAttributionCallback(AttributionCallback callback) {
  const std::lock_guard lock(mutex_);
  attributionCallback_ = std::move(callback);
}

void AdjustWrapper::sendConversionValue_SKA4(std::int64_t value,
                                             const std::string& coarseValue) const {
  // The completion only logs an error, and nothing reaches the caller, who cannot tell whether the
  // update succeeded.
  client_->updatePostbackConversionValue(
      value, coarseValue, false, [](const std::optional<std::string>& error) {
        if (error) {
          LUMORA_LOG(LogLevel::error, "AdjustWrapper",
                     "sendConversionValue_SKA4(value:coarseValue:)",
                     "An error occurred during completion: " + *error);
        }
      });
}

}  // namespace lumora
