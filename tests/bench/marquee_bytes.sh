#!/usr/bin/env bash
# Prints the bytes Tonekiln writes to the terminal per marquee step, for each
# pane, against an ideal row-by-row painter of the cells the step changes
# (goal: at most 1.5x) and a strict lower bound for them. The measurement
# and both figures are described in marquee_bytes.py.
# Usage: tests/bench/marquee_bytes.sh [build dir]   (default build/gcc)
set -euo pipefail
cd "$(dirname "$0")/../.."
exec python3 tests/bench/marquee_bytes.py "$(realpath "${1:-build/gcc}")"
