#!/usr/bin/env bash
# Prints the bytes Tonekiln writes to the terminal per marquee step, for each
# pane, against a row-by-row encoder that sends only the changed cells, only
# the attribute fields that change and the cheapest move (goal: at most
# 1.05x), and a strict lower bound. Details in marquee_bytes.py.
# Usage: tests/bench/marquee_bytes.sh [build dir]   (default build/gcc)
set -euo pipefail
cd "$(dirname "$0")/../.."
exec python3 tests/bench/marquee_bytes.py "$(realpath "${1:-build/gcc}")"
