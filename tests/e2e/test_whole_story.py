#!/usr/bin/env python3
"""The whole story with the INSTALLED programs, as a new user lives it: the
build is installed into a temporary prefix (cmake --install), the installed
tkins makes a home (tkins --init) from a copy of Freedoom's freedoom1.wad
kept in a directory of its own, and the installed tonekiln is started in
that home with DOOM.WAD neither there nor along PATH:

 1. it asks for the DOOM directory; the DOS path is typed (c:\\...\\doom);
 2. a tone made with sox is added by typing its name without extension;
 3. it is applied (DSPISTOL in the WAD is then that tone);
 4. a second sound is added, which saves the list with the tone current;
 5. exit; the changed sound is written into a PWAD with the installed tkins;
 6. start again: tkl.ini is used (no question), the tone is still current;
 7. the defaults are restored (every DS lump, and the file, the original's);
 8. exit.

After each step the screen, wavlist.dat (byte for byte), tkl.ini (80
bytes: the path, a NUL, blanks) and the WAD's lumps are checked."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from doomwad import PAD, decode_dmx, lump_map, read_wad, sound_lumps_of, zero_crossing_frequency
from tmuxlib import (BINARY_DIR, BLUE_FG, CP437, CYAN_BG, DESCRIPTION_LEFT, DESCRIPTION_ROW,
                     FREEDOOM1, LIGHT_CYAN_FG, MAGENTA_BG, SOURCE_DIR, WHITE_FG, Tmux, cell,
                     default_slots, description, home_dir_of, lit, read_wavlist, run_tests,
                     sound_lumps, wait_check, wav_rows, wavlist_bytes)

TONE_HZ = 440
TONE_DESCRIPTION = b"A 440 Hz tone for the pistol"
BLIP_DESCRIPTION = b"Short blip"
DOOM_PROMPT = "Enter complete path of doom.  (Default = C:\\Doom)"
DIALOG_TEXTS = ("Enter complete path", "Enter a description", "File Not Found",
                "Load DOOM Defaults", "Please wait...", "ERROR", "Exit Tonekiln?")
MARKER = "TKORIGIN"
SEARCH_PATH = "/usr/bin:/bin"  # holds no DOOM.WAD (checked)


def install(prefix):
    """Install the build under prefix; the installed programs' paths."""
    result = subprocess.run(["cmake", "--install", BINARY_DIR, "--prefix", prefix],
                            capture_output=True, text=True)
    assert result.returncode == 0, "cmake --install: %s%s" % (result.stdout, result.stderr)
    programs = {name: os.path.join(prefix, "games", name) for name in ("tonekiln", "tkins")}
    for path in programs.values():
        assert os.access(path, os.X_OK), "%s not installed" % path
    for name in ("tonekiln.6", "tkins.6"):
        assert os.path.isfile(os.path.join(prefix, "share", "man", "man6", name)), name
    return programs


def dos_path(host):
    """The DOS form a user types for a host directory: C: is the root, names
    in any case (typed in lower case here), backslashes."""
    return "c:" + host.lower().replace("/", "\\")


def read_tkl_ini(home):
    with open(os.path.join(home, "tkl.ini"), "rb") as f:
        return f.read()


def tkl_ini_bytes(path):
    """tkl.ini after one successful try: the path, a NUL, then the blanks
    the 80-byte buffer was filled with."""
    raw = path.encode("ascii")
    return raw + b"\0" + b" " * (79 - len(raw))


def live_lumps(wad):
    """The WAD's lumps by name, without the marker lump tkins keeps last in a
    WAD it has updated."""
    _, lumps = read_wad(wad)
    names = [name for name, _ in lumps]
    assert MARKER not in names[:-1], "marker lump not last"
    return dict(lumps[:-1] if names and names[-1] == MARKER else lumps)


def check_only_pistol_is_the_tone(wad, original):
    lumps = live_lumps(wad)
    assert set(lumps) == set(original), set(lumps) ^ set(original)
    changed = sorted(name for name in original if lumps[name] != original[name])
    assert changed == ["DSPISTOL"], changed
    sound = decode_dmx(lumps["DSPISTOL"])
    assert (sound.format, sound.rate, sound.count) == (3, 22050, sound.length - 8), \
        (sound.format, sound.rate, sound.count, sound.length)
    body = sound.samples[PAD:-PAD]
    frequency = zero_crossing_frequency(body, sound.rate)
    assert abs(frequency - TONE_HZ) < TONE_HZ * 0.01, frequency


