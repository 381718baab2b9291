#!/usr/bin/env python3
"""The marks follow DOOM.WAD at start-up: a candidate applied, then the WAD
reverted outside Tonekiln (tkins --revert), and at the next start the
candidate's slot marks entry 0 again, the list is saved so, and the status
line says how many sounds were corrected."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import (TKINS, TONEKILN, Tmux, lit, make_home, read_wavlist, run_tests, wait_gone)


def test_revert_outside_gives_entry_zero():
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"))
        subprocess.run(["sox", "-n", "-r", "22050", os.path.join(home, "tone.wav"), "synth", "0.3",
                        "sine", "440", "vol", "0.3"], check=True, capture_output=True)
        tmux = Tmux()
        try:
            tmux.start([TONEKILN], home)
            tmux.wait_text("DSPISTOL.WAV")
            tmux.keys("A")
            tmux.wait_text("Enter complete path/filename of .wav file:")
            tmux.keys(lit("tone"), "Enter")
            tmux.wait_text("Enter a description for")
            tmux.keys("Enter")
            wait_gone(tmux, "Enter a description")
            tmux.keys("Tab", "Down", "Enter")
            tmux.wait_text("Applied: TONE.WAV", timeout=30)
            tmux.keys("Escape")
            tmux.wait_text("Exit Tonekiln?")
            tmux.keys("y")
            assert tmux.wait_exit() == 0
        finally:
            tmux.close()
        marked = read_wavlist(home)
        assert b"*TONE.WAV" in marked, marked
        assert b"*DSPISTOL.WAV" not in marked, marked

        # Outside Tonekiln: the WAD back as it was.
        subprocess.run([TKINS, "--revert", "--wad", os.path.join(home, "DOOM.WAD")], check=True,
                       capture_output=True)
        tmux = Tmux()
        try:
            tmux.start([TONEKILN], home)
            tmux.wait_text("1 sound of DOOM.WAD is DOOM's own again: marked so.", timeout=20)
            saved = read_wavlist(home)
            assert b" TONE.WAV" in saved and b"*TONE.WAV" not in saved, saved
            assert b"*DSPISTOL.WAV" in saved, saved
            tmux.keys("Escape")
            tmux.wait_text("Exit Tonekiln?")
            tmux.keys("y")
            assert tmux.wait_exit() == 0
        finally:
            tmux.close()

        # A start with the marks right changes nothing and says nothing.
        before = read_wavlist(home)
        tmux = Tmux()
        try:
            tmux.start([TONEKILN], home)
            tmux.wait_text("DSPISTOL.WAV")
            assert "marked so" not in "\n".join(tmux.text())
            tmux.keys("Escape")
            tmux.wait_text("Exit Tonekiln?")
            tmux.keys("y")
            assert tmux.wait_exit() == 0
        finally:
            tmux.close()
        assert read_wavlist(home) == before


if __name__ == "__main__":
    sys.exit(run_tests([("a WAD reverted outside gives entry 0 at the next start",
                         test_revert_outside_gives_entry_zero)]))
