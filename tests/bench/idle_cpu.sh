#!/usr/bin/env bash
# Prints Tonekiln's CPU use while it sits idle on the main screen in tmux
# (the marquee running) over 10 seconds, as a percentage of one core and
# as runs on a CPU a second (each wake-up is at least one), beside two
# floors run at the same time: a minimal C++ loop (idle_floor.cpp) that
# polls the terminal until each 18.2 Hz tick and writes a marquee step's
# bytes every second tick, and the same loop waking only when a step is
# due.
#
# CPU time is the sum over the process's threads of the kernel's
# nanosecond run-time counter (/proc/PID/task/*/schedstat, first field);
# runs are its third field, the count of times on a CPU.
# Usage: tests/bench/idle_cpu.sh [build dir]   (default build/gcc)
#   TK_IDLE_SECONDS  how long to measure (default 10)
#   TK_STEP_BYTES    bytes the floors write per step (default 1058, a
#                    sound-list marquee step as tests/bench/marquee_bytes.py
#                    measures it)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=$(realpath "${1:-build/gcc}")
SECONDS_IDLE=${TK_IDLE_SECONDS:-10}
STEP_BYTES=${TK_STEP_BYTES:-1058}
work=$(mktemp -d)
trap 'tmux -S "$work/sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
home=$work/home
mkdir -p "$home"
cp data/sounds.dat data/wavlist.dat data/wav.bak "$home/"
cp /usr/share/games/doom/freedoom1.wad "$home/DOOM.WAD"
ln -s "$BUILD/inserter/tkins" "$home/tkins"
${CXX:-c++} -O2 -o "$work/idle_floor" tests/bench/idle_floor.cpp

session() {  # name, command
  if tmux -S "$work/sock" has-session 2>/dev/null; then
    tmux -S "$work/sock" new-session -d -s "$1" -x 80 -y 25 "$2"
  else
    tmux -S "$work/sock" -f /dev/null new-session -d -s "$1" -x 80 -y 25 "$2"
  fi
  tmux -S "$work/sock" display-message -p -t "$1" '#{pane_pid}'
}
export TERM=xterm-256color LANG=C.UTF-8
tk=$(session tk "cd '$home' && exec '$BUILD/app/tonekiln'")
tick=$(session tick "exec '$work/idle_floor' $STEP_BYTES")
step=$(session step "exec '$work/idle_floor' --steps $STEP_BYTES")
sleep 2

# "ns runs" summed over the threads of pid.
counters() { cat /proc/"$1"/task/*/schedstat | awk '{ ns += $1; runs += $3 } END { print ns, runs }'; }
read -r tk_ns0 tk_runs0 < <(counters "$tk")
read -r tick_ns0 tick_runs0 < <(counters "$tick")
read -r step_ns0 step_runs0 < <(counters "$step")
t0=$(date +%s.%N)
sleep "$SECONDS_IDLE"
read -r tk_ns1 tk_runs1 < <(counters "$tk")
read -r tick_ns1 tick_runs1 < <(counters "$tick")
read -r step_ns1 step_runs1 < <(counters "$step")
t1=$(date +%s.%N)

awk -v t0="$t0" -v t1="$t1" \
    -v a0="$tk_ns0" -v a1="$tk_ns1" -v ar0="$tk_runs0" -v ar1="$tk_runs1" \
    -v b0="$tick_ns0" -v b1="$tick_ns1" -v br0="$tick_runs0" -v br1="$tick_runs1" \
    -v c0="$step_ns0" -v c1="$step_ns1" -v cr0="$step_runs0" -v cr1="$step_runs1" -v bytes="$STEP_BYTES" '
  function row(name, ns, runs) {
    printf "  %-44s %7.1f ms CPU = %.3f%% of one core, %5.1f runs on a CPU/s\n",
           name, ns / 1e6, 100 * ns / 1e9 / wall, runs / wall
  }
  BEGIN {
    wall = t1 - t0
    printf "idle CPU over %.1f s (kernel per-thread run time, ns):\n", wall
    row("tonekiln, main screen, marquee running", a1 - a0, ar1 - ar0)
    row(sprintf("floor: poll every tick, %d B every 2nd", bytes), b1 - b0, br1 - br0)
    row(sprintf("floor: poll only for a step, %d B each", bytes), c1 - c0, cr1 - cr0)
    if (b1 > b0)
      printf "  tonekiln / every-tick floor: %.2fx   / step floor: %.2fx   (goal: at most 0.5%%, 1%% with the marquee)\n",
             (a1 - a0) / (b1 - b0), (c1 > c0 ? (a1 - a0) / (c1 - c0) : 0)
  }'
