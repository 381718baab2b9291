#!/usr/bin/env python3
"""One Tonekiln a home: a second one started in the same home while the
first runs refuses to start (status 5), names the first one's process and
changes nothing; the first goes on and saves as before. The lock dies with
its holder: after the first is killed outright (SIGKILL, no clean-up at
all) a new one starts at once. Two homes are two locks."""
import os
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import (TONEKILN, Tmux, add_by_keys, job_pid, make_home, read_wavlist, run_tests, start_main_view,
                     wait_process_end)

EXIT_HOME_IN_USE = 5


def test_second_instance_refused():
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"))
        first = start_main_view(home)
        second = Tmux()
        try:
            pid = job_pid(first)
            before = read_wavlist(home)
            second.start([TONEKILN], home)
            status = second.wait_exit()
            screen = "\n".join(second.text())
            assert status == EXIT_HOME_IN_USE, "status %r; screen:\n%s" % (status, screen)
            assert "another Tonekiln" in screen and "process %d" % pid in screen, screen
            sane, why = second.terminal_sane()
            assert sane, why
            assert read_wavlist(home) == before, "the refused second one changed wavlist.dat"

            # The first one holds on and saves: its add reaches the file.
            add_by_keys(first, "DSSHOTGN.WAV", "kept by the first")
            first.wait_for(lambda s: b"kept by the first" in read_wavlist(home), what="the save")
            first.exit_tonekiln()

            # With the first gone a new one runs, and sees the first's entry.
            second.close()
            second = start_main_view(home)
            second.keys("Tab", "Down")
            second.wait_text("kept by the first")
        finally:
            first.close()
            second.close()


def test_killed_holder_frees_the_home():
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"))
        other = make_home(os.path.join(root, "other"))
        first = start_main_view(home)
        beside = None
        again = None
        try:
            # Another home is another lock.
            beside = start_main_view(other)
            pid = job_pid(first)
            os.kill(pid, signal.SIGKILL)
            wait_process_end(pid)
            again = start_main_view(home)
            screen = "\n".join(again.text())
            assert "another Tonekiln" not in screen, screen
        finally:
            for tmux in (first, beside, again):
                if tmux:
                    tmux.close()


if __name__ == "__main__":
    sys.exit(run_tests([
        ("a second Tonekiln in the same home refuses to start", test_second_instance_refused),
        ("a killed Tonekiln leaves the home free", test_killed_holder_frees_the_home),
    ]))
