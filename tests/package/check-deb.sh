#!/usr/bin/env bash
# Builds the Debian package in a clean copy of the tree (the tree itself is
# never written to) and checks it: lintian finds neither an error nor a
# warning, the package holds the programs, the data files, the manual pages
# and the documentation, its dependencies come from the shared libraries,
# its version is the programs' version, and the programs taken out of it
# (dpkg -x, nothing is installed) run --version and make a home with
# tkins --init from the data files beside them; check-docs.sh then holds
# the installed documentation to what these programs do.
#   tests/package/check-deb.sh [JOBS]
set -euo pipefail
SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd)
JOBS=${1:-6}
FREEDOOM=/usr/share/games/doom/freedoom1.wad
INSTALLED_DATA=/usr/share/games/tonekiln

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# ---- A clean copy: the files git knows (tracked or new, not ignored), or
# everything but build/ when this is not a git work tree.
mkdir "$tmp/src"
if git -C "$SOURCE_DIR" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$SOURCE_DIR" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
     tar --null -T - -cf -) | tar -xf - -C "$tmp/src"
else
  tar -C "$SOURCE_DIR" --exclude=./build -cf - . | tar -xf - -C "$tmp/src"
fi

# ---- The build: without the tests (the test command runs them anyway).
echo "building the package"
if ! (cd "$tmp/src" && DEB_BUILD_OPTIONS="nocheck parallel=$JOBS" \
        dpkg-buildpackage -us -uc -b -Pnocheck >"$tmp/build.log" 2>&1); then
  tail -40 "$tmp/build.log"
  echo "FAIL: dpkg-buildpackage -us -uc -b failed"
  exit 1
fi
debs=("$tmp"/tonekiln_*.deb)
[ -f "${debs[0]}" ] || { echo "FAIL: no tonekiln_*.deb made"; exit 1; }
deb=${debs[0]}
echo "built $(basename "$deb")"

# ---- lintian: no error and no warning (none is kept).
if ! lintian --fail-on error,warning --tag-display-limit 0 "$deb" "$tmp"/tonekiln_*.changes \
       >"$tmp/lintian.log" 2>&1; then
  cat "$tmp/lintian.log"
  fail "lintian reports an error or a warning"
fi

# ---- Its files (dpkg -c).
dpkg -c "$deb" >"$tmp/contents"
for f in ./usr/games/tonekiln ./usr/games/tkins \
         ./usr/share/games/tonekiln/sounds.dat ./usr/share/games/tonekiln/wavlist.dat \
         ./usr/share/games/tonekiln/wav.bak \
         ./usr/share/man/man6/tonekiln.6.gz ./usr/share/man/man6/tkins.6.gz \
         ./usr/share/doc/tonekiln/copyright ./usr/share/doc/tonekiln/changelog.gz \
         ./usr/share/doc/tonekiln/README.md ./usr/share/doc/tonekiln/docs/user-guide.md \
         ./usr/share/doc/tonekiln/docs/tkins.md; do
  grep -q " $f\$" "$tmp/contents" || fail "dpkg -c: $f is not in the package"
done
for f in ./usr/games/tonekiln ./usr/games/tkins; do
  grep -q "^-rwxr-xr-x root/root .* $f\$" "$tmp/contents" || fail "dpkg -c: $f is not an executable of root"
done
if awk '{print $NF}' "$tmp/contents" | grep -v -e '^\./$' -e '^\./usr/$' -e '^\./usr/games/' \
     -e '^\./usr/share/games/tonekiln/' -e '^\./usr/share/man/man6/' -e '^\./usr/share/doc/tonekiln/' \
     -e '^\./usr/share/\(games/\|man/\|doc/\)\?$' >"$tmp/stray"; then
  fail "dpkg -c: files outside the package's places: $(tr '\n' ' ' <"$tmp/stray")"
fi

# ---- Its control fields (dpkg -I): the libraries tonekiln and tkins are
# linked against, found by dpkg-shlibdeps, those tkins loads itself (SDL2
# to play, libsndfile to decode, libsoxr to convert a rate, libebur128 for
# --match: named by hand) and the recommended game data.
dpkg -I "$deb" >"$tmp/info"
depends=$(sed -n 's/^ Depends: //p' "$tmp/info")
recommends=$(sed -n 's/^ Recommends: //p' "$tmp/info")
for lib in libc6 libstdc++6 libtinfo6 libsndfile1 libsoxr0 libebur128-1 libsdl2-2.0-0; do
  [[ ", $depends" == *", $lib "* ]] || fail "dpkg -I: Depends lacks $lib: $depends"
