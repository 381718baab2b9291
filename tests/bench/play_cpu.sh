#!/usr/bin/env bash
# Prints the CPU that playing a sound costs, in nanoseconds of run time:
# Tonekiln while a sound plays beside Tonekiln idle, and the playing tkins
# beside a player that sleeps the sound's length. Details in play_cpu.py.
# Usage: tests/bench/play_cpu.sh [build dir]   (default build/gcc)
set -euo pipefail
cd "$(dirname "$0")/../.."
exec python3 tests/bench/play_cpu.py "$(realpath "${1:-build/gcc}")"
