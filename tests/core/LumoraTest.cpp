/*
 * Tests the facade's lifecycle and start-up: the shared instance slot, the log level initialize
 * sets, how the configuration finds the keys file in the bundle, and the process stops when the
 * keys file is missing or unreadable or when shared() is reached without an instance. Each test
 * gets a fresh fake platform from the fixture, and TearDown terminates any instance so that none
 * leaks into the next test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/ConfigurationAccess.h"
#include "lumora/Lumora.h"
#include "support/Fakes.h"
#include "support/LogCapture.h"

namespace lumora {
namespace {

// Runs `initialize` with the standard output sent to the standard error, so
// that a death test sees the log lines printed before the stop.
void initializeShowingLog(const Configuration& configuration) {
  // EXPECT_DEATH runs this in its child process, so only the child's standard output is
  // redirected.
  dup2(STDERR_FILENO, STDOUT_FILENO);
  Lumora::initialize(configuration);
}

class LumoraTest : public ::testing::Test {
 protected:
  void TearDown() override { Lumora::terminate(); }

  static Configuration configuration(LogLevel level = LogLevel::info) {
    return Configuration(Configuration::Environment::sandbox, LumoraConstants::keysFileName, level);
  }

  test::FakePlatform platform;
};

TEST_F(LumoraTest, LifecycleOfTheSharedInstance) {
  platform.bundle->add("LumoraKeys.json", std::string(test::kMinimalKeys));
  EXPECT_FALSE(Lumora::isInitialized());
  // terminate on an empty slot is a no-op, not an error or a stop.
  Lumora::terminate();  // on an empty slot: nothing happens
  EXPECT_FALSE(Lumora::isInitialized());

  Lumora::initialize(configuration());
  EXPECT_TRUE(Lumora::isInitialized());
  const auto first = Lumora::shared();

  // A second initialize replaces the instance rather than keeping the first, so shared() returns a
  // different pointer.
  Lumora::initialize(configuration());
  EXPECT_TRUE(Lumora::isInitialized());
  EXPECT_NE(Lumora::shared(), first);

  Lumora::terminate();
  EXPECT_FALSE(Lumora::isInitialized());
}

TEST_F(LumoraTest, StartUpSetsTheProcessLogLevel) {
  platform.bundle->add("LumoraKeys.json", std::string(test::kMinimalKeys));
  Lumora::initialize(configuration(LogLevel::error));
  EXPECT_EQ(currentLogLevel(), LogLevel::error);
  Lumora::initialize(configuration(LogLevel::verbose));
  EXPECT_EQ(currentLogLevel(), LogLevel::verbose);
  // terminate leaves the process level at whatever the last initialize set, here verbose.
  Lumora::terminate();
  EXPECT_EQ(currentLogLevel(), LogLevel::verbose);
}

TEST_F(LumoraTest, ConfigurationResolvesTheKeysFileInTheBundle) {
  // With no keys file in the fake bundle the URL is empty; once the file is added it resolves
  // under the bundle's /bundle root.
  EXPECT_FALSE(detail::ConfigurationAccess::keysFileUrl(configuration()));
  platform.bundle->add("LumoraKeys.json", "{}");
  EXPECT_EQ(detail::ConfigurationAccess::keysFileUrl(configuration()),
            std::filesystem::path("/bundle/LumoraKeys.json"));
  EXPECT_EQ(fromRawValue<Configuration::Environment>("production"),
            Configuration::Environment::production);
  // Environment raw values match case-sensitively, so "Production" gives nullopt.
  EXPECT_EQ(fromRawValue<Configuration::Environment>("Production"), std::nullopt);
  EXPECT_EQ(rawValue(Configuration::Environment::test), "test");
}

using LumoraDeathTest = LumoraTest;

// GoogleTest runs suites whose names end in DeathTest before the others, and each EXPECT_DEATH
// runs its statement in a child process.
TEST_F(LumoraDeathTest, SharedWithoutAnInstanceStopsTheProcess) {
  EXPECT_DEATH(Lumora::shared(),
               "Fatal error: Please call LumoraManager.initialize\\(...\\) before accessing the "
               "shared instance.");
}

TEST_F(LumoraDeathTest, MissingKeysFileWritesItsLinesAndStopsEvenAtErrorLevel) {
  // The three error lines are written before the stop even at error level; the address after "at"
  // is empty because no file was found, and the fatal message carries error 0.
  EXPECT_DEATH(initializeShowingLog(configuration(LogLevel::error)),
               "\\[Lumora\\] \u274C - We couldn't find the file at \n"
               "\\[Lumora\\] \u274C - Please add the file LumoraKeys.json to your project\n"
               "\\[Lumora\\] \u274C - The main bundle has no resource \"LumoraKeys.json\"\n"
               "Fatal error: The operation could not be completed. "
               "\\(LumoraSDK.FileReaderError error 0.\\)");
}

TEST_F(LumoraDeathTest, UndecodableKeysFileNamesItsAddressAndStops) {
  const std::string rows[] = {"not json", R"({"app_code": "x"})", std::string(64, '\xFF')};
  for (const auto& contents : rows) {
    platform.bundle->add("LumoraKeys.json", contents);
    EXPECT_DEATH(initializeShowingLog(configuration(LogLevel::error)),
                 "We couldn't find the file at file:///bundle/LumoraKeys.json\n.*Please add the "
                 "file LumoraKeys.json to your project\n(.|\n)*Fatal error: .*FileReaderError "
                 "error 1");
  }
}

TEST_F(LumoraDeathTest, UnderTheTestVariableTheKeysFileIsStillRequired) {
  // Setting the test variable, even to an empty value, does not waive the keys file: without it,
  // initialize still stops with error 0.
  platform.setEnvironment({{"XCTestConfigurationFilePath", ""}});
  EXPECT_DEATH(Lumora::initialize(configuration()), "FileReaderError error 0");
  platform.bundle->add("LumoraKeys.json", std::string(test::kMinimalKeys));
  Lumora::initialize(configuration());
  EXPECT_TRUE(Lumora::isInitialized());
}

TEST_F(LumoraDeathTest, PreviewCaseEndsInTheKeysFileStop) {
  // With the preview variable set, shared() on an empty slot ends in the keys-file stop (error 0)
  // rather than the shared-instance message.
  platform.setEnvironment({{"XCODE_RUNNING_FOR_PREVIEWS", "1"}});
  EXPECT_DEATH(Lumora::shared(), "FileReaderError error 0");
}

TEST_F(LumoraTest, ErrorDescriptions) {
  EXPECT_EQ(LumoraError::remoteValueAlreadyUsedForABTest.errorDescription(),
            "Remote value already used for AB Test. Please use 'Lumora.abTestValue(forKey:)' "
            "method");
  EXPECT_EQ(LumoraError::remoteValueFetchError.errorDescription(),
            "Problems fetching the remote value");
  EXPECT_NE(LumoraError::remoteValueFetchError, LumoraError::remoteValueAlreadyUsedForABTest);
  EXPECT_EQ(LumoraSDKVersionNumber, 1.0);
  EXPECT_STREQ(LumoraSDKVersionString, "1.0");
}

}  // namespace
}  // namespace lumora
