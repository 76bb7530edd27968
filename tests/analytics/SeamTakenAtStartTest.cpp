// Which platform pieces a facade uses: those installed when it was built,
// until it goes, whatever is installed meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "lumora/Lumora.h"
#include "support/Fakes.h"

namespace lumora {
namespace {

using platform::DefaultsValue;
using platform::TrackingAuthorizationStatus;

constexpr std::string_view kKeys = R"({"app_code": "t", "adjust": "token", "amplitude": "key",
  "firebase": {"appId": "1:1:ios:a", "senderId": "1", "apiKey": "k", "projectId": "p"}})";

constexpr std::chrono::seconds kTenDays{10 * 24 * 3600};

// Installs a whole set of fakes (every piece differs from any other set's)
// with the files a conversion value needs.
struct Pieces : test::FakePlatform {
  explicit Pieces(const std::string& name) {
    bundle->add("LumoraKeys.json", std::string(kKeys));
    bundle->add("t-ios_events_included.json", R"({"a": true})");
    bundle->add("t-ios_cv_sequences_us_sess_1.json", R"([{"a": {"cv": 3}}])");
    device->setTrackingAuthorizationStatus(TrackingAuthorizationStatus::authorized);
    device->setAdvertisingIdentifier(name + "-idfa");
    remoteConfig->setRemoteValue("k", platform::Bytes(name.begin(), name.end()));
  }

  std::vector<std::int64_t> postbackValues() const {
    attribution->drain();
    std::vector<std::int64_t> values;
    for (const auto& p : attribution->postbacks()) values.push_back(p.value);
    return values;
  }
  // The advertising identifier on the last event of that name, if one was sent.
  std::optional<std::string> idfaOfLast(std::string_view name) const {
    std::optional<std::string> idfa;
    for (const auto& e : analytics->events()) {
      if (e.eventType == name) idfa = e.idfa.value_or("<none>");
    }
    return idfa;
  }
  // Runs the remote read's task on this pool; the text of its value, or
  // "<elsewhere>" when the task was not on this pool.
  std::string remoteText(std::future<std::optional<RemoteConfigValue>> read) const {
    if (backgroundPool->runPending() != 1) return "<elsewhere>";
    const auto value = read.get();
    return value && value->value ? *value->value : "<none>";
  }
};

void initialize() {
  Lumora::initialize(
      Configuration(Configuration::Environment::sandbox, "LumoraKeys", LogLevel::info));
}

class PlatformPiecesTest : public ::testing::Test {
 protected:
  void TearDown() override { Lumora::terminate(); }
};

TEST_F(PlatformPiecesTest, PiecesInstalledAfterInitializeServeOnlyTheNextFacade) {
  Pieces started("started");
  initialize();
  ASSERT_EQ(started.attribution->starts(), 1);

  // Every piece replaced; the new clock is ten days on, so a facade reading it
  // would find the install window over and send no conversion value.
  Pieces later("later");
  later.clock->advance(kTenDays);

  // The running facade keeps to the pieces it started with.
  Lumora::sendEvent(Event("a", std::nullopt));
  EXPECT_EQ(started.postbackValues(), std::vector<std::int64_t>{3});
  EXPECT_EQ(started.idfaOfLast("update_conversion_value"), "started-idfa");
  EXPECT_EQ(started.defaults->object("LM_conversion_value"), DefaultsValue(std::int64_t{3}));

  EXPECT_EQ(started.remoteText(Lumora::remoteValue("k")), "started");

  later.device->setTrackingAuthorizationStatus(TrackingAuthorizationStatus::denied);
  EXPECT_EQ(Lumora::promptTrackingAuthorization().get(), TrackingAuthorizationStatus::authorized);
  EXPECT_EQ(started.idfaOfLast("na_att_activate"), "started-idfa");

  Lumora::setAmplitudeUserId("user-7");
  EXPECT_EQ(started.defaults->object("LM_amplitude_user_id"), DefaultsValue(std::string("user-7")));
  EXPECT_EQ(started.analytics->userId(), "user-7");

  later.attribution->drain();
  EXPECT_TRUE(later.attribution->calls().empty());
  EXPECT_TRUE(later.analytics->events().empty());
  EXPECT_TRUE(later.defaults->snapshot().empty());
  EXPECT_EQ(later.backgroundPool->runPending(), 0u);

  // The next initialize takes the new pieces and leaves the old ones alone.
  later.device->setTrackingAuthorizationStatus(TrackingAuthorizationStatus::authorized);
  initialize();
  EXPECT_EQ(later.attribution->starts(), 1);
  EXPECT_EQ(later.idfaOfLast("first_app_open"), "later-idfa");
  EXPECT_TRUE(later.defaults->object("LM_amplitude_user_id"));

  Lumora::sendEvent(Event("a", std::nullopt));
  EXPECT_EQ(later.postbackValues(), std::vector<std::int64_t>{3});
  EXPECT_EQ(later.idfaOfLast("update_conversion_value"), "later-idfa");
  EXPECT_EQ(later.remoteText(Lumora::remoteValue("k")), "later");

  // Its clock is the new one: ten more days close its install window.
  later.defaults->removeObject("LM_conversion_value");
  later.clock->advance(kTenDays);
  Lumora::sendEvent(Event("a", std::nullopt));
  EXPECT_EQ(later.postbackValues(), std::vector<std::int64_t>{3});

  EXPECT_EQ(started.postbackValues(), std::vector<std::int64_t>{3});
  EXPECT_EQ(started.attribution->starts(), 1);
  EXPECT_EQ(started.backgroundPool->runPending(), 0u);
}

// The default clients are made from the pieces of the facade that uses them,
// not from whatever was installed when their slot was first read.
TEST_F(PlatformPiecesTest, DefaultClientsUseTheirFacadesPieces) {
  Pieces first("first");
  first.device->setTrackingAuthorizationStatus(TrackingAuthorizationStatus::notDetermined);
  first.bundle->add("RemoteConfigValues.json", R"({"k": "first"})");
  platform::Platform::setAttributionClient(nullptr);
  platform::Platform::setRemoteConfigService(nullptr);
  initialize();

  Pieces second("second");
  second.bundle->add("RemoteConfigValues.json", R"({"k": "second"})");
  platform::Platform::setAttributionClient(nullptr);
  platform::Platform::setRemoteConfigService(nullptr);
  initialize();
  auto attribution = std::dynamic_pointer_cast<platform::attribution::LocalAttributionClient>(
      platform::Platform::attributionClient());
  ASSERT_TRUE(attribution);
  attribution->setRecording(true);

  EXPECT_EQ(Lumora::promptTrackingAuthorization().get(), TrackingAuthorizationStatus::authorized);
  EXPECT_EQ(attribution->calls(), std::vector<std::string>{"requestTrackingAuthorization -> 3"});
  EXPECT_EQ(second.remoteText(Lumora::remoteValue("k")), "second");
}

}  // namespace
}  // namespace lumora
