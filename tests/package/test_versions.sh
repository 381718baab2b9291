#!/bin/sh
# One version everywhere: the Debian changelog's version is the project's
# version, and tonekiln --version and tkins --version print it.
set -u
SOURCE_DIR=${TK_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
BINARY_DIR=${TK_BINARY_DIR:-$SOURCE_DIR/build/gcc}
failed=0
project=${TK_PROJECT_VERSION:?TK_PROJECT_VERSION is not set (ctest sets it)}
changelog=$(sed -n '1s/^tonekiln (\([^)]*\)).*/\1/p' "$SOURCE_DIR/debian/changelog")
if [ "$changelog" != "$project" ]; then
  echo "FAIL: debian/changelog is at version '$changelog', the project at $project"
  failed=1
fi
for program in app/tonekiln inserter/tkins; do
  name=$(basename "$program")
  out=$("$BINARY_DIR/$program" --version </dev/null 2>&1)
  status=$?
  if [ $status -ne 0 ] || [ "$out" != "$name $project" ]; then
    echo "FAIL: $name --version: exit status $status, printed '$out', not '$name $project'"
    failed=1
  fi
done
[ $failed -eq 0 ] && echo "version $project everywhere"
exit $failed
