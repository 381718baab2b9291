#!/usr/bin/env python3
"""The terminal lent to a foreground program and taken back, in tmux.

- The console probe (tests/e2e/console_probe.cpp) lends the terminal to a
  child that clears it, writes on it and reads a line: the child sees the
  normal screen, the shell's terminal modes and is the terminal's
  foreground; once it has ended the screen is exactly what it was, every
  cell and colour, and keys reach the probe again.
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import (BINARY_DIR, Tmux, job_pid, job_status, lit, run_tests, start_job,
                     terminal_modes, wait_cells, wait_process_end)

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
        tmux = Tmux()
        try:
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
        finally:
            tmux.close()


def main():
    tests = [
        ("a child lent the terminal writes on it; the screen comes back as it was", lend_the_terminal),
    ]
    wanted = sys.argv[1:]
    return run_tests([(name, fn) for name, fn in tests if all(w in name for w in wanted)])


if __name__ == "__main__":
    sys.exit(main())
