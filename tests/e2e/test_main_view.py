#!/usr/bin/env python3
"""The real binary in tmux, under each TERM a user is likely to have: moves
through the sound list with real arrow and page keys, opens help with F1 and
closes it with an arrow key, reaches every command of the key table through
its function-key and Alt/Ctrl forms, adds a candidate and deletes it again
with Del and Y (wavlist.dat rewritten each time), and leaves through the exit
confirmation answered N (screen unchanged), then Y."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import CP437, TONEKILN, Tmux, home_dir_of, lit, make_home, run_tests

RED, CYAN = 4, 3
TERMS = ["xterm-256color", "tmux-256color", "screen", "linux"]


def start(tmux, home):
    tmux.start([TONEKILN], home)
    tmux.wait_text("Tonekiln 1.0")
    tmux.wait_for(lambda s: s[2][6] == CP437[0xC9], what="the panes")


def selected_sound(tmux):
    """The sound line under the red highlight (column 13 of rows 4-16)."""
    rows = tmux.cells()
    for y in range(4, 17):
        if rows[y - 1][12][2] == RED:
            return "".join(c[0] for c in rows[y - 1][8:45]).rstrip()
    return None


def wait_selected(tmux, prefix):
    tmux.wait_for(lambda s: (selected_sound(tmux) or "").startswith(prefix),
                  what="sound %s selected" % prefix)


def inside_panes(screen):
    """The rows of the screen without the pane borders, which the marquee repaints."""
    return [r[:6] + r[7:45] + r[46:56] + r[57:71] + r[72:] for r in screen]


def open_and_close(tmux, key, text, answer):
    """key opens a box showing text; answer closes it; the screen comes back."""
    before = inside_panes(tmux.text())
    tmux.keys(key)
    tmux.wait_text(text)
    tmux.keys(answer)
    # tmux may show the restore half done: wait for the whole screen to come back.
    tmux.wait_for(lambda s: not any(text in l for l in s) and inside_panes(s) == before,
                  what="%s closed and the screen restored" % text)


def read_wavlist(home):
    with open(os.path.join(home, "wavlist.dat"), "rb") as f:
        return f.read()


def session(term):
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"))
        shutil.copy(os.path.join(home, "DSPISTOL.WAV"), os.path.join(home, "bang.wav"))
        original = read_wavlist(home)
        with Tmux(term=term) as tmux:
            start(tmux, home)
            wait_selected(tmux, "01.")

            # Arrows and page keys in the sound list.
            tmux.keys("Down", "Down", "Down")
            wait_selected(tmux, "04.")
            tmux.keys("Up")
            wait_selected(tmux, "03.")
            tmux.keys("NPage")
            wait_selected(tmux, "15.")
            tmux.keys("PPage")
            wait_selected(tmux, "03.")
            tmux.keys("End")
            wait_selected(tmux, "61.")
            tmux.keys("Home")
            wait_selected(tmux, "01.")
            tmux.keys("Down")
            wait_selected(tmux, "02.")

            # Help by F1 and by Alt+F1, closed by an arrow key that is then
            # not taken as a move.
            open_and_close(tmux, "F1", "Tonekiln Command Reference", "Down")
            open_and_close(tmux, "M-F1", "Tonekiln Command Reference", "Up")
            wait_selected(tmux, "02.")
            tmux.keys("Home")
            wait_selected(tmux, "01.")

            # The other function-key forms of the commands, each answered so
            # that nothing changes.
            open_and_close(tmux, "M-F5", "Load DOOM Defaults", "n")
            open_and_close(tmux, "M-x", "Exit Tonekiln?", "n")
            open_and_close(tmux, "M-F10", "Exit Tonekiln?", "N")
            # Delete on the default entry: the refusal notice, any key.
            open_and_close(tmux, "F10", "Can't delete doom default sound!", "x")
            open_and_close(tmux, "C-F7", "Can't delete doom default sound!", "x")
            open_and_close(tmux, "DC", "Can't delete doom default sound!", "Left")
            # Add abandoned: an empty line is not found, then no retry.
            for key in ("C-F4", "IC"):
                tmux.keys(key)
                tmux.wait_text("Enter complete path/filename")
                tmux.keys("Enter")
                tmux.wait_text("File Not Found")
                tmux.keys("n")
                tmux.wait_for(lambda s: not any("File Not Found" in l for l in s), what="add closed")
            # The save writes the defaults back as shipped: their path is
            # homeDir + name, written as the empty line, so the home can move.
            saved = read_wavlist(home)
            assert saved == original, saved[:200]

            # Add a candidate with F7, then delete it with Del and Y.
            tmux.keys("F7")
            tmux.wait_text("Enter complete path/filename")
            tmux.keys(lit("bang"), "Enter")
            tmux.wait_text("Enter a description for BANG.WAV")
            tmux.keys(lit("e2e candidate"), "Enter")
            tmux.wait_for(lambda s: s[4][58:66] == "BANG.WAV", what="the new candidate")
            added = read_wavlist(home)
            bang = home_dir_of(home) + b"bang.wav"  # its long path
            assert b" BANG.WAV\r\r\n" + bang + b"\r\r\ne2e candidate\r\r\n" in added, added[:200]

            tmux.keys("Tab", "Down")
            tmux.wait_text("e2e candidate")
            tmux.keys("DC")
            tmux.wait_text("Delete BANG.WAV?")
            tmux.keys("Y")
            tmux.wait_for(lambda s: s[4][58:66] != "BANG.WAV", what="the candidate deleted")
            assert read_wavlist(home) == saved, "after the delete the list is as before the add"

            # Exit: N leaves the screen as it was, Y ends the program.
            open_and_close(tmux, "Escape", "Exit Tonekiln?", "n")
            tmux.exit_tonekiln(sane=True)


def make_test(term):
    return lambda: session(term)


if __name__ == "__main__":
    sys.exit(run_tests([("main view under TERM=%s" % term, make_test(term)) for term in TERMS]))
