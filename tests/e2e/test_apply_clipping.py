#!/usr/bin/env python3
"""An apply whose sound clips tells the user so, as tkins tells it, with
the remedy: a full-scale square wave is added and applied, and a box says
it clips, how much and which options avoid it; a quiet tone applies with
no such box."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import TONEKILN, Tmux, lit, make_home, run_tests, wait_gone

CLIPS = "but it clips:"


def sox(*args):
    subprocess.run(["sox", "-n", "-r", "22050"] + list(args), check=True, capture_output=True)


def add_and_apply(tmux, name):
    tmux.keys("A")
    tmux.wait_text("Enter complete path/filename of .wav file:")
    tmux.keys(lit(name), "Enter")
    tmux.wait_text("Enter a description for")
    tmux.keys(lit(name), "Enter")
    wait_gone(tmux, "Enter a description")
    tmux.keys("Tab", "Down", "Enter")


def test_clipping_is_told():
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"))
        sox(os.path.join(home, "square.wav"), "synth", "0.5", "square", "440", "norm", "0")
        sox(os.path.join(home, "soft.wav"), "synth", "0.5", "sine", "440", "vol", "0.1")
        tmux = Tmux()
        try:
            tmux.start([TONEKILN], home)
            tmux.wait_text("DSPISTOL.WAV")
            add_and_apply(tmux, "square")
            tmux.wait_text(CLIPS, timeout=30)
            screen = "\n".join(tmux.text())
            assert "samples clip (peak" in screen, screen
            assert "--normalize" in screen, screen
            assert "tkins 01 -s FILE -x" in screen, screen
            tmux.keys("Space")
            wait_gone(tmux, CLIPS)
            tmux.wait_text("Applied: SQUARE.WAV")
            tmux.keys("Tab")  # back to the sound list
            add_and_apply(tmux, "soft")
            tmux.wait_text("Applied: SOFT.WAV", timeout=30)
            assert CLIPS not in "\n".join(tmux.text())
            tmux.keys("Escape")
            tmux.wait_text("Exit Tonekiln?")
            tmux.keys("y")
            assert tmux.wait_exit() == 0
        finally:
            tmux.close()


if __name__ == "__main__":
    sys.exit(run_tests([("an apply that clips says so, with the remedy", test_clipping_is_told)]))
