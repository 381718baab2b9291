"""Shared pieces of the benchmarks: a demo home; a tmux control-mode client
that runs tmux commands over one socket round trip each and records, with
the time it arrived, every byte the program writes to its terminal (tmux's
%output notifications); the floor programs' build; a process timer; the
kernel's nanosecond CPU counters; and the rows of the benchmark table.

A row compares a measure of Tonekiln (or tkins) with its floor, measured in
the same interleaved run: each round measures both, one right after the
other (or both over the same window), so that both see the same machine.
The ratio is taken round by round; a row prints the medians of both and the
smallest, median and largest ratio. With TK_BENCH_TABLE set to a file, each
row is also appended to it as one JSON line (tests/bench/run-all.sh prints
them as one table)."""
import fcntl
import json
import math
import os
import pty
import re
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time
import wave

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
FREEDOOM1 = "/usr/share/games/doom/freedoom1.wad"
FREEDOOM2 = "/usr/share/games/doom/freedoom2.wad"
BENCH_DIR = os.path.join(SOURCE_DIR, "tests", "bench")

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


def directory(path):
    """(header, [(offset, size, name)]) of the WAD at path."""
    with open(path, "rb") as f:
        header = f.read(12)
        _, count, offset = struct.unpack("<4sII", header)
        f.seek(offset)
        raw = f.read(16 * count)
    return header, [struct.unpack("<II8s", raw[16 * i:16 * i + 16]) for i in range(count)]


def lump_bytes(path, name):
    """The data of the last lump of that name."""
    _, entries = directory(path)
    key = name.encode().ljust(8, b"\0")
    offset, size, _ = [e for e in entries if e[2] == key][-1]
    with open(path, "rb") as f:
        f.seek(offset)
        return f.read(size)


