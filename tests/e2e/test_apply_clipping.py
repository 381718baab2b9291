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
from tmuxlib import add_and_apply, make_home, run_tests, start_main_view, wait_gone

CLIPS = "but it clips:"


def sox(*args):
    subprocess.run(["sox", "-n", "-r", "22050"] + list(args), check=True, capture_output=True)


def test_clipping_is_told():
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"))
        sox(os.path.join(home, "square.wav"), "synth", "0.5", "square", "440", "norm", "0")
        sox(os.path.join(home, "soft.wav"), "synth", "0.5", "sine", "440", "vol", "0.1")
        with start_main_view(home) as tmux:
            add_and_apply(tmux, "square", "square")
            tmux.wait_text(CLIPS, timeout=30)
            screen = "\n".join(tmux.text())
            assert "samples clip (peak" in screen, screen
            assert "--normalize" in screen, screen
            assert "tkins 01 -s FILE -x" in screen, screen
            tmux.keys("Space")
            wait_gone(tmux, CLIPS)
            tmux.wait_text("Applied: square.wav")
            tmux.keys("Tab")  # back to the sound list
            add_and_apply(tmux, "soft", "soft")
            tmux.wait_text("Applied: soft.wav", timeout=30)
            assert CLIPS not in "\n".join(tmux.text())
            tmux.exit_tonekiln()


if __name__ == "__main__":
    sys.exit(run_tests([("an apply that clips says so, with the remedy", test_clipping_is_told)]))
