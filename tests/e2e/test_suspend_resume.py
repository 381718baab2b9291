#!/usr/bin/env python3
"""The terminal lent to a foreground program and taken back, in tmux.

- The console probe (tests/e2e/console_probe.cpp) lends the terminal to a
  child that clears it, writes on it and reads a line: the child sees the
  normal screen, the shell's terminal modes and is the terminal's
  foreground; once it has ended the screen is exactly what it was, every
  cell and colour, and keys reach the probe again.
- Ctrl+Z and fg, again and again, with Tonekiln started directly, under a
  wrapper script, `sh -c` and `bash -c` (its parent in its process group
  stops first, and the shell takes the terminal before Tonekiln gives it
  back): every fg brings the screen back and keys work; the shell's
  terminal is sane while it is stopped.
- A sound that plays pauses while Tonekiln is stopped and goes on after fg.
"""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from test_playback import make_play_home, to_entry, wait_player
from tmuxlib import (BINARY_DIR, TONEKILN, Tmux, job_pid, job_status, lit, pane_modes, process_stat,
                     processes_where, process_name, run_tests, selected_sound, start_job, terminal_modes,
                     wait_cells, wait_process_end, wait_process_state)

PROBE = os.path.join(BINARY_DIR, "tests", "console_probe")
PROBE_TITLE = "probe: r runs the program"

# The child: clears the terminal, writes on it, keeps the modes and the
# process groups it saw, reads a line and ends with status 3.
CHILD = r"""#!/bin/sh
printf '\033[2J\033[H'
echo "CHILD WROTE THIS"
stty -g > "$1"
read pid comm state ppid pgrp session tty tpgid rest < /proc/$$/stat
echo "$pgrp $tpgid" > "$2"
read line
echo "child read: $line"
exit 3
"""


def alternate_on(tmux):
    return tmux.tmux("display-message", "-p", "-t", "t", "#{alternate_on}").strip() == "1"


def read_file(path):
    with open(path) as f:
        return f.read().strip()


def lend_the_terminal():
    with tempfile.TemporaryDirectory() as root:
        child = os.path.join(root, "child.sh")
        with open(child, "w") as f:
            f.write(CHILD)
        os.chmod(child, 0o755)
        modes, groups = os.path.join(root, "modes"), os.path.join(root, "groups")
        with Tmux() as tmux:
            start_job(tmux, [PROBE, child, modes, groups], root)
            pid = job_pid(tmux, "console_probe")
            tmux.wait_text(PROBE_TITLE)
            before = tmux.cells()
            for run in range(2):
                for path in (modes, groups):
                    if os.path.exists(path):
                        os.unlink(path)
                tmux.keys("r")
                tmux.wait_text("CHILD WROTE THIS")
                tmux.wait_for(lambda s: os.path.exists(groups) and read_file(groups), what="the child's groups")
                assert not alternate_on(tmux), "the child runs on the alternate screen"
                assert read_file(modes) == terminal_modes(tmux, 0), "the child got modes %s, the shell had %s" % (
                    read_file(modes), terminal_modes(tmux, 0))
                pgrp, tpgid = read_file(groups).split()
                assert pgrp == tpgid, "the child (group %s) is not the terminal's foreground (%s)" % (pgrp, tpgid)
                assert int(pgrp) != pid, "the child runs in the probe's group"
                tmux.keys(lit("typed"), "Enter")
                wait_cells(tmux, lambda c: c == before, what="the screen as it was, run %d" % (run + 1))
            tmux.keys("q")
            wait_process_end(pid)
            status = job_status(tmux)
            assert status == 3, "the probe ended with %s, not the child's 3" % status
            tmux.wait_text("probe: status 3")


RESUMES = 10


def tonekiln_pid(tmux, timeout=10.0):
    """Tonekiln anywhere below the pane's shell (a wrapper may stand between)."""
    shell = tmux.pane_pid()
    session = process_stat(shell)[2]
    deadline = time.time() + timeout
    while True:
        found = [p for p in processes_where(lambda st: st[2] == session) if process_name(p) == "tonekiln"]
        if found:
            return found[0]
        assert time.time() < deadline, "no tonekiln in the pane's session"
        time.sleep(0.02)


