// One case of the cold-start measurement, in a process of its own
// (scripts/measure-cold-start.sh runs each case many times):
//
//   cold_start make DIR                  writes the shared bench bundle into DIR
//   cold_start idle DIR                  sets up as below and does nothing else
//   cold_start parse DIR                 a bare simdjson load and parse of the
//                                        bundle's sequence file
//   cold_start initialize DIR            Lumora::initialize on the bundle, with
//                                        the store under DIR kept from earlier runs
//   cold_start initialize-new-store DIR  the same on a store made anew
//
// Each prints one line: the case, the microseconds the operation took and
// the process's peak resident memory in kilobytes.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <simdjson.h>

#include "BenchBundle.h"
#include "lumora/Lumora.h"

namespace {

namespace fs = std::filesystem;

int usage() {
  std::fputs("usage: cold_start make|idle|parse|initialize|initialize-new-store DIR\n", stderr);
  return 2;
}

long peakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  const std::string_view kind = argv[1];
  const fs::path dir = argv[2];
  if (kind == "make") {
    lumora::bench::writeBundle(dir);
    return 0;
  }
  if (kind != "idle" && kind != "parse" && kind != "initialize" &&
      kind != "initialize-new-store") {
    return usage();
  }

  // The default user defaults, as a host has them, under DIR.
  const fs::path data = fs::absolute(dir) / "data";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  if (kind == "initialize-new-store") fs::remove_all(data);
  lumora::bench::installPieces(dir);

  const auto start = std::chrono::steady_clock::now();
  if (kind == "parse") {
    simdjson::dom::parser parser;
    simdjson::padded_string json;
    simdjson::dom::element root;
    if (simdjson::padded_string::load((dir / lumora::bench::kFirstSessionSequenceFile).string())
                .get(json) != simdjson::SUCCESS ||
        parser.parse(json).get(root) != simdjson::SUCCESS) {
      std::fputs("cold_start: the sequence file does not parse\n", stderr);
      return 1;
    }
  } else if (kind != "idle") {
    lumora::Lumora::initialize(lumora::Configuration(lumora::Configuration::Environment::sandbox,
                                                     "LumoraKeys", lumora::LogLevel::error));
  }
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
  std::printf("%s %lld %ld\n", argv[1], static_cast<long long>(micros), peakResidentKilobytes());
  return 0;
}
