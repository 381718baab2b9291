#!/usr/bin/env bash
# Prints the CPU that playing a long sound costs: Tonekiln idle on the main
# screen for a while, then the same time while Space plays a 60 s sound
# (SDL's disk driver at the pace of real time, so no sound card is
# needed), each as a percentage of one core; and tkins itself while it
# plays, waiting on the queue.
# Usage: tests/bench/play_cpu.sh [build dir]   (default build/gcc)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=$(realpath "${1:-build/gcc}")
MEASURE=${TK_PLAY_SECONDS:-10}
LENGTH=60
work=$(mktemp -d)
trap 'tmux -S "$work/sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
home=$work/home
mkdir -p "$home"
cp data/sounds.dat data/wav.bak "$home/"
cp /usr/share/games/doom/freedoom1.wad "$home/DOOM.WAD"
ln -s "$BUILD/inserter/tkins" "$home/tkins"
sox -n -r 44100 -c 2 -b 16 "$home/LONG.WAV" synth "$LENGTH" sine 300 sine 440 vol 0.5
# Slot 01's list: the default and LONG.WAV.
awk 'BEGIN { done = 0 } /^\]/ && !done { printf " LONG.WAV\r\r\n\r\r\na minute of tone\r\r\n"; done = 1 } { print }' \
  data/wavlist.dat > "$home/wavlist.dat"
tmux -S "$work/sock" -f /dev/null new-session -d -s b -x 80 -y 25 \
  "cd '$home' && TERM=xterm-256color LANG=C.UTF-8 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='$work/played.raw' exec '$BUILD/app/tonekiln'"
sleep 2
pid=$(tmux -S "$work/sock" display-message -p -t b '#{pane_pid}')
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
now() { date +%s.%N; }
percent() {  # cpu0 cpu1 t0 t1 label
  awk -v c0="$1" -v c1="$2" -v t0="$3" -v t1="$4" -v hz="$ticks" -v what="$5" \
    'BEGIN { used = (c1 - c0) / hz; wall = t1 - t0;
             printf "%-32s %.3f s of CPU in %.1f s = %.2f%% of one core\n", what, used, wall, 100 * used / wall }'
}
c0=$(cpu "$pid"); t0=$(now); sleep "$MEASURE"; c1=$(cpu "$pid"); t1=$(now)
percent "$c0" "$c1" "$t0" "$t1" "tonekiln idle:"
tmux -S "$work/sock" send-keys -t b Tab Down Space
sleep 1
child=$(pgrep -P "$pid" -x tkins | head -1)
[ -n "$child" ] || { echo "no tkins child: the sound did not start"; exit 1; }
c0=$(cpu "$pid"); k0=$(cpu "$child"); t0=$(now); sleep "$MEASURE"
c1=$(cpu "$pid"); k1=$(cpu "$child"); t1=$(now)
percent "$c0" "$c1" "$t0" "$t1" "tonekiln while a sound plays:"
percent "$k0" "$k1" "$t0" "$t1" "tkins playing (disk driver):"
echo "goal: tonekiln while playing no more than idle; tkins waiting on the queue near 0"
