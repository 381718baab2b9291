#!/usr/bin/env bash
# Prints the wall time of restore defaults (all 61 sounds) in Tonekiln on a
# copy of freedoom1.wad with every sound replaced first, beside 61 runs of
# the append floor and 61 tkins runs from a script, interleaved round by
# round. Details in restore_defaults.py.
# Usage: tests/bench/restore_defaults.sh [build dir]   (default build/gcc)
set -euo pipefail
cd "$(dirname "$0")/../.."
exec python3 tests/bench/restore_defaults.py "$(realpath "${1:-build/gcc}")"