def check_view(tmux, rows, text, what, timeout=10):
    """Wait for the wav pane (its rows from the top as (name, fg, bg), blank
    magenta rows below) and the description line, with no dialog up."""
    def check(cells):
        lines = ["".join(ch[0] for ch in row) for row in cells]
        assert lines[0][29:41] == "Tonekiln 1.0", lines[0]
        assert not any(t in l for l in lines for t in DIALOG_TEXTS), "a dialog is up"
        shown = wav_rows(cells)
        for i, row in enumerate(shown):
            want = rows[i] if i < len(rows) else ("", row[1], MAGENTA_BG)
            assert row == want, "wav row %d: %r, expected %r" % (i, row, want)
        assert description(cells) == text.decode(), (description(cells), text)
        assert cell(cells, DESCRIPTION_LEFT, DESCRIPTION_ROW)[1:] == (LIGHT_CYAN_FG, 0)
    return wait_check(tmux, check, timeout, what)


def wait_file(tmux, read, expected, what):
    """The program writes its files after the screen it shows; give the
    write a moment."""
    tmux.wait_for(lambda s: read() == expected, timeout=5, what=what)


def start(programs, home):
    tmux = Tmux()
    tmux.start([programs["tonekiln"]], home, env={"PATH": SEARCH_PATH})
    tmux.wait_text("Tonekiln 1.0")
    return tmux


def add(tmux, typed, name, text):
    tmux.keys("A")
    tmux.wait_text("Enter complete path/filename of .wav file:")
    tmux.keys(lit(typed), "Enter")
    tmux.wait_text("Enter a description for %s (CR for none):" % name)
    tmux.keys(lit(text.decode()), "Enter")


def leave(tmux):
    tmux.exit_tonekiln()
    lines = tmux.text()
    assert any("the Tonekiln developers" in l for l in lines), "\n".join(lines)
    assert not any(CP437[0xB0] in l for l in lines), "main screen left behind"
    sane, why = tmux.terminal_sane()
    assert sane, why