done
[[ $recommends == *freedoom* && $recommends == *"chocolate-doom | doom-engine"* ]] ||
  fail "dpkg -I: Recommends should name freedoom and chocolate-doom | doom-engine: $recommends"
grep -q '^ Architecture: '"$(dpkg --print-architecture)"'$' "$tmp/info" ||
  fail "dpkg -I: not built for $(dpkg --print-architecture)"
version=$(sed -n 's/^ Version: //p' "$tmp/info")

# ---- The programs taken out of the package.
root=$tmp/root
dpkg -x "$deb" "$root"
head -1 "$root/usr/share/doc/tonekiln/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable format"
for p in tonekiln tkins; do
  out=$("$root/usr/games/$p" --version </dev/null 2>&1) || fail "$p --version: exit status $?"
  [ "$out" = "$p $version" ] || fail "$p --version prints '$out', the package's version is $version"
done
# The libraries tkins loads itself are not among those it is linked
# against: only the Depends named by hand bring them.
needed=$(objdump -p "$root/usr/games/tkins" | sed -n 's/^ *NEEDED *//p' | tr '\n' ' ')
[[ $needed == *libc.so* ]] || fail "objdump -p: no NEEDED list for tkins: $needed"
for lib in libSDL2 libsndfile libsoxr libebur128; do
  [[ $needed != *$lib* ]] || fail "tkins is linked against $lib, which it loads when a run needs it: $needed"
done

# The installed documentation, word for word against these programs.
"$SOURCE_DIR/tests/package/check-docs.sh" "$root" "$tmp/docs" || failed=1

# tkins takes its data files from /usr/share/games/tonekiln, and where that
# has none (nothing installed), from ../share/games/tonekiln beside itself.
data=$root/usr/share/games/tonekiln
if [ -f "$INSTALLED_DATA/sounds.dat" ]; then
  echo "note: $INSTALLED_DATA holds data files: tkins --init is checked against those"
  data=$INSTALLED_DATA
fi
if [ -f "$FREEDOOM" ]; then
  cp "$FREEDOOM" "$tmp/DOOM.WAD"
  out=$(cd "$tmp" && "$root/usr/games/tkins" --init "$tmp/home" --wad "$tmp/DOOM.WAD" 2>&1) ||
    fail "tkins --init: exit status $?: $out"
  [[ $out == *"from $data,"* ]] || fail "tkins --init did not take the data files from $data: $out"
  # freedoom1.wad holds 67 of the sound table's lumps: the home's files are
  # the package's 61 slots, byte for byte, followed by the 6 more.
  for f in sounds.dat wavlist.dat wav.bak; do
    cmp -s -n "$(stat -c %s "$data/$f")" "$data/$f" "$tmp/home/$f" ||
      fail "tkins --init: home/$f does not begin with the package's $f"
  done
  lines=$(wc -l <"$tmp/home/sounds.dat")
  [ "$lines" -eq 67 ] || fail "tkins --init: home/sounds.dat has $lines slots, not 67"
  [ "$(readlink "$tmp/home/tkins")" = "$root/usr/games/tkins" ] ||
    fail "tkins --init: home/tkins is not a link to the extracted tkins"
  wavs=$(find "$tmp/home" -name 'DS*.WAV' | wc -l)
  [ "$wavs" -eq 67 ] || fail "tkins --init: $wavs default sounds in the home, not 67"
  # Without the data files it names the places it looked in, and the tree
  # the package was built in is not one of them.
  if [ "$data" != "$INSTALLED_DATA" ]; then
    rm -r "$root/usr/share/games/tonekiln"
    status=0
    out=$("$root/usr/games/tkins" --init "$tmp/home2" --wad "$tmp/DOOM.WAD" 2>&1) || status=$?
    [ "$status" -eq 3 ] || fail "tkins --init without data files: exit status $status, not 3: $out"
    [[ $out == *"(looked in $INSTALLED_DATA, $root/usr/share/games/tonekiln):"* ]] ||
      fail "tkins --init without data files should look in exactly two places: $out"
  fi
else
  fail "$FREEDOOM is missing (Debian package freedoom): tkins --init is not checked"
fi

[ "$failed" -eq 0 ] && echo "the package $(basename "$deb") is sound"
exit "$failed"
