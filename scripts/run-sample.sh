#!/usr/bin/env bash
# Builds the sample host (preset "release") and plays a script with it on the
# example bundle: the SCRIPT given on the command line ("-" for the standard
# input), or else examples/first-session.jsonl. The other arguments go to the
# sample host (--trace, --bundle DIR, --defaults FILE, --help); paths are taken
# from the current directory. The user defaults live in
# build/sample-defaults.sqlite unless --defaults names another file, so a
# second run shows a returning user. Installation and build messages go to the
# standard error: the standard output holds only what the sample host prints.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"
sample="$build/examples/lumora-sample"

# Does the command line name its own script (or ask only for help)? A lone
# "-" stands for the standard input: it is dropped, and no script is added.
has_script=no
help=no
args=()
while (($#)); do
  case "$1" in
    --bundle|--defaults)  # the option's value follows; without one, the host says so
      args+=("$1"); shift
      (($#)) || { has_script=yes; break; } ;;
    -) has_script=yes; shift; continue ;;
    -h|--help) help=yes ;;
    -*) ;;
    *) has_script=yes ;;
  esac
  args+=("$1")
  shift
done

"$root/scripts/ensure-packages.sh"
if [ ! -f "$build/build.ninja" ]; then
  echo "run-sample.sh: configuring the release build in build/release" >&2
  (cd "$root" && cmake --preset release) >&2
fi
# The build's lines pass through as they come, after a heading; an up-to-date
# sample host builds nothing and so prints nothing.
show_build() {
  local line heading=no
  while IFS= read -r line; do
    case "$line" in
      "ninja: no work to do." | *"Re-checking globbed directories..."*) continue ;;
    esac
    if [ "$heading" = no ]; then
      echo "run-sample.sh: building the sample host in build/release (the first build takes a few minutes)"
      heading=yes
    fi
    printf '%s\n' "$line"
  done
}
(cd "$root" && cmake --build --preset release --target lumora-sample 2>&1) | show_build >&2

defaults=(--bundle "$root/examples/bundle" --defaults "$root/build/sample-defaults.sqlite")
if [ "$help" = yes ]; then
  "$sample" "${defaults[@]}" ${args[@]+"${args[@]}"} || exit
  echo "scripts/run-sample.sh gives it --bundle examples/bundle and --defaults"
  echo "build/sample-defaults.sqlite (the arguments given take precedence) and,"
  echo "without a SCRIPT, examples/first-session.jsonl."
elif [ "$has_script" = yes ]; then
  exec "$sample" "${defaults[@]}" ${args[@]+"${args[@]}"}
else
  exec "$sample" "${defaults[@]}" ${args[@]+"${args[@]}"} "$root/examples/first-session.jsonl"
fi
