#!/usr/bin/env bash
# The release packages (tests/package): scripts/package.sh run in two fresh
# clones of the checked-out commit (of a commit of the working tree as it is,
# when it has changes not committed), in two folders, the second with
# changes of its own that package.sh must leave out; the packages must be
# byte-identical, hold exactly what is listed (the licence and the changelog
# included), and install and work; lintian reports no error and no warning
# on the .deb.
#   bash scripts/test_package.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
echo "--- Python tests (unittest): release packages, tests/package (two builds first, a few minutes)"
/usr/bin/python3 -m unittest discover -v -s "$root/tests/package" -t "$root/tests/package" -p "test_*.py"
