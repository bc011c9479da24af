#!/usr/bin/env bash
# Builds and runs every test, installing what is missing first:
#   bash scripts/test.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install_deps.sh" test

step() {
  echo
  echo "=== $1"
  shift
  "$@"
}

step "Linux build: unit and end-to-end tests" bash "$root/scripts/test_native.sh"
echo
echo "all tests passed"
