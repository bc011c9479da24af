#!/usr/bin/env bash
# Builds build-tool/wav16 when it is missing or older than the sources; used
# by run.sh and install.sh. While it installs packages or builds, one line on
# standard error says so; otherwise it is quiet when the build succeeds. When
# the build fails, its own output (the compiler's errors) goes to standard
# error and the script exits 1.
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

# Says what the wait is for, on standard error, only when there is something
# to build: nothing shows when the executable is up to date.
if [ ! -f "$build/CMakeCache.txt" ] || [ ! -x "$build/wav16" ] ||
   ! cmake --build "$build" --target wav16 -- -n 2>/dev/null | grep -q "no work to do"; then
  echo "building wav16..." >&2
fi

# The build needs only a compiler, CMake and Ninja; the test libraries are not
# required for it.
if [ ! -f "$build/CMakeCache.txt" ]; then
  quietly cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWAV16_BUILD_TESTS=OFF
fi
# Rebuilds only what changed since the last run; nothing when nothing did.
quietly cmake --build "$build" --target wav16
