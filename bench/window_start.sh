#!/usr/bin/env bash
# Cold start and idle memory of the real window beside MiniBrowser (see bench/window_start.py).
set -euo pipefail
cd "$(dirname "$0")/.."
exec /usr/bin/python3 bench/window_start.py "${1:-build}" "${2:-5}"
