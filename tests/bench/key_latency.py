#!/usr/bin/env python3
"""Prints the time from a key sent to the terminal until the screen shows its
effect: the median and the maximum of 50 Down keys in Tonekiln's sound list,
against the same measurement for a minimal program that only echoes a key
(the floor that tmux and the pty impose). Goal: Tonekiln's median within
1.5x of the floor.

Each key goes out at a random moment (a random pause of 0 to 120 ms after
the last answer, more than a marquee step), so keys meet the program in
every phase of its timer and its marquee steps, not only right after it
has answered; the maximum shows the worst of those phases.

Keys go in and the screen is read through one tmux control-mode client, so a
screen read costs a round trip on a socket, not a process start; that round
trip is the resolution of the figures.

Usage: tests/bench/key_latency.py [build dir]   (default build/gcc)
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

KEYS = 50
TIMEOUT = 5.0
MAX_PAUSE = 0.12  # seconds of random pause before each key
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
    """One tmux server and a control-mode client on its session."""

    def __init__(self, command, cwd):
        self.dir = tempfile.mkdtemp(prefix="tk-latency-")
        self.socket = os.path.join(self.dir, "sock")
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null", "new-session", "-d", "-s", "b",
                        "-x", "80", "-y", "25", "-c", cwd] + command, check=True, env=env)
        subprocess.run(["tmux", "-S", self.socket, "set-option", "-g", "escape-time", "0"], check=True)
        self.client = subprocess.Popen(["tmux", "-S", self.socket, "-C", "attach", "-t", "b"],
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

    def rows(self, first, last):
        """Screen rows first..last (1-based) with their colours."""
        return self.command("capture-pane -p -e -t b -S %d -E %d" % (first - 1, last - 1))

    def close(self):
        try:
            self.client.stdin.close()
            self.client.wait(timeout=5)
        except Exception:
            self.client.kill()
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
        shutil.rmtree(self.dir, ignore_errors=True)


def wait_until(predicate, what):
    deadline = time.monotonic() + TIMEOUT
    while not predicate():
        if time.monotonic() > deadline:
            raise RuntimeError("timed out waiting for " + what)


def row_text(control, y):
    """The characters of row y (1-based), without colours: cheap to read,
    so the reading adds the same small cost for both programs."""
    return control.command("capture-pane -p -t b -S %d -E %d" % (y - 1, y - 1))


def timed(control, key, reacted, what):
    """Seconds from sending key until reacted() holds. Each check reads one
    screen row, the same cost for both programs measured."""
    time.sleep(RANDOM.uniform(0, MAX_PAUSE))
    start = time.perf_counter()
    control.command("send-keys -t b " + key)
    while not reacted():
        if time.perf_counter() - start > TIMEOUT:
            raise RuntimeError("%s: no reaction to %s" % (what, key))
    return time.perf_counter() - start


def floor_times():
    control = Control([sys.executable, "-c", ECHO_PROGRAM], "/tmp")
    try:
        wait_until(lambda: "READY" in "".join(control.rows(1, 1)), "the echo program")
        times = []
        for _ in range(KEYS):
            before = row_text(control, 1)
            times.append(timed(control, "Down", lambda: row_text(control, 1) != before, "echo program"))
        return times
    finally:
        control.close()


def tonekiln_times(build):
    root = tempfile.mkdtemp(prefix="tk-latency-home-")
    try:
        home = os.path.join(root, "home")
        os.makedirs(home)
        for name in ("sounds.dat", "wavlist.dat", "wav.bak"):
            shutil.copy(os.path.join(SOURCE_DIR, "data", name), home)
        shutil.copy("/usr/share/games/doom/freedoom1.wad", os.path.join(home, "DOOM.WAD"))
        os.symlink(os.path.join(build, "inserter", "tkins"), os.path.join(home, "tkins"))
        control = Control([os.path.join(build, "app", "tonekiln")], home)
        try:
            wait_until(lambda: "01." in "".join(control.rows(4, 4)), "the sound list")
            # Down through the sound list from its first sound: each Down
            # shows the next sound's candidates, whose names differ, in the
            # wav list's first row, the last thing painted for the key.
            times = []
            for _ in range(KEYS):
                before = row_text(control, 4)
                times.append(timed(control, "Down", lambda: row_text(control, 4) != before, "tonekiln"))
            return times
        finally:
            control.close()
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    build = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE_DIR, "build", "gcc"))
    floor = floor_times()
    program = tonekiln_times(build)
    f, p = statistics.median(floor), statistics.median(program)
    print("key to screen in tmux, %d Down keys at random moments:" % KEYS)
    print("  echo program (floor): %.2f ms (min %.2f, max %.2f)" % (f * 1e3, min(floor) * 1e3, max(floor) * 1e3))
    print("  tonekiln:             %.2f ms (min %.2f, max %.2f)" % (p * 1e3, min(program) * 1e3, max(program) * 1e3))
    print("  ratio of the medians %.2fx (goal: at most 1.5x); of the maxima %.2fx" % (
        p / f, max(program) / max(floor)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
