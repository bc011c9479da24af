#!/usr/bin/env bash
# Builds wav16 if needed, then runs it on the files given:
#   bash scripts/run.sh recording1.wav recording2.wav
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install_deps.sh" build >&2
if [ ! -x "$root/build/wav16" ] || [ -n "$(find "$root/front" "$root/convert" "$root/console" "$root/common" "$root/CMakeLists.txt" -newer "$root/build/wav16" 2>/dev/null | head -n 1)" ]; then
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build" --target wav16 >/dev/null
fi
exec "$root/build/wav16" "$@"
