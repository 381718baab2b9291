#!/bin/sh
# The manual pages tonekiln(6) and tkins(6) render without a single warning
# from man and groff, and tkins(6) names every option `tkins --help` lists.
set -u
SOURCE_DIR=${TK_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
BINARY_DIR=${TK_BINARY_DIR:-$SOURCE_DIR/build/gcc}
if ! command -v man >/dev/null 2>&1; then
  echo "FAIL: man is not installed (Debian package man-db)"
  exit 1
fi
failed=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for page in tonekiln.6 tkins.6; do
  file=$SOURCE_DIR/docs/$page
  if [ ! -f "$file" ]; then
    echo "FAIL $page: missing"
    failed=1
    continue
  fi
  for width in 80 60; do
    MANWIDTH=$width man --warnings -E UTF-8 -l "$file" >"$tmp/out" 2>"$tmp/err"
    status=$?
    if [ $status -ne 0 ] || [ -s "$tmp/err" ]; then
      echo "FAIL $page at $width columns (man exit status $status):"
      cat "$tmp/err"
      failed=1
    elif ! grep -q '^NAME' "$tmp/out"; then
      echo "FAIL $page at $width columns: no NAME section in the output"
      failed=1
    else
      echo "PASS $page at $width columns: no warnings"
    fi
  done
done
# Every option of the usage text is in the manual page.
if [ -x "$BINARY_DIR/inserter/tkins" ]; then
  MANWIDTH=80 man -E UTF-8 -l "$SOURCE_DIR/docs/tkins.6" 2>/dev/null >"$tmp/tkins.txt"
  "$BINARY_DIR/inserter/tkins" --help | grep -oE -- '(^|[ [(])--?[a-z]+' | sed 's/^[ [(]*//' | sort -u >"$tmp/options"
  missing=""
  while read -r option; do
    grep -q -- "$option" "$tmp/tkins.txt" || missing="$missing $option"
  done <"$tmp/options"
  if [ -n "$missing" ]; then
    echo "FAIL tkins.6 does not document:$missing"
    failed=1
  else
    echo "PASS tkins.6 documents all $(wc -l <"$tmp/options") options of tkins --help"
  fi
else
  echo "FAIL $BINARY_DIR/inserter/tkins not built"
  failed=1
fi
# The environment variables tonekiln --help names are the ones tonekiln(6)
# lists under ENVIRONMENT, no more and no fewer.
if [ -x "$BINARY_DIR/app/tonekiln" ]; then
  MANWIDTH=80 man -E UTF-8 -l "$SOURCE_DIR/docs/tonekiln.6" 2>/dev/null |
    sed -n '/^ENVIRONMENT/,/^[A-Z]/p' | sed -n 's/^       \([A-Z][A-Z_, ]*[A-Z_]\)\( .*\)\{0,1\}$/\1/p' |
    tr ',' '\n' | tr -d ' ' | grep -E '^[A-Z][A-Z_]{2,}$' | sort -u >"$tmp/man-env"
  "$BINARY_DIR/app/tonekiln" --help | sed -n '/^Environment:/,$p' |
    grep -oE '\<[A-Z][A-Z_]{2,}\>' | grep -vE '^(UTF|DOOM|WAD)$' | sort -u >"$tmp/help-env"
  if ! diff "$tmp/man-env" "$tmp/help-env" >"$tmp/env-diff"; then
    echo "FAIL tonekiln --help and tonekiln(6) ENVIRONMENT name different variables (< man, > help):"
    cat "$tmp/env-diff"
    failed=1
  else
    echo "PASS tonekiln --help names the $(wc -l <"$tmp/man-env") variables of tonekiln(6)"
  fi
else
  echo "FAIL $BINARY_DIR/app/tonekiln not built"
  failed=1
fi
exit $failed
