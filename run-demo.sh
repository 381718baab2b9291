#!/usr/bin/env bash
# Builds Tonekiln, makes a ready demo home in ./demo (DOOM.WAD a copy of
# Freedoom's freedoom1.wad, the 61 default sounds, four sample sounds with
# descriptions already in the list) and starts Tonekiln in this terminal.
# Run it again to go on with the same demo; --fresh makes it anew.
# Nothing outside ./demo and ./build is written.
set -euo pipefail
cd "$(dirname "$0")"
TOP=$PWD
DEMO=$TOP/demo

PACKAGES="cmake ninja-build g++ pkg-config libncurses-dev libsndfile1-dev libsoxr-dev libsdl2-dev freedoom sox"
tests/install-packages.sh $PACKAGES

cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DTK_TESTS=OFF >/dev/null
cmake --build build/demo -j "$(nproc)" >/dev/null
TKINS=$TOP/build/demo/inserter/tkins
TONEKILN=$TOP/build/demo/app/tonekiln

[ "${1:-}" = "--fresh" ] && rm -rf "$DEMO"
if [ ! -f "$DEMO/wavlist.dat" ]; then
  echo "== making the demo home in $DEMO"
  rm -rf "$DEMO"
  mkdir -p "$DEMO"
  cp /usr/share/games/doom/freedoom1.wad "$DEMO/DOOM.WAD"

  # Four sample sounds, each with its description already in the list.
  sox -n -r 22050 -b 16 "$DEMO/LASER.WAV" synth 0.4 sine 1800-200 vol 0.7
  sox -n -r 22050 -b 16 "$DEMO/BOOM.WAV" synth 0.9 brownnoise fade q 0 0.9 0.8 vol 0.9
  sox -n -r 22050 -b 16 "$DEMO/BLIP.WAV" synth 0.12 square 880 vol 0.5
  sox -n -r 22050 -b 16 "$DEMO/CHIME.WAV" synth 1.2 pluck C5 vol 0.8
  declare -A EXTRA=(
    [1]="LASER.WAV|Laser zap for the pistol"
    [2]="BOOM.WAV|Deep boom for the shotgun"
    [25]="BLIP.WAV|Short blip on item pickup"
    [61]="CHIME.WAV|Plucked chime for power-ups"
  )

  # The home of the 61 sounds of the first DOOM release, as the shipped
  # files hold them (tkins --init would give freedoom1.wad's 67; the demo
  # stays a home of 61, which tkins --extend can give the other six): the
  # data files, a link to tkins, the 61 default sounds extracted by name.
  cp "$TOP/data/sounds.dat" "$TOP/data/wavlist.dat" "$TOP/data/wav.bak" "$DEMO/"
  ln -s "$TKINS" "$DEMO/tkins"
  while IFS= read -r line || [ -n "$line" ]; do
    lump=${line##* }
    lump=${lump%$'\r'}
    "$TKINS" -n "$lump" -e "$DEMO/$lump.WAV" --wad "$DEMO/DOOM.WAD" -q
  done < "$TOP/data/sounds.dat"

  # Each sample goes into its slot's list before the slot's closing "]":
  # name, an empty path (the home directory), description; lines end
  # CR CR LF. The list is rewritten beside itself and renamed.
  slot=0
  while IFS= read -r line || [ -n "$line" ]; do
    if [ "${line%%$'\r'*}" = "]" ]; then
      slot=$((slot + 1))
      if [ -n "${EXTRA[$slot]:-}" ]; then
        printf ' %s\r\r\n\r\r\n%s\r\r\n' "${EXTRA[$slot]%%|*}" "${EXTRA[$slot]#*|}"
      fi
    fi
    printf '%s\n' "$line"
  done < "$DEMO/wavlist.dat" > "$DEMO/wavlist.dat.new"
  mv "$DEMO/wavlist.dat.new" "$DEMO/wavlist.dat"
fi

cd "$DEMO"
exec "$TONEKILN"
