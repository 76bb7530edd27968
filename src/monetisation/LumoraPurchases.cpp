// The facade's purchase operations and payment events.
//
// Each operation holds the one facade it took for its whole run; the
// asynchronous ones keep it in their background task and in the client's
// completion. What happens before the client is asked (a purchase's
// "payment_start", the answer without a purchases client) happens on the
// calling thread; the rest on the background pool and on the thread the client
// answers on. No lock of the library is held around a client call.
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "analytics/DefaultEvents.h"
#include "analytics/Dispatch.h"
#include "analytics/Reply.h"
#include "core/Facade.h"
#include "monetisation/PurchasesAccess.h"
#include "monetisation/RevenueCatWrapper.h"

namespace lumora {
namespace {

namespace client = platform::purchases;
using Access = detail::PurchasesAccess;

template <class T>
std::future<T> ready(T value) {
  std::promise<T> promise;
  promise.set_value(std::move(value));
  return promise.get_future();
}

// Ends the request with the client's error, if that is what it answered:
// the caller's `get()` throws it as a `PurchasesError`.
template <class R, class T>
bool passedOnFailure(Reply<R>& reply, const client::Answer<T>& answer) {
  const auto* error = std::get_if<client::Error>(&answer);
  if (error) reply.fail(std::make_exception_ptr(PurchasesError(error->code, error->description)));
  return error != nullptr;
}

// The fallback of a reply left without an answer. `answerOnce` answers every
// request, so this only covers a handler that failed before it answered.
template <class T>
T noAnswer() {
  throw PurchasesError(kNoAnswerCode, std::string(kNoAnswerDescription));
}

const auto& members(Lumora& facade) { return detail::FacadeAccess::members(facade); }

// The user property "premium", when there is an analytics client.
void setPremium(Lumora& facade, bool premium) {
  if (const auto& amplitude = members(facade).amplitude) {
    amplitude->setUserProperty("premium", premium ? "yes" : "no");
  }
}

// "payment_finish" first, so the purchase can still move the conversion value,
// then the user is premium from the next event on.
void purchaseSucceeded(const std::shared_ptr<Lumora>& facade, const std::string& productId,
                       std::int64_t duration, const std::string& source) {
  dispatch(facade, DefaultEvents::paymentFinish(source, duration, productId).event());
  setPremium(*facade, true);
  members(*facade).storage.persistToStorage(StorageKeys::isUserPremium, true);
}

}  // namespace

void Lumora::setRevenueCatUserId(const std::string& userId) {
  auto facade = shared();
  const auto& m = members(*facade);
  if (!m.revenueCat) return;
  m.pieces.backgroundPool->post([facade, userId] {
    members(*facade).revenueCat->logIn(userId, [](const auto&) {});
  });
}

std::future<std::shared_ptr<CustomerInfo>> Lumora::customerInfo() {
  using Result = std::shared_ptr<CustomerInfo>;
  auto facade = shared();
  const auto& m = members(*facade);
  if (!m.revenueCat) return ready<Result>(nullptr);
  auto reply = std::make_shared<Reply<Result>>(noAnswer<Result>);
  auto future = reply->future();
  auto done = answerOnce<client::CustomerInfo>(
      [facade, reply](client::Answer<client::CustomerInfo>&& answer) {
        if (passedOnFailure(*reply, answer)) return;
        auto info = Access::customerInfo(std::get<client::CustomerInfo>(answer));
        // Active subscriptions alone decide; entitlements play no part.
        setPremium(*facade, !info->activeSubscriptions.empty());
        reply->set(std::move(info));
      });
  m.pieces.backgroundPool->post(
      [purchases = m.revenueCat->client(), done] { purchases->getCustomerInfo(done); });
  return future;
}

void Lumora::setIsUserPremium(bool isPremium) {
  const auto facade = shared();
  setPremium(*facade, isPremium);
}

std::future<std::optional<Offerings>> Lumora::fetchOfferings() {
  using Result = std::optional<Offerings>;
  auto facade = shared();
  const auto& m = members(*facade);
  if (!m.revenueCat) return ready<Result>(std::nullopt);
  auto reply = std::make_shared<Reply<Result>>(noAnswer<Result>);
  auto future = reply->future();
  auto done = answerOnce<Offerings>([facade, reply](client::Answer<Offerings>&& answer) {
    if (!passedOnFailure(*reply, answer)) reply->set(std::move(std::get<Offerings>(answer)));
  });
  m.pieces.backgroundPool->post(
      [wrapper = *m.revenueCat, done] { wrapper.fetchOfferings(done); });
  return future;
}

std::future<std::shared_ptr<Offering>> Lumora::fetchCurrentOffering() {
  using Result = std::shared_ptr<Offering>;
  auto facade = shared();
  const auto& m = members(*facade);
  if (!m.revenueCat) return ready<Result>(nullptr);
  auto reply = std::make_shared<Reply<Result>>(noAnswer<Result>);
  auto future = reply->future();
  // Straight from the client, not through the wrapper: no offerings are logged.
  auto done = answerOnce<client::Offerings>(
      [facade, reply](client::Answer<client::Offerings>&& answer) {
        if (passedOnFailure(*reply, answer)) return;
        const auto& current = std::get<client::Offerings>(answer).current;
        reply->set(current ? Access::offering(*current) : nullptr);
      });
  m.pieces.backgroundPool->post(
      [purchases = m.revenueCat->client(), done] { purchases->getOfferings(done); });
  return future;
}

std::future<std::shared_ptr<CustomerInfo>> Lumora::restorePurchases(
    const std::string& fromSource) {
  using Result = std::shared_ptr<CustomerInfo>;
  auto facade = shared();
  const auto& m = members(*facade);
  if (!m.revenueCat) {
    dispatch(facade, DefaultEvents::paymentRestoreFail(fromSource).event());
    return ready<Result>(nullptr);
  }
  // Never an exception: every failure, a missing answer included, is a failed restore.
  auto reply = std::make_shared<Reply<Result>>([]() -> Result { return nullptr; });
  auto future = reply->future();
  auto done = answerOnce<Result>([facade, reply, fromSource](client::Answer<Result>&& answer) {
    if (std::holds_alternative<client::Error>(answer)) {
      dispatch(facade, DefaultEvents::paymentRestoreFail(fromSource).event());
      reply->set(nullptr);
      return;
    }
    auto info = std::move(std::get<Result>(answer));
    // One event per active subscription; the identifiers themselves are not sent.
    for (std::size_t i = 0; i < info->activeSubscriptions.size(); ++i) {
      dispatch(facade, DefaultEvents::paymentRestore(fromSource).event());
    }
    setPremium(*facade, !info->activeSubscriptions.empty());
    reply->set(std::move(info));
  });
  m.pieces.backgroundPool->post(
      [wrapper = *m.revenueCat, done] { wrapper.restorePurchases(done); });
  return future;
}

std::future<std::optional<PurchaseResultData>> Lumora::purchase(const Package& package,
                                                                const std::string& fromSource) {
  using Result = std::optional<PurchaseResultData>;
  auto facade = shared();
  const auto& m = members(*facade);
  // Everything needed is taken from the host's package now: it may be gone
  // by the time the client answers.
  const std::int64_t duration = Access::durationInDays(package);
  dispatch(facade, DefaultEvents::paymentStart(fromSource, duration).event());
  if (!m.revenueCat) {
    dispatch(facade, DefaultEvents::paymentFailure(fromSource, duration).event());
    return ready<Result>(std::nullopt);
  }
  auto reply = std::make_shared<Reply<Result>>(noAnswer<Result>);
  auto future = reply->future();
  auto done = answerOnce<PurchaseResultData>(
      [facade, reply, productId = package.storeProduct().productIdentifier, duration,
       fromSource](client::Answer<PurchaseResultData>&& answer) {
        // A failure reaches the caller with no event after "payment_start".
        if (passedOnFailure(*reply, answer)) return;
        auto result = std::move(std::get<PurchaseResultData>(answer));
        if (result.userCancelled) {
          dispatch(facade, DefaultEvents::paymentCancel(fromSource).event());
        } else {
          purchaseSucceeded(facade, productId, duration, fromSource);
        }
        reply->set(std::move(result));
      });
  m.pieces.backgroundPool->post(
      [wrapper = *m.revenueCat, rcPackage = Access::rcPackage(package), done] {
        wrapper.purchase(rcPackage, done);
      });
  return future;
}

void Lumora::startedPurchasing(std::int64_t subscriptionWithDuration,
                               const std::string& fromSource) {
  const auto facade = shared();
  dispatch(facade, DefaultEvents::paymentStart(fromSource, subscriptionWithDuration).event());
}

void Lumora::paymentFailed(std::int64_t forSubscriptionWithDuration,
                           const std::string& fromSource) {
  const auto facade = shared();
  dispatch(facade, DefaultEvents::paymentFailure(fromSource, forSubscriptionWithDuration).event());
}

void Lumora::paymentCancelledForSubscription(const std::string& fromSource) {
  const auto facade = shared();
  dispatch(facade, DefaultEvents::paymentCancel(fromSource).event());
}

void Lumora::succesfullyPurchased(const std::string& subscriptionWithProductId,
                                  std::int64_t andDuration, const std::string& fromSource) {
  const auto facade = shared();
  purchaseSucceeded(facade, subscriptionWithProductId, andDuration, fromSource);
}

void Lumora::paymentRestored(const std::string& fromSource) {
  const auto facade = shared();
  dispatch(facade, DefaultEvents::paymentRestore(fromSource).event());
}

void Lumora::paymentRestoredFailed(const std::string& fromSource) {
  const auto facade = shared();
  dispatch(facade, DefaultEvents::paymentRestoreFail(fromSource).event());
}

}  // namespace lumora
