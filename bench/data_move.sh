#!/usr/bin/env bash
# A large data folder moved onto another file system and back, beside a baseline build (see bench/data_move.py).
set -euo pipefail
cd "$(dirname "$0")/.."
exec /usr/bin/python3 bench/data_move.py "${1:-build}" "${2:-}" "${3:-5}"
