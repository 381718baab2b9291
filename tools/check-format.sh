#!/usr/bin/env bash
# Checks that the C++ sources follow .clang-format: prints each file that
# clang-format would change, with the diff when -v is given, and exits 1
# if there is one. Changes nothing; to apply the layout to a file, run
# clang-format -i FILE.
# Usage: tools/check-format.sh [-v] [FILE...]   (default: every tracked .cpp and .h)
set -euo pipefail
cd "$(dirname "$0")/.."
verbose=0
if [ "${1:-}" = -v ]; then
  verbose=1
  shift
fi
FORMAT=${CLANG_FORMAT:-$(command -v clang-format || command -v clang-format-14 || true)}
if [ -z "$FORMAT" ]; then
  echo "check-format: clang-format not found (apt-get install clang-format)" >&2
  exit 2
fi
if [ $# -eq 0 ]; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  files=("$@")
fi
bad=0
for file in "${files[@]}"; do
  if ! "$FORMAT" --style=file "$file" | cmp -s "$file" -; then
    bad=$((bad + 1))
    echo "needs formatting: $file"
    if [ "$verbose" = 1 ]; then
      "$FORMAT" --style=file "$file" | diff -u "$file" - | sed 1,2d || true
    fi
  fi
done
if [ "$bad" -gt 0 ]; then
  echo "check-format: $bad of ${#files[@]} files differ from .clang-format" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files follow .clang-format"
