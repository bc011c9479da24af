#!/usr/bin/env bash
# The Linux build: unit tests and end-to-end tests on the built executable,
# then run.sh and install.sh on a copy of the tree (a temporary prefix, never
# /usr/local).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The locale is set here, not inherited: the steps make and read non-ASCII
# file names (Wine maps them to Unix names through the locale) and run Python
# on UTF-8 text. C.UTF-8 is on every Debian system; the tool's own tests set
# the locale of each run themselves.
export LC_ALL=C.UTF-8
unset LANGUAGE
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build"
ctest --test-dir "$root/build" --output-on-failure
timeout 900 /usr/bin/python3 -m unittest discover -s "$root/tests/scripts" -t "$root/tests/scripts" -p "test_*.py"
