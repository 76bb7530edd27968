#!/usr/bin/env bash
# Builds the library and runs every test. The optional argument names a
# CMake preset: "ci" (default: GCC, warnings as errors), "asan", "shared", "dev".
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-ci}"
scripts/ensure-packages.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(nproc)"
