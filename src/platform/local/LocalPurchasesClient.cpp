// Placeholder: answers every request with an error until the stand-in is built.
#include "lumora/platform/local/LocalPurchasesClient.h"

namespace lumora::platform::purchases {

PurchasesClient::~PurchasesClient() = default;

struct LocalPurchasesClient::Impl {};

namespace {
const Error kNotBuilt{-1, "not built"};
}

LocalPurchasesClient::LocalPurchasesClient(std::shared_ptr<Bundle>) : impl_(std::make_shared<Impl>()) {}
LocalPurchasesClient::~LocalPurchasesClient() = default;
void LocalPurchasesClient::setLogLevel(std::int64_t) {}
void LocalPurchasesClient::configure(const Configuration&) {}
void LocalPurchasesClient::logIn(const std::string&, Completion<LogInResult> c) { c(kNotBuilt); }
void LocalPurchasesClient::getOfferings(Completion<Offerings> c) { c(kNotBuilt); }
void LocalPurchasesClient::purchase(const std::shared_ptr<const Package>&, Completion<PurchaseResult> c) {
  c(kNotBuilt);
}
void LocalPurchasesClient::restorePurchases(Completion<CustomerInfo> c) { c(kNotBuilt); }
void LocalPurchasesClient::getCustomerInfo(Completion<CustomerInfo> c) { c(kNotBuilt); }
void LocalPurchasesClient::setAttributes(const std::map<std::string, std::string>&) {}
void LocalPurchasesClient::setAdjustID(const std::string&) {}
void LocalPurchasesClient::setNextPurchaseOutcome(Outcome, Error) {}
void LocalPurchasesClient::failNextRestore(Error) {}
void LocalPurchasesClient::failNextOfferings(Error) {}
void LocalPurchasesClient::failNextCustomerInfo(Error) {}
void LocalPurchasesClient::failNextLogIn(Error) {}
void LocalPurchasesClient::setActiveSubscriptions(std::set<std::string>) {}
void LocalPurchasesClient::drain() {}
void LocalPurchasesClient::setTracer(Tracer) {}
void LocalPurchasesClient::setRecording(bool) {}
std::vector<std::string> LocalPurchasesClient::calls() const { return {}; }

}  // namespace lumora::platform::purchases
