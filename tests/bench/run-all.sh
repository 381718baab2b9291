#!/usr/bin/env bash
# Runs every benchmark of tests/bench/ on one build and prints their
# figures, then one table of all of them: per measure, its floor and
# Tonekiln's figure (the medians) and the ratio Tonekiln / floor (smallest,
# median and largest over the rounds of one interleaved run), with the
# goal where there is one. The header says where and when it ran.
# Usage: tests/bench/run-all.sh [build dir]   (default build/gcc)
# It takes about four minutes; each benchmark's own variables apply.
set -uo pipefail
cd "$(dirname "$0")/../.."
BUILD=$(realpath "${1:-build/gcc}")
for program in app/tonekiln inserter/tkins; do
  if [ ! -x "$BUILD/$program" ]; then
    echo "run-all: no $program in $BUILD (build it first)" >&2
    exit 2
  fi
done
for tool in tmux sox g++ pkg-config; do
  command -v "$tool" >/dev/null || { echo "run-all: $tool is needed" >&2; exit 2; }
done
table=$(mktemp)
trap 'rm -f "$table"' EXIT
export TK_BENCH_TABLE=$table
failed=()
start=$(date +%s)
for bench in insert_bench convert_bench play_cpu key_latency restore_defaults idle_cpu marquee_bytes; do
  echo "== $bench"
  if [ "$bench" = key_latency ]; then
    tests/bench/key_latency.sh "$BUILD" || failed+=("$bench")
  else
    python3 "tests/bench/$bench.py" "$BUILD" || failed+=("$bench")
  fi
  echo
done
echo "== the table"
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(git rev-parse --short HEAD 2>/dev/null || echo 'no git'), $BUILD," \
  "$(( $(date +%s) - start )) s"
echo "$(lscpu | sed -n 's/^Model name: *//p'), $(nproc) CPUs, $(uname -sr)," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg), files in $(findmnt -n -o FSTYPE -T "${TMPDIR:-/tmp}" 2>/dev/null || stat -f -c %T "${TMPDIR:-/tmp}")"
echo
python3 tests/bench/print_table.py "$table"
if [ ${#failed[@]} -gt 0 ]; then
  echo "run-all: failed: ${failed[*]}" >&2
  exit 1
fi
