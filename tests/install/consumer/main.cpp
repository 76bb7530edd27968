// A host built against the installed library.
#include <lumora/Lumora.h>
#include <lumora/platform/Platform.h>
#include <lumora/platform/local/LocalDevice.h>

#include <cstdio>
#include <memory>

// Each failed check returns 1, so only an exit status of 0 shows that the installed headers and
// library agree end to end.
int main() {
  if (LumoraSDKVersionNumber != 1.0) return 1;
  // No initialize call has run yet, so the facade must still report itself uninitialized.
  if (lumora::Lumora::isInitialized()) return 1;
  lumora::Configuration configuration(lumora::Configuration::Environment::sandbox,
                                      lumora::LumoraConstants::keysFileName,
                                      lumora::LogLevel::info);
  // A stand-in from its own header, installed into the seam.
  using lumora::platform::TrackingAuthorizationStatus;
  auto device = std::make_shared<lumora::platform::LocalDevice>();
  device->setTrackingAuthorizationStatus(TrackingAuthorizationStatus::denied);
  // The seam must hand back the very device it was given, checked here through the status set on
  // it.
  lumora::platform::Platform::setDevice(device);
  if (lumora::platform::Platform::device()->trackingAuthorizationStatus() !=
      TrackingAuthorizationStatus::denied) {
    return 1;
  }
  // The keys file's types decode from JSON bytes.
  const auto keys = lumora::LumoraKeys::decode(
      R"({"app_code": "Demo", "adjust": "a", "amplitude": "b",
          "applovin": {"sdk_id": "s", "interstitial_unit_id": "i", "rewarded_unit_id": "r"}})");
  if (!keys || keys->appCode() != "Demo" || !keys->applovin()) return 1;
  // An empty object must not decode as a RevenueCat section; any result here counts as a failure.
  if (lumora::LumoraKeys::RevenueCat::decode("{}")) return 1;
  std::printf("LumoraSDK %s linked\n", LumoraSDKVersionString);
  return configuration.environment == lumora::Configuration::Environment::sandbox ? 0 : 1;
}
