#!/usr/bin/env python3
"""The key-to-screen time without tmux: Tonekiln and the minimal echo
program of key_latency.py each on a pseudo-terminal of our own, 80x25,
TERM=xterm-256color; the time from writing a Down key's bytes to the
master until the program's answer arrives there, for 50 keys each sent
after a random pause of 0 to 120 ms: the median and the maximum. It tells
the program's own share of the figure key_latency.py measures in tmux.

A marquee step can come between the key and its answer, so Tonekiln's
answer is the first bytes that repaint the red highlight bar (SGR 41,
which the marquee never sends); anything the echo program writes is its
answer.

Usage: tests/bench/key_latency_pty.py [build dir]   (default build/gcc)
"""
import fcntl
import os
import pty
import random
import select
import signal
import statistics
import struct
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchlib import build_dir, make_home  # noqa: E402

KEYS = 50
MAX_PAUSE = 0.12  # seconds of random pause before each key
RANDOM = random.Random(int(os.environ.get("TK_BENCH_SEED", "1")))
DOWN = b"\x1b[B"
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


def spawn(argv, cwd):
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execve(argv[0], argv, {"TERM": "xterm-256color", "LANG": "C.UTF-8",
                                  "LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"})
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    return pid, fd


def drain(fd):
    while select.select([fd], [], [], 0)[0]:
        os.read(fd, 1 << 20)


def times(argv, cwd, answered):
    """Seconds from each key to the first output for which answered(bytes
    since the key) holds."""
    pid, fd = spawn(argv, cwd)
    try:
        time.sleep(1.0)
        result = []
        for i in range(KEYS):
            time.sleep(RANDOM.uniform(0, MAX_PAUSE))
            drain(fd)
            start = time.perf_counter()
            os.write(fd, DOWN)
            data = b""
            while not answered(data):
                if not select.select([fd], [], [], 5)[0]:
                    raise RuntimeError("%s: no answer to a Down key" % argv[0])
                data += os.read(fd, 1 << 20)
            result.append(time.perf_counter() - start)
        return result
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(fd)


def main():
    build = build_dir(sys.argv)
    with tempfile.TemporaryDirectory() as root:
        home = make_home(root, build, defaults=False)
        floor = times([sys.executable, "-c", ECHO_PROGRAM], root, lambda data: data != b"")
        program = times([os.path.join(build, "app", "tonekiln")], home, lambda data: b"\x1b[41m" in data)
    f, p = statistics.median(floor), statistics.median(program)
    print("key to answer on a bare pty (no tmux), %d Down keys at random moments:" % KEYS)
    print("  median: echo program %.3f ms   tonekiln %.3f ms   ratio %.2fx   tonekiln's own share %.3f ms" % (
        f * 1e3, p * 1e3, p / f, (p - f) * 1e3))
    print("  maximum: echo program %.3f ms   tonekiln %.3f ms" % (max(floor) * 1e3, max(program) * 1e3))
    return 0


if __name__ == "__main__":
    sys.exit(main())