def test_whole_story():
    for d in SEARCH_PATH.split(":"):
        assert not any(n.lower() == "doom.wad" for n in os.listdir(d)), "DOOM.WAD in %s" % d
    root = tempfile.mkdtemp(prefix="tkws-")
    tmux = None
    try:
        programs = install(os.path.join(root, "prefix"))
        doom = os.path.join(root, "Games", "Doom")
        os.makedirs(doom)
        wad = os.path.join(doom, "DOOM.WAD")
        shutil.copy(FREEDOOM1, wad)
        original = dict(read_wad(FREEDOOM1)[1])
        typed = dos_path(doom)
        assert len(typed) <= 79, "temporary directory too deep for a DOS path: %s" % typed

        # The home, made by the installed tkins: the installed data files, a
        # link to the installed tkins, the 67 sounds of the WAD (the 61 and
        # the six freedoom1 adds), a slot each.
        home = os.path.join(root, "home")
        made = subprocess.run([programs["tkins"], "--init", home, "--wad", wad],
                              capture_output=True, text=True)
        assert made.returncode == 0, made.stderr
        assert made.stderr == "", made.stderr
        names = sorted(os.listdir(home))
        want = sorted(["sounds.dat", "wavlist.dat", "wav.bak", "tkins", "DOOM.WAD"] +
                      [lump + ".WAV" for lump in sound_lumps(home)])
        assert len(sound_lumps(home)) == 67
        assert names == want, set(names) ^ set(want)
        assert os.readlink(os.path.join(home, "tkins")) == os.path.realpath(programs["tkins"])
        assert os.readlink(os.path.join(home, "DOOM.WAD")) == os.path.realpath(wad)
        # Without that link (a home made by hand) Tonekiln asks for the
        # DOOM directory: that is the road this story takes.
        os.unlink(os.path.join(home, "DOOM.WAD"))
        for name in ("sounds.dat", "wavlist.dat", "wav.bak"):
            with open(os.path.join(home, name), "rb") as f, \
                    open(os.path.join(SOURCE_DIR, "data", name), "rb") as g:
                shipped = g.read()
                assert f.read()[:len(shipped)] == shipped, name
        initial_wavlist = read_wavlist(home)
        for name in ("tone440", "blip"):
            assert not os.path.exists(os.path.join(doom, name + ".wav"))
        subprocess.run(["sox", "-n", "-r", "44100", "-b", "16", "-c", "1",
                        os.path.join(home, "tone440.wav"), "synth", "0.5", "sine", str(TONE_HZ),
                        "gain", "-3"], check=True, capture_output=True)
        subprocess.run(["sox", "-n", "-r", "22050", "-b", "16", "-c", "1",
                        os.path.join(home, "blip.wav"), "synth", "0.12", "square", "880",
                        "vol", "0.5"], check=True, capture_output=True)

        # 1. First start: DOOM.WAD is nowhere Tonekiln looks, so it asks.
        tmux = start(programs, home)
        tmux.wait_text(DOOM_PROMPT)
        assert not os.path.exists(os.path.join(home, "tkl.ini"))
        tmux.keys(lit(typed), "Enter")
        check_view(tmux, [("DSPISTOL.WAV", BLUE_FG, CYAN_BG)], b"DOOM default sound",
                   "the main view after the DOOM directory was found")
        # Recorded by its long path (the names as the host has them).
        long_doom = "C:" + os.path.realpath(doom).replace("/", "\\")
        wait_file(tmux, lambda: read_tkl_ini(home), tkl_ini_bytes(long_doom), "tkl.ini")
        tkl_ini = read_tkl_ini(home)
        assert len(tkl_ini) == 80, len(tkl_ini)
        assert read_wavlist(home) == initial_wavlist, "wavlist.dat written at start-up"
        with open(wad, "rb") as f, open(FREEDOOM1, "rb") as g:
            assert f.read() == g.read(), "start-up changed DOOM.WAD"

        # 2. Add the tone by its name without extension: found in the home
        # (the current directory is the DOOM directory), saved at once.
        add(tmux, "tone440", "TONE440.WAV", TONE_DESCRIPTION)
        check_view(tmux, [("DSPISTOL.WAV", BLUE_FG, CYAN_BG), ("TONE440.WAV", WHITE_FG, MAGENTA_BG)],
                   b"DOOM default sound", "the tone added")
        tmux.wait_for(lambda s: read_wavlist(home) != initial_wavlist, timeout=5, what="the save")
        home_dir = home_dir_of(home)
        assert home_dir.startswith(b"C:\\") and home_dir.endswith(b"\\home\\"), home_dir
        slots = default_slots(home_dir, home)
        tone = (home_dir + b"tone440.wav", TONE_DESCRIPTION)
        slots[0].append((b" TONE440.WAV",) + tone)
        wait_file(tmux, lambda: read_wavlist(home), wavlist_bytes(slots), "wavlist.dat after the add")
        assert read_tkl_ini(home) == tkl_ini
        with open(wad, "rb") as f, open(FREEDOOM1, "rb") as g:
            assert f.read() == g.read(), "the add changed DOOM.WAD"

        # 3. Apply it: the wav list, down to the tone, Enter.
        tmux.keys("Tab", "Down")
        check_view(tmux, [("DSPISTOL.WAV", BLUE_FG, MAGENTA_BG), ("TONE440.WAV", WHITE_FG, CYAN_BG)],
                   TONE_DESCRIPTION, "the tone selected")
        tmux.keys("Enter")
        check_view(tmux, [("DSPISTOL.WAV", WHITE_FG, MAGENTA_BG), ("TONE440.WAV", BLUE_FG, CYAN_BG)],
                   TONE_DESCRIPTION, "the tone current", timeout=30)
        tmux.wait_for(lambda s: MARKER in dict(read_wad(wad)[1]), timeout=10, what="the WAD updated")
        check_only_pistol_is_the_tone(wad, original)
        # The apply saves the marks at once.
        slots[0] = [(b" " + slots[0][0][0][1:],) + slots[0][0][1:], (b"*TONE440.WAV",) + tone]
        wait_file(tmux, lambda: read_wavlist(home), wavlist_bytes(slots), "wavlist.dat after the apply")
        assert read_tkl_ini(home) == tkl_ini

        # 4. A second add saves the list, which carries the tone's '*'.
        add(tmux, "blip", "BLIP.WAV", BLIP_DESCRIPTION)
        check_view(tmux, [("DSPISTOL.WAV", WHITE_FG, MAGENTA_BG), ("TONE440.WAV", BLUE_FG, CYAN_BG),
                          ("BLIP.WAV", WHITE_FG, MAGENTA_BG)], TONE_DESCRIPTION, "the blip added")
        slots[0] = [(b" " + slots[0][0][0][1:],) + slots[0][0][1:], (b"*TONE440.WAV",) + tone,
                    (b" BLIP.WAV", home_dir + b"blip.wav", BLIP_DESCRIPTION)]
        saved = wavlist_bytes(slots)
        wait_file(tmux, lambda: read_wavlist(home), saved, "wavlist.dat after the second add")
        check_only_pistol_is_the_tone(wad, original)

        # 5. Exit; the changed sound goes into a PWAD for a source port.
        leave(tmux)
        tmux.close()
        tmux = None
        assert read_wavlist(home) == saved and read_tkl_ini(home) == tkl_ini
        check_only_pistol_is_the_tone(wad, original)
        pwad = os.path.join(root, "MYSOUNDS.WAD")
        made = subprocess.run([programs["tkins"], "--pwad", pwad, "--wad", wad],
                              capture_output=True, text=True)
        assert made.returncode == 0, made.stderr
        kind, lumps = read_wad(pwad)
        assert kind == b"PWAD" and lumps == [("DSPISTOL", live_lumps(wad)["DSPISTOL"])], \
            (kind, [name for name, _ in lumps])

        # 6. Start again: tkl.ini leads to the DOOM directory without a
        # question; the list as saved, the tone current.
        tmux = start(programs, home)
        check_view(tmux, [("DSPISTOL.WAV", WHITE_FG, CYAN_BG), ("TONE440.WAV", BLUE_FG, MAGENTA_BG),
                          ("BLIP.WAV", WHITE_FG, MAGENTA_BG)], b"DOOM default sound",
                   "the main view on the second start")
        assert not any("Enter complete path" in l for l in tmux.text())
        assert read_tkl_ini(home) == tkl_ini, read_tkl_ini(home)
        assert read_wavlist(home) == saved

        # 7. Restore the defaults: L, Y. Entry 0 current everywhere.
        tmux.keys("L")
        tmux.wait_text("Load DOOM Defaults")
        tmux.keys("Y")
        check_view(tmux, [("DSPISTOL.WAV", BLUE_FG, CYAN_BG), ("TONE440.WAV", WHITE_FG, MAGENTA_BG),
                          ("BLIP.WAV", WHITE_FG, MAGENTA_BG)], b"DOOM default sound",
                   "the defaults restored", timeout=120)
        restored = sound_lumps_of(wad)
        assert restored == {n: d for n, d in original.items() if n.startswith("DS")}, \
            sorted(n for n in restored if restored[n] != original.get(n))
        with open(wad, "rb") as f, open(FREEDOOM1, "rb") as g:
            assert f.read() == g.read(), "DOOM.WAD is not the original file again"
        # The restore saves its marks at once.
        slots[0] = [(b"*" + slots[0][0][0][1:],) + slots[0][0][1:], (b" TONE440.WAV",) + tone,
                    (b" BLIP.WAV", home_dir + b"blip.wav", BLIP_DESCRIPTION)]
        restored_list = wavlist_bytes(slots)
        wait_file(tmux, lambda: read_wavlist(home), restored_list, "wavlist.dat after the restore")
        assert read_tkl_ini(home) == tkl_ini

        # 8. Exit; the files stay as the restore left them.
        leave(tmux)
        assert read_wavlist(home) == restored_list and read_tkl_ini(home) == tkl_ini
        assert lump_map(wad) == original
    finally:
        if tmux:
            tmux.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(run_tests([
        ("the whole story with the installed programs on freedoom1.wad", test_whole_story),
    ]))
