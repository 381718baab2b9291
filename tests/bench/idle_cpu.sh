#!/usr/bin/env bash
# Prints Tonekiln's CPU use while it sits idle on the main screen in tmux
# (the marquee running) over 10 seconds, as a percentage of one core.
# Usage: tests/bench/idle_cpu.sh [build dir]   (default build/gcc)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=$(realpath "${1:-build/gcc}")
SECONDS_IDLE=${TK_IDLE_SECONDS:-10}
work=$(mktemp -d)
trap 'tmux -S "$work/sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
home=$work/home
mkdir -p "$home"
cp data/sounds.dat data/wavlist.dat data/wav.bak "$home/"
cp /usr/share/games/doom/freedoom1.wad "$home/DOOM.WAD"
ln -s "$BUILD/inserter/tkins" "$home/tkins"
tmux -S "$work/sock" -f /dev/null new-session -d -s b -x 80 -y 25 \
  "cd '$home' && TERM=xterm-256color LANG=C.UTF-8 exec '$BUILD/app/tonekiln'"
sleep 2
pid=$(tmux -S "$work/sock" display-message -p -t b '#{pane_pid}')
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
start_cpu=$(cpu); start_time=$(date +%s.%N)
sleep "$SECONDS_IDLE"
end_cpu=$(cpu); end_time=$(date +%s.%N)
awk -v c0="$start_cpu" -v c1="$end_cpu" -v t0="$start_time" -v t1="$end_time" -v hz="$ticks" \
  'BEGIN { used = (c1 - c0) / hz; wall = t1 - t0;
           printf "idle CPU: %.3f s of CPU in %.1f s = %.2f%% of one core (goal: at most 0.5%%, 1%% with the marquee)\n",
                  used, wall, 100 * used / wall }'
