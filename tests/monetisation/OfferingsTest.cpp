/*
 * Checks how PurchasesAccess turns the purchases client's offerings, packages and periods into the
 * library's model. Client objects are built by hand, here in clientOffering and through
 * test::clientPackage, passed to the converters, and the results compared by address and by
 * content. The tests pin that conversion makes fresh objects (the current offering is not its map
 * entry, a slot is not its list entry) while every converted package still keeps the very client
 * package that a purchase will use.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "ClientObjects.h"
#include "lumora/purchases/Offerings.h"
#include "monetisation/PurchasesAccess.h"

namespace lumora {
namespace {

using detail::PurchasesAccess;
namespace client = platform::purchases;
using ClientPeriod = client::SubscriptionPeriod;

// Fills the weekly, monthly and annual slots and leaves the others empty; the same three client
// packages also form availablePackages, so on the client side a slot and its list entry are one
// object.
std::shared_ptr<client::Offering> clientOffering(std::string identifier) {
  auto offering = std::make_shared<client::Offering>();
  offering->identifier = std::move(identifier);
  offering->serverDescription = "The usual plans";
  // The second argument is the raw package type: 6 weekly, 5 monthly and 1 annual, as the enum
  // tests map them.
  offering->weekly = test::clientPackage("$rc_weekly", 6, ClientPeriod{1, test::kWeek});
  offering->monthly = test::clientPackage("$rc_monthly", 5, ClientPeriod{1, test::kMonth});
  offering->annual = test::clientPackage("$rc_annual", 1, ClientPeriod{1, test::kYear});
  // Listed in the service's order, which is not alphabetical.
  offering->availablePackages = {offering->weekly, offering->monthly, offering->annual};
  return offering;
}

TEST(Offerings, NoClientOfferingsGiveAnEmptyMapAndNoCurrent) {
  const Offerings offerings = PurchasesAccess::offerings(client::Offerings{});
  EXPECT_TRUE(offerings.all().empty());
  EXPECT_EQ(offerings.current, nullptr);
}

TEST(Offerings, CurrentIsANewObjectWithTheSameContentAsItsEntry) {
  client::Offerings source;
  source.all["default"] = clientOffering("default");
  source.all["promo"] = clientOffering("promo");
  // On the client side current is the very pointer stored under "default", yet the test expects
  // two distinct converted objects.
  source.current = source.all["default"];

  const Offerings offerings = PurchasesAccess::offerings(source);
  ASSERT_EQ(offerings.all().size(), 2u);
  const auto& entry = offerings.all().at("default");
  ASSERT_NE(offerings.current, nullptr);
  EXPECT_NE(offerings.current, entry);
  EXPECT_EQ(offerings.current->identifier(), "default");
  EXPECT_EQ(offerings.current->serverDescription(), entry->serverDescription());
  ASSERT_EQ(offerings.current->availablePackages().size(), entry->availablePackages().size());
  for (std::size_t i = 0; i < entry->availablePackages().size(); ++i) {
    const auto& a = *offerings.current->availablePackages()[i];
    const auto& b = *entry->availablePackages()[i];
    // Compared by address: each package was converted anew, while rcPackage shows both wrap the
    // same client package.
    EXPECT_NE(&a, &b);
    EXPECT_EQ(a.identifier(), b.identifier());
    EXPECT_EQ(PurchasesAccess::rcPackage(a), PurchasesAccess::rcPackage(b));
  }
}

TEST(Offerings, PackagesKeepTheListOrderAndEverySlotIsItsOwnObject) {
  const auto source = clientOffering("default");
  const auto offering = PurchasesAccess::offering(*source);

  ASSERT_EQ(offering->availablePackages().size(), 3u);
  EXPECT_EQ(offering->availablePackages()[0]->identifier(), "$rc_weekly");
  EXPECT_EQ(offering->availablePackages()[1]->identifier(), "$rc_monthly");
  EXPECT_EQ(offering->availablePackages()[2]->identifier(), "$rc_annual");

  // Slots the client leaves empty stay empty; the others are filled.
  EXPECT_EQ(offering->lifetime(), nullptr);
  EXPECT_EQ(offering->sixMonth(), nullptr);
  EXPECT_EQ(offering->threeMonth(), nullptr);
  EXPECT_EQ(offering->twoMonth(), nullptr);
  ASSERT_NE(offering->weekly(), nullptr);
  ASSERT_NE(offering->monthly(), nullptr);
  ASSERT_NE(offering->annual(), nullptr);
  EXPECT_EQ(offering->annual()->packageType(), PackageType::annual);

  // The slot and the list entry from one client package are two objects that
  // both keep that very client package for the purchase.
  const auto& listed = offering->availablePackages()[1];
  EXPECT_NE(offering->monthly(), listed);
  EXPECT_EQ(PurchasesAccess::rcPackage(*offering->monthly()), source->monthly);
  EXPECT_EQ(PurchasesAccess::rcPackage(*listed), source->monthly);
  EXPECT_EQ(listed->id(), "$rc_monthly");
}

TEST(Offerings, NullClientEntriesAreLeftOut) {
  auto source = clientOffering("default");
  // The null inserted at index 1 makes four entries; the converted list has three with the monthly
  // package back at index 1, so nulls are dropped rather than kept as holes.
  source->availablePackages.insert(source->availablePackages.begin() + 1, nullptr);
  client::Offerings offerings;
  offerings.all["default"] = source;
  // A null offering in the map is dropped as well, leaving one entry.
  offerings.all["broken"] = nullptr;

  const Offerings mapped = PurchasesAccess::offerings(offerings);
  ASSERT_EQ(mapped.all().size(), 1u);
  const auto& packages = mapped.all().at("default")->availablePackages();
  ASSERT_EQ(packages.size(), 3u);
  EXPECT_EQ(packages[1]->identifier(), "$rc_monthly");
}

TEST(Offerings, PackageTypeFollowsTheRawValueWithUnknownForAnythingElse) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // The known raws run from -2 to 6; -3, 7 and the int64 extremes lie outside and map to unknown,
  // the same type that -2 itself maps to.
  const struct {
    std::int64_t raw;
    PackageType type;
  } cases[] = {
      {-2, PackageType::unknown},   {-1, PackageType::custom},    {0, PackageType::lifetime},
      {3, PackageType::threeMonth}, {4, PackageType::twoMonth},   {6, PackageType::weekly},
      {7, PackageType::unknown},    {-3, PackageType::unknown},   {kMin, PackageType::unknown},
      {kMax, PackageType::unknown},
  };
  for (const auto& c : cases) {
    const auto package = PurchasesAccess::package(test::clientPackage("p", c.raw));
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->packageType(), c.type) << c.raw;
  }
  // A null client package gives a null package.
  EXPECT_EQ(PurchasesAccess::package(nullptr), nullptr);
}

TEST(Offerings, DurationInDaysCountsOneUnitOfThePeriod) {
  // Only the unit decides the result: 3 days gives 1, 2 weeks 7 and 6 months 30, so the count in
  // value is ignored; an absent period and units outside the known ones, such as 4 and -1, give 0.
  const struct {
    std::optional<ClientPeriod> period;
    std::int64_t days;
  } cases[] = {
      {std::nullopt, 0},
      {ClientPeriod{3, test::kDay}, 1},
      {ClientPeriod{1, test::kWeek}, 7},
      {ClientPeriod{2, test::kWeek}, 7},
      {ClientPeriod{1, test::kMonth}, 30},
      {ClientPeriod{3, test::kMonth}, 30},
      {ClientPeriod{6, test::kMonth}, 30},
      {ClientPeriod{1, test::kYear}, 365},
      {ClientPeriod{1, 4}, 0},
      {ClientPeriod{1, -1}, 0},
  };
  for (const auto& c : cases) {
    const auto package = PurchasesAccess::package(test::clientPackage("p", 5, c.period));
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(PurchasesAccess::durationInDays(*package), c.days)
        << (c.period ? c.period->value : 0) << " of unit " << (c.period ? c.period->unit : -9);
  }
}

TEST(Offerings, ChangingAPackagePriceTextChangesOnlyThatObject) {
  const auto source = clientOffering("default");
  const auto offering = PurchasesAccess::offering(*source);
  // The price texts are set on the monthly slot only; the checks below show the listed monthly
  // package, the slot's storeProduct and the client package all keep their own text.
  offering->monthly()->localizedPriceString = "4,99 €";
  offering->monthly()->localizedIntroductoryPriceString = "0,99 €";

  const auto& listed = *offering->availablePackages()[1];
  EXPECT_EQ(listed.localizedPriceString, "$4.99");
  EXPECT_EQ(listed.localizedIntroductoryPriceString, std::nullopt);
  EXPECT_EQ(offering->monthly()->storeProduct().localizedPriceString, "$4.99");
  EXPECT_EQ(source->monthly->localizedPriceString, "$4.99");
  EXPECT_EQ(source->monthly->localizedIntroductoryPriceString, std::nullopt);
}

}  // namespace
}  // namespace lumora
