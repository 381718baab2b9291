#!/usr/bin/env bash
# Prints the wall time of restore defaults (all 61 sounds) in Tonekiln on a
# copy of freedoom1.wad, and DOOM.WAD's size before and after: with every
# sound replaced first and with the WAD's own sounds, each also as 61 tkins
# runs from a script. Details in restore_defaults.py.
# Usage: tests/bench/restore_defaults.sh [build dir]   (default build/gcc)
set -euo pipefail
cd "$(dirname "$0")/../.."
exec python3 tests/bench/restore_defaults.py "$(realpath "${1:-build/gcc}")"
