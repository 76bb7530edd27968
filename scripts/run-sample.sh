#!/usr/bin/env bash
# Builds the sample host and plays the example script on the example bundle.
# Extra arguments go to the sample host (e.g. --trace). The user defaults live
# in build/sample-defaults.sqlite, so a second run shows a returning user.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh
cmake --preset release >/dev/null
cmake --build --preset release --target lumora-sample >/dev/null
exec build/release/examples/lumora-sample --bundle examples/bundle \
  --defaults build/sample-defaults.sqlite "$@" examples/first-session.jsonl