def write_tone(path, seconds, hz=440, rate=11025, width=1):
    """A mono WAV of a sine tone: 8-bit (width 1) or 16-bit (width 2)."""
    def sample(i):
        v = math.sin(2 * math.pi * hz * i / rate)
        return bytes([int(128 + 90 * v)]) if width == 1 else int(16000 * v).to_bytes(2, "little", signed=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(width)
        w.setframerate(rate)
        w.writeframes(b"".join(sample(i) for i in range(int(seconds * rate))))


def build_floor(build, name, libraries=()):
    """The floor program tests/bench/NAME.cpp, compiled with -O2 (by $CXX,
    default g++) into BUILD/bench-floors/ when missing or older than its
    source; libraries: pkg-config names to compile and link with."""
    source = os.path.join(BENCH_DIR, name + ".cpp")
    out_dir = os.path.join(build, "bench-floors")
    program = os.path.join(out_dir, name)
    if os.path.exists(program) and os.path.getmtime(program) >= os.path.getmtime(source):
        return program
    os.makedirs(out_dir, exist_ok=True)
    flags = []
    if libraries:
        flags = subprocess.run(["pkg-config", "--cflags", "--libs"] + list(libraries), check=True,
                               capture_output=True, text=True).stdout.split()
    compiler = os.environ.get("CXX", "g++")
    subprocess.run([compiler, "-O2", "-Wall", "-Wextra", "-o", program + ".new", source] + flags, check=True)
    os.replace(program + ".new", program)
    return program


def run_timed(argv, env=None, ok=(0,)):
    """Wall seconds of one run of argv (output to /dev/null), from the spawn
    to the reaped exit, as a program that runs it (Tonekiln, a script) sees
    it. Fails unless the exit status is in ok."""
    actions = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
               (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env if env is not None else os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code not in ok:
        raise RuntimeError("%s exited with %d" % (" ".join(argv), code))
    return elapsed


def cpu_counters(pid):
    """(nanoseconds on a CPU, times run on a CPU) summed over the threads of
    pid: the first and third fields of /proc/PID/task/*/schedstat, the
    kernel's own run-time accounting (not 10 ms ticks)."""
    ns = runs = 0
    task_dir = "/proc/%d/task" % pid
    for task in os.listdir(task_dir):
        try:
            with open(os.path.join(task_dir, task, "schedstat")) as f:
                fields = f.read().split()
        except OSError:
            continue  # a thread that ended meanwhile
        ns += int(fields[0])
        runs += int(fields[2])
    return ns, runs


def spread(values):
    return min(values), statistics.median(values), max(values)


def tmux(sock, *args):
    """Run one tmux command on the server at socket sock; its output."""
    return subprocess.run(["tmux", "-S", sock, "-f", "/dev/null"] + list(args), check=True, capture_output=True,
                          text=True).stdout.strip()


def spawn_on_pty(argv, cwd):
    """Run argv in cwd on a new 80x25 pseudo-terminal (TERM=xterm-256color);
    (pid, the master's descriptor)."""
    pid, fd = pty.fork()
    if pid == 0:
        # The size is set before the program starts, so its first look finds it.
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.chdir(cwd)
        os.execve(argv[0], argv, {"TERM": "xterm-256color", "LANG": "C.UTF-8",
                                  "LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"})
    return pid, fd


def block_ratios(floor, program, block):
    """The ratio of the medians of each block of that many rounds: the
    spread of a ratio whose single rounds are too noisy to divide."""
    return [statistics.median(program[i:i + block]) / statistics.median(floor[i:i + block])
            for i in range(0, len(floor) - block + 1, block)]


def show(value, unit):
    """A figure with its unit, to three significant digits or so."""
    if unit == "%":
        return "%.3f%%" % value
    if unit == "ms":
        return "%.3g ms" % value if value < 100 else "%.0f ms" % value
    if unit == "B":
        return "%.0f B" % value
    return "%.3g %s" % (value, unit)


def table_row(measure, floor_name, floor_values, tk_name, tk_values, unit, goal="", ratios=None):
    """Print one comparison and append it to the table file, if any.
    floor_values and tk_values are per round; ratios, when not given, are
    tk / floor round by round."""
    if ratios is None:
        ratios = [t / f for t, f in zip(tk_values, floor_values)]
    floor_median = statistics.median(floor_values)
    tk_median = statistics.median(tk_values)
    low, mid, high = spread(ratios)
    print("  %s:\n    %s %s   %s %s   ratio %.2f / %.2f / %.2f (min / median / max of %d)%s" % (
        measure, floor_name, show(floor_median, unit), tk_name, show(tk_median, unit), low, mid, high,
        len(ratios), "   goal: " + goal if goal else ""))
    sys.stdout.flush()
    path = os.environ.get("TK_BENCH_TABLE")
    if path:
        with open(path, "a") as f:
            f.write(json.dumps({"measure": measure, "floor": "%s %s" % (floor_name, show(floor_median, unit)),
                                "tonekiln": "%s %s" % (tk_name, show(tk_median, unit)),
                                "ratio": [low, mid, high], "rounds": len(ratios), "goal": goal}) + "\n")


OCTAL = re.compile(rb"\\([0-7]{3})")


def end_tmux(client, socket, directory):
    """End a control-mode client, its tmux server and the server's directory."""
    try:
        client.stdin.close()
        client.wait(timeout=5)
    except Exception:
        client.kill()
    subprocess.run(["tmux", "-S", socket, "kill-server"], capture_output=True)
    shutil.rmtree(directory, ignore_errors=True)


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
        self.output_count = 0  # %output notifications seen so far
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
        if line.startswith(b"%output "):
            self.output_count += 1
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

    def wait_output(self, seen, timeout):
        """Read notifications until the program has written to its terminal
        (more %output than seen, the output_count of before) or timeout
        seconds pass: a screen read right after it sees a change as soon as
        tmux has it, without polling."""
        deadline = time.perf_counter() + timeout
        while self.output_count <= seen:
            if self.read_line(max(0.0, deadline - time.perf_counter())) is None:
                return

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
        end_tmux(self.client, self.socket, self.dir)
