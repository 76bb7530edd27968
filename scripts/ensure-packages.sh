#!/usr/bin/env bash
# Installs the Debian packages this project builds with, when any is missing,
# and any further packages named as arguments (a measurement script's tools).
# Its messages go to the standard error.
set -euo pipefail
# zlib1g-dev: Debian's sqlite3.pc names -lz for static links, which the
# install test's `pkg-config --static` consumer (and a static host) makes.
packages=(g++ clang libclang-rt-14-dev cmake ninja-build pkg-config
          libsimdjson-dev libsqlite3-dev zlib1g-dev libicu-dev uuid-dev
          libgtest-dev libgmock-dev libbenchmark-dev "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing with apt-get (this takes a few minutes): ${missing[*]}" >&2
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "ensure-packages.sh: run as root or install sudo, or install these packages: ${missing[*]}" >&2
      exit 1
    fi
    sudo="sudo"
  fi
  $sudo apt-get update -qq >&2
  # sudo drops the environment, so env sets the front end past it.
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
fi
