/*
 * Runs the purchases client's requests for the library and turns each answer into the public
 * model. Every request wraps its handler in answerOnce. A success is mapped through
 * PurchasesAccess, and a client error is passed on unchanged. The local describe helpers only
 * build log text.
 */
#include "monetisation/RevenueCatWrapper.h"

#include <variant>

#include "core/KeysDecoder.h"
#include "core/Log.h"
#include "lumora/platform/UserDefaults.h"
#include "monetisation/PurchasesAccess.h"

namespace lumora {
namespace {

// Source name that tags every log line from this file.
constexpr std::string_view kFile = "RevenueCatWrapper";

namespace client = platform::purchases;

// Dates in log text are rendered the way the defaults store renders a date value.
std::string date(const Date& value) { return platform::describe(platform::DefaultsValue(value)); }

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Renders items between brackets, separated by commas. Two strings "a" and "b" rendered with
// quoted give ["a", "b"], and an empty range gives [].
template <class Range, class Render>
std::string list(const Range& items, Render render) {
  std::string out = "[";
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ", ";
    first = false;
    out += render(item);
  }
  return out + "]";
}

std::string describe(const client::StoreTransaction& t) {
  return "StoreTransaction(productIdentifier: " + quoted(t.productIdentifier) +
         ", transactionIdentifier: " + quoted(t.transactionIdentifier) +
         ", quantity: " + std::to_string(t.quantity) + ", purchaseDate: " + date(t.purchaseDate) +
         ")";
}

std::string describe(const client::CustomerInfo& info) {
  // Each entitlement shows as its quoted key and whether it is active; every other field of the
  // entitlement is left out.
  const auto entitlement = [](const auto& entry) {
    return quoted(entry.first) + (entry.second.isActive ? " active" : " inactive");
  };
  // An absent latest expiration date prints as nil, as does an absent transaction in the purchase
  // result below.
  return "CustomerInfo(originalAppUserId: " + quoted(info.originalAppUserId) +
         ", activeSubscriptions: " + list(info.activeSubscriptions, quoted) +
         ", entitlements: " + list(info.entitlements.all, entitlement) +
         ", allPurchasedProductIdentifiers: " + list(info.allPurchasedProductIdentifiers, quoted) +
         ", latestExpirationDate: " +
         (info.latestExpirationDate ? date(*info.latestExpirationDate) : "nil") + ")";
}

}  // namespace

std::string describe(const client::PurchaseResult& result) {
  return "PurchaseResult(transaction: " +
         (result.transaction ? describe(*result.transaction) : std::string("nil")) +
         ", customerInfo: " + describe(result.customerInfo) +
         ", userCancelled: " + (result.userCancelled ? "true" : "false") + ")";
}

RevenueCatWrapper::RevenueCatWrapper(const LumoraKeys::RevenueCat& keys,
                                     std::shared_ptr<client::PurchasesClient> client)
    : client_(std::move(client)) {
  using Access = detail::LumoraKeysAccess;
  client_->setLogLevel(rawValue(currentLogLevel()));
  client_->configure(client::Configuration{.apiKey = Access::sdkId(keys),
                                           .usesStoreKit2IfAvailable = false,
                                           .observerMode = Access::observerMode(keys)});
}

void RevenueCatWrapper::logIn(
    const std::string& userId,
    std::function<void(std::optional<client::LogInResult>)> done) const {
  // A failure and the no-answer error from answerOnce both reach done as nullopt, so a caller
  // cannot tell them apart.
  auto completion = [done = std::move(done)](Answer<client::LogInResult>&& answer) {
    auto* result = std::get_if<client::LogInResult>(&answer);
    // A failure is dropped without a trace.
    done(result ? std::optional(std::move(*result)) : std::nullopt);
  };
  client_->logIn(userId, answerOnce<client::LogInResult>(std::move(completion)));
}

void RevenueCatWrapper::fetchOfferings(Completion<Offerings> done) const {
  client_->getOfferings(answerOnce<client::Offerings>(
      [done = std::move(done)](Answer<client::Offerings>&& answer) {
        // An error, including the no-answer one, is forwarded before any mapping, so nothing is
        // logged for it.
        if (auto* error = std::get_if<client::Error>(&answer)) {
          done(*error);
          return;
        }
        auto offerings = detail::PurchasesAccess::offerings(std::get<client::Offerings>(answer));
        // Logs one line per key of the mapped offerings; the current offering adds no line of its
        // own.
        for (const auto& entry : offerings.all()) {
          LUMORA_LOG(LogLevel::debug, kFile, "fetchOfferings()",
                     "\U0001F6CD\uFE0F Fetched offerings " + entry.first);
        }
        done(std::move(offerings));
      }));
}

void RevenueCatWrapper::purchase(std::shared_ptr<const client::Package> package,
                                 Completion<PurchaseResultData> done) const {
  auto completion = [done = std::move(done)](Answer<client::PurchaseResult>&& answer) {
    // A result whose userCancelled is true is not an error, so it takes the success path and is
    // logged and mapped like any other.
    if (auto* error = std::get_if<client::Error>(&answer)) {
      done(*error);
      return;
    }
    const auto& result = std::get<client::PurchaseResult>(answer);
    LUMORA_LOG(LogLevel::debug, kFile, "purchase(package:)",
               "\U0001F6CD\uFE0F Purchase " + describe(result));
    done(detail::PurchasesAccess::purchaseResultData(result));
  };
  client_->purchase(package, answerOnce<client::PurchaseResult>(std::move(completion)));
}

void RevenueCatWrapper::restorePurchases(Completion<std::shared_ptr<CustomerInfo>> done) const {
  // Logged before the request is made, so the line appears even when no answer ever comes.
  LUMORA_LOG(LogLevel::debug, kFile, "restorePurchases()",
             "\U0001F6CD\uFE0F Restoring purchase...");
  client_->restorePurchases(answerOnce<client::CustomerInfo>(
      [done = std::move(done)](Answer<client::CustomerInfo>&& answer) {
        if (auto* error = std::get_if<client::Error>(&answer)) {
          done(*error);
          return;
        }
        done(detail::PurchasesAccess::customerInfo(std::get<client::CustomerInfo>(answer)));
      }));
}

}  // namespace lumora
