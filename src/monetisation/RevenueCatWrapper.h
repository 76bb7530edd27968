// The library's one object over the purchases client.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lumora/LumoraKeys.h"
#include "lumora/platform/PurchasesClient.h"
#include "lumora/purchases/CustomerInfo.h"
#include "lumora/purchases/Offerings.h"
#include "lumora/purchases/StoreTransaction.h"

namespace lumora {

/// The error a request ends with when it gets no answer: the client dropped
/// its completion without calling it, or the request was dropped before the
/// client was asked (the background pool stopping at process exit).
inline constexpr std::int64_t kNoAnswerCode = -1;
inline constexpr std::string_view kNoAnswerDescription = "The purchases client gave no answer";

/// A completion that runs `handler` exactly once: with the first answer it
/// is given, or, when every copy of it is gone without an answer, with the
/// no-answer error. Later answers are ignored. The handler is released as
/// soon as it has run, so a client that keeps the completion keeps nothing
/// of the request alive.
template <class T>
platform::purchases::Completion<T> answerOnce(platform::purchases::Completion<T> handler) {
  using Answer = platform::purchases::Answer<T>;
  struct State {
    explicit State(platform::purchases::Completion<T> h) : handler(std::move(h)) {}
    ~State() {
      try {
        Answer none(std::in_place_index<1>,
                    platform::purchases::Error{kNoAnswerCode, std::string(kNoAnswerDescription)});
        answer(std::move(none));
      } catch (...) {
        // A destructor must not throw; the handler's own failure has nowhere to go.
      }
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void answer(Answer&& value) {
      if (answered.exchange(true)) return;
      // Only this thread reaches the handler from here on.
      auto run = std::move(handler);
      handler = nullptr;
      run(std::move(value));
    }

    platform::purchases::Completion<T> handler;
    std::atomic<bool> answered{false};
  };
  auto state = std::make_shared<State>(std::move(handler));
  return [state](Answer value) { state->answer(std::move(value)); };
}

/// Configures the purchases client from the keys file when built, then logs
/// a user in, fetches offerings, purchases and restores on that client,
/// turning its answers into the public purchase model.
///
/// Every operation hands its answer to the given completion exactly once, on
/// the thread the client answers on (see `answerOnce`). The wrapper has no
/// state of its own beyond the client it was built with and holds no lock.
class RevenueCatWrapper {
 public:
  template <class T>
  using Answer = platform::purchases::Answer<T>;
  template <class T>
  using Completion = platform::purchases::Completion<T>;

  /// Sets the client's log level to the raw value of the current log level
  /// and configures it with the keys' API key, StoreKit 2 off and the keys'
  /// observer mode. Logs nothing: the API key is a secret.
  RevenueCatWrapper(const LumoraKeys::RevenueCat& keys,
                    std::shared_ptr<platform::purchases::PurchasesClient> client);

  const std::shared_ptr<platform::purchases::PurchasesClient>& client() const noexcept {
    return client_;
  }

  /// The customer and the created flag; none on any failure, which leaves no trace.
  void logIn(const std::string& userId,
             std::function<void(std::optional<platform::purchases::LogInResult>)> done) const;
  /// Every offering, each logged by identifier; the client's error as it came.
  void fetchOfferings(Completion<Offerings> done) const;
  /// Purchases the client's package; logs the client's result, not a failure.
  void purchase(std::shared_ptr<const platform::purchases::Package> package,
                Completion<PurchaseResultData> done) const;
  /// Restores purchases; the client's error as it came.
  void restorePurchases(Completion<std::shared_ptr<CustomerInfo>> done) const;

 private:
  std::shared_ptr<platform::purchases::PurchasesClient> client_;
};

/// A readable rendering of a client's purchase result: its transaction,
/// customer information and user-cancelled flag.
std::string describe(const platform::purchases::PurchaseResult& result);

}  // namespace lumora
