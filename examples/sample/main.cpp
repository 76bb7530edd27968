// lumora-sample: a host application played from a script.
//
//   lumora-sample [--bundle DIR] [--defaults FILE] [--trace] [SCRIPT]
//
// The script (a file, or standard input) is JSON Lines. {"call": NAME, ...}
// calls the static operation NAME of Lumora with the other members as its
// arguments; {"platform": NAME, ...} drives the platform seam. Results print
// as "=> " + JSON. Blank lines and lines starting with "#" are skipped.
#include <lumora/Lumora.h>
#include <lumora/platform/Platform.h>
#include <lumora/platform/linux/DirectoryBundle.h>
#include <lumora/platform/linux/ProcessEnvironment.h>
#include <lumora/platform/linux/SqliteUserDefaults.h>
#include <lumora/platform/linux/SystemClock.h>
#include <lumora/platform/local/LocalAnalyticsService.h>
#include <lumora/platform/local/LocalAttributionClient.h>
#include <lumora/platform/local/LocalDevice.h>
#include <lumora/platform/local/LocalRemoteConfig.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "Script.h"

namespace {

constexpr const char* usageLine =
    "usage: lumora-sample [--bundle DIR] [--defaults FILE] [--trace] [SCRIPT]\n";

// A bad command line: the usage on the standard error, exit status 1.
int usage() {
  std::cerr << usageLine;
  return 1;
}

// --help: the usage and the options on the standard output, exit status 0.
int help() {
  std::cout << usageLine
            << "Plays SCRIPT (JSON Lines; the standard input when absent) against the library.\n"
               "  --bundle DIR     the main bundle (default: the executable's directory)\n"
               "  --defaults FILE  the user defaults database (default: the platform's)\n"
               "  --trace          print every call the stand-ins of the outside clients receive\n"
               "  -h, --help       print this help\n";
  return 0;
}

void printResult(const std::string& json) {
  const std::string line = "=> " + json + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  using lumora::platform::Platform;
  std::string bundle, defaults, scriptFile;
  sample::HostPlatform host;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--bundle" && i + 1 < argc) {
      bundle = argv[++i];
    } else if (arg == "--defaults" && i + 1 < argc) {
      defaults = argv[++i];
    } else if (arg == "--trace") {
      host.trace = true;
    } else if (arg == "-h" || arg == "--help") {
      return help();
    } else if (!arg.empty() && arg[0] != '-' && scriptFile.empty()) {
      scriptFile = arg;
    } else {
      return usage();
    }
  }

  // The device this host runs on: installed before Lumora::initialize.
  if (!bundle.empty()) Platform::setMainBundle(std::make_shared<lumora::platform::DirectoryBundle>(bundle));
  if (!defaults.empty()) Platform::setStandardUserDefaults(lumora::platform::SqliteUserDefaults::open(defaults));
  host.environment = std::make_shared<lumora::platform::ProcessEnvironment>();
  host.clock = std::make_shared<lumora::platform::SystemClock>();
  host.device = std::make_shared<lumora::platform::LocalDevice>();
  host.attribution = std::make_shared<lumora::platform::attribution::LocalAttributionClient>(host.device);
  host.analytics = std::make_shared<lumora::platform::analytics::LocalAnalyticsService>();
  host.remoteConfig =
      std::make_shared<lumora::platform::remoteconfig::LocalRemoteConfig>(Platform::mainBundle());
  host.mainQueue = std::make_shared<sample::ClockQueue>();
  host.backgroundPool = std::make_shared<sample::CountingPool>();
  host.ads = std::make_shared<lumora::platform::ads::LocalAdsClient>(host.device);
  host.audienceNetwork = std::make_shared<lumora::platform::ads::LocalAudienceNetworkSettings>();
  host.purchases = std::make_shared<lumora::platform::purchases::LocalPurchasesClient>(
      Platform::mainBundle(), host.clock);
  host.mainQueue->setSettle([&host] { host.settle(); });
  // Nothing here reads the stand-ins' records of their calls: keep none, so
  // that a long script runs in constant memory. What they print is the same.
  host.attribution->setRecording(false);
  host.analytics->setRecording(false);
  host.remoteConfig->setRecording(false);
  host.ads->setRecording(false);
  host.audienceNetwork->setRecording(false);
  host.purchases->setRecording(false);
  Platform::setEnvironment(host.environment);
  Platform::setClock(host.clock);
  Platform::setDevice(host.device);
  Platform::setAttributionClient(host.attribution);
  Platform::setAnalyticsService(host.analytics);
  Platform::setRemoteConfigService(host.remoteConfig);
  Platform::setMainQueue(host.mainQueue);
  Platform::setBackgroundPool(host.backgroundPool);
  Platform::setAdsClient(host.ads);
  Platform::setAudienceNetwork(host.audienceNetwork);
  Platform::setPurchasesClient(host.purchases);
  if (host.trace) {
    // Stand-in lines go to the standard output in order with the log lines.
    auto print = [](const std::string& line) {
      const std::string text = line + "\n";
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
    };
    host.attribution->setTracer(print);
    host.analytics->setTracer(print);
    host.remoteConfig->setTracer(print);
    host.ads->setTracer(print);
    host.audienceNetwork->setTracer(print);
    host.purchases->setTracer(print);
  }

  auto calls = sample::lumoraCalls(host);
  auto controls = sample::platformControls(host);
  sample::addRemoteConfigCalls(calls, controls, host);
  sample::addAnalyticsCalls(calls, host);
  sample::addAdsCalls(calls, controls, host);
  sample::addPurchasesCalls(calls, controls, host);

  std::ifstream file;
  if (!scriptFile.empty()) {
    file.open(scriptFile);
    if (!file) {
      std::cerr << "lumora-sample: cannot read " << scriptFile << "\n";
      return 2;
    }
  }
  std::istream& in = scriptFile.empty() ? std::cin : file;

  simdjson::dom::parser parser;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    try {
      sample::Element root;
      if (auto error = parser.parse(line).get(root)) {
        throw sample::ScriptError(std::string("malformed JSON: ") + simdjson::error_message(error));
      }
      sample::Object args = sample::object(root, "line");
      sample::Result result;
      if (auto call = sample::optionalMember(args, "call")) {
        const std::string name = sample::text(*call, "call");
        const auto handler = calls.find(name);
        if (handler == calls.end()) throw sample::ScriptError("unknown call \"" + name + "\"");
        result = handler->second(args);
      } else if (auto control = sample::optionalMember(args, "platform")) {
        const std::string name = sample::text(*control, "platform");
        const auto handler = controls.find(name);
        if (handler == controls.end()) {
          throw sample::ScriptError("unknown platform control \"" + name + "\"");
        }
        result = handler->second(args);
      } else {
        throw sample::ScriptError("a line needs a \"call\" or a \"platform\" member");
      }
      // Answers of the stand-ins print before the next line.
      host.settle();
      host.mainQueue->runDue();
      host.attribution->drain();
      if (result) printResult(*result);
    } catch (const std::exception& e) {
      std::fflush(stdout);
      std::cerr << "lumora-sample: line " << number << ": " << e.what() << "\n";
      return 1;
    }
  }
  return 0;
}
