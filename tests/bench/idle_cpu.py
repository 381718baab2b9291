#!/usr/bin/env python3
"""Prints Tonekiln's CPU use while it sits idle on the main screen in tmux
(80x25, TERM=xterm-256color, the marquee running), beside the replay floor
(idle_floor.cpp): a program that writes Tonekiln's own marquee step bytes,
recorded first from a real run of Tonekiln on a pty, at Tonekiln's pace (a
step every 2 ticks of the 18.2 Hz timer, sleeping in poll on the terminal
in between). Both run in the same tmux server at the same time and are
measured over the same windows of 2 s, in blocks of windows, each block
with both programs started anew.

CPU time is the sum over the process's threads of the kernel's nanosecond
run-time counter (/proc/PID/task/*/schedstat, first field); runs are its
third field, the times on a CPU (each wake-up is at least one).

Usage: tests/bench/idle_cpu.py [build dir]   (default build/gcc)
  TK_IDLE_ROUNDS  windows a block (default 4)
  TK_IDLE_BLOCKS  blocks, each with Tonekiln and the floor started anew (default 5)
"""
import os
import select
import signal
import statistics
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchlib import build_dir, build_floor, cpu_counters, make_home, spawn_on_pty, table_row, tmux  # noqa: E402

ROUNDS = int(os.environ.get("TK_IDLE_ROUNDS", "4"))  # windows a block
BLOCKS = int(os.environ.get("TK_IDLE_BLOCKS", "5"))  # pairs of fresh processes
WINDOW = 2.0
SETTLE = 1.5  # seconds from the start until the marquee runs alone
RECORD = 3.0  # seconds of marquee steps recorded
QUIET = 0.03  # output this far apart belongs to different steps
STEP_TICKS = 2


def record(build, root):
    """Tonekiln's output on a pty: (the screen before the steps, [step
    bytes], [seconds between steps])."""
    home = make_home(os.path.join(root, "record"), build, defaults=False)
    pid, fd = spawn_on_pty([os.path.join(build, "app", "tonekiln")], home)
    bursts = []  # [start time, bytes]
    start = time.perf_counter()
    try:
        while time.perf_counter() - start < SETTLE + RECORD:
            if not select.select([fd], [], [], 0.05)[0]:
                continue
            now = time.perf_counter()
            data = os.read(fd, 1 << 20)
            if bursts and now - bursts[-1][2] < QUIET:
                bursts[-1][1] += data
                bursts[-1][2] = now
            else:
                bursts.append([now, data, now])
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(fd)
    screen = b"".join(b[1] for b in bursts if b[0] - start < SETTLE)
    steps = [b for b in bursts if b[0] - start >= SETTLE][:-1]  # the last may be cut short
    if len(steps) < 10:
        raise RuntimeError("only %d marquee steps recorded" % len(steps))
    return screen, [b[1] for b in steps], [b[0] - a[0] for a, b in zip(steps, steps[1:])]


def measure_block(build, floor, recording, home, sock, cpu):
    """Start Tonekiln and the replay floor side by side in a tmux server of
    their own, let them settle, and add ROUNDS windows of both to cpu."""
    env = "TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8"
    tmux(sock, "new-session", "-d", "-s", "tk", "-x", "80", "-y", "25",
         "cd '%s' && %s exec '%s'" % (home, env, os.path.join(build, "app", "tonekiln")))
    tmux(sock, "new-session", "-d", "-s", "floor", "-x", "80", "-y", "25",
         "%s exec '%s' '%s' %d" % (env, floor, recording, STEP_TICKS))
    try:
        pids = [int(tmux(sock, "display-message", "-p", "-t", s, "#{pane_pid}")) for s in ("tk", "floor")]
        time.sleep(SETTLE)
        for _ in range(ROUNDS):
            before = [cpu_counters(p) for p in pids]
            t0 = time.perf_counter()
            time.sleep(WINDOW)
            after = [cpu_counters(p) for p in pids]
            wall = time.perf_counter() - t0
            for who, a, b in zip(("tk", "floor"), after, before):
                cpu[who].append(100 * (a[0] - b[0]) / 1e9 / wall)
                cpu[who + "-runs"].append((a[1] - b[1]) / wall)
        for session in ("tk", "floor"):
            if tmux(sock, "display-message", "-p", "-t", session, "#{pane_dead}") == "1":
                raise RuntimeError(session + " ended while it was measured")
            # The replay draws Tonekiln's screen, marquee and all.
            if "01. Pistol" not in tmux(sock, "capture-pane", "-p", "-t", session):
                raise RuntimeError(session + " does not show the main screen")
    finally:
        tmux(sock, "kill-server")


def main():
    build = build_dir(sys.argv)
    floor = build_floor(build, "idle_floor")
    with tempfile.TemporaryDirectory() as root:
        screen, steps, intervals = record(build, root)
        recording = os.path.join(root, "steps.bin")
        with open(recording, "wb") as f:
            for data in [screen] + steps:
                f.write(struct.pack("<I", len(data)) + data)
        home = make_home(os.path.join(root, "run"), build, defaults=False)
        cpu = {"tk": [], "floor": [], "tk-runs": [], "floor-runs": []}
        # Fresh processes for each block of windows: the cost of a wake-up
        # differs from one pair of processes to the next on a virtual
        # machine (the CPUs they land on, what else runs there), which made
        # one pair's ratio swing between 0.8 and 2; the median is taken
        # over the windows of all blocks.
        for block in range(BLOCKS):
            measure_block(build, floor, recording, home, os.path.join(root, "sock%d" % block), cpu)
    print("idle on the main screen, marquee running, %d blocks of %d windows of %.0f s (schedstat ns, all "
          "threads):" % (BLOCKS, ROUNDS, WINDOW))
    print("  the floor replays %d recorded steps (median %.0f bytes, a step every %.1f ms as recorded), "
          "a step every %d ticks" % (len(steps), statistics.median(len(s) for s in steps),
                                     1e3 * statistics.median(intervals), STEP_TICKS))
    table_row("idle CPU, marquee running", "replay floor", cpu["floor"], "Tonekiln", cpu["tk"], "%", "<= 1.5x")
    table_row("idle wake-ups (runs/s)", "replay floor", cpu["floor-runs"], "Tonekiln", cpu["tk-runs"], "/s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
