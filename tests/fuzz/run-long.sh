#!/usr/bin/env bash
# Long fuzz runs: builds the fuzz build (clang++, AddressSanitizer +
# UndefinedBehaviorSanitizer, libFuzzer) and runs every fuzz target for the
# given number of seconds, 600 by default, as many at once as there are
# processors.
#
#   tests/fuzz/run-long.sh [seconds]
#
# Each target's corpus grows in <build>/corpus/<target> (its seeds in
# tests/fuzz/seeds/<target> are read as well), its output goes to
# <build>/logs/<target>.log and a finding (crash, sanitizer report, an input
# that runs longer than TK_FUZZ_INPUT_TIMEOUT seconds, 25 by default) is
# written to <build>/findings/. The build directory is build/fuzz, or
# TK_FUZZ_BUILD. Exits 1 when any target found something.
set -euo pipefail
cd "$(dirname "$0")/../.."

RUN_SECONDS=${1:-600}
if ! [[ "$RUN_SECONDS" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [seconds]  (a whole number of seconds, 600 by default)" >&2
  exit 2
fi
BUILD=${TK_FUZZ_BUILD:-build/fuzz}
INPUT_TIMEOUT=${TK_FUZZ_INPUT_TIMEOUT:-25}
JOBS=$(nproc)

# The targets are those the fuzz build defines: tk_fuzz(<name> ...).
TARGETS=$(sed -n 's/^tk_fuzz(\([A-Za-z0-9_]*\) .*/\1/p' tests/fuzz/CMakeLists.txt)
if [ -z "$TARGETS" ]; then
  echo "no fuzz targets in tests/fuzz/CMakeLists.txt" >&2
  exit 1
fi

echo "== fuzz build in $BUILD"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTK_SANITIZE=ON -DTK_FUZZ=ON >/dev/null
# shellcheck disable=SC2086
cmake --build "$BUILD" -j "$JOBS" --target $TARGETS

mkdir -p "$BUILD/logs" "$BUILD/findings"
echo "== $(echo "$TARGETS" | wc -w) targets, ${RUN_SECONDS} s each, up to $JOBS at once"

run_target() {
  local target=$1
  local corpus="$BUILD/corpus/$target"
  local seeds="tests/fuzz/seeds/$target"
  mkdir -p "$corpus"
  [ -d "$seeds" ] || seeds=""
  local status=0
  # shellcheck disable=SC2086
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
    "$BUILD/tests/fuzz/$target" -max_total_time="$RUN_SECONDS" -timeout="$INPUT_TIMEOUT" \
    -print_final_stats=1 -artifact_prefix="$BUILD/findings/$target-" \
    "$corpus" $seeds >"$BUILD/logs/$target.log" 2>&1 || status=$?
  echo "$status" >"$BUILD/logs/$target.status"
}

for target in $TARGETS; do
  rm -f "$BUILD/logs/$target.status"
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do
    sleep 1
  done
  run_target "$target" &
done
wait

failed=0
for target in $TARGETS; do
  log="$BUILD/logs/$target.log"
  if [ "$(cat "$BUILD/logs/$target.status" 2>/dev/null)" = 0 ]; then
    runs=$(grep -o 'Done [0-9]* runs' "$log" | tail -1 || true)
    echo "$target: ${runs:-done} in ${RUN_SECONDS} s without a finding"
  else
    failed=1
    echo "$target: FOUND SOMETHING (log $log, inputs in $BUILD/findings/$target-*)"
    tail -30 "$log" | sed 's/^/    /'
  fi
done
[ "$failed" -eq 0 ] && echo "== no findings" || echo "== findings above"
exit "$failed"
