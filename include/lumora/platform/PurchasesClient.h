// The purchases client: offerings, purchases, restores and the customer's
// state, for the process's one app user.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "lumora/Export.h"
#include "lumora/platform/purchases/CustomerInfo.h"
#include "lumora/platform/purchases/Offerings.h"
#include "lumora/platform/purchases/StoreTransaction.h"

namespace lumora::platform::purchases {

/// Why the client could not do what it was asked.
struct Error {
  std::int64_t code = 0;
  std::string description;
};

/// What a completion receives: the result, or the client's error.
template <class T>
using Answer = std::variant<T, Error>;

template <class T>
using Completion = std::function<void(Answer<T> answer)>;

/// How the client is configured, once, at start-up.
struct Configuration {
  /// A secret: never logged.
  std::string apiKey;
  bool usesStoreKit2IfAvailable = true;
  bool observerMode = false;
};

/// What logging a user in gives.
struct LogInResult {
  CustomerInfo customerInfo;
  /// Whether the client created the user.
  bool created = false;
};

/// The purchases client's process-wide shared instance, under the client
/// contract of `Platform.h` (threads, re-entry, completions once,
/// exceptions); completions arrive on the client's own threads. A completion
/// that the client drops without calling ends the library's request as a
/// failure (a restore: as a failed restore), never as a hang.
class LUMORA_EXPORT PurchasesClient {
 public:
  virtual ~PurchasesClient();

  /// The client's own log level, by raw value: verbose 4, debug 0, info 1,
  /// warn 2, error 3.
  virtual void setLogLevel(std::int64_t rawValue) = 0;
  /// Configures the shared instance.
  virtual void configure(const Configuration& configuration) = 0;
  /// Logs an app user in.
  virtual void logIn(const std::string& appUserId, Completion<LogInResult> completion) = 0;
  /// The offerings, with the current one if the client names one.
  virtual void getOfferings(Completion<Offerings> completion) = 0;
  /// Purchases one of the client's packages. A user who cancels is no
  /// failure: the result says so in `userCancelled`.
  virtual void purchase(const std::shared_ptr<const Package>& package,
                        Completion<PurchaseResult> completion) = 0;
  /// Restores the user's earlier purchases.
  virtual void restorePurchases(Completion<CustomerInfo> completion) = 0;
  /// The customer's current information.
  virtual void getCustomerInfo(Completion<CustomerInfo> completion) = 0;
  /// Sets subscriber attributes, e.g. {"$amplitudeUserId": id}.
  virtual void setAttributes(const std::map<std::string, std::string>& attributes) = 0;
  /// Records the attribution service's device identifier.
  virtual void setAdjustID(const std::string& adjustId) = 0;
};

}  // namespace lumora::platform::purchases
