#!/usr/bin/env bash
# Builds wav16 if needed, then runs it on the files given:
#   bash scripts/run.sh recording1.wav recording2.wav
# The build (build-tool/) needs only a compiler, CMake and Ninja; the test
# libraries are not required for it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-tool"
bash "$root/scripts/install_deps.sh" build >&2
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWAV16_BUILD_TESTS=OFF >/dev/null
fi
# Rebuilds only what changed since the last run; nothing when nothing did.
cmake --build "$build" --target wav16 >/dev/null
exec "$build/wav16" "$@"
