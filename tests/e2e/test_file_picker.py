#!/usr/bin/env python3
"""The file picker, at 80x25 and 80x24: Tab on the empty add prompt opens it
on the home folder, with folders first and the sound files' length, rate
and channels; letters jump to a name, Enter opens a folder, Backspace goes
back to the parent with the cursor on the folder left, Enter takes a file,
which is then in the wav list with its long name as description (and
applied, the status line names it by that name); the
picker opens again where it was left, Esc leaves it with the screen exactly
as it was and nothing added; F8 opens it from the main view, and Space and
Ins mark several files, which Enter adds together."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import (TONEKILN, Tmux, description, lit, make_home, read_wavlist, run_tests,
                     wait_cells, wait_check, wait_gone, wav_rows)

PROMPT = "Enter complete path/filename of .wav file:"
TITLE = "Choose sound files"
# The picker's box (screen columns and rows) and its rows of names.
BOX_LEFT, BOX_TOP, BOX_RIGHT, BOX_BOTTOM = 4, 3, 76, 22
NAME_ROWS = range(6, 20)
FOLDER_ROW = 4
BLUE_BG, CYAN_BG = 1, 3


def make_sound(path, rate="22050", channels="1"):
    subprocess.run(["sox", "-n", "-r", rate, "-b", "16", "-c", channels, path, "synth", "0.2", "sine",
                    "440"], check=True, capture_output=True)


def picker_rows(cells):
    """The picker's rows as (text, selected), text stripped; selected when
    the row is on blue."""
    rows = []
    for y in NAME_ROWS:
        row = cells[y - 1][BOX_LEFT:BOX_RIGHT - 1]
        text = "".join(c[0] for c in row).strip()
        rows.append((text, row[3][2] == BLUE_BG))
    return rows


def selected_name(cells):
    """The name (first word-run before the facts) on the selected row, or None."""
    for text, selected in picker_rows(cells):
        if selected:
            return text.split("  ")[0]
    return None


def folder_shown(cells):
    return "".join(c[0] for c in cells[FOLDER_ROW - 1][BOX_LEFT:BOX_RIGHT - 1]).strip()


def wait_selected(tmux, name, what=None):
    return wait_cells(tmux, lambda c: selected_name(c) == name, what=what or "%s selected" % name)


def run_picker(height):
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"))
        me = os.path.join(root, "me")
        snd = os.path.join(me, "snd")
        os.makedirs(os.path.join(snd, "deeper"))
        make_sound(os.path.join(snd, "growl.wav"))
        make_sound(os.path.join(snd, "grunt one.wav"), rate="44100", channels="2")
        make_sound(os.path.join(snd, "grunt two.wav"))
        make_sound(os.path.join(snd, "brüll.wav"))
        make_sound(os.path.join(snd, "deeper", "inner.wav"))
        with open(os.path.join(snd, "notes.txt"), "w") as f:
            f.write("not a sound")
        tmux = Tmux(height=height)
        try:
            tmux.start([TONEKILN], home, env={"HOME": me})
            tmux.wait_text("DSPISTOL.WAV")

            # Tab on the empty prompt: the picker on the home folder.
            tmux.keys("A")
            tmux.wait_text(PROMPT)
            tmux.keys("Tab")
            cells = wait_cells(tmux, lambda c: folder_shown(c) == "Folder: ~", what="the picker on ~")
            screen = tmux.text()
            assert len(screen) == height, len(screen)
            assert TITLE in screen[BOX_TOP - 1], screen
            assert [t for t, _ in picker_rows(cells) if t] == ["../", "snd/"], picker_rows(cells)
            assert selected_name(cells) == "snd/", picker_rows(cells)

            # Enter opens snd/: folders first, the sound files with their
            # facts, no other file.
            tmux.keys("Enter")
            cells = wait_cells(tmux, lambda c: folder_shown(c) == "Folder: ~/snd", what="~/snd")
            rows = [t for t, _ in picker_rows(cells) if t]
            assert [r.split("  ")[0] for r in rows] == ["../", "deeper/", "brüll.wav", "growl.wav",
                                                      "grunt one.wav", "grunt two.wav"], rows
            assert rows[3].split() == ["growl.wav", "0.2", "s", "22050", "Hz", "mono"], rows[3]
            assert rows[4].split()[-3:] == ["44100", "Hz", "stereo"], rows[4]
            # Down and Up move; a folder is entered, Backspace goes back with
            # the cursor on it.
            tmux.keys("Down")
            wait_selected(tmux, "brüll.wav")
            tmux.keys("Up", "Enter")
            wait_cells(tmux, lambda c: folder_shown(c) == "Folder: ~/snd/deeper", what="~/snd/deeper")
            tmux.keys("BSpace")
            wait_cells(tmux, lambda c: folder_shown(c) == "Folder: ~/snd" and selected_name(c) == "deeper/",
                       what="back in ~/snd on deeper/")
            # Type-ahead, then Enter takes the file.
            tmux.keys(lit("gro"))
            wait_selected(tmux, "growl.wav")
            tmux.keys("Enter")
            tmux.wait_text("Enter a description for GROWL.WAV:")
            assert any("growl" in l for l in tmux.text()), "the default description"
            tmux.keys("Enter")
            wait_gone(tmux, "Enter a description")
            wait_gone(tmux, PROMPT)
            tmux.keys("Tab", "Down")
            wait_check(tmux, lambda c: (assert_equal(description(c), "growl")), what="growl described")
            # Applied, the note names it by its long name, not GROWL.WAV.
            tmux.keys("Enter")
            tmux.wait_text("Applied: growl.wav is now sound 01 (Pistol) in DOOM.WAD", timeout=30)

            # The picker opens where it was left; Esc leaves the prompt's
            # screen as it was and adds nothing.
            saved = read_wavlist(home)
            tmux.keys("A")
            tmux.wait_text(PROMPT)
            before = tmux.cells()
            tmux.keys("Tab")
            wait_cells(tmux, lambda c: folder_shown(c) == "Folder: ~/snd", what="the picker on ~/snd again")
            tmux.keys("Escape")
            wait_check(tmux, lambda c: assert_equal(c, before), what="the screen as before the picker")
            tmux.keys("Escape")
            wait_gone(tmux, PROMPT)
            assert read_wavlist(home) == saved

            # F8: several files marked with Space and Ins, added together.
            tmux.keys("F8")
            wait_cells(tmux, lambda c: folder_shown(c) == "Folder: ~/snd", what="F8 opens the picker")
            tmux.keys(lit("grun"))
            wait_selected(tmux, "grunt one.wav")
            tmux.keys("Space")
            wait_selected(tmux, "grunt two.wav")
            tmux.keys("IC")
            tmux.wait_text("2 marked")
            tmux.keys("Enter")
            tmux.wait_text("Enter a description for GRUNTO~1.WAV (1 of 2):")
            tmux.keys("Enter")
            tmux.wait_text("Enter a description for GRUNTT~1.WAV (2 of 2):")
            tmux.keys(lit("second grunt"), "Enter")
            wait_gone(tmux, "Enter a description")
            # After the selected entry (growl), in the list's order.
            names = [n for n, _, _ in wav_rows(tmux.cells()) if n]
            assert names == ["DSPISTOL.WAV", "GROWL.WAV", "GRUNTO~1.WAV", "GRUNTT~1.WAV"], names
            saved = read_wavlist(home)
            for path, text in ((b"\\snd\\grunt one.wav", b"grunt one"), (b"\\snd\\grunt two.wav", b"second grunt"),
                               (b"\\snd\\growl.wav", b"growl")):
                assert path + b"\r\r\n" + text + b"\r\r\n" in saved, (path, saved)
            tmux.exit_tonekiln()
        finally:
            tmux.close()


def assert_equal(a, b):
    assert a == b, (a, b)


if __name__ == "__main__":
    sys.exit(run_tests([
        ("file picker at 80x25", lambda: run_picker(25)),
        ("file picker at 80x24", lambda: run_picker(24)),
    ]))
