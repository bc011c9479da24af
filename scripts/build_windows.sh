#!/usr/bin/env bash
# Cross-compiles the 64-bit Windows executable with mingw-w64:
#   bash scripts/build_windows.sh      ->  build-win/wav16.exe
# It links the C and C++ runtimes statically: the .exe needs only DLLs that
# every Windows has. The unit tests (build-win/tests/wav16_tests.exe) are
# built too, unless WAV16_BUILD_TESTS=OFF is in the environment.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-win"
bash "$root/scripts/install_deps.sh" windows >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DWAV16_BUILD_TESTS="${WAV16_BUILD_TESTS:-ON}" >/dev/null
cmake --build "$build"
echo "built $build/wav16.exe"
