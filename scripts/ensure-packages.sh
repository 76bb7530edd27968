#!/usr/bin/env bash
# Installs the Debian packages this project builds with, when any is missing.
set -euo pipefail
packages=(g++ clang libclang-rt-14-dev cmake ninja-build pkg-config
          libsimdjson-dev libsqlite3-dev libasio-dev libicu-dev uuid-dev
          libgtest-dev libgmock-dev libbenchmark-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
