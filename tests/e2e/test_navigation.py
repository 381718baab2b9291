#!/usr/bin/env python3
"""The main view of the real binary in tmux, driven by real keys.

Navigation: Enter in the sound list switches panes and applies nothing;
the arrow and page keys move the highlight of the sound list (row and sound
checked) and the wav pane follows the selected sound (its entries, its
highlight, its description, each slot's own position kept);
F1 opens the help and an arrow key closes it without moving; an added
candidate is deleted with Del and Y and wavlist.dat is rewritten; the exit
confirmation answered N leaves the screen as it was, Y ends the program.

Keys: under TERM=xterm-256color, tmux-256color, screen and linux every key
of the key table arrives, both as tmux sends it and as that terminal type's
terminfo entry says the terminal sends it: F1, F7, F10, Alt+X, Ctrl+F4,
Ctrl+F7, Alt+F1, Alt+F5, Alt+F10, Home, End, PgUp, PgDn, Ins, Del and the
four arrows, each recognised by what it does."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import (BLUE_FG, CP437, TONEKILN, WHITE_FG, Tmux, default_slots,
                     description, home_dir_of, lit, make_home, marquee_pane, read_wavlist,
                     run_tests, selected_sound, selected_wav, sound_lumps, terminfo_string,
                     wait_cells, wait_check, wait_gone, wav_rows, wavlist_bytes)

TERMS = ["xterm-256color", "tmux-256color", "screen", "linux"]
LUMPS = sound_lumps()
SHOTGUN_TAKES = 19  # slot 2 holds its default and these: 20 entries


def seeded_slots(home_dir):
    """The database the tests start from: slot 1 (Pistol) with one added
    candidate, slot 2 (Shotgun) with 20 entries, the rest defaults only.
    Each path is home_dir + the name, which the program writes as an
    empty path line, as a fresh file holds it."""
    slots = default_slots(home_dir)
    slots[0].append((b" BANG.WAV", home_dir + b"BANG.WAV", b"bang for the delete keys"))
    for i in range(1, SHOTGUN_TAKES + 1):
        name = b"SHOT%02d.WAV" % i
        slots[1].append((b" " + name, home_dir + name, b"shotgun take %02d" % i))
    # homeDir + the name is written as the empty path line.
    return [[(entry[0], b"", entry[2]) if entry[1] == home_dir + entry[0][1:] else entry
             for entry in entries] for entries in slots]


def make_seeded_home(root):
    home = make_home(os.path.join(root, "home"))
    with open(os.path.join(home, "wavlist.dat"), "wb") as f:
        f.write(wavlist_bytes(seeded_slots(b"")))
    shutil.copy(os.path.join(home, "DSPISTOL.WAV"), os.path.join(home, "bang.wav"))
    return home


def start(tmux, home):
    tmux.start([TONEKILN], home)
    tmux.wait_text("Tonekiln 1.0")
    return wait_cells(tmux, lambda c: c[2][6][0] == CP437[0xC9] and selected_sound(c)[1] == 1
                      and marquee_pane(c) == 0, what="the main view")


def check_eq(got, expected):
    assert got == expected, "%r, expected %r" % (got, expected)


def text_of(cells):
    return ["".join(ch[0] for ch in row) for row in cells]


def inside_panes(lines):
    """The screen without the two pane borders, which the marquee repaints."""
    return [l[:6] + l[7:45] + l[46:56] + l[57:71] + l[72:] for l in lines]


def slot_entries(slot):
    """Names of a slot's entries as the seeded database holds them."""
    return [entry[0][1:].decode() for entry in seeded_slots(b"")[slot - 1]]


def check_view(cells, sound, row, wav_top=0, wav_cursor=0):
    """The sound list shows sound (1-61) highlighted on screen row row; the
    wav pane shows that sound's entries from wav_top with wav_cursor
    highlighted, and the description line the selected entry's."""
    got = selected_sound(cells)
    assert got == (row, sound), "sound %r highlighted, expected %r" % (got, (row, sound))
    names = slot_entries(sound)
    shown = [name for name, _, _ in wav_rows(cells)]
    expected = names[wav_top:wav_top + 13]
    assert shown == expected + [""] * (13 - len(expected)), (sound, shown, expected)
    assert selected_wav(cells) == (wav_cursor - wav_top, names[wav_cursor]), \
        (selected_wav(cells), wav_cursor, names[wav_cursor])
    entry = seeded_slots(b"")[sound - 1][wav_cursor]
    assert description(cells) == entry[2].decode(), (description(cells), entry[2])
    # The current sound (the default, '*') in blue, the others white.
    for i, (name, fg, _) in enumerate(wav_rows(cells)):
        if name:
            want = BLUE_FG if wav_top + i == 0 else WHITE_FG
            assert fg == want, (name, fg, want)


