#!/usr/bin/env bash
# Installs what the tests need (Debian packages), checks the structure of
# the sources first (the layer rule: tests/include_graph.py; the header
# contracts: tools/check-headers.py; the layout: tools/check-format.sh),
# builds with g++, runs the whole suite (unit tests and the tmux end-to-end
# tests), builds the Debug configuration with g++ and runs its unit tests
# (-O0 warns differently from -O2, and -Werror holds in both), builds and
# checks the Debian package, then builds with clang++ under AddressSanitizer
# + UndefinedBehaviorSanitizer, runs the unit tests again with LeakSanitizer
# on and gives every fuzz target a short run. The builds are the presets of
# CMakePresets.json (gcc, debug, asan), in build/<preset>.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES="cmake ninja-build g++ clang libclang-rt-14-dev pkg-config libncurses-dev
  libsndfile1-dev libsoxr-dev libebur128-dev libgtest-dev tmux freedoom sox python3 man-db"
# DOOM engines that play the applied sounds (tests/e2e/test_pwad_home.py).
PACKAGES="$PACKAGES chocolate-doom dsda-doom"
# The Debian package's build and its checks (tests/package/check-deb.sh).
PACKAGES="$PACKAGES build-essential dpkg-dev debhelper lintian libsdl2-dev"
# The layout check (.clang-format).
PACKAGES="$PACKAGES clang-format"
tests/install-packages.sh $PACKAGES

JOBS=$(nproc)
FUZZ_SECONDS=${TK_FUZZ_SECONDS:-15}

echo "== the layer rule (folders, link lines, each folder's tests)"
tests/include_graph.py
echo "== the header contracts"
tools/check-headers.py
echo "== the layout of the C++ sources"
tools/check-format.sh

# Configure and build the preset $1 (saying "== $2" first), then run its
# tests (saying "== $3" first, unless $3 is empty).
build_and_test() {
  echo "== $2"
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$JOBS"
  if [ -n "$3" ]; then
    echo "== $3"
  fi
  ctest --preset "$1" -j "$JOBS"
}

build_and_test gcc "g++ build" "all tests (g++ build)"
build_and_test debug "g++ Debug build, unit tests" ""

echo "== the Debian package, built in a clean copy of the tree"
tests/package/check-deb.sh "$JOBS"

build_and_test asan "clang++ build with AddressSanitizer + UndefinedBehaviorSanitizer" \
  "unit tests under the sanitizers, leaks checked"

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
