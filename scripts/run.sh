#!/usr/bin/env bash
# Builds wav16 if needed, then runs it on the files given:
#   bash scripts/run.sh recording1.wav recording2.wav
# Only the tool's own output shows, unless the build fails: then the
# compiler's errors show and the exit status is 1.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build_tool.sh"
exec "$root/build-tool/wav16" "$@"
