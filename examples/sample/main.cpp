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

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "Script.h"

namespace {

constexpr const char* usageLine =
    "usage: lumora-sample [--bundle DIR] [--defaults FILE] [--trace] [SCRIPT | -]\n";

// A bad command line: what is wrong and the usage on the standard error,
// exit status 1.
int usage(const std::string& problem) {
  std::cerr << "lumora-sample: " << sample::escaped(problem) << "\n" << usageLine;
  return 1;
}

// --help: the usage and the options on the standard output, exit status 0.
int help() {
  std::cout << usageLine
            << "Plays SCRIPT (JSON Lines; the standard input when absent or \"-\") against the\n"
               "library. Each line is {\"call\": NAME, ...} (an operation of Lumora) or\n"
               "{\"platform\": NAME, ...} (a control of the stand-ins); the README's section\n"
               "\"The sample host\" lists them all with their members.\n"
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

// A script line that failed: the reason on the standard error, exit status 1.
int lineFailed(int number, const std::string& reason) {
  std::fflush(stdout);
  std::cerr << "lumora-sample: line " << number << ": " << reason << "\n";
  return 1;
}

// The next line of the script; errno tells why it failed when `in` goes bad.
bool readLine(std::istream& in, std::string& line) {
  errno = 0;
  return static_cast<bool>(std::getline(in, line));
}

// Prints the rewarded futures that have ended, in the order of their calls.
void printEndedRewards(sample::HostPlatform& host) {
  auto& pending = host.pendingRewards;
  auto next = pending.begin();
  while (next != pending.end() && next->wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    printResult(next->get() ? "true" : "false");
    ++next;
  }
  pending.erase(pending.begin(), next);
}

// The handler a line names, or a ScriptError saying why there is none.
const sample::Handler& handlerFor(const sample::CallTable& table, const sample::CallTable& other,
                                  const std::string& name, bool isCall) {
  if (const auto it = table.find(name); it != table.end()) return it->second;
  std::string message = std::string(isCall ? "unknown call " : "unknown platform control ") +
                        sample::quoted(name);
  if (other.count(name) != 0) {
    message += isCall ? ": it is a platform control, written {\"platform\": " + sample::quoted(name) + ", ...}"
                      : ": it is a call, written {\"call\": " + sample::quoted(name) + ", ...}";
  } else {
    std::vector<std::string_view> names;
    for (const auto& entry : table) names.push_back(entry.first);
    message += std::string(isCall ? " (the calls are " : " (the controls are ") +
               sample::quotedList(names) + ")";
  }
  throw sample::ScriptError(message);
}

}  // namespace

int main(int argc, char** argv) {
  using lumora::platform::Platform;
  std::string bundle, defaults, scriptFile;
  bool standardInput = false;
  sample::HostPlatform host;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--bundle" || arg == "--defaults") {
      if (i + 1 == argc) return usage("option " + arg + " needs a value");
      (arg == "--bundle" ? bundle : defaults) = argv[++i];
    } else if (arg == "--trace") {
      host.trace = true;
    } else if (arg == "-h" || arg == "--help") {
      return help();
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage("unknown option " + arg);
    } else if (!scriptFile.empty() || standardInput) {
      return usage("one script at most, but \"" + arg + "\" is another");
    } else if (arg == "-") {
      standardInput = true;
    } else if (arg.empty()) {
      return usage("the script's name is empty");
    } else {
      scriptFile = arg;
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
  host.mainQueue = std::make_shared<lumora::support::SteppedExecutor>();
  host.backgroundPool = std::make_shared<sample::CountingPool>();
  host.ads = std::make_shared<lumora::platform::ads::LocalAdsClient>(host.device);
  host.audienceNetwork = std::make_shared<lumora::platform::ads::LocalAudienceNetworkSettings>();
  host.purchases = std::make_shared<lumora::platform::purchases::LocalPurchasesClient>(
      Platform::mainBundle(), host.clock);
  host.mainQueue->setAfterEach([&host] { host.settle(); });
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
      const int error = errno;
      std::cerr << "lumora-sample: cannot read the script " << sample::escaped(scriptFile) << ": "
                << (error != 0 ? std::strerror(error) : "it does not open") << "\n";
      return 2;
    }
  }
  std::istream& in = scriptFile.empty() ? std::cin : file;

  simdjson::dom::parser parser;
  std::string line;
  for (int number = 1; readLine(in, line); ++number) {
    // A UTF-8 byte-order mark before the first line is not part of it.
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    try {
      sample::Element root;
      if (auto error = parser.parse(line).get(root)) {
        throw sample::ScriptError(std::string("malformed JSON: ") + simdjson::error_message(error));
      }
      sample::Object args = sample::object(root, "line");
      const auto call = sample::optionalMember(args, "call");
      const auto control = call ? std::nullopt : sample::optionalMember(args, "platform");
      if (!call && !control) throw sample::ScriptError("a line needs a \"call\" or a \"platform\" member");
      const std::string name = call ? sample::text(*call, "call") : sample::text(*control, "platform");
      const sample::Handler* handler =
          call ? &handlerFor(calls, controls, name, true) : &handlerFor(controls, calls, name, false);
      sample::onlyArguments(args, *handler, name);
      const sample::Result result = handler->run(args);
      // Answers of the stand-ins print before the next line.
      host.settle();
      host.mainQueue->runPending();
      host.attribution->drain();
      printEndedRewards(host);
      if (result) printResult(*result);
    } catch (const sample::ScriptError& e) {
      return lineFailed(number, e.what());  // it quotes what it names
    } catch (const std::exception& e) {
      return lineFailed(number, sample::escaped(e.what()));
    }
  }
  if (in.bad()) {
    const int error = errno;  // e.g. EISDIR: a folder opens but does not read
    std::cerr << "lumora-sample: reading the script failed: "
              << (scriptFile.empty() ? "the standard input" : sample::escaped(scriptFile)) << ": "
              << (error != 0 ? std::strerror(error) : "an input error") << "\n";
    return 2;
  }
  // Rewarded requests still open when the script ends: ending the facade ends
  // them (with false), and their results print.
  if (!host.pendingRewards.empty() && lumora::Lumora::isInitialized()) {
    lumora::Lumora::terminate();
    host.settle();
    host.mainQueue->runPending();
  }
  printEndedRewards(host);
  return 0;
}
