#!/usr/bin/env python3
"""The add prompt works as a shell's path prompt, at 80x25 and 80x24 (and
the description line names the file added by its long name and folder): with
HOME set to a folder of recordings, "~/snd/gr" and Tab completes to the
only name (brüll.wav as a non-ASCII name too), two Tabs on several matches
list them in a box, Enter adds the file by its long path; a path longer
than the field is said to be so and nothing is looked for."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import (TONEKILN, Tmux, description_name, lit, make_home, read_wavlist, run_tests,
                     wait_cells, wait_gone)

PROMPT = "Enter complete path/filename of .wav file:"


def make_sound(path):
    subprocess.run(["sox", "-n", "-r", "22050", "-b", "16", "-c", "1", path, "synth", "0.2",
                    "sine", "440"], check=True, capture_output=True)


def start(tmux, home, user_home):
    tmux.start([TONEKILN], home, env={"HOME": user_home})
    tmux.wait_text("Tonekiln 1.0")
    tmux.wait_text("DSPISTOL.WAV")


def field(tmux):
    """The text of the add prompt's input row (row 13, columns 12-68)."""
    return tmux.text()[12][11:68].rstrip()


def run_prompts(height):
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"))
        user_home = os.path.join(root, "me")
        os.makedirs(os.path.join(user_home, "snd"))
        make_sound(os.path.join(user_home, "snd", "growl.wav"))
        make_sound(os.path.join(user_home, "snd", "grunt one.wav"))
        make_sound(os.path.join(user_home, "snd", "grunt two.wav"))
        make_sound(os.path.join(user_home, "snd", "brüll.wav"))
        with Tmux(height=height) as tmux:
            start(tmux, home, user_home)
            # A unique match completes: ~/snd/gro -> ~/snd/growl.wav.
            tmux.keys("A")
            tmux.wait_text(PROMPT)
            tmux.keys(lit("~/sn"), "Tab")
            tmux.wait_for(lambda s: "~/snd/" in s[12], what="~/sn completed to ~/snd/")
            tmux.keys(lit("gro"), "Tab")
            tmux.wait_for(lambda s: "~/snd/growl.wav" in s[12], what="the completed name")
            tmux.keys("Enter")
            tmux.wait_text("Enter a description for GROWL.WAV")
            tmux.keys(lit("growl"), "Enter")
            wait_gone(tmux, "Enter a description")
            tmux.wait_for(lambda s: any("GROWL.WAV" in l for l in s), what="the new candidate")
            # Selected, its description line shows its long name in its
            # host folder, the home as "~", beside what the file is.
            tmux.keys("Tab", "Down")
            wait_cells(tmux, lambda c: description_name(c) == "~/snd/growl.wav",
                       what="~/snd/growl.wav on the description line")

            # Several: the longest common start, then the list on a second Tab.
            tmux.keys("A")
            tmux.wait_text(PROMPT)
            tmux.keys(lit("~/snd/gru"), "Tab")
            tmux.wait_for(lambda s: "~/snd/grunt " in s[12], what="the common start")
            tmux.keys("Tab")
            tmux.wait_text("grunt one.wav")
            screen = tmux.text()
            assert any("grunt two.wav" in l for l in screen), screen
            assert not any("growl.wav" in l for l in screen), "a name that does not match is listed"
            assert len(screen) == height, len(screen)
            tmux.keys("Space")  # any key closes the list
            wait_gone(tmux, "grunt one.wav")
            tmux.keys(lit("t"), "Tab", "Enter")
            tmux.wait_text("Enter a description for GRUNTT~1.WAV")
            tmux.keys("Enter")
            wait_gone(tmux, "Enter a description")

            # A non-ASCII name.
            tmux.keys("A")
            tmux.wait_text(PROMPT)
            tmux.keys(lit("~/snd/br"), "Tab", "Enter")
            tmux.wait_text("Enter a description for")
            tmux.keys("Enter")
            wait_gone(tmux, "Enter a description")

            # Longer than the field: said so, nothing looked for.
            tmux.keys("A")
            tmux.wait_text(PROMPT)
            tmux.keys(lit("/" + "x" * 90), "Enter")
            tmux.wait_text("The path typed is longer than the field.")
            assert "File Not Found" not in "".join(tmux.text())
            tmux.keys("Space")
            wait_gone(tmux, "longer than the field")
            tmux.keys("Escape")
            wait_gone(tmux, PROMPT)

            saved = read_wavlist(home)
            for name in (b"growl.wav", b"grunt two.wav", "brüll.wav".encode("cp437")):
                assert b"\\snd\\" + name in saved, (name, saved)
            tmux.exit_tonekiln()


if __name__ == "__main__":
    sys.exit(run_tests([
        ("path prompt completion at 80x25", lambda: run_prompts(25)),
        ("path prompt completion at 80x24", lambda: run_prompts(24)),
    ]))
