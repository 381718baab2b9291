#!/usr/bin/env bash
# Prints the time from a key sent to the terminal until the screen shows its
# effect: the median and the maximum of 50 Down keys, each sent at a random
# moment, in Tonekiln's sound list in tmux, against the same for a minimal
# program that only echoes a key (goal: median within 1.5x of that floor);
# then the same pair on a bare pty, without tmux, which tells Tonekiln's own
# share of the time.
# Usage: tests/bench/key_latency.sh [build dir]   (default build/gcc)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=$(realpath "${1:-build/gcc}")
python3 tests/bench/key_latency.py "$BUILD"
python3 tests/bench/key_latency_pty.py "$BUILD"
