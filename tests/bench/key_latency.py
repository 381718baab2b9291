#!/usr/bin/env python3
"""Prints the time from a key sent to the terminal until the screen shows its
effect, in Tonekiln's sound list in tmux, beside the same for a minimal
program that only echoes a key (the floor that tmux and the pty impose),
interleaved key by key: 200 keys each, every pair in a random order, each
key after a random pause of 0 to 110 ms (a marquee step's length), so that
keys meet the program in every phase of its timer and its marquee steps,
not only right after it has answered. Tonekiln gets Down keys to the end of
the sound list, then Up keys back, and so on.

Both programs run in one tmux server (a session each); keys go in and the
screen is read through one tmux control-mode client, so a screen read costs
a round trip on a socket, not a process start; that round trip is the
resolution of the figures. The ratio is taken per block of 20 pairs (the
ratio of the block's medians).

Usage: tests/bench/key_latency.py [build dir]   (default build/gcc)
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchlib import block_ratios, end_tmux, table_row  # noqa: E402

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

KEYS = int(os.environ.get("TK_KEYS", "200"))
TIMEOUT = 5.0
MAX_PAUSE = 0.11  # seconds of random pause before each key
SOUNDS = 61
RANDOM = random.Random(int(os.environ.get("TK_BENCH_SEED", "1")))

# The floor: raw mode, and every read answered with a new count at the top left.
ECHO_PROGRAM = r"""
import os, sys, termios, tty
fd = sys.stdin.fileno()
tty.setraw(fd)
os.write(1, b"\x1b[2J\x1b[HREADY")
count = 0
while True:
    data = os.read(fd, 64)
    if not data or data == b"q":
        break
    count += 1
    os.write(1, b"\x1b[H%-8d" % count)
"""


class Control:
    """One tmux server with a session per program (name, command, cwd) and a
    control-mode client attached to the first."""

    def __init__(self, sessions):
        self.dir = tempfile.mkdtemp(prefix="tk-latency-")
        self.socket = os.path.join(self.dir, "sock")
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        for i, (name, command, cwd) in enumerate(sessions):
            subprocess.run(["tmux", "-S", self.socket] + (["-f", "/dev/null"] if i == 0 else []) +
                           ["new-session", "-d", "-s", name, "-x", "80", "-y", "25", "-c", cwd] + command,
                           check=True, env=env)
        subprocess.run(["tmux", "-S", self.socket, "set-option", "-g", "escape-time", "0"], check=True)
        self.client = subprocess.Popen(["tmux", "-S", self.socket, "-C", "attach", "-t", sessions[0][0]],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        self.out = self.client.stdout
        # The attach itself answers with a first, empty block.
        while not self.out.readline().startswith(b"%end"):
            pass
        # No %output notifications: the client only reads the screen when
        # asked, so a busy program does not slow the reading down.
        self.command("refresh-client -C 80,25 -f no-output")

    def command(self, line):
        """Run a tmux command; returns its output lines."""
        self.client.stdin.write((line + "\n").encode())
        lines, inside = [], False
        while True:
            raw = self.out.readline()
            if not raw:
                raise RuntimeError("tmux control client ended")
            text = raw.decode("utf-8", "replace").rstrip("\n")
            if text.startswith("%begin"):
                inside = True
                lines = []
            elif text.startswith("%end") or text.startswith("%error"):
                if inside:
                    return lines
            elif inside:
                lines.append(text)


    def close(self):
        end_tmux(self.client, self.socket, self.dir)


def wait_until(predicate, what):
    deadline = time.monotonic() + TIMEOUT
    while not predicate():
        if time.monotonic() > deadline:
            raise RuntimeError("timed out waiting for " + what)


def row_text(control, session, y):
    """The characters of row y (1-based), without colours: cheap to read,
    so the reading adds the same small cost for both programs."""
    return control.command("capture-pane -p -t %s -S %d -E %d" % (session, y - 1, y - 1))


def timed(control, session, key, row):
    """Seconds from sending key to session until its screen row changes.
    Each check reads that one row, the same cost for both programs."""
    time.sleep(RANDOM.uniform(0, MAX_PAUSE))
    before = row_text(control, session, row)
    start = time.perf_counter()
    control.command("send-keys -t %s %s" % (session, key))
    while row_text(control, session, row) == before:
        if time.perf_counter() - start > TIMEOUT:
            raise RuntimeError("%s: no reaction to %s" % (session, key))
    return time.perf_counter() - start


def main():
    build = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE_DIR, "build", "gcc"))
    root = tempfile.mkdtemp(prefix="tk-latency-home-")
    try:
        home = os.path.join(root, "home")
        os.makedirs(home)
        for name in ("sounds.dat", "wavlist.dat", "wav.bak"):
            shutil.copy(os.path.join(SOURCE_DIR, "data", name), home)
        shutil.copy("/usr/share/games/doom/freedoom1.wad", os.path.join(home, "DOOM.WAD"))
        os.symlink(os.path.join(build, "inserter", "tkins"), os.path.join(home, "tkins"))
        control = Control([("tk", [os.path.join(build, "app", "tonekiln")], home),
                           ("echo", [sys.executable, "-c", ECHO_PROGRAM], root)])
        try:
            wait_until(lambda: "01." in "".join(row_text(control, "tk", 4)), "the sound list")
            wait_until(lambda: "READY" in "".join(row_text(control, "echo", 1)), "the echo program")
            # Each Down or Up shows another sound's candidates, whose names
            # differ, in the wav list's first row (row 4), the last thing
            # painted for the key; the echo program rewrites row 1.
            floor, program = [], []
            for i in range(KEYS):
                key = "Down" if (i // (SOUNDS - 1)) % 2 == 0 else "Up"
                for who in (("tk", "echo") if RANDOM.random() < 0.5 else ("echo", "tk")):
                    if who == "tk":
                        program.append(timed(control, "tk", key, 4))
                    else:
                        floor.append(timed(control, "echo", "Down", 1))
        finally:
            control.close()
    finally:
        shutil.rmtree(root, ignore_errors=True)
    ms = lambda values: [v * 1e3 for v in values]  # noqa: E731
    print("key to screen in tmux, %d keys each at random moments, interleaved key by key:" % KEYS)
    print("  maxima: echo program %.2f ms, tonekiln %.2f ms" % (max(floor) * 1e3, max(program) * 1e3))
    table_row("key to screen in tmux", "echo program", ms(floor), "Tonekiln", ms(program), "ms", "<= 1.5x",
              block_ratios(floor, program, 20))
    return 0


if __name__ == "__main__":
    sys.exit(main())
