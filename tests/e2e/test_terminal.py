#!/usr/bin/env python3
"""The terminal is always left usable. The real binary in tmux, waiting in
the main loop, in a dialog (the exit question, help) or in a line input (the
add dialog's path, the DOOM directory prompt of a home without DOOM.WAD):

- SIGINT, SIGTERM, SIGHUP (and Ctrl-C typed): the program ends by the
  signal (the shell sees 128 + n), and the terminal modes are exactly those
  the shell had before, off the alternate screen.
- Ctrl-Z or SIGTSTP: the shell gets a sane terminal while the program is
  stopped; after fg the screen is back as it was (at the new size when the
  terminal was resized meanwhile) and keys work again; bg leaves the
  terminal alone; a terminal closed while it is stopped ends it.
- Resizes below 80x25 show the notice and drop the keys typed meanwhile;
  80x25 or larger shows the screen again, centred.
- A closed terminal: input from a pseudo-terminal the test closes (the pane
  stays, so its modes can be checked), and the program's own controlling
  terminal hung up (with SIGHUP handled, and ignored as under nohup): the
  program ends within seconds and leaves no process behind.
"""
import fcntl
import os
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import (CP437, FREEDOOM1, TONEKILN, Tmux, job_pid, job_status, lit, make_home,
                     pane_modes, processes_where, process_stat, run_tests, selected_sound,
                     start_job, terminal_modes, wait_process_end, wait_process_state)

TITLE = "Tonekiln 1.0"
TITLE_COLUMN = 29  # 0-based column of the title on the 80x25 screen
MAIN_VIEW = "DOOM default sound"  # the description box, drawn once DOOM is found
EXIT_QUESTION = "Exit Tonekiln?"
HELP = "Tonekiln Command Reference"
DOOM_PROMPT = "Enter complete path of doom."
NOTICE = "Tonekiln needs an 80x25 terminal (now %dx%d)"
END_TIMEOUT = 5.0  # a closed terminal or a signal ends the program within this

# Where the program waits: whether the home has DOOM.WAD, the keys that get
# there (tmux key names, and the same as the bytes a terminal sends), and a
# text the screen then shows.
PLACES = {
    "main loop": (True, [], b"", MAIN_VIEW),
    "exit question": (True, ["Escape"], b"\x1b", EXIT_QUESTION),
    "help": (True, ["F1"], b"\x1bOP", HELP),
    "add path input": (True, ["a", lit("abc")], b"aabc", " abc "),
    "DOOM prompt": (False, [lit("D:\\x")], b"D:\\x", " D:\\x "),
}
# What the pty output shows once the program waits there (curses may move
# the cursor over unchanged blanks, so single words).
PTY_SIGN = {
    "main loop": b"default",
    "exit question": b"Tonekiln?",
    "help": b"Reference",
    "add path input": b"abc",
    "DOOM prompt": b"D:\\x",
}


def new_home(root, place):
    return make_home(os.path.join(root, "home"), wad=FREEDOOM1 if PLACES[place][0] else None)


def enter(tmux, place):
    """Wait for the program's first screen, then go to place."""
    with_doom, keys, _, shown = PLACES[place]
    tmux.wait_text(MAIN_VIEW if with_doom else DOOM_PROMPT)
    if keys:
        tmux.keys(*keys)
    return tmux.wait_text(shown)


def inside_panes(screen):
    """The screen without the pane borders, which the marquee repaints."""
    return [r[:6] + r[7:45] + r[46:56] + r[57:71] + r[72:] for r in screen]


def alternate_on(tmux):
    return tmux.tmux("display-message", "-p", "-t", "t", "#{alternate_on}").strip() == "1"


def check_modes_back(tmux):
    """The program has ended or stopped: the pane is on the normal screen
    and its modes are exactly those the shell had before the program."""
    assert not alternate_on(tmux), "the pane is still on the alternate screen"
    modes, before = pane_modes(tmux), terminal_modes(tmux, 0)
    assert modes == before, "terminal modes left as %s, before %s" % (modes, before)


def finish(tmux, pid, status):
    """The program must end with status and give the terminal back; the
    shell then reads the modes itself and the harness checks them."""
    wait_process_end(pid, END_TIMEOUT)
    check_modes_back(tmux)
    got = job_status(tmux)
    assert got == status, "exit status %s, expected %s" % (got, status)
    assert terminal_modes(tmux) == terminal_modes(tmux, 0), "stty at the prompt differs"
    sane, why = tmux.terminal_sane()
    assert sane, why


def pane_tty_queue(tmux):
    """Bytes typed into the pane that the program has not read yet."""
    path = tmux.tmux("display-message", "-p", "-t", "t", "#{pane_tty}").strip()
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]
    finally:
        os.close(fd)


