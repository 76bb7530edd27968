#!/usr/bin/env bash
# The cold start on the Release build, every case in a fresh process:
# `Lumora::initialize` on a bundle with a 100,000-key sequence file (on the
# store of earlier launches, and on a store made anew) against a bare simdjson
# load and parse of the same sequence file, and the same process left idle.
# Each case runs RUNS times, interleaved; the medians are reported: the time
# the operation took inside its process and the process's peak resident
# memory, then the ratio of the times and the peak memory above the idle
# process against the file's size. Everything is written to a temporary
# directory, removed at the end.
#
#   scripts/measure-cold-start.sh [RUNS [BUILD_DIR]]   (defaults: 31, build/release)
#
# Without BUILD_DIR the release preset is configured and built first.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/measure-cold-start.sh [RUNS [BUILD_DIR]]"
if (($# > 2)) || { (($# >= 1)) && ! [[ "$1" =~ ^[1-9][0-9]*$ ]]; }; then
  echo "$usage" >&2
  exit 2
fi
runs="${1:-31}"
if (($# == 2)); then
  build="$2"
else
  scripts/ensure-packages.sh
  build=build/release
  cmake --preset release >/dev/null
  cmake --build --preset release --target cold_start >/dev/null
fi
program="$build/bench/cold_start"
[ -x "$program" ] || { echo "measure-cold-start.sh: no $program" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$program" make "$dir"
file_bytes=$(stat -c %s "$dir/bench-ios_cv_sequences_us_sess_1.json")

cases=(idle parse initialize initialize-new-store)
# One unrecorded round: the files enter the page cache, the store is made.
for c in "${cases[@]}"; do "$program" "$c" "$dir" >/dev/null; done
for ((i = 0; i < runs; i++)); do
  for c in "${cases[@]}"; do "$program" "$c" "$dir"; done
done >"$dir/results"

median() {  # CASE COLUMN
  awk -v c="$1" -v k="$2" '$1 == c { print $k }' "$dir/results" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "$runs runs of each case; sequence file: $file_bytes bytes"
printf '%-22s %10s %14s\n' case "time (ms)" "peak RSS (MB)"
declare -A us kb
for c in "${cases[@]}"; do
  us[$c]=$(median "$c" 2)
  kb[$c]=$(median "$c" 3)
  awk -v c="$c" -v t="${us[$c]}" -v m="${kb[$c]}" \
    'BEGIN { printf "%-22s %10.2f %14.1f\n", c, t / 1000, m / 1024 }'
done
for c in initialize initialize-new-store; do
  awk -v c="$c" -v t="${us[$c]}" -v p="${us[parse]}" -v m="${kb[$c]}" -v i="${kb[idle]}" \
    -v f="$file_bytes" 'BEGIN {
      printf "%-22s %.2fx the bare parse, %.2fx the file size above idle\n",
             c, t / p, (m - i) * 1024 / f }'
done
awk -v m="${kb[parse]}" -v i="${kb[idle]}" -v f="$file_bytes" \
  'BEGIN { printf "%-22s %.2fx the file size above idle\n", "parse", (m - i) * 1024 / f }'
