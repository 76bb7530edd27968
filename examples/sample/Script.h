// The sample host's script: JSON Lines of calls into Lumora and controls of
// the platform seam.
#pragma once

#include <simdjson.h>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "lumora/platform/Platform.h"
#include "lumora/platform/linux/ProcessEnvironment.h"
#include "lumora/platform/linux/SystemClock.h"
#include "lumora/platform/local/LocalAnalyticsService.h"
#include "lumora/platform/local/LocalAttributionClient.h"
#include "lumora/platform/local/LocalDevice.h"
#include "lumora/platform/local/LocalRemoteConfig.h"

namespace sample {

/// A bad script line: unknown operation, bad argument.
struct ScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using Object = simdjson::dom::object;
using Element = simdjson::dom::element;

/// What one script line returns: a JSON result to print after "=> ", or none.
using Result = std::optional<std::string>;
using Handler = std::function<Result(Object args)>;

/// The platform pieces the sample host installs and drives.
struct HostPlatform {
  std::shared_ptr<lumora::platform::ProcessEnvironment> environment;
  std::shared_ptr<lumora::platform::SystemClock> clock;
  std::shared_ptr<lumora::platform::LocalDevice> device;
  std::shared_ptr<lumora::platform::attribution::LocalAttributionClient> attribution;
  std::shared_ptr<lumora::platform::analytics::LocalAnalyticsService> analytics;
  std::shared_ptr<lumora::platform::remoteconfig::LocalRemoteConfig> remoteConfig;
  bool trace = false;
};

using CallTable = std::map<std::string, Handler, std::less<>>;

/// The public static operations of Lumora, by name.
CallTable lumoraCalls(HostPlatform& host);
/// The platform controls, by name.
CallTable platformControls(HostPlatform& host);
/// Adds sendEvent, setAmplitudeUserId, setUserProperty, promptTrackingAuthorization.
void addAnalyticsCalls(CallTable& calls, HostPlatform& host);
/// Adds setDefaultValues, remoteValue, abTestValue and the controls
/// setRemoteValue, failNextFetch.
void addRemoteConfigCalls(CallTable& calls, CallTable& controls, HostPlatform& host);

// Argument readers; each throws ScriptError naming the member.
Element member(Object args, std::string_view name);
std::optional<Element> optionalMember(Object args, std::string_view name);
std::string text(Element value, std::string_view name);
std::optional<std::string> textOrNull(Element value, std::string_view name);
std::int64_t integer(Element value, std::string_view name);
Object object(Element value, std::string_view name);

/// JSON text of a string, with escapes.
std::string quoted(std::string_view text);

}  // namespace sample