def wait_input_read(tmux):
    deadline = time.time() + 5
    while pane_tty_queue(tmux) > 0:
        assert time.time() < deadline, "the program does not read its input"
        time.sleep(0.02)


def steady_screen(tmux, predicate, what):
    """The screen once predicate holds and two captures 0.1 s apart agree:
    a screen taken while the program is still painting would never be
    matched again."""
    screen = tmux.wait_for(predicate, what=what)
    while True:
        time.sleep(0.1)
        again = tmux.wait_for(predicate, what=what)
        if again == screen:
            return screen
        screen = again


def resize(tmux, width, height):
    tmux.tmux("resize-window", "-t", "t", "-x", str(width), "-y", str(height))
    tmux.width, tmux.height = width, height


def in_tmux(place, body):
    """Run body(tmux, pid, home) against a fresh program waiting at place."""
    with tempfile.TemporaryDirectory() as root:
        home = new_home(root, place)
        with Tmux() as tmux:
            start_job(tmux, [TONEKILN], home)
            pid = job_pid(tmux)
            enter(tmux, place)
            body(tmux, pid, home)


# ---- Signals ---------------------------------------------------------------

def signal_case(place, sig):
    def body(tmux, pid, home):
        os.kill(pid, sig)
        finish(tmux, pid, 128 + sig)
    in_tmux(place, body)


def ctrl_c_case(place):
    def body(tmux, pid, home):
        tmux.keys("C-c")
        finish(tmux, pid, 128 + signal.SIGINT)
    in_tmux(place, body)


# ---- Suspend and resume ------------------------------------------------------

def suspend(tmux, pid, by_key):
    """Stop the program (Ctrl-Z typed, or SIGTSTP sent); while it is stopped
    the shell has a usable, sane terminal."""
    if by_key:
        tmux.keys("C-z")
    else:
        os.kill(pid, signal.SIGTSTP)
    wait_process_state(pid, "T")
    tmux.wait_text("Stopped")
    check_modes_back(tmux)
    modes = terminal_modes(tmux)  # typed at the shell prompt: it is usable
    assert modes == terminal_modes(tmux, 0), "stty at the prompt while stopped: %s" % modes


def resume(tmux, pid, before):
    tmux.keys(lit("fg"), "Enter")
    wait_process_state(pid, "SR")
    screen = tmux.wait_for(lambda s: inside_panes(s) == inside_panes(before), what="the screen repainted")
    assert screen[0][TITLE_COLUMN:TITLE_COLUMN + len(TITLE)] == TITLE, screen[0]
    return screen


def suspend_main_loop():
    def body(tmux, pid, home):
        before = tmux.wait_for(lambda s: s[2][6] == CP437[0xC9], what="the panes")
        for by_key in (True, False, True):  # a second stop needs the handler back
            suspend(tmux, pid, by_key)
            screen = resume(tmux, pid, before)
            assert screen[2][6] == CP437[0xC9] and MAIN_VIEW in screen[20], "\n".join(screen)
        tmux.keys("Down")  # keys work again
        tmux.wait_for(lambda s: selected_sound(tmux.cells())[1] == 2, what="sound 02 selected")
        tmux.keys("Escape")
        tmux.wait_text(EXIT_QUESTION)
        tmux.keys("y")
        finish(tmux, pid, 0)
    in_tmux("main loop", body)


def suspend_help():
    def body(tmux, pid, home):
        before = tmux.text()
        suspend(tmux, pid, by_key=False)
        resume(tmux, pid, before)
        tmux.keys("x")  # any key closes help
        screen = tmux.wait_for(lambda s: not any(HELP in l for l in s), what="help closed")
        assert MAIN_VIEW in screen[20], "\n".join(screen)
        os.kill(pid, signal.SIGTERM)
        finish(tmux, pid, 128 + signal.SIGTERM)
    in_tmux("help", body)


def suspend_line_input():
    def body(tmux, pid, home):
        before = tmux.text()
        suspend(tmux, pid, by_key=True)
        resume(tmux, pid, before)
        tmux.keys(lit("de"))  # the line goes on where it was
        tmux.wait_text(" abcde ")
        tmux.keys(*["BSpace"] * 5, "Enter")
        tmux.wait_text("File Not Found")
        tmux.keys("n")
        tmux.wait_text(MAIN_VIEW)
        tmux.keys("Escape")
        tmux.wait_text(EXIT_QUESTION)
        tmux.keys("y")
        finish(tmux, pid, 0)
    in_tmux("add path input", body)


