"""Shared pieces of the benchmarks that drive the real program in tmux: a
demo home, and a tmux control-mode client that runs tmux commands over one
socket round trip each and records, with the time it arrived, every byte the
program writes to its terminal (tmux's %output notifications)."""
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
FREEDOOM1 = "/usr/share/games/doom/freedoom1.wad"

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
from tmuxlib import parse_sgr_line  # noqa: E402  (the e2e harness's colour reader)


def build_dir(argv):
    return os.path.realpath(argv[1] if len(argv) > 1 else os.path.join(SOURCE_DIR, "build", "gcc"))


def make_home(root, build, defaults=True):
    """A demo home in root/home: data files, tkins, DOOM.WAD (a copy of
    freedoom1.wad) and, with defaults, the 61 default sounds."""
    home = os.path.join(root, "home")
    os.makedirs(home)
    for name in ("sounds.dat", "wavlist.dat", "wav.bak"):
        shutil.copy(os.path.join(SOURCE_DIR, "data", name), home)
    shutil.copy(FREEDOOM1, os.path.join(home, "DOOM.WAD"))
    tkins = os.path.join(build, "inserter", "tkins")
    os.symlink(tkins, os.path.join(home, "tkins"))
    if defaults:
        subprocess.run([tkins, "--wad", os.path.join(home, "DOOM.WAD"), "--defaults", home],
                       check=True, capture_output=True)
    return home


OCTAL = re.compile(rb"\\([0-7]{3})")


class Control:
    """One tmux server (its own socket) with session b running command in an
    80x25 window, and a control-mode client attached to it."""

    def __init__(self, command, cwd, term="xterm-256color"):
        self.dir = tempfile.mkdtemp(prefix="tk-bench-")
        self.socket = os.path.join(self.dir, "sock")
        # tmux gives a pane its own TERM; env sets the one asked for.
        self.tmux("new-session", "-d", "-s", "b", "-x", "80", "-y", "25", "-c", cwd,
                  "env", "TERM=" + term, "LANG=C.UTF-8", "LC_ALL=C.UTF-8", *command)
        self.tmux("set-option", "-g", "escape-time", "0")
        self.client = subprocess.Popen(["tmux", "-S", self.socket, "-C", "attach", "-t", "b"],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        self.fd = self.client.stdout.fileno()
        self.pending = b""
        self.outputs = []    # (arrival time, bytes) of every %output
        self.recording = False
        self.read_block()    # the attach answers with an empty block
        self.command("refresh-client -C 80,25")

    def tmux(self, *args):
        subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null"] + list(args),
                       check=True, capture_output=True)

    def read_line(self, timeout):
        """The next line from the client, or None when none came in time."""
        deadline = time.perf_counter() + timeout
        while b"\n" not in self.pending:
            left = deadline - time.perf_counter()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                return None
            data = os.read(self.fd, 65536)
            if not data:
                raise RuntimeError("tmux control client ended")
            self.pending += data
        line, self.pending = self.pending.split(b"\n", 1)
        self.note(line)
        return line

    def note(self, line):
        if line.startswith(b"%output ") and self.recording:
            data = line.split(b" ", 2)[2] if line.count(b" ") >= 2 else b""
            self.outputs.append((time.perf_counter(), OCTAL.sub(lambda m: bytes([int(m.group(1), 8)]), data)))

    def read_block(self, timeout=10.0):
        """Lines of the next %begin ... %end block (notifications between
        blocks are recorded on the way)."""
        lines, inside = [], False
        deadline = time.perf_counter() + timeout
        while True:
            line = self.read_line(max(0.0, deadline - time.perf_counter()))
            if line is None:
                raise RuntimeError("tmux control client: no answer")
            if line.startswith(b"%begin"):
                inside, lines = True, []
            elif line.startswith(b"%end") or line.startswith(b"%error"):
                if inside:
                    if line.startswith(b"%error"):
                        raise RuntimeError("tmux: " + b" ".join(lines).decode("utf-8", "replace"))
                    return lines
            elif inside:
                lines.append(line)

    def command(self, line):
        self.client.stdin.write((line + "\n").encode())
        return self.read_block()

    def pump(self, seconds):
        """Read notifications for this long."""
        deadline = time.perf_counter() + seconds
        while self.read_line(max(0.0, deadline - time.perf_counter())) is not None:
            pass

    def text(self):
        return [l.decode("utf-8", "replace") for l in self.command("capture-pane -p -t b")]

    def cells(self):
        """The screen as 25 rows of (char, fg, bg) in PC colours."""
        rows, state = [], (7, 0, False)
        for line in self.command("capture-pane -p -e -N -t b")[:25]:
            row, state = parse_sgr_line(line.decode("utf-8", "replace"), 80, state)
            rows.append(row)
        while len(rows) < 25:
            rows.append([(" ", 7, 0)] * 80)
        return rows

    def wait_text(self, needle, timeout=10.0):
        deadline = time.perf_counter() + timeout
        while not any(needle in l for l in self.text()):
            if time.perf_counter() > deadline:
                raise RuntimeError("timed out waiting for %r:\n%s" % (needle, "\n".join(self.text())))
            self.pump(0.01)

    def keys(self, *names):
        for name in names:
            self.command("send-keys -t b " + name)

    def close(self):
        try:
            self.client.stdin.close()
            self.client.wait(timeout=5)
        except Exception:
            self.client.kill()
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
        shutil.rmtree(self.dir, ignore_errors=True)