def press(tmux, key, sound, row, wav_top=0, wav_cursor=0):
    """Send key; wait until the view is the one expected, then check it whole."""
    tmux.keys(key)
    return wait_check(tmux, lambda c: check_view(c, sound, row, wav_top, wav_cursor), what=key)


def wait_restored(tmux, before, what, timeout=3):
    """Wait for the screen inside the panes to be before again. (tmux may
    show an update half done, so a single look proves nothing.)"""
    try:
        tmux.wait_for(lambda s: inside_panes(s) == before, timeout, what)
    except AssertionError:
        now = inside_panes(tmux.text())
        rows = ["row %d: %r\n   was %r" % (i + 1, a, b)
                for i, (a, b) in enumerate(zip(now, before)) if a != b]
        raise AssertionError("screen not restored %s:\n%s" % (what, "\n".join(rows)))


def press_nothing(tmux, key):
    """A key that must change nothing: after it (and a key known to arrive
    behind it) the screen inside the panes is as before."""
    before = inside_panes(tmux.text())
    tmux.keys(key)
    # F1 then an arrow: once the help has come and gone the first key has
    # certainly been handled.
    tmux.keys("F1")
    tmux.wait_text("Tonekiln Command Reference")
    tmux.keys("Right")
    wait_restored(tmux, before, "after %s" % key)


