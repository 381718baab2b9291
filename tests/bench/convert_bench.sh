#!/usr/bin/env bash
# Prints tkins's conversion beside sox's: process start apart from the
# conversion per second of audio, and the SNR against an ideal reference.
# The measurement is described in convert_bench.py.
# Usage: tests/bench/convert_bench.sh [build dir]   (default build/gcc)
set -euo pipefail
cd "$(dirname "$0")/../.."
exec python3 tests/bench/convert_bench.py "$(realpath "${1:-build/gcc}")"
