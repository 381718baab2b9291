#!/usr/bin/env python3
"""The three sound commands on the real binary and the real tkins, in a demo
home whose DOOM.WAD is a copy of Freedoom's freedoom1.wad: a tone made with
sox is added (A, its name, a description), applied (Enter in the wav list;
DOOM.WAD's DSPISTOL then holds that tone, read back from the file) and the
defaults are restored (L, Y; every lump is again the original's). After each
step wavlist.dat is compared byte for byte and the screen is checked: the
current entry in blue, the highlight, the description line."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from doomwad import PAD, decode_dmx, lump_map, read_wad, zero_crossing_frequency
from tmuxlib import (BLUE_FG, CP437, CYAN_BG, FREEDOOM1, LIGHT_CYAN_FG, MAGENTA_BG, TONEKILN,
                     WHITE_FG, DESCRIPTION_LEFT, DESCRIPTION_ROW, Tmux, cell, default_slots,
                     description, home_dir_of, lit, make_home, read_wavlist, run_tests,
                     wait_check, wait_gone, wav_rows, wavlist_bytes)

TONE_HZ = 440
TONE_SECONDS = 0.5
SOURCE_RATE = 44100
TONE_DESCRIPTION = b"e2e 440 Hz tone"
MARKER = "TKORIGIN"
DIALOG_TEXTS = ("Enter complete path", "Enter a description", "File Not Found",
                "Load DOOM Defaults", "Please wait...", "ERROR")


def make_tone(home):
    """A 0.5 s 440 Hz sine at 44100 Hz, 16-bit mono, 3 dB below full scale."""
    subprocess.run(["sox", "-n", "-r", str(SOURCE_RATE), "-b", "16", "-c", "1",
                    os.path.join(home, "tone440.wav"), "synth", str(TONE_SECONDS),
                    "sine", str(TONE_HZ), "gain", "-3"], check=True, capture_output=True)


def start(tmux, home):
    tmux.start([TONEKILN], home)
    tmux.wait_text("Tonekiln 1.0")
    tmux.wait_for(lambda s: s[2][6] == CP437[0xC9] and "DSPISTOL.WAV" in s[3], what="the panes")


def no_error_box(screen):
    return not any("ERROR" in l or "not put into" in l for l in screen)


def check_wav_pane(cells, expected):
    """expected: the wav list's rows from the top as (name, fg, bg); the rows
    below them must be blank magenta."""
    rows = wav_rows(cells)
    for i, row in enumerate(rows):
        want = expected[i] if i < len(expected) else ("", rows[i][1], MAGENTA_BG)
        assert row == want, "wav row %d: %r, expected %r; pane %r" % (i, row, want, rows)


def check_description(cells, text):
    shown = description(cells)
    assert shown == text.decode(), "description %r, expected %r" % (shown, text)
    if text:
        first = cell(cells, DESCRIPTION_LEFT, DESCRIPTION_ROW)
        assert first[1:] == (LIGHT_CYAN_FG, 0), first


def wait_view(tmux, wav_expected, description_text, what, timeout=10):
    """Wait for the wav pane and the description line to be as expected,
    with no dialog left on the screen."""
    def check(cells):
        lines = ["".join(ch[0] for ch in row) for row in cells]
        assert not any(t in l for l in lines for t in DIALOG_TEXTS), "a dialog is up"
        check_wav_pane(cells, wav_expected)
        check_description(cells, description_text)
    return wait_check(tmux, check, timeout, what)


def wait_wavlist(home, expected, tmux):
    """wavlist.dat is written by the program after the screen update we
    waited for may already show; give the save a moment."""
    tmux.wait_for(lambda s: read_wavlist(home) == expected, timeout=5, what="wavlist.dat")


def live_lumps(wad):
    """The WAD's lumps by name, without the marker lump that tkins keeps as
    the last directory entry of a WAD it has updated (it remembers the
    original header)."""
    kind, lumps = read_wad(wad)
    names = [name for name, _ in lumps]
    assert MARKER not in names[:-1], "marker lump not last: %d" % names.index(MARKER)
    return dict(lumps[:-1] if names and names[-1] == MARKER else lumps)


def check_dspistol_holds_tone(wad):
    lump = lump_map(wad)["DSPISTOL"]
    sound = decode_dmx(lump)
    assert sound.format == 3, sound.format
    assert sound.rate == 22050, sound.rate
    assert sound.count == sound.length - 8, (sound.count, sound.length)
    body = sound.samples[PAD:-PAD]
    expected = round(TONE_SECONDS * 22050)
    assert abs(len(body) - expected) <= 1, "%d samples for %.2f s" % (len(body), TONE_SECONDS)
    assert sound.samples[:PAD] == bytes([body[0]]) * PAD, sound.samples[:PAD + 1]
    assert sound.samples[-PAD:] == bytes([body[-1]]) * PAD, sound.samples[-PAD - 1:]
    frequency = zero_crossing_frequency(body, sound.rate)
    assert abs(frequency - TONE_HZ) < TONE_HZ * 0.01, frequency
    # -3 dB of full scale: a peak of about 0.71 * 127 either side of 128.
    swing = max(body) - min(body)
    assert 165 <= swing <= 195, swing


def test_add_apply_restore():
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"))
        wad = os.path.join(home, "DOOM.WAD")
        make_tone(home)
        original_kind, original_lumps = read_wad(FREEDOOM1)
        original = dict(original_lumps)
        with Tmux() as tmux:
            start(tmux, home)

            # Add: A, the name without its extension, a description.
            tmux.keys("A")
            tmux.wait_text("Enter complete path/filename of .wav file:")
            tmux.keys(lit("tone440"), "Enter")
            tmux.wait_text("Enter a description for TONE440.WAV (CR for none):")
            tmux.keys(lit(TONE_DESCRIPTION.decode()), "Enter")
            # The highlight stays on the default, which is current (blue);
            # the new entry follows it, not current (white).
            wait_view(tmux, [("DSPISTOL.WAV", BLUE_FG, CYAN_BG),
                             ("TONE440.WAV", WHITE_FG, MAGENTA_BG)],
                      b"DOOM default sound", "the new candidate")
            saved = read_wavlist(home)
            home_dir = home_dir_of(home)
            assert home_dir.startswith(b"C:\\") and home_dir.endswith(b"\\home\\"), home_dir
            slots = default_slots(home_dir)
            # Stored by its long path: it names this file wherever it is used.
            tone = home_dir + b"tone440.wav"
            slots[0].append((b" TONE440.WAV", tone, TONE_DESCRIPTION))
            wait_wavlist(home, wavlist_bytes(slots), tmux)
            with open(wad, "rb") as f, open(FREEDOOM1, "rb") as g:
                assert f.read() == g.read(), "the add changed DOOM.WAD"

            # Apply: the wav list, down to the new entry, Enter.
            tmux.keys("Tab", "Down")
            wait_view(tmux, [("DSPISTOL.WAV", BLUE_FG, MAGENTA_BG),
                             ("TONE440.WAV", WHITE_FG, CYAN_BG)],
                      TONE_DESCRIPTION, "TONE440.WAV selected")
            tmux.keys("Enter")
            wait_view(tmux, [("DSPISTOL.WAV", WHITE_FG, MAGENTA_BG),
                             ("TONE440.WAV", BLUE_FG, CYAN_BG)],
                      TONE_DESCRIPTION, "TONE440.WAV current")
            # The apply saves the marks at once: a restart shows the truth.
            slots[0] = [(b" " + slots[0][0][0][1:],) + slots[0][0][1:],
                        (b"*TONE440.WAV", tone, TONE_DESCRIPTION)]
            wait_wavlist(home, wavlist_bytes(slots), tmux)
            screen = tmux.text()
            assert no_error_box(screen), "\n".join(screen)
            wait_view(tmux, [("DSPISTOL.WAV", WHITE_FG, MAGENTA_BG),
                             ("TONE440.WAV", BLUE_FG, CYAN_BG)],
                      TONE_DESCRIPTION, "TONE440.WAV still current")
            # tkins has run (the save came after it): DSPISTOL is the tone,
            # every other lump is as it was.
            check_dspistol_holds_tone(wad)
            applied = live_lumps(wad)
            assert set(applied) == set(original), set(applied) ^ set(original)
            changed = [name for name in original if applied[name] != original[name]]
            assert changed == ["DSPISTOL"], changed

            # Restore defaults: L, Y. Entry 0 current and selected again.
            tmux.keys("L")
            tmux.wait_text("Load DOOM Defaults")
            tmux.keys("Y")
            wait_view(tmux, [("DSPISTOL.WAV", BLUE_FG, CYAN_BG),
                             ("TONE440.WAV", WHITE_FG, MAGENTA_BG)],
                      b"DOOM default sound", "defaults restored", timeout=120)
            screen = tmux.text()
            assert no_error_box(screen), "\n".join(screen)
            assert not any("Load DOOM Defaults" in l or "Please wait" in l for l in screen), \
                "\n".join(screen)
            # The restore saves its marks at once too.
            slots[0] = [(b"*" + slots[0][0][0][1:],) + slots[0][0][1:],
                        (b" TONE440.WAV", tone, TONE_DESCRIPTION)]
            wait_wavlist(home, wavlist_bytes(slots), tmux)

            # Every lump, the 61 sounds and all DS lumps among them, is the
            # original's again, bit for bit, under the same names.
            kind, _ = read_wad(wad)
            assert kind == original_kind, kind
            restored = live_lumps(wad)
            assert set(restored) == set(original), set(restored) ^ set(original)
            differing = sorted(name for name in original if restored[name] != original[name])
            assert differing == [], differing
            assert sum(name.startswith("DS") for name in original) >= 61
            # With every lump back, tkins gives the original file back too.
            with open(wad, "rb") as f, open(FREEDOOM1, "rb") as g:
                assert f.read() == g.read(), "DOOM.WAD differs from freedoom1.wad after the restore"

            # With the defaults written back as shipped (empty path lines)
            # and the tone's full path, the file holds nothing else.
            assert read_wavlist(home) == wavlist_bytes(slots)

            tmux.exit_tonekiln(sane=True)


if __name__ == "__main__":
    sys.exit(run_tests([
        ("add, apply and restore defaults on freedoom1.wad", test_add_apply_restore),
    ]))