def test_navigation():
    with tempfile.TemporaryDirectory() as root:
        home = make_seeded_home(root)
        with Tmux() as tmux:
            start(tmux, home)
            wait_check(tmux, lambda c: check_view(c, 1, 4), what="the start")

            # Enter in the sound list only moves to the wav list: no apply,
            # so no tkins run and no mark moved.
            wad = os.path.join(home, "DOOM.WAD")
            wad_before = os.stat(wad)
            tmux.keys("Enter")
            wait_cells(tmux, lambda c: marquee_pane(c) == 1, what="Enter: the wav list active")
            tmux.keys("Tab")
            wait_cells(tmux, lambda c: marquee_pane(c) == 0, what="Tab: the sound list active")
            wait_check(tmux, lambda c: check_view(c, 1, 4), what="Enter applied nothing")
            wad_after = os.stat(wad)
            assert (wad_after.st_size, wad_after.st_mtime_ns) == \
                (wad_before.st_size, wad_before.st_mtime_ns), "Enter in the sound list changed DOOM.WAD"

            # Sound list: arrows, page keys, both ends; the wav pane follows.
            press(tmux, "Down", 2, 5)
            press(tmux, "Down", 3, 6)
            press(tmux, "Up", 2, 5)
            press(tmux, "Up", 1, 4)
            press_nothing(tmux, "Up")           # on sound 1: nothing at all
            press(tmux, "NPage", 13, 16)        # page down: the bottom row
            press(tmux, "NPage", 25, 16)
            press(tmux, "PPage", 13, 4)         # page up: the top row
            press(tmux, "Down", 14, 5)
            press(tmux, "End", 61, 16)
            press_nothing(tmux, "Down")         # on sound 61: nothing at all
            press(tmux, "NPage", 61, 16)
            press(tmux, "PPage", 49, 4)
            press(tmux, "Up", 48, 4)            # the list scrolls down a row
            press(tmux, "Home", 1, 4)
            press(tmux, "PPage", 1, 4)

            # The wav list of sound 2 (20 entries) from the wav pane.
            press(tmux, "Down", 2, 5)
            tmux.keys("Tab")
            wait_cells(tmux, lambda c: marquee_pane(c) == 1, what="the marquee on the wav list")
            press(tmux, "End", 2, 5, 7, 19)     # entries 7..19, 19 selected
            press(tmux, "PPage", 2, 5, 7, 7)    # entry 7 on the top row
            press(tmux, "Up", 2, 5, 6, 6)
            press(tmux, "Home", 2, 5, 0, 0)
            press_nothing(tmux, "Up")
            press(tmux, "NPage", 2, 5, 0, 12)   # bottom row
            press(tmux, "Down", 2, 5, 1, 13)    # scrolls a row
            press(tmux, "NPage", 2, 5, 7, 19)
            press_nothing(tmux, "Down")
            # Each sound keeps its own position in the wav list.
            tmux.keys("Left")
            wait_cells(tmux, lambda c: marquee_pane(c) == 0, what="the marquee on the sound list")
            press(tmux, "Down", 3, 6)
            press(tmux, "Up", 2, 5, 7, 19)

            # Help: F1 opens it, an arrow closes it and moves nothing.
            tmux.keys("F1")
            screen = tmux.wait_text("Tonekiln Command Reference")
            assert any("ALT-X,ESC" in l and "Exit Tonekiln" in l for l in screen), "\n".join(screen)
            tmux.keys("Down")
            wait_gone(tmux, "Tonekiln Command Reference")
            press(tmux, "Up", 1, 4)             # the Down above was not a move

            # Add a candidate to sound 3 and delete it with Del and Y.
            press(tmux, "Down", 2, 5, 7, 19)
            press(tmux, "Down", 3, 6)
            tmux.keys("A")
            tmux.wait_text("Enter complete path/filename of .wav file:")
            tmux.keys(lit("bang"), "Enter")
            tmux.wait_text("Enter a description for BANG.WAV (CR for none):")
            tmux.keys(lit("to be deleted"), "Enter")
            wait_cells(tmux, lambda c: wav_rows(c)[1][0] == "BANG.WAV", what="the new candidate")
            added = read_wavlist(home)
            home_dir = home_dir_of(home)
            slots = seeded_slots(home_dir)
            slots[2].append((b" BANG.WAV", home_dir + b"bang.wav", b"to be deleted"))
            assert added == wavlist_bytes(slots), added[:300]
            tmux.keys("Tab", "Down")
            wait_check(tmux, lambda c: check_eq(
                (selected_wav(c), description(c)), ((1, "BANG.WAV"), "to be deleted")),
                what="BANG.WAV selected")
            tmux.keys("DC")
            tmux.wait_text("Delete BANG.WAV?")
            tmux.keys("Y")
            wait_check(tmux, lambda c: check_view(c, 3, 6), what="BANG.WAV deleted")
            slots[2].pop()
            tmux.wait_for(lambda s: read_wavlist(home) == wavlist_bytes(slots), timeout=5,
                          what="wavlist.dat without BANG.WAV")

            # Exit: N leaves the screen as it was; Y ends the program.
            before = inside_panes(tmux.text())
            tmux.keys("Escape")
            tmux.wait_text("Exit Tonekiln?")
            tmux.keys("N")
            wait_restored(tmux, before, "after the exit answered N")
            tmux.exit_tonekiln("Y", sane=True)
            assert read_wavlist(home) == wavlist_bytes(slots), "the exit wrote wavlist.dat"


# ---- Every key of the key table under each TERM -------------------------

# What each key does that shows it arrived.
def opens(text, *answer):
    """The key opens a box showing text; answer closes it again."""
    def check(tmux, before):
        tmux.wait_text(text, timeout=3)
        for key in answer:
            tmux.keys(key)
            if key == "Enter":  # the add dialog: an empty line is not found
                tmux.wait_text("File Not Found", timeout=3)
        wait_restored(tmux, before, "after %r" % text)
    return check


def moves_to(sound, row):
    def check(tmux, _before):
        wait_cells(tmux, lambda c: selected_sound(c) == (row, sound), timeout=3,
                   what="sound %d on row %d" % (sound, row))
    return check


def switches_pane(tmux, _before):
    wait_cells(tmux, lambda c: marquee_pane(c) == 1, timeout=3, what="the marquee on the wav list")
    tmux.keys("Tab")  # back to the sound list
    wait_cells(tmux, lambda c: marquee_pane(c) == 0, timeout=3, what="the marquee on the sound list")


HELP = opens("Tonekiln Command Reference", "Up")
ADD = opens("Enter complete path/filename of .wav file:", "Enter", "n")
DELETE = opens("Delete BANG.WAV?", "n")
EXIT = opens("Exit Tonekiln?", "n")
RESTORE = opens("Load DOOM Defaults", "n")

