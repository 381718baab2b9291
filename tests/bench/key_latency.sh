#!/usr/bin/env bash
# Prints the time from a key sent to the terminal until the screen shows its
# effect, Tonekiln's sound list beside a minimal program that only echoes a
# key, interleaved key by key, 200 keys each at random moments: in tmux
# (key_latency.py), then on a bare pty without tmux (key_latency_pty.py),
# which tells Tonekiln's own share of the time.
# Usage: tests/bench/key_latency.sh [build dir]   (default build/gcc)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=$(realpath "${1:-build/gcc}")
python3 tests/bench/key_latency.py "$BUILD"
python3 tests/bench/key_latency_pty.py "$BUILD"
