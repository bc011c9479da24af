#!/usr/bin/env bash
# Builds wav16 if needed and installs it as PREFIX/bin/wav16:
#   bash scripts/install.sh              # /usr/local/bin/wav16 (as root)
#   bash scripts/install.sh "$HOME/.local"
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build_tool.sh"
cmake --install "$root/build-tool" --prefix "${1:-/usr/local}"
