#!/usr/bin/env python3
"""The real binary reads the shipped data files; a corrupt wavlist.dat gives
the corruption notice and the program goes on with wav.bak; a missing data
file ends it with its message on the plain terminal."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import TONEKILN, Tmux, make_home, run_tests


def test_shipped_files():
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"), defaults=False)
        with Tmux() as tmux:
            tmux.start([TONEKILN], home)
            screen = tmux.wait_text("DSPISTOL.WAV")
            assert "01. Pistol" in screen[3], screen[3]
            assert "13. Fireball explosion" in screen[15], screen[15]
            assert "DOOM default sound" in screen[20], screen[20]
            tmux.keys("End")
            screen = tmux.wait_text("61. Power-up pickup")
            assert "DSGETPOW.WAV" in screen[3], screen[3]


def test_corrupt_list_falls_back_on_backup():
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"), defaults=False)
        corrupt = b"garbage\x00\x1a\r\nnot a list"
        with open(os.path.join(home, "wavlist.dat"), "wb") as f:
            f.write(corrupt)
        with Tmux() as tmux:
            tmux.start([TONEKILN], home)
            screen = tmux.wait_text("ERROR: WAVLIST.DAT FILE CORRUPTED")
            assert any("Loading wav.bak    Press any key" in l for l in screen), "\n".join(screen)
            tmux.keys("Enter")
            # Its bytes are kept aside before anything can replace them,
            # and the user is told why it was rejected and where it went.
            screen = tmux.wait_text("It was kept as")
            assert any("wavlist-rejected-1.dat" in l for l in screen), "\n".join(screen)
            assert any("sound 01, entry 0: 'g' where a mark" in l for l in screen), "\n".join(screen)
            with open(os.path.join(home, "wavlist-rejected-1.dat"), "rb") as f:
                assert f.read() == corrupt
            tmux.keys("Enter")
            screen = tmux.wait_text("DSPISTOL.WAV")
            assert not any("CORRUPTED" in l for l in screen)
            # The file stays as it was until the next save.
            with open(os.path.join(home, "wavlist.dat"), "rb") as f:
                assert f.read() == corrupt


def test_missing_sounds_dat():
    # Missing, or a directory of that name: the same message and status 2.
    for name, make in (("sounds.dat", None), ("sounds.dat", os.mkdir), ("wavlist.dat", os.mkdir)):
        with tempfile.TemporaryDirectory() as root:
            home = make_home(os.path.join(root, "home"), defaults=False)
            os.remove(os.path.join(home, name))
            if make:
                make(os.path.join(home, name))
            with Tmux() as tmux:
                tmux.start([TONEKILN], home)
                assert tmux.wait_exit() == 2
                screen = tmux.text()
                assert any("Cannot find %s!  Now Exiting." % name in l for l in screen), "\n".join(screen)
                sane, why = tmux.terminal_sane()
                assert sane, why


def test_fatal_backup_exits_3():
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"), defaults=False)
        with open(os.path.join(home, "wavlist.dat"), "wb") as f:
            f.write(b"garbage")
        os.remove(os.path.join(home, "wav.bak"))
        with Tmux() as tmux:
            tmux.start([TONEKILN], home)
            assert tmux.wait_exit() == 3
            assert any("Fatal Error! WAV.BAK not found!" in l for l in tmux.text())


if __name__ == "__main__":
    sys.exit(run_tests([
        ("shipped files", test_shipped_files),
        ("corrupt wavlist.dat falls back on wav.bak", test_corrupt_list_falls_back_on_backup),
        ("missing sounds.dat", test_missing_sounds_dat),
        ("fatal wav.bak exits 3", test_fatal_backup_exits_3),
    ]))
