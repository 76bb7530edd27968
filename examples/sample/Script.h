// The sample host's script: JSON Lines of calls into Lumora and controls of
// the platform seam.
#pragma once

#include <simdjson.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/Purchases.h"
#include "lumora/platform/Platform.h"
#include "lumora/platform/linux/ProcessEnvironment.h"
#include "lumora/platform/linux/SystemClock.h"
#include "lumora/platform/linux/ThreadPool.h"
#include "lumora/platform/local/LocalAdsClient.h"
#include "lumora/platform/local/LocalAnalyticsService.h"
#include "lumora/platform/local/LocalAttributionClient.h"
#include "lumora/platform/local/LocalAudienceNetworkSettings.h"
#include "lumora/platform/local/LocalDevice.h"
#include "lumora/platform/local/LocalPurchasesClient.h"
#include "lumora/platform/local/LocalRemoteConfig.h"
#include "lumora/support/SteppedExecutor.h"

namespace sample {

/// A bad script line: unknown operation, bad argument.
struct ScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using Object = simdjson::dom::object;
using Element = simdjson::dom::element;

/// What one script line returns: a JSON result to print after "=> ", or none.
using Result = std::optional<std::string>;

/// A call or control: the members its line may hold besides "call" or
/// "platform", and what it does. A line with any other member is refused
/// before it runs, so that a misspelt argument is not silently ignored.
struct Handler {
  std::vector<std::string_view> members;
  std::function<Result(Object args)> run;
};

/// The background pool, which the sample can wait on.
class CountingPool final : public lumora::platform::Executor {
 public:
  void post(Task task) override;
  void postAfter(std::chrono::milliseconds delay, Task task) override;
  /// Waits until every task posted without a delay so far has run.
  void drain();

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
  // Last, so that it stops before what its tasks reach goes.
  lumora::platform::ThreadPool pool_;
};

/// The platform pieces the sample host installs and drives.
struct HostPlatform {
  std::shared_ptr<lumora::platform::ProcessEnvironment> environment;
  std::shared_ptr<lumora::platform::SystemClock> clock;
  std::shared_ptr<lumora::platform::LocalDevice> device;
  std::shared_ptr<lumora::platform::attribution::LocalAttributionClient> attribution;
  std::shared_ptr<lumora::platform::analytics::LocalAnalyticsService> analytics;
  std::shared_ptr<lumora::platform::remoteconfig::LocalRemoteConfig> remoteConfig;
  /// The main queue: its tasks run on the script's thread, each when
  /// `advanceClock` moves the sample's time past its due time.
  std::shared_ptr<lumora::support::SteppedExecutor> mainQueue;
  std::shared_ptr<CountingPool> backgroundPool;
  std::shared_ptr<lumora::platform::ads::LocalAdsClient> ads;
  std::shared_ptr<lumora::platform::ads::LocalAudienceNetworkSettings> audienceNetwork;
  std::shared_ptr<lumora::platform::purchases::LocalPurchasesClient> purchases;
  bool trace = false;
  /// Futures of `displayRewardedAd()` that had not ended when their line
  /// finished, oldest first: each prints when it ends.
  std::vector<std::future<bool>> pendingRewards;
  /// The offerings the sample looks packages up in (see PurchasesCalls.cpp).
  std::optional<lumora::Offerings> offerings;

  /// Waits until the background pool and the ads and purchases stand-ins
  /// have answered (a request reaches the purchases stand-in from the pool).
  void settle() const {
    backgroundPool->drain();
    ads->drain();
    purchases->drain();
    backgroundPool->drain();
  }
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

/// Adds displayInterstitialAd, displayRewardedAd, setupfbAdProcessingOptions,
/// showMediationDebugger and the ads stand-in's controls.
void addAdsCalls(CallTable& calls, CallTable& controls, HostPlatform& host);

/// Adds the purchase operations and payment events, and the purchases
/// stand-in's controls.
void addPurchasesCalls(CallTable& calls, CallTable& controls, HostPlatform& host);

// Argument readers; each throws ScriptError naming the member.
Element member(Object args, std::string_view name);
std::optional<Element> optionalMember(Object args, std::string_view name);
std::string text(Element value, std::string_view name);
std::optional<std::string> textOrNull(Element value, std::string_view name);
std::int64_t integer(Element value, std::string_view name);
Object object(Element value, std::string_view name);
/// Throws ScriptError when `value` holds a member not in `allowed`; `where`
/// names the object in the message.
void onlyMembers(Object value, std::initializer_list<std::string_view> allowed,
                 std::string_view where);
/// Throws ScriptError when the line of the call or control `name` holds a
/// member that its handler does not take.
void onlyArguments(Object line, const Handler& handler, std::string_view name);

/// JSON text of a string. Besides the quote, the characters that would
/// break, rewrite or disguise a printed line are escaped as in the library's
/// log lines (see `escaped`).
std::string quoted(std::string_view text);

/// The text as the library escapes its log lines: line feed, carriage return
/// and tab as \n, \r and \t, the backslash as \\, every other C0 control,
/// DEL, the C1 controls, U+2028, U+2029 and the bidirectional controls
/// (U+202A to U+202E, U+2066 to U+2069) as \u and four upper-case hex digits,
/// and each byte of ill-formed UTF-8 as \x and two. Every text the sample
/// prints that came from a script, a file or a client goes through it or
/// through `quoted`.
std::string escaped(std::string_view text);

/// The names as a list for an error message: "a", "b", "c".
template <class Names>
std::string quotedList(const Names& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += sample::quoted(name);
  }
  return out;
}

}  // namespace sample
