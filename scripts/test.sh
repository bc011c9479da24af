#!/usr/bin/env bash
# Builds and runs every test, installing what is missing first:
#   bash scripts/test.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The locale is set here, not inherited: the steps make and read non-ASCII
# file names (Wine maps them to Unix names through the locale) and run Python
# on UTF-8 text. C.UTF-8 is on every Debian system; the tool's own tests set
# the locale of each run themselves.
export LC_ALL=C.UTF-8
unset LANGUAGE
bash "$root/scripts/install_deps.sh" test

step() {
  echo
  echo "=== $1"
  shift
  "$@"
}

step "Linux build: unit and end-to-end tests" bash "$root/scripts/test_native.sh"
step "ASan+UBSan build: unit and end-to-end tests" bash "$root/scripts/test_sanitize.sh"
step "Fuzzer, 60 s, ASan+UBSan" bash "$root/scripts/test_fuzz.sh"
step "Large files: 2.4 GB to 6.6 GiB" bash "$root/scripts/test_large_file.sh"
step "Windows build under Wine: unit, end-to-end and dialog tests" bash "$root/scripts/test_windows.sh"
step "Release packages: reproducible, complete, installable" bash "$root/scripts/test_package.sh"
echo
echo "all tests passed"
