#!/usr/bin/env bash
# The instructions that one `sendEvent` costs, counted by callgrind on the
# Release build: a listed event that earns no new conversion value (without
# properties, and with two), an unlisted event, and a listed event from a
# premium user (the floor: the analytics client and the premium check alone),
# and a listed event after the host wrote a key of its own to the same store
# (the checks and stored values read again; the write itself included).
# Each case runs twice, with two event counts; the difference of the two
# instruction totals over the difference of the counts is the cost of one
# event, the start-up and the exit cancelling out. The stand-ins keep nothing;
# the store is SQLite in a temporary directory that the program removes.
#
#   scripts/measure-event-cost.sh [BUILD_DIR]   (default: build/release)
#
# Without BUILD_DIR the release preset is configured and built first.
set -euo pipefail
cd "$(dirname "$0")/.."
if (($# > 1)); then
  echo "usage: scripts/measure-event-cost.sh [BUILD_DIR]" >&2
  exit 2
fi
scripts/ensure-packages.sh valgrind
if (($# == 1)); then
  build="$1"
else
  build=build/release
  cmake --preset release >/dev/null
  cmake --build --preset release --target event_cost >/dev/null
fi
program="$build/bench/event_cost"
[ -x "$program" ] || { echo "measure-event-cost.sh: no $program" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Multiples of 7: the listed case sends seven events in turn.
short=700
long=7700

instructions() {  # CASE COUNT
  valgrind --tool=callgrind --callgrind-out-file="$out/$1.$2" "$program" "$1" "$2" 2>/dev/null
  sed -n 's/^totals: \([0-9]*\).*/\1/p' "$out/$1.$2"
}

printf '%-18s %12s\n' case instructions
for kind in listed listed-properties unlisted premium changed-store; do
  a=$(instructions "$kind" "$short")
  b=$(instructions "$kind" "$long")
  printf '%-18s %12d\n' "$kind" $(((b - a) / (long - short)))
done
