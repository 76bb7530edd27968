// A host built against the installed library.
#include <lumora/Lumora.h>
#include <lumora/platform/Platform.h>

#include <cstdio>

int main() {
  if (LumoraSDKVersionNumber != 1.0) return 1;
  if (lumora::Lumora::isInitialized()) return 1;
  lumora::Configuration configuration(lumora::Configuration::Environment::sandbox,
                                      lumora::LumoraConstants::keysFileName,
                                      lumora::LogLevel::info);
  std::printf("LumoraSDK %s linked\n", LumoraSDKVersionString);
  return configuration.environment == lumora::Configuration::Environment::sandbox ? 0 : 1;
}
