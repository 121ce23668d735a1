#!/usr/bin/env bash
# A re-extraction over many installed files and a first extraction, beside a baseline build (see bench/reextract.py).
set -euo pipefail
cd "$(dirname "$0")/.."
exec /usr/bin/python3 bench/reextract.py "${1:-build}" "${2:-}" "${3:-5}"