def suspend_bg_resize():
    """Stopped, the terminal resized, then bg: the program in the background
    stops again before touching the terminal; fg shows it at the new size."""
    def body(tmux, pid, home):
        before = tmux.text()
        suspend(tmux, pid, by_key=True)
        resize(tmux, 100, 30)
        tmux.keys(lit("bg"), "Enter")
        wait_process_state(pid, "T")
        time.sleep(0.2)
        wait_process_state(pid, "T")
        check_modes_back(tmux)
        tmux.keys(lit("fg"), "Enter")
        top, left = 2, 10
        tmux.wait_for(lambda s: inside_panes([l[left:left + 80] for l in s[top:top + 25]]) == inside_panes(before),
                      what="the screen centred at 100x30")
        resize(tmux, 80, 25)
        tmux.wait_for(lambda s: inside_panes(s) == inside_panes(before), what="the screen at 80x25")
        tmux.keys("Escape")
        tmux.wait_text(EXIT_QUESTION)
        tmux.keys("y")
        finish(tmux, pid, 0)
    in_tmux("main loop", body)


def hangup_while_stopped():
    """The terminal goes away while the program is stopped: it must not stay
    behind as a stopped process."""
    def body(tmux, pid, home):
        suspend(tmux, pid, by_key=True)
        tmux.tmux("kill-server")
        wait_process_end(pid, END_TIMEOUT)
    in_tmux("exit question", body)


# ---- Resizes -----------------------------------------------------------------

# Keys typed while the terminal is too small; any one of them taken would
# change the screen (or end the program at the exit question).
KEYS_WHILE_SMALL = ["Escape", "Down", "Tab", "F1", lit("ayY"), "Enter"]


def resize_case(place):
    def body(tmux, pid, home):
        before = steady_screen(tmux, lambda s: s[0][TITLE_COLUMN:TITLE_COLUMN + len(TITLE)] == TITLE,
                               what="the title")
        for width, height in ((79, 25), (80, 23), (40, 10)):
            resize(tmux, width, height)
            notice = NOTICE % (width, height)
            screen = tmux.wait_for(lambda s: s[0].rstrip() == notice[:width], what=repr(notice))
            assert all(not l.strip() for l in screen[1:height]), "\n".join(screen)
        tmux.keys(*KEYS_WHILE_SMALL)
        wait_input_read(tmux)
        time.sleep(0.1)  # beyond the Esc delay: nothing is left half decoded
        resize(tmux, 60, 20)  # the notice follows, and the keys have been dropped
        tmux.wait_for(lambda s: s[0].rstrip() == NOTICE % (60, 20), what="the 60x20 notice")

        resize(tmux, 80, 25)
        tmux.wait_for(lambda s: inside_panes(s) == inside_panes(before), what="the screen as before")
        assert process_stat(pid)[0] in "SR", "the program ended"

        # Larger: the same screen in the middle, nothing around it.
        resize(tmux, 101, 31)
        top, left = 3, 10
        # The whole centred screen is waited for, not its title alone: the
        # title row is drawn first, and a capture taken then holds half a
        # repaint.
        screen = tmux.wait_for(lambda s: inside_panes([l[left:left + 80] for l in s[top:top + 25]])
                               == inside_panes(before), what="the screen centred at 101x31")
        around = screen[:top] + screen[top + 25:] + [l[:left] + l[left + 80:] for l in screen[top:top + 25]]
        assert all(not l.strip() for l in around), "outside the screen:\n%s" % "\n".join(screen)
        resize(tmux, 80, 25)
        tmux.wait_for(lambda s: inside_panes(s) == inside_panes(before), what="the screen back at 80x25")
        respond[place](tmux, pid)
    in_tmux(place, body)


def respond_main(tmux, pid):
    tmux.keys("Down")
    tmux.wait_for(lambda s: selected_sound(tmux.cells())[1] == 2, what="sound 02 selected")
    tmux.keys("Escape")
    tmux.wait_text(EXIT_QUESTION)
    tmux.keys("y")
    finish(tmux, pid, 0)


def respond_question(tmux, pid):
    tmux.keys("n")
    tmux.wait_for(lambda s: not any(EXIT_QUESTION in l for l in s), what="the question closed")
    respond_main(tmux, pid)


def respond_line(tmux, pid):
    tmux.keys(lit("z"))
    tmux.wait_text(" abcz ")
    os.kill(pid, signal.SIGTERM)
    finish(tmux, pid, 128 + signal.SIGTERM)


def respond_doom(tmux, pid):
    tmux.keys(lit("z"))
    tmux.wait_text(" D:\\xz ")
    os.kill(pid, signal.SIGTERM)
    finish(tmux, pid, 128 + signal.SIGTERM)


respond = {
    "main loop": respond_main,
    "exit question": respond_question,
    "add path input": respond_line,
    "DOOM prompt": respond_doom,
}


# ---- A closed terminal ---------------------------------------------------------

