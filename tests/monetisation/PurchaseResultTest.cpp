/*
 * Checks the conversion of the client's purchase result into PurchaseResultData: the customer is
 * converted even when there is no transaction, the transaction is optional, and copying the result
 * gives the copy its own transaction but the same customer pointer.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "lumora/purchases/StoreTransaction.h"
#include "monetisation/PurchasesAccess.h"

namespace lumora {
namespace {

using detail::PurchasesAccess;
namespace client = platform::purchases;

TEST(PurchaseResult, AResultWithoutTransactionStillCarriesTheCustomer) {
  client::PurchaseResult source;
  source.customerInfo.originalAppUserId = "user-1";
  source.userCancelled = true;

  const PurchaseResultData result = PurchasesAccess::purchaseResultData(source);
  EXPECT_FALSE(result.transaction.has_value());
  ASSERT_NE(result.customerInfo, nullptr);
  EXPECT_EQ(result.customerInfo->originalAppUserId(), "user-1");
  EXPECT_TRUE(result.userCancelled);
}

TEST(PurchaseResult, ACopyHasItsOwnTransactionAndSharesTheCustomer) {
  client::PurchaseResult source;
  // The fields are product identifier, purchase date, transaction identifier and quantity; the
  // empty transaction identifier and the quantity 3 must come through unchanged.
  source.transaction = client::StoreTransaction{
      "pro.monthly", Date(std::chrono::seconds(1'700'000'000)), "", 3};

  const PurchaseResultData result = PurchasesAccess::purchaseResultData(source);
  ASSERT_TRUE(result.transaction.has_value());
  EXPECT_EQ(result.transaction->quantity, 3);
  EXPECT_EQ(result.transaction->transactionIdentifier, "");

  PurchaseResultData copy = result;
  // Changing the copy's transaction and flag leaves the original at quantity 3 and not cancelled,
  // while both still hold one customerInfo pointer.
  copy.transaction->quantity = 1;
  copy.userCancelled = true;
  EXPECT_EQ(result.transaction->quantity, 3);
  EXPECT_FALSE(result.userCancelled);
  EXPECT_EQ(copy.customerInfo, result.customerInfo);
}

}  // namespace
}  // namespace lumora
