/*
 * Tests how PurchasesAccess::storeProduct turns the platform client's product record into a
 * StoreProduct. Each test builds a client product and its discounts with the test helpers, sets
 * raw fields, converts it, and then checks the mapped fields. The cases cover a product with no
 * subscription, how discounts are mapped and ordered, a price formatter shared across copies, the
 * fallback for raw codes outside the known ones, and periods with units that can't be mapped.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "ClientObjects.h"
#include "lumora/purchases/StoreProduct.h"
#include "monetisation/PurchasesAccess.h"

namespace lumora {
namespace {

using detail::PurchasesAccess;
namespace client = platform::purchases;
using ClientPeriod = client::SubscriptionPeriod;
using PaymentMode = StoreProductDiscount::PaymentMode;
using DiscountType = StoreProductDiscount::DiscountType;

// A product built without a period comes out as non-consumable and non-subscription, with no
// period and no discounts at all.
TEST(StoreProduct, AProductWithoutSubscriptionHasNoPeriodAndNoDiscounts) {
  const StoreProduct product = PurchasesAccess::storeProduct(test::clientProduct("coins.100"));
  EXPECT_EQ(product.productType, ProductType::nonConsumable);
  EXPECT_EQ(product.productCategory, ProductCategory::nonSubscription);
  EXPECT_FALSE(product.subscriptionPeriod.has_value());
  EXPECT_FALSE(product.introductoryDiscount.has_value());
  EXPECT_TRUE(product.discounts.empty());
}

TEST(StoreProduct, DiscountsKeepTheirPeriodCountsAndTheClientOrder) {
  auto source = test::clientProduct("pro.monthly", ClientPeriod{1, test::kMonth});
  auto intro = test::clientDiscount("intro", ClientPeriod{1, test::kMonth});
  // These are raw client codes; the assertions below expect type 1 to map to promotional and
  // payment mode 2 to free trial.
  intro.numberOfPeriods = 3;
  intro.type = 1;
  intro.paymentMode = 2;
  intro.price = Decimal::parse("0.99").value();
  source.introductoryDiscount = intro;
  source.discounts = {test::clientDiscount("winback", ClientPeriod{2, test::kWeek}),
                      test::clientDiscount("anniversary", ClientPeriod{1, test::kYear})};

  const StoreProduct product = PurchasesAccess::storeProduct(source);
  EXPECT_EQ(product.productCategory, ProductCategory::subscription);
  ASSERT_TRUE(product.subscriptionPeriod.has_value());
  EXPECT_EQ(product.subscriptionPeriod->unit(), SubscriptionPeriod::Unit::month);

  ASSERT_TRUE(product.introductoryDiscount.has_value());
  const auto& mapped = *product.introductoryDiscount;
  EXPECT_EQ(mapped.subscriptionPeriod.value(), 1);
  EXPECT_EQ(mapped.subscriptionPeriod.unit(), SubscriptionPeriod::Unit::month);
  EXPECT_EQ(mapped.numberOfPeriods, 3);
  EXPECT_EQ(mapped.type, DiscountType::promotional);
  EXPECT_EQ(mapped.paymentMode, PaymentMode::freeTrial);
  EXPECT_EQ(mapped.price.toString(), "0.99");

  // Discounts keep the order the client listed them in, and each keeps its own period count and
  // unit.
  ASSERT_EQ(product.discounts.size(), 2u);
  EXPECT_EQ(product.discounts[0].offerIdentifier, "winback");
  EXPECT_EQ(product.discounts[0].subscriptionPeriod.value(), 2);
  EXPECT_EQ(product.discounts[0].subscriptionPeriod.unit(), SubscriptionPeriod::Unit::week);
  EXPECT_EQ(product.discounts[1].offerIdentifier, "anniversary");
}

TEST(StoreProduct, EveryCopySharesTheClientsPriceFormatter) {
  auto source = test::clientProduct("pro.monthly", ClientPeriod{1, test::kMonth});
  source.priceFormatter = NumberFormatter::currency("en_US", "USD");
  ASSERT_NE(source.priceFormatter, nullptr);

  const StoreProduct product = PurchasesAccess::storeProduct(source);
  // The copy holds the same formatter pointer as the original. Changing its price leaves the
  // original at the helper's 4.99, which is Decimal(499, -2), meaning 499 × 10^-2.
  StoreProduct copy = product;
  copy.price = Decimal(999, -2);
  EXPECT_EQ(product.priceFormatter, source.priceFormatter);
  EXPECT_EQ(copy.priceFormatter, source.priceFormatter);
  EXPECT_EQ(product.price, Decimal(499, -2));
  // The shared formatter renders 999 × 10^-2 as "$9.99" for the en_US locale and USD currency.
  EXPECT_EQ(copy.priceFormatter->format(copy.price), "$9.99");
}

// Codes outside the known ones fall back to fixed cases: product type becomes nonConsumable,
// category becomes nonSubscription, payment mode becomes payAsYouGo and discount type becomes
// introductory.
TEST(StoreProduct, RawValuesOutsideTheKnownOnesMapToAFixedCase) {
  auto source = test::clientProduct("odd", ClientPeriod{1, test::kMonth});
  source.productType = 9;
  source.productCategory = -1;
  auto discount = test::clientDiscount("odd", ClientPeriod{1, test::kWeek});
  discount.paymentMode = 3;
  discount.type = 2;
  source.discounts = {discount};

  const StoreProduct product = PurchasesAccess::storeProduct(source);
  EXPECT_EQ(product.productType, ProductType::nonConsumable);
  EXPECT_EQ(product.productCategory, ProductCategory::nonSubscription);
  ASSERT_EQ(product.discounts.size(), 1u);
  EXPECT_EQ(product.discounts[0].paymentMode, PaymentMode::payAsYouGo);
  EXPECT_EQ(product.discounts[0].type, DiscountType::introductory);
}

TEST(StoreProduct, APeriodOfAnUnknownUnitIsDroppedWithItsDiscount) {
  // Units 7, -1 and 4 are not known units. The product therefore loses its period, the
  // introductory discount is dropped, and discount "b" is removed, leaving "a" and "c" in their
  // original order.
  auto source = test::clientProduct("odd", ClientPeriod{1, 7});
  source.introductoryDiscount = test::clientDiscount("intro", ClientPeriod{1, -1});
  source.discounts = {test::clientDiscount("a", ClientPeriod{1, test::kDay}),
                      test::clientDiscount("b", ClientPeriod{1, 4}),
                      test::clientDiscount("c", ClientPeriod{1, test::kYear})};

  const StoreProduct product = PurchasesAccess::storeProduct(source);
  EXPECT_FALSE(product.subscriptionPeriod.has_value());
  EXPECT_FALSE(product.introductoryDiscount.has_value());
  ASSERT_EQ(product.discounts.size(), 2u);
  EXPECT_EQ(product.discounts[0].offerIdentifier, "a");
  EXPECT_EQ(product.discounts[1].offerIdentifier, "c");
}

}  // namespace
}  // namespace lumora
