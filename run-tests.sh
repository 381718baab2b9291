#!/usr/bin/env bash
# Installs what the tests need (Debian packages), checks the layout of the
# C++ sources (tools/check-format.sh) and the folder dependency graph
# (tests/include_graph.py), builds with g++, runs the
# whole suite (unit tests and the tmux end-to-end tests), builds the Debug
# configuration with g++ and runs its unit tests (-O0 warns differently from
# -O2, and -Werror holds in both), builds and checks the Debian package, then
# builds with clang++ under AddressSanitizer + UndefinedBehaviorSanitizer,
# runs the unit tests again with LeakSanitizer on and gives every fuzz target
# a short run.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES="cmake ninja-build g++ clang libclang-rt-14-dev pkg-config libncurses-dev
  libsndfile1-dev libsoxr-dev libebur128-dev libgtest-dev tmux freedoom sox python3 man-db"
# The Debian package's build and its checks (tests/package/check-deb.sh).
PACKAGES="$PACKAGES build-essential dpkg-dev debhelper lintian libsdl2-dev"
# The layout check (.clang-format).
PACKAGES="$PACKAGES clang-format"
tests/install-packages.sh $PACKAGES

JOBS=$(nproc)
FUZZ_SECONDS=${TK_FUZZ_SECONDS:-15}

echo "== the layout of the C++ sources"
tools/check-format.sh
echo "== the folder dependency graph"
tests/include_graph.py

echo "== g++ build"
cmake -S . -B build/gcc -G Ninja -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build build/gcc -j "$JOBS"
echo "== all tests (g++ build)"
ctest --test-dir build/gcc --output-on-failure -j "$JOBS"

echo "== g++ Debug build, unit tests"
cmake -S . -B build/debug -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/debug -j "$JOBS"
ctest --test-dir build/debug -L unit --output-on-failure -j "$JOBS"

echo "== the Debian package, built in a clean copy of the tree"
tests/package/check-deb.sh "$JOBS"

echo "== clang++ build with AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTK_SANITIZE=ON -DTK_FUZZ=ON >/dev/null
cmake --build build/asan -j "$JOBS"
echo "== unit tests under the sanitizers, leaks checked"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -L unit --output-on-failure -j "$JOBS"

echo "== fuzz targets, ${FUZZ_SECONDS} s each"
for target in build/asan/tests/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  corpus="build/asan/fuzz-corpus/$(basename "$target")"
  mkdir -p "$corpus"
  seeds="tests/fuzz/seeds/$(basename "$target")"
  [ -d "$seeds" ] || seeds=""
  ASAN_OPTIONS=detect_leaks=1 "$target" -max_total_time="$FUZZ_SECONDS" -print_final_stats=0 \
    "$corpus" $seeds >"$corpus.log" 2>&1 || { tail -40 "$corpus.log"; echo "fuzz target $target failed"; exit 1; }
  echo "$(basename "$target"): $(grep -o 'Done [0-9]* runs' "$corpus.log" | tail -1) without a finding"
done
echo "== all tests passed"
