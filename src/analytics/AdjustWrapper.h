// The library's one object over the attribution client.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lumora/LogLevel.h"
#include "lumora/platform/AttributionClient.h"

namespace lumora {

class Lumora;

/// Configures and starts the attribution client and receives its attribution
/// changes as its delegate. Keeps the client it started: every later call
/// goes to that client.
class AdjustWrapper final : public platform::attribution::Delegate {
 public:
  using AttributionCallback =
      std::function<void(const std::optional<platform::attribution::Attribution>&)>;

  /// Builds the wrapper and starts the client ("production", "sandbox" or "test").
  static std::shared_ptr<AdjustWrapper> make(
      std::shared_ptr<platform::attribution::AttributionClient> client,
      const std::string& environment, const std::string& appToken,
      AttributionCallback attributionCallback);

  void attributionChanged(const std::optional<platform::attribution::Attribution>& attribution) override;
  void sendConversionValue_SKA4(std::int64_t value, const std::string& coarseValue) const;

  AttributionCallback attributionCallback() const;
  void setAttributionCallback(AttributionCallback callback);

  /// The client this wrapper started.
  const std::shared_ptr<platform::attribution::AttributionClient>& client() const {
    return client_;
  }

 private:
  AdjustWrapper(std::shared_ptr<platform::attribution::AttributionClient> client,
                AttributionCallback callback)
      : client_(std::move(client)), attributionCallback_(std::move(callback)) {}

  const std::shared_ptr<platform::attribution::AttributionClient> client_;
  mutable std::mutex mutex_;
  AttributionCallback attributionCallback_;
};

/// The attribution client's level for the library's level: its position plus one.
int attributionClientLogLevel(LogLevel level);

/// The facade's conversion-value update: the postback update, then the
/// "update_conversion_value" event, then the debug line.
void sendConversionValue(Lumora& facade, std::int64_t value, const std::string& coarseValue);

}  // namespace lumora