def wait_shell_in_front(tmux, timeout=5.0):
    """Wait until the pane's shell has the terminal again (its group is the
    terminal's foreground). Its prompt may not show: a shell whose job
    stopped before Tonekiln writes it before Tonekiln leaves its screen."""
    shell = tmux.pane_pid()
    deadline = time.time() + timeout
    while True:
        with open("/proc/%d/stat" % shell) as f:
            text = f.read()
        if int(text[text.rindex(")") + 2:].split()[5]) == shell:
            return
        assert time.time() < deadline, "the shell does not take the terminal"
        time.sleep(0.02)


def job_of(tmux):
    """The pane shell's child: the job it stops and continues."""
    shell = tmux.pane_pid()
    found = processes_where(lambda st: st[1] == shell)
    assert len(found) == 1, "the shell has children %s" % found
    return found[0]


def stop_and_continue(launcher):
    """RESUMES times Ctrl+Z, then fg: each time the screen comes back and
    the program takes keys; a long sound pauses while it is stopped."""
    with tempfile.TemporaryDirectory() as root:
        home = make_play_home(root)
        tmux = Tmux()
        env = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": os.path.join(home, "played.raw")}
        try:
            start_job(tmux, launcher + [TONEKILN] if launcher and launcher[-1] != "-c" else
                      launcher + ["%s; true" % TONEKILN] if launcher else [TONEKILN], home, env)
            pid = tonekiln_pid(tmux)
            job = job_of(tmux)
            tmux.wait_text("DSPISTOL.WAV")
            to_entry(tmux, 2)  # the long sound
            before = tmux.text()
            tmux.keys("Space")
            player = wait_player(pid)
            for resume in range(RESUMES):
                what = "resume %d of %d" % (resume + 1, RESUMES)
                tmux.keys("C-z")
                wait_process_state(pid, "T")
                wait_process_state(job, "T")  # the job the shell knows: it takes the terminal
                wait_shell_in_front(tmux)
                assert pane_modes(tmux) == terminal_modes(tmux, 0), "the shell's terminal is not sane, " + what
                assert wait_process_state(player, "T", timeout=2) == "T", "the sound plays on while stopped"
                tmux.keys(lit("fg"), "Enter")
                try:
                    tmux.wait_for(lambda s: s[3:23] == before[3:23], timeout=5, what="the screen back")
                except AssertionError:
                    stat = process_stat(pid)
                    raise AssertionError("%s: the screen is not back, Tonekiln in state %s" % (
                        what, stat[0] if stat else "gone"))
                state = process_stat(pid)[0]
                assert state in "SR", "%s: Tonekiln in state %s after fg" % (what, state)
                if process_stat(player):
                    wait_process_state(player, "SRZ", timeout=2)
            tmux.keys("Tab", "Down")  # keys work
            tmux.wait_for(lambda s: selected_sound(tmux.cells())[1] == 2, what="sound 02 selected")
            tmux.keys("Escape")
            tmux.wait_text("Exit Tonekiln?")
            tmux.keys("y")
            wait_process_end(pid)
            wait_process_end(player, timeout=3)
        finally:
            tmux.close()


def write_wrapper(path):
    with open(path, "w") as f:
        f.write("#!/bin/sh\n\"$@\"\necho wrapper done\n")
    os.chmod(path, 0o755)


def under_wrapper_script():
    with tempfile.TemporaryDirectory() as root:
        wrapper = os.path.join(root, "wrapper.sh")
        write_wrapper(wrapper)
        stop_and_continue([wrapper])


def main():
    tests = [
        ("a child lent the terminal writes on it; the screen comes back as it was", lend_the_terminal),
        ("Ctrl+Z and fg, started directly", lambda: stop_and_continue([])),
        ("Ctrl+Z and fg under a wrapper script", under_wrapper_script),
        ("Ctrl+Z and fg under sh -c", lambda: stop_and_continue(["sh", "-c"])),
        ("Ctrl+Z and fg under bash -c", lambda: stop_and_continue(["bash", "-c"])),
    ]
    wanted = sys.argv[1:]
    return run_tests([(name, fn) for name, fn in tests if all(w in name for w in wanted)])


if __name__ == "__main__":
    sys.exit(main())
