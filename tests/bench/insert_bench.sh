#!/usr/bin/env bash
# Prints the wall time of a whole tkins process that inserts a sound, first
# and next insert, beside the append floor run as a process too, for
# freedoom2.wad and a WAD with ten times its directory entries. Details in
# insert_bench.py.
# Usage: tests/bench/insert_bench.sh [build dir]   (default build/gcc)
set -euo pipefail
cd "$(dirname "$0")/../.."
exec python3 tests/bench/insert_bench.py "$(realpath "${1:-build/gcc}")"