def closed_input_case(place):
    """Standard input is a pseudo-terminal the test holds and closes; the
    pane (standard output) stays, so the modes left on it can be read."""
    master, slave = os.openpty()
    try:
        with tempfile.TemporaryDirectory() as root:
            home = new_home(root, place)
            with Tmux() as tmux:
                start_job(tmux, [TONEKILN], home, stdin=os.ttyname(slave))
                pid = job_pid(tmux)
                with_doom, _, keys, shown = PLACES[place]
                tmux.wait_text(MAIN_VIEW if with_doom else DOOM_PROMPT)
                os.close(slave)
                slave = -1
                os.write(master, keys)
                tmux.wait_text(shown)
                os.close(master)
                master = -1
                finish(tmux, pid, 0)
    finally:
        for fd in (master, slave):
            if fd >= 0:
                os.close(fd)


ESCAPE = re.compile(rb"\x1b(\[[0-9;?]*[ -/]*[@-~]|[()][0-9A-Za-z]|.)")


def read_until(master, needle, output, timeout=10.0):
    """Read the program's output into output until its text (escape
    sequences left out) holds needle."""
    deadline = time.time() + timeout
    while needle not in ESCAPE.sub(b"", bytes(output)):
        left = deadline - time.time()
        assert left > 0, "no %r in the output; the last of it: %r" % (needle, bytes(output[-300:]))
        ready, _, _ = select.select([master], [], [], left)
        if ready:
            try:
                output += os.read(master, 65536)
            except OSError:
                raise AssertionError("the program's terminal closed early: %r" % bytes(output[-300:]))


def hangup_case(place, ignore_hup):
    """The program's controlling terminal is a pseudo-terminal whose master
    the test closes, as a terminal window closing does."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

    def prepare():  # in the child, after setsid: take the terminal
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        if ignore_hup:
            signal.signal(signal.SIGHUP, signal.SIG_IGN)

    with tempfile.TemporaryDirectory() as root:
        home = new_home(root, place)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm-256color",
               "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
        proc = subprocess.Popen([TONEKILN], cwd=home, env=env, stdin=slave, stdout=slave, stderr=slave,
                                start_new_session=True, preexec_fn=prepare)
        os.close(slave)
        try:
            output = bytearray()
            with_doom, _, keys, _ = PLACES[place]
            read_until(master, b"default" if with_doom else b"doom.", output)
            if keys:
                os.write(master, keys)
                read_until(master, PTY_SIGN[place], output)
            os.close(master)
            master = -1
            try:
                status = proc.wait(END_TIMEOUT)
            except subprocess.TimeoutExpired:
                stat = process_stat(proc.pid)
                raise AssertionError("still running %.0f s after the hang-up (state %s, %d CPU ticks)" % (
                    END_TIMEOUT, stat[0] if stat else "?", stat[3] if stat else 0))
            # Handled, SIGHUP ends it by that signal; or the read that failed
            # ends it first with status 0. Ignored, only the latter.
            allowed = (0,) if ignore_hup else (0, -signal.SIGHUP)
            assert status in allowed, "status %d, expected one of %s" % (status, allowed)
            left = processes_where(lambda stat: stat[2] == proc.pid and stat[0] not in "ZX")
            assert not left, "processes left in the program's session: %s" % left
        finally:
            if master >= 0:
                os.close(master)
            if proc.poll() is None:
                proc.kill()
                proc.wait()


def main():
    tests = []
    signals = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
    for place in PLACES:
        for sig in signals:
            tests.append(("%s in the %s" % (signal.Signals(sig).name, place),
                          lambda p=place, s=sig: signal_case(p, s)))
    for place in ("main loop", "add path input"):
        tests.append(("Ctrl-C typed in the %s" % place, lambda p=place: ctrl_c_case(p)))
    tests += [
        ("Ctrl-Z, SIGTSTP, Ctrl-Z and fg in the main loop", suspend_main_loop),
        ("SIGTSTP and fg in help", suspend_help),
        ("Ctrl-Z and fg in the add path input", suspend_line_input),
        ("Ctrl-Z, a resize, bg and fg in the main loop", suspend_bg_resize),
        ("terminal closed while stopped in the exit question", hangup_while_stopped),
    ]
    for place in respond:
        tests.append(("resizes in the %s" % place, lambda p=place: resize_case(p)))
    for place in PLACES:
        tests.append(("input closed in the %s" % place, lambda p=place: closed_input_case(p)))
    for place in ("main loop", "exit question", "add path input", "DOOM prompt"):
        tests.append(("terminal hung up in the %s" % place, lambda p=place: hangup_case(p, False)))
        tests.append(("terminal hung up, SIGHUP ignored, in the %s" % place,
                      lambda p=place: hangup_case(p, True)))
    wanted = sys.argv[1:]  # words that pick tests by name
    return run_tests([(name, fn) for name, fn in tests if all(w in name for w in wanted)])


if __name__ == "__main__":
    sys.exit(main())
