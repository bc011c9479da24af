#!/usr/bin/env bash
# Large recordings converted whole (tests/large) by the Linux build, or by the
# executable WAV16_EXE names (scripts/test_windows.sh runs wav16.exe so,
# under Wine): sparse inputs of 2.1 GB, 2.4 GB, 3 GiB, 4.5 GiB and 6.6 GB,
# RIFF and RF64, their samples checked at marked frames. Each case skips itself (saying why) when the disk
# has no room for its input, its output and 1 GB more (12 GB for the largest).
#   bash scripts/test_large_file.sh
#   WAV16_LARGE_DIR=/mnt/big WAV16_EXE=build-asan/wav16 bash scripts/test_large_file.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The locale is set here, not inherited: the steps make and read non-ASCII
# file names (Wine maps them to Unix names through the locale) and run Python
# on UTF-8 text. C.UTF-8 is on every Debian system; the tool's own tests set
# the locale of each run themselves.
export LC_ALL=C.UTF-8
unset LANGUAGE
if [ -z "${WAV16_EXE:-}" ]; then
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build" --target wav16
  export WAV16_EXE="$root/build/wav16"
fi
echo "--- Python tests (unittest): large recordings, tests/large"
timeout 1800 python3 "$root/tests/large/test_large_file.py" -v 2>&1
