#!/usr/bin/env bash
# Builds the library and runs every test. The optional argument names a
# CMake preset with tests: "ci" (default: GCC, warnings as errors), "dev",
# "asan", "tsan", "shared" or "release" (-O3, warnings as errors). The preset
# "fuzz" builds no tests: it is refused with exit status 2, as is an unknown
# preset.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/run-tests.sh [PRESET]   (default: ci)"
case "${1:-}" in
  -h|--help) echo "$usage"; exit 0 ;;
esac
if (($# > 1)); then
  echo "$usage" >&2
  exit 2
fi
preset="${1:-ci}"
scripts/ensure-packages.sh

# Preset names as `cmake --list-presets` prints them: `  "name"  - description`.
names() { cmake --list-presets="$1" | sed -n 's/^  "\([^"]*\)".*/\1/p'; }
with_tests=$(names test)
if ! grep -qxF -- "$preset" <<<"$with_tests"; then
  if grep -qxF -- "$preset" <<<"$(names configure)"; then
    echo "run-tests.sh: the preset \"$preset\" builds no tests." >&2
    echo "To build it: cmake --preset $preset && cmake --build --preset $preset" >&2
  else
    echo "run-tests.sh: there is no preset \"$preset\"." >&2
  fi
  echo "Presets with tests: $(paste -sd ' ' <<<"$with_tests")." >&2
  exit 2
fi
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(nproc)"
