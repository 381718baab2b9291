#!/usr/bin/env python3
"""DOOM.WAD locked by another program (flock(1) holds the lock tkins takes),
on the real binaries: the start-up look at DOOM.WAD says that it waits and
Esc goes on; an apply says that it waits for another program and offers
Esc; Esc gives up with a box that says why and the marks stay; the lock let
go while it waits, the apply lands. A restore under a lock that is never
let go gives up at the first timeout and says so, instead of waiting for
every one of the 61 sounds."""
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import (TONEKILN, Tmux, make_home, read_wavlist, run_tests, start_main_view, wait_gone)

WAITING = "Waiting for another program"


def hold_lock(home):
    """flock(1) on DOOM.WAD until killed; returns once the lock is held."""
    wad = os.path.join(home, "DOOM.WAD")
    holder = subprocess.Popen(["flock", "-o", wad, "sh", "-c", "echo held; exec sleep 300"],
                              stdout=subprocess.PIPE, text=True, start_new_session=True)
    assert holder.stdout.readline().strip() == "held"
    return holder


def flat(screen):
    """The screen's text as one line: a reason wrapped onto the next row of
    its box reads as one."""
    return " ".join(" ".join(line.strip("\u2591\u2551 ").split()) for line in screen)


def let_go(holder):
    """flock(1) and the command it runs end together (their own group)."""
    try:
        os.killpg(holder.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    holder.wait()
    holder.stdout.close()


def test_apply_waits_and_esc_gives_up():
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"))
        with open(os.path.join(home, "DOOM.WAD"), "rb") as f:
            wad_before = f.read()
        list_before = read_wavlist(home)
        holder = hold_lock(home)
        tmux = Tmux()
        try:
            # At start-up Tonekiln reads what DOOM.WAD holds: it waits, says
            # so, and Esc goes on without it.
            tmux.start([TONEKILN], home)
            tmux.wait_text(WAITING, timeout=8)
            tmux.keys("Escape")
            tmux.wait_text("DSPISTOL.WAV")
            wait_gone(tmux, WAITING)
            # Sound 02's default applied while the WAD is locked.
            tmux.keys("Down", "Tab", "Enter")
            tmux.wait_text(WAITING, timeout=8)
            tmux.wait_text("Esc gives up")
            tmux.keys("Escape")
            screen = tmux.wait_text("not put into DOOM.WAD")
            text = flat(screen)
            assert "gave up waiting" in text, text
            tmux.keys("Enter")
            wait_gone(tmux, "not put into")
            assert WAITING not in "\n".join(tmux.text())
            time.sleep(0.3)
            assert read_wavlist(home) == list_before, "the marks changed"
            with open(os.path.join(home, "DOOM.WAD"), "rb") as f:
                assert f.read() == wad_before, "DOOM.WAD changed"

            # Again, and this time the other program lets go: it lands.
            tmux.keys("Enter")
            tmux.wait_text(WAITING, timeout=8)
            let_go(holder)
            tmux.wait_text("Applied: DSSHOTGN.WAV is now sound 02")
            wait_gone(tmux, WAITING)
        finally:
            let_go(holder)
            tmux.close()


def test_restore_gives_up_at_the_first_timeout():
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"))
        list_before = read_wavlist(home)
        tmux = start_main_view(home)
        holder = hold_lock(home)
        try:
            tmux.keys("L")
            tmux.wait_text("Load DOOM Defaults")
            tmux.keys("Y")
            tmux.wait_text(WAITING, timeout=8)
            # tkins waits 10 s for the lock; then the restore stops at once.
            screen = tmux.wait_text("restore stopped", timeout=25)
            text = flat(screen)
            assert "in use by another program" in text, text
            assert "sound 01" in text, text
            tmux.keys("Enter")
            tmux.wait_text("Restored: 0 of 61")
            assert read_wavlist(home) == list_before, "the marks changed"
        finally:
            let_go(holder)
            tmux.close()


if __name__ == "__main__":
    sys.exit(run_tests([
        ("an apply on a locked WAD waits, says so, and Esc gives up", test_apply_waits_and_esc_gives_up),
        ("a restore on a locked WAD gives up at the first timeout",
         test_restore_gives_up_at_the_first_timeout),
    ]))
