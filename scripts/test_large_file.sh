#!/usr/bin/env bash
# The 2-4 GiB path: a sparse 2.4 GB recording converted whole by the Linux
# build, its samples checked at the start, across 2 GiB, in the middle and at
# the end. Skips itself (saying why) when the disk has less than 5 GB free.
#   bash scripts/test_large_file.sh
#   WAV16_LARGE_DIR=/mnt/big WAV16_EXE=build-asan/wav16 bash scripts/test_large_file.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${WAV16_EXE:-}" ]; then
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build" --target wav16
  export WAV16_EXE="$root/build/wav16"
fi
python3 "$root/tests/large/test_large_file.py" -v
