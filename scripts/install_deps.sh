#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, once: when all
# are present it does nothing (no network needed).
# Usage: scripts/install_deps.sh [build|windows|test]
#   build:   what the Linux build needs
#   windows: that, plus the mingw-w64 cross compiler and GoogleTest's sources
#   test:    everything the tests and the benchmark use
set -euo pipefail

BUILD_PACKAGES=(g++ cmake ninja-build)
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 googletest)
TEST_PACKAGES=(
  libgtest-dev googletest libbenchmark-dev python3
  ffmpeg sox flac sndfile-programs
  clang libclang-rt-14-dev llvm
  g++-mingw-w64-x86-64 wine wine64 xvfb xdotool locales
  hyperfine time python3-pyte strace eatmydata
)

packages=("${BUILD_PACKAGES[@]}")
case "${1:-build}" in
  build) ;;
  windows) packages+=("${WINDOWS_PACKAGES[@]}") ;;
  test) packages+=("${TEST_PACKAGES[@]}") ;;
  *) echo "usage: $0 [build|windows|test]" >&2; exit 2 ;;
esac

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
