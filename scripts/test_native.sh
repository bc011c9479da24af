#!/usr/bin/env bash
# The Linux build: unit tests and end-to-end tests on the built executable,
# then run.sh and install.sh on a copy of the tree (a temporary prefix, never
# /usr/local). Each part says its name first; the Python tests' output comes
# on standard output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The locale is set here, not inherited: the steps make and read non-ASCII
# file names (Wine maps them to Unix names through the locale) and run Python
# on UTF-8 text. C.UTF-8 is on every Debian system; the tool's own tests set
# the locale of each run themselves.
export LC_ALL=C.UTF-8
unset LANGUAGE
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
echo "--- build (build/)"
cmake --build "$root/build"
echo "--- unit tests (GoogleTest, through CTest)"
ctest --test-dir "$root/build" --output-on-failure -E '^e2e$'
# The end-to-end suite as CTest's e2e test runs it (tests/CMakeLists.txt),
# but directly: its output, each test listed as it runs, shows as it comes.
echo "--- Python tests (unittest): end-to-end, tests/e2e"
WAV16_EXE="$root/build/wav16" timeout 900 /usr/bin/python3 -m unittest discover -v \
  -s "$root/tests/e2e" -t "$root/tests/e2e" -p "test_*.py" 2>&1
echo "--- Python tests (unittest): run.sh and install.sh, tests/scripts"
timeout 900 /usr/bin/python3 -m unittest discover -v -s "$root/tests/scripts" -t "$root/tests/scripts" \
  -p "test_*.py" 2>&1