# (key, tmux key name, terminfo capability or None, set-up keys sent as
# characters of the shared code space (G = Home, O = End, P = Down), check).
# The modified function keys are xterm's extended capabilities: kf25-36
# Ctrl+F1-F12, kf49-60 Alt+F1-F12.
KEY_TABLE = [
    ("F1", "F1", "kf1", "G", HELP),
    ("Alt+F1", "M-F1", "kf49", "G", HELP),
    ("F7", "F7", "kf7", "G", ADD),
    ("Ctrl+F4", "C-F4", "kf28", "G", ADD),
    ("Ins", "IC", "kich1", "G", ADD),
    ("F10", "F10", "kf10", "G", DELETE),
    ("Ctrl+F7", "C-F7", "kf31", "G", DELETE),
    ("Del", "DC", "kdch1", "G", DELETE),
    ("Alt+X", "M-x", None, "G", EXIT),
    ("Alt+F10", "M-F10", "kf58", "G", EXIT),
    ("Alt+F5", "M-F5", "kf53", "G", RESTORE),
    ("Home", "Home", "khome", "O", moves_to(1, 4)),
    ("End", "End", "kend", "G", moves_to(61, 16)),
    ("PgUp", "PPage", "kpp", "O", moves_to(49, 4)),
    ("PgDn", "NPage", "knp", "G", moves_to(13, 16)),
    ("Up", "Up", "kcuu1", "GPP", moves_to(2, 5)),
    ("Down", "Down", "kcud1", "G", moves_to(2, 5)),
    ("Left", "Left", "kcub1", "G", switches_pane),
    ("Right", "Right", "kcuf1", "G", switches_pane),
]

# Cursor keys also come in the other mode: ESC [ X when the terminal is in
# its normal cursor mode, ESC O X in application mode.
OTHER_MODE = {"kcuu1": b"\x1b[A", "kcud1": b"\x1b[B", "kcub1": b"\x1b[D", "kcuf1": b"\x1b[C"}


def forms(term, name, capability):
    """The ways a key reaches the program: tmux's own, terminfo's, and for
    the arrows the other cursor mode, each once."""
    out = [("tmux " + name, name)]
    seen = set()
    for raw in (terminfo_string(term, capability) if capability else None,
                OTHER_MODE.get(capability)):
        if raw and raw not in seen:
            seen.add(raw)
            out.append(("bytes " + repr(raw)[2:-1], raw))
    return out


def keys_session(term):
    with tempfile.TemporaryDirectory() as root:
        home = make_seeded_home(root)
        tmux = Tmux(term=term)
        failures = []
        try:
            start(tmux, home)
            # The delete keys act on sound 1's selected entry: BANG.WAV.
            tmux.keys("Tab", "Down")
            wait_cells(tmux, lambda c: selected_wav(c) == (1, "BANG.WAV"), what="BANG.WAV")
            tmux.keys("Tab")
            wait_cells(tmux, lambda c: marquee_pane(c) == 0, what="the sound list active")
            for label, name, capability, setup, check in KEY_TABLE:
                for how, form in forms(term, name, capability):
                    tmux.keys(lit(setup))
                    first = {"G": 1, "O": 61}[setup[0]] + setup.count("P")
                    row = 4 + setup.count("P") if setup[0] == "G" else 16
                    cells = wait_check(tmux, lambda c: check_view(
                        c, first, row, 0, 1 if first == 1 else 0), timeout=3,
                        what="set-up %s" % setup)
                    before = inside_panes(text_of(cells))
                    if isinstance(form, bytes):
                        tmux.raw(form)
                    else:
                        tmux.keys(form)
                    try:
                        check(tmux, before)
                    except AssertionError as e:
                        failures.append("%s (%s): %s" % (label, how, str(e).split("\n")[0]))
                        # Leave whatever opened, if anything did.
                        tmux.keys("n", "Escape", "n")
            assert not failures, "keys that did not arrive under TERM=%s:\n%s" % (
                term, "\n".join(failures))
            tmux.exit_tonekiln()
        finally:
            tmux.close()


def keys_test(term):
    return lambda: keys_session(term)


if __name__ == "__main__":
    sys.exit(run_tests([("navigation, help, delete and exit", test_navigation)] +
                       [("every key of the table under TERM=%s" % term, keys_test(term))
                        for term in TERMS]))
