#!/usr/bin/env bash
# Builds build-tool/wav16 when it is missing or older than the sources; used
# by run.sh and install.sh. Quiet when the build succeeds; when it fails, the
# build's own output (the compiler's errors) goes to standard error and the
# script exits 1.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-tool"
bash "$root/scripts/install_deps.sh" build >&2

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
quietly() {
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "the build of wav16 failed (above); nothing was run" >&2
    exit 1
  fi
}

# The build needs only a compiler, CMake and Ninja; the test libraries are not
# required for it.
if [ ! -f "$build/CMakeCache.txt" ]; then
  quietly cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWAV16_BUILD_TESTS=OFF
fi
# Rebuilds only what changed since the last run; nothing when nothing did.
quietly cmake --build "$build" --target wav16
