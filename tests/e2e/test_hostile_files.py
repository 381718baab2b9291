#!/usr/bin/env python3
"""The real binary on hostile data files: a wavlist.dat, wav.bak or tkl.ini
made of random bytes (DOOM.WAD neither in the home nor along PATH, so
tkl.ini is read), tkl.ini's documented stale tail made random, and
descriptions holding terminal escape sequences. The program shows the
corruption notice, a fatal message, the DOOM.WAD question or the main view,
and ends with status 0 and the terminal sane; it never crashes, and nothing
from a data file reaches the terminal as a control sequence."""
import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import (DESCRIPTION_ROW, SOURCE_DIR, TONEKILN, Tmux, default_slots, make_home,
                     run_tests, wait_gone, wavlist_bytes)

NOTICE = "ERROR: WAVLIST.DAT FILE CORRUPTED"
DOOM_QUESTION = "DOOM.WAD not Found"
# Written in the notice's window, so it may wrap: looked for without blanks.
FATAL = "FatalError!WAV.BAK"
KEPT = "It was kept as"
CLOSING = "Tonekiln 1.0 - your own sound effects for DOOM."


def random_bytes(rng, low, high):
    return bytes(rng.randrange(256) for _ in range(rng.randrange(low, high)))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def expect_clean_end(tmux, what, statuses=(0,)):
    status = tmux.wait_exit(timeout=15)
    assert status in statuses, "%s: exit status %r; screen:\n%s" % (what, status, "\n".join(tmux.text()))
    sane, why = tmux.terminal_sane()
    assert sane, "%s: terminal not sane: %r" % (what, why)


def shows(screen, needle):
    return any(needle in l for l in screen) or needle in "".join(screen).replace(" ", "")


def first_of(tmux, needles, what):
    """Wait until one of needles shows; returns it."""
    screen = tmux.wait_for(lambda s: any(shows(s, n) for n in needles), timeout=15, what=what)
    return next(n for n in needles if shows(screen, n))


def test_random_wavlist_and_settings():
    """Random wavlist.dat (the shipped wav.bak behind it) and random tkl.ini:
    the notice, wav.bak, the DOOM.WAD question answered no, the short notice."""
    for seed in range(6):
        rng = random.Random(1000 + seed)
        with tempfile.TemporaryDirectory() as root:
            home = make_home(os.path.join(root, "home"), wad=None)
            write(os.path.join(home, "wavlist.dat"), random_bytes(rng, 1, 6000))
            settings = random_bytes(rng, 1, 300)
            write(os.path.join(home, "tkl.ini"), settings)
            with Tmux() as tmux:
                tmux.start([TONEKILN], home)
                what = "seed %d" % seed
                if first_of(tmux, [NOTICE, DOOM_QUESTION], what) == NOTICE:
                    tmux.keys("Enter")
                    # The rejected file was kept aside, and the user told.
                    tmux.wait_text(KEPT, timeout=15)
                    tmux.keys("Enter")
                    assert os.path.exists(os.path.join(home, "wavlist-rejected-1.dat")), what
                tmux.wait_text(DOOM_QUESTION, timeout=15)
                tmux.keys("n")
                tmux.wait_text(CLOSING)
                expect_clean_end(tmux, what)
                # Nothing was found, so nothing was recorded.
                with open(os.path.join(home, "tkl.ini"), "rb") as f:
                    assert f.read() == settings, what


def test_random_backup():
    """Random wavlist.dat and wav.bak: the notice, then the fatal message (or,
    should the bytes parse, the DOOM.WAD question); status 3 or 0."""
    for seed in range(4):
        rng = random.Random(2000 + seed)
        with tempfile.TemporaryDirectory() as root:
            home = make_home(os.path.join(root, "home"), wad=None)
            write(os.path.join(home, "wavlist.dat"), random_bytes(rng, 1, 4000))
            write(os.path.join(home, "wav.bak"), random_bytes(rng, 1, 4000))
            write(os.path.join(home, "tkl.ini"), random_bytes(rng, 1, 100))
            with Tmux() as tmux:
                tmux.start([TONEKILN], home)
                what = "seed %d" % seed
                if first_of(tmux, [NOTICE, DOOM_QUESTION], what) == NOTICE:
                    tmux.keys("Enter")
                if first_of(tmux, [FATAL, KEPT, DOOM_QUESTION], what) == KEPT:
                    tmux.keys("Enter")
                if first_of(tmux, [FATAL, DOOM_QUESTION], what) == DOOM_QUESTION:
                    tmux.keys("n")
                    expect_clean_end(tmux, what)
                else:
                    expect_clean_end(tmux, what, statuses=(3,))  # a fatal wav.bak


