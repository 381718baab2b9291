#!/usr/bin/env python3
"""The key-to-screen time without tmux: Tonekiln and the minimal echo
program of key_latency.py each on a pseudo-terminal of our own, 80x25,
TERM=xterm-256color; the time from writing a key's bytes to the master
until the program's answer arrives there, interleaved key by key as in
key_latency.py: 200 keys each, each pair in a random order, each key
after a random pause of 0 to 110 ms. It tells the program's own share of
the figure key_latency.py measures in tmux.

A marquee step can come between the key and its answer, so Tonekiln's
answer is the first bytes that repaint the red highlight bar (an SGR with
41, red background, among its parameters, which the marquee never sends);
anything the echo program writes is its answer.

Usage: tests/bench/key_latency_pty.py [build dir]   (default build/gcc)
"""
import os
import random
import re
import select
import signal
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchlib import block_ratios, build_dir, make_home, spawn_on_pty, table_row  # noqa: E402

KEYS = int(os.environ.get("TK_KEYS", "200"))
MAX_PAUSE = 0.11  # seconds of random pause before each key
SOUNDS = 61
RANDOM = random.Random(int(os.environ.get("TK_BENCH_SEED", "1")))
DOWN, UP = b"\x1b[B", b"\x1b[A"
RED_BACKGROUND = re.compile(rb"\x1b\[(?:[0-9;]*;)?41[;m]")
ECHO_PROGRAM = r"""
import os, sys, tty
tty.setraw(0)
count = 0
while True:
    data = os.read(0, 64)
    if not data or data == b"q":
        break
    count += 1
    os.write(1, b"\x1b[H%-8d" % count)
"""


def drain(fd):
    while select.select([fd], [], [], 0)[0]:
        os.read(fd, 1 << 20)


def timed(fd, key, answered, what):
    """Seconds from writing key to fd until the output since holds an
    answer."""
    time.sleep(RANDOM.uniform(0, MAX_PAUSE))
    drain(fd)
    start = time.perf_counter()
    os.write(fd, key)
    data = b""
    while not answered(data):
        if not select.select([fd], [], [], 5)[0]:
            raise RuntimeError("%s: no answer to a key" % what)
        data += os.read(fd, 1 << 20)
    return time.perf_counter() - start


def main():
    build = build_dir(sys.argv)
    with tempfile.TemporaryDirectory() as root:
        home = make_home(root, build, defaults=False)
        echo_pid, echo_fd = spawn_on_pty([sys.executable, "-c", ECHO_PROGRAM], root)
        tk_pid, tk_fd = spawn_on_pty([os.path.join(build, "app", "tonekiln")], home)
        try:
            time.sleep(1.0)
            floor, program = [], []
            for i in range(KEYS):
                key = DOWN if (i // (SOUNDS - 1)) % 2 == 0 else UP
                for who in (("tk", "echo") if RANDOM.random() < 0.5 else ("echo", "tk")):
                    if who == "tk":
                        program.append(timed(tk_fd, key, lambda data: RED_BACKGROUND.search(data), "tonekiln"))
                    else:
                        floor.append(timed(echo_fd, DOWN, lambda data: data != b"", "echo program"))
        finally:
            for pid, fd in ((echo_pid, echo_fd), (tk_pid, tk_fd)):
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                os.close(fd)
    f, p = statistics.median(floor), statistics.median(program)
    print("key to answer on a bare pty (no tmux), %d keys each at random moments, interleaved key by key:" % KEYS)
    print("  tonekiln's own share of the median: %.3f ms; maxima: echo program %.3f ms, tonekiln %.3f ms" % (
        (p - f) * 1e3, max(floor) * 1e3, max(program) * 1e3))
    table_row("key to answer on a bare pty", "echo program", [v * 1e3 for v in floor], "Tonekiln",
              [v * 1e3 for v in program], "ms", "", block_ratios(floor, program, 20))
    return 0


if __name__ == "__main__":
    sys.exit(main())
