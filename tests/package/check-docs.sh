#!/usr/bin/env bash
# Checks the documentation as the package installs it, against the programs
# taken out of the same package: every link between the installed pages
# names an installed file, the user guide's first-run commands for the
# package work as written (the programs on the PATH the guide says, the
# packaged Freedoom), and each promise a reader of the installed pages
# relies on holds: no source-tree script where only the package is at
# hand, root's PATH, where the manual pages are, --wad=PATH, the line
# after "Cannot find sounds.dat!", and what apt remove leaves with the
# revert step before it.
#   tests/package/check-docs.sh ROOT WORK    (ROOT: dpkg -x of the package)
set -euo pipefail
root=$1
work=$2
doc=$root/usr/share/doc/tonekiln
guide=$doc/docs/user-guide.md
FREEDOOM=/usr/share/games/doom/freedoom1.wad
failed=0
fail() { echo "FAIL (docs): $*"; failed=1; }
mkdir -p "$work"

[ -f "$guide" ] || { echo "FAIL (docs): $guide is not installed"; exit 1; }

# ---- Links: every relative Markdown link of an installed page names an
# installed file (pages are not compressed, so their names stay).
while IFS= read -r page; do
  dir=$(dirname "$page")
  while IFS= read -r target; do
    target=${target%%#*}
    [ -z "$target" ] && continue
    [[ $target == *://* ]] && continue
    [ -e "$dir/$target" ] || fail "${page#"$root"}: the link $target names no installed file"
  done < <(grep -o '](\([^)]*\))' "$page" | sed 's/^](\(.*\))$/\1/')
done < <(find "$doc" -name '*.md')
if find "$doc" -name '*.md.gz' | grep -q .; then
  fail "pages are compressed, so the links between them do not work: $(find "$doc" -name '*.md.gz' | head -3)"
fi

# ---- The guide's first run from the package: the section before the
# demo names no source-tree script, and its commands run as written.
section=$(sed -n '/^## First run from the installed package/,/^## /p' "$guide")
[ -n "$section" ] || fail "the guide has no section for a first run from the installed package"
if sed -n '1,/^## First run from the source tree/p' "$guide" | grep -q 'run-demo'; then
  fail "the guide sends a reader of the package to ./run-demo.sh before it says that needs the source tree"
fi
grep -q 'root' <<<"$section" && grep -q '/usr/games' <<<"$section" ||
  fail "the guide does not say that root's PATH lacks /usr/games"
if [ -f "$FREEDOOM" ]; then
  home=$work/home
  mkdir -p "$home"
  # The commands of the section, "~" being the home of a new user whose
  # PATH holds /usr/games (the extracted one) as Debian's user PATH does.
  commands=$(grep '^    ' <<<"$section" | sed 's/^    //')
  [ "$(grep -c . <<<"$commands")" -ge 2 ] || fail "the first-run section has fewer than two commands"
  # The last command starts the full-screen program: check it starts at
  # all (--version) in the directory the command before it made.
  script=$(sed '$ s/&& tonekiln$/\&\& tonekiln --version/' <<<"$commands")
  out=$(cd "$home" && HOME=$home PATH="$root/usr/games:/usr/bin:/bin" bash -euc "$script" 2>&1) ||
    fail "the guide's first-run commands fail: $out"
  for f in sounds.dat wavlist.dat wav.bak DOOM.WAD DSPISTOL.WAV; do
    [ -e "$home/freedoom-sounds/$f" ] || fail "after the guide's commands the home lacks $f: $out"
  done
  cmp -s "$FREEDOOM" "$home/freedoom-sounds/DOOM.WAD" || fail "the home's DOOM.WAD is not a copy of $FREEDOOM"
  # --wad=PATH as well as --wad PATH.
  a=$(cd "$work" && "$root/usr/games/tkins" -l --wad "$home/freedoom-sounds/DOOM.WAD" 2>&1) || fail "tkins -l --wad PATH: $a"
  b=$(cd "$work" && "$root/usr/games/tkins" -l --wad="$home/freedoom-sounds/DOOM.WAD" 2>&1) || fail "tkins -l --wad=PATH: $b"
  [ "$a" = "$b" ] || fail "--wad=PATH and --wad PATH differ"
else
  fail "$FREEDOOM is missing (Debian package freedoom): the guide's commands are not run"
fi

# ---- "Cannot find sounds.dat!" names tkins --init on the next line.
mkdir -p "$work/empty"
status=0
out=$(cd "$work/empty" && "$root/usr/games/tonekiln" </dev/null 2>&1) || status=$?
[ "$status" -eq 2 ] || fail "tonekiln outside a home: exit status $status, not 2: $out"
grep -A1 'Cannot find sounds.dat!' <<<"$out" | tail -1 | grep -q 'tkins --init' ||
  fail "the line after 'Cannot find sounds.dat!' does not name tkins --init: $out"

# ---- The manual pages are where the README says, and the README claims
# no more of them than they hold.
readme=$doc/README.md
for page in tonekiln.6.gz tkins.6.gz; do
  [ -f "$root/usr/share/man/man6/$page" ] || fail "/usr/share/man/man6/$page is not installed"
done
grep -q '/usr/share/man/man6' "$readme" || fail "README.md does not say the manual pages are in /usr/share/man/man6"
if grep -q 'list every key, file, mode and message' "$readme"; then
  fail "README.md says the manual pages list every message"
fi

# ---- What apt remove leaves, and the revert step before it, in the guide
# and in README.Debian.
# (dh_compress leaves a file this small as it is.)
debian_readme=$(ls "$doc"/README.Debian "$doc"/README.Debian.gz 2>/dev/null | head -1 || true)
[ -n "$debian_readme" ] || fail "README.Debian is not installed"
for text in "$(cat "$guide")" "$(zcat -f "$debian_readme" 2>/dev/null)"; do
  grep -q 'apt remove' <<<"$text" && grep -q 'tkins --revert' <<<"$text" && grep -qi 'link' <<<"$text" ||
    fail "a page does not say what apt remove leaves (links, changed WADs) and the revert step"
done

exit "$failed"
