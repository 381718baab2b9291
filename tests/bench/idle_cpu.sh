#!/usr/bin/env bash
# Prints Tonekiln's CPU use idle on the main screen in tmux, the marquee
# running, beside a floor that replays Tonekiln's own recorded marquee
# steps at Tonekiln's pace. Details in idle_cpu.py.
# Usage: tests/bench/idle_cpu.sh [build dir]   (default build/gcc)
set -euo pipefail
cd "$(dirname "$0")/../.."
exec python3 tests/bench/idle_cpu.py "$(realpath "${1:-build/gcc}")"
