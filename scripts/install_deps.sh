#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, once: when all
# are present it does nothing (no network needed).
# Usage: scripts/install_deps.sh [build|test]
set -euo pipefail

BUILD_PACKAGES=(g++ cmake ninja-build)
TEST_PACKAGES=(
  libgtest-dev libbenchmark-dev python3
  ffmpeg sox
  clang libclang-rt-14-dev llvm
  g++-mingw-w64-x86-64 wine wine64 xvfb xdotool locales
  hyperfine time
)

packages=("${BUILD_PACKAGES[@]}")
if [ "${1:-build}" = test ]; then
  packages+=("${TEST_PACKAGES[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=()
  if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