def test_settings_with_random_tail():
    """tkl.ini names the DOOM directory, then a NUL and random bytes (what an
    earlier, longer try leaves): the main view, exit, and tkl.ini rewritten
    with the path in front."""
    for seed in range(3):
        rng = random.Random(3000 + seed)
        with tempfile.TemporaryDirectory() as root:
            home = make_home(os.path.join(root, "home"), wad=None)
            doom = os.path.join(root, "doom")
            os.makedirs(doom)
            write(os.path.join(doom, "DOOM.WAD"), b"IWAD\0\0\0\0\x0c\0\0\0")
            path = b"c:" + doom.replace("/", "\\").encode()
            tail = bytes(rng.randrange(256) for _ in range(80))
            write(os.path.join(home, "tkl.ini"), path + b"\0" + tail)
            with Tmux() as tmux:
                tmux.start([TONEKILN], home)
                what = "seed %d" % seed
                tmux.wait_text("DSPISTOL.WAV", timeout=15)
                tmux.keys("Escape")
                tmux.wait_text("[Y/N]")
                tmux.keys("y")
                expect_clean_end(tmux, what)
                with open(os.path.join(home, "tkl.ini"), "rb") as f:
                    written = f.read()
                # The long path of the directory entered, drive letter upper case.
                assert len(written) == 80 and written.startswith(b"C" + path[1:] + b"\0"), (what, written)


def test_escape_sequences_in_a_description():
    """A description with terminal control sequences (clear screen, set the
    window title, a colour) shows as CP437 glyphs; the screen and the title
    stay."""
    hostile = b"\x1b[2J\x1b]0;pwned\x07\x1b[31mred\x9b"
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"), wad=None)
        write(os.path.join(home, "DOOM.WAD"), b"IWAD\0\0\0\0\x0c\0\0\0")
        slots = default_slots(b"")
        slots[0].append((b" ODD.WAV", b"C:\\ODD.WAV", hostile))
        write(os.path.join(home, "wavlist.dat"), wavlist_bytes(slots))
        with Tmux() as tmux:
            tmux.start([TONEKILN], home)
            tmux.wait_text("DSPISTOL.WAV", timeout=15)
            title_before = tmux.tmux("display-message", "-p", "-t", "t", "#{pane_title}").strip()
            tmux.keys("Tab", "Down")
            # Esc shows as its CP437 glyph; the bell rings as on the PC.
            glyphs = "\u2190[2J\u2190]0;pwned\u2190[31mred\u00a2"
            screen = tmux.wait_for(lambda s: glyphs in s[DESCRIPTION_ROW - 1], what="the glyphs")
            assert "Tonekiln" in screen[0], screen[0]
            assert "01. Pistol" in screen[3], screen[3]
            title = tmux.tmux("display-message", "-p", "-t", "t", "#{pane_title}").strip()
            assert title == title_before and "pwned" not in title, (title_before, title)
            tmux.keys("Escape")
            tmux.wait_text("[Y/N]")
            tmux.keys("y")
            expect_clean_end(tmux, "escape sequences")


if __name__ == "__main__":
    sys.exit(run_tests([
        ("random wavlist.dat and tkl.ini", test_random_wavlist_and_settings),
        ("random wav.bak", test_random_backup),
        ("tkl.ini with a random tail", test_settings_with_random_tail),
        ("escape sequences in a description", test_escape_sequences_in_a_description),
    ]))
