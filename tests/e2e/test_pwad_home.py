#!/usr/bin/env python3
"""A home that keeps its IWAD, on the real binaries in tmux, and F9.

- The user guide's story on the packaged Freedoom, without --copy: tkins
  --init --keep-iwad, a candidate applied in Tonekiln (the status line
  names SOUNDS.WAD), F9 with a real engine (Chocolate Doom, then dsda-doom
  of the PrBoom+ family) playing a demo headless that fires the pistol:
  what the engine played (SDL's disk audio driver) holds the applied tone,
  and a run without SOUNDS.WAD does not. The IWAD's SHA-1 and modification
  time are the same after every step.
- F9 with a stand-in engine on PATH that records its arguments and writes
  over the terminal: the screen, every cell and colour, and the selection
  are as they were when it has ended, its output is in engine.log, and the
  keys work again.
"""
import hashlib
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from doomwad import lump_map, read_wad
from tmuxlib import (PANE_BOXES, TKINS, add_candidate, cells_text, job_pid, marquee_pane, run_tests, selected_sound,
                     selected_wav, start_main_view, wait_cells, wait_process_end)

PACKAGED = "/usr/share/games/doom/freedoom1.wad"
GAMES = "/usr/games"
TONE_HZ = 1500


def seal(path):
    """The file's SHA-1 and its modification time in nanoseconds."""
    with open(path, "rb") as f:
        digest = hashlib.sha1(f.read()).hexdigest()
    return digest, os.stat(path).st_mtime_ns


def still(cells, rows=25):
    """The first rows of the screen, every character and colour, the pane
    frames aside (the marquee goes round the active pane's frame meanwhile)
    and the foreground of a blank, which shows nothing (a repaint of the
    whole screen may send another than the one a blank had)."""
    frame = set()
    for left, top, right, bottom in PANE_BOXES.values():
        frame |= {(x, y) for x in range(left, right + 1) for y in (top, bottom)}
        frame |= {(x, y) for y in range(top, bottom + 1) for x in (left, right)}
    return [[None if (x + 1, y + 1) in frame else (c[0], None, c[2]) if c[0] == " " else c
             for x, c in enumerate(row)] for y, row in enumerate(cells[:rows])]


def make_kept_home(root, iwad):
    home = os.path.join(root, "home")
    r = subprocess.run([TKINS, "--init", home, "--wad", iwad, "--keep-iwad"], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    subprocess.run(["sox", "-n", "-r", "11025", "-c", "1", "-b", "16", os.path.join(home, "TONE.WAV"),
                    "synth", "0.6", "sine", str(TONE_HZ)], check=True, capture_output=True)
    add_candidate(home, 1, b"TONE.WAV", b"a tone for the pistol")
    return home


def fire_demo(path):
    """A demo (DOOM 1.9 format) of E1M1 without monsters that fires the
    pistol for three seconds, then stands for one."""
    header = bytes([109, 2, 1, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0])
    tics = b"".join(struct.pack("<bbBB", 0, 0, 0, 1) for _ in range(105))
    tics += b"".join(struct.pack("<bbBB", 0, 0, 0, 0) for _ in range(35))
    with open(path, "wb") as f:
        f.write(header + tics + b"\x80")


def tone_share(raw_path, hz=TONE_HZ, rate=44100):
    """The largest share of a block's energy at hz (Goertzel) over the
    blocks of what the engine played (16-bit stereo at rate): about 1 where
    the tone plays alone, near 0 where it never does."""
    with open(raw_path, "rb") as f:
        data = f.read()
    frames = len(data) // 4
    samples = struct.unpack("<%dh" % (frames * 2), data[:frames * 4])
    block = 2048
    k = 2 * math.cos(2 * math.pi * hz / rate)
    best = 0.0
    for start in range(0, frames - block, block):
        mono = [(samples[2 * i] + samples[2 * i + 1]) / 2 for i in range(start, start + block)]
        energy = sum(x * x for x in mono)
        if energy == 0:
            continue
        s1 = s2 = 0.0
        for x in mono:
            s1, s2 = x + k * s1 - s2, s1
        best = max(best, (s1 * s1 + s2 * s2 - k * s1 * s2) / (energy * block / 2))
    return best


def engine_env(root, raw):
    return {"HOME": os.path.join(root, "enginehome"), "SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "disk",
            "SDL_DISKAUDIOFILE": raw, "PATH": os.environ.get("PATH", "/usr/bin:/bin") + ":" + GAMES}


def apply_tone(tmux):
    """Select TONE.WAV in slot 01 and apply it; the note names SOUNDS.WAD."""
    tmux.keys("Tab", "Down")
    wait_cells(tmux, lambda c: selected_wav(c)[1] == "TONE.WAV", what="TONE.WAV selected")
    tmux.keys("Enter")
    tmux.wait_text("in SOUNDS.WAD; the IWAD stays as it is")


def test_the_packaged_freedoom_plays_the_applied_sound_in_the_engines():
    engines = [e for e in ("chocolate-doom", "dsda-doom") if os.access(os.path.join(GAMES, e), os.X_OK)]
    if not os.path.exists(PACKAGED) or not engines:
        print("SKIP: needs freedoom and an engine (Debian packages chocolate-doom, dsda-doom)")
        return
    before = seal(PACKAGED)
    with tempfile.TemporaryDirectory() as root:
        home = make_kept_home(root, PACKAGED)
        assert seal(PACKAGED) == before, "--init --keep-iwad changed the IWAD"
        demo = os.path.join(root, "FIRE.LMP")
        fire_demo(demo)
        for engine in engines:
            raw = os.path.join(root, engine + ".raw")
            env = engine_env(root, raw)
            env["TONEKILN_ENGINE"] = "%s -timedemo %s -nomusic" % (engine, demo)
            with start_main_view(home, env) as tmux:
                if not os.path.exists(os.path.join(home, "SOUNDS.WAD")):
                    apply_tone(tmux)
                    assert seal(PACKAGED) == before, "the apply changed the IWAD"
                    kind, lumps = read_wad(os.path.join(home, "SOUNDS.WAD"))
                    assert kind == b"PWAD" and "DSPISTOL" in dict(lumps), (kind, [n for n, _ in lumps])
                screen = tmux.cells()
                tmux.keys("F9")
                # Chocolate Doom ends a timed demo with status 255: a note on
                # the status line (or, had it ended within 2 s, the box that
                # tells an engine that failed at once).
                wait_cells(tmux, lambda c: still(c, 24) == still(screen, 24) or "ended at once" in cells_text(c, 9, 8, 73),
                           timeout=60, what="Tonekiln back from %s" % engine)
                if "ended at once" in cells_text(tmux.cells(), 9, 8, 73):
                    tmux.keys("Space")
                    wait_cells(tmux, lambda c: still(c, 24) == still(screen, 24), what="the box gone")
                wait_cells(tmux, lambda c: still(c) == still(screen) or "ended with status" in cells_text(c, 25, 1, 80),
                           what="the status line as it was, or the engine's status on it")
                with open(os.path.join(home, "engine.log")) as f:
                    log = f.read()
                assert "SOUNDS.WAD" in log, "the engine did not load SOUNDS.WAD:\n" + log
                share = tone_share(raw)
                assert share > 0.5, "%s did not play the applied sound (share %.3f)" % (engine, share)
            # The same engine without SOUNDS.WAD plays Freedoom's pistol.
            control = os.path.join(root, engine + "-iwad.raw")
            env = engine_env(root, control)
            subprocess.run([os.path.join(GAMES, engine), "-iwad", PACKAGED, "-timedemo", demo, "-nomusic"],
                           env=dict(os.environ, **env), capture_output=True, timeout=60)
            share = tone_share(control)
            assert share < 0.1, "%s plays the tone without SOUNDS.WAD (share %.3f)" % (engine, share)
        assert seal(PACKAGED) == before, "the IWAD changed"


# The stand-in: its arguments a line each, output on both streams, and a
# picture of its own on the terminal, as a game would leave.
STAND_IN = r"""#!/bin/sh
for a in "$@"; do printf '%s\n' "$a"; done > "$0.args"
echo "                 Stand-in Engine"
echo "W_Init: adding files" >&2
printf '\033[2J\033[HA GAME WAS HERE\n' > /dev/tty
sleep 0.5
exit 0
"""


def test_f9_comes_back_to_the_same_screen_and_selection():
    with tempfile.TemporaryDirectory() as root:
        iwad = os.path.join(root, "freedoom1.wad")
        shutil.copy(PACKAGED, iwad)
        before = seal(iwad)
        home = make_kept_home(root, iwad)
        bin_dir = os.path.join(root, "bin")
        os.makedirs(bin_dir)
        engine = os.path.join(bin_dir, "crispy-doom")
        with open(engine, "w") as f:
            f.write(STAND_IN)
        os.chmod(engine, 0o755)
        with start_main_view(home, {"PATH": bin_dir + ":/usr/bin:/bin"}) as tmux:
            apply_tone(tmux)
            tmux.keys("Tab", "Down", "Down", "Down", "Down", "Tab")
            wait_cells(tmux, lambda c: selected_sound(c)[1] == 5 and marquee_pane(c) == 1,
                       what="sound 05 selected, the wav pane active")
            pid = job_pid(tmux)
            screen = tmux.cells()
            tmux.keys("C")  # F9's twin
            tmux.wait_text("A GAME WAS HERE")
            wait_cells(tmux, lambda c: still(c) == still(screen), what="the screen as it was, every cell")
            with open(engine + ".args") as f:
                args = f.read().split("\n")
            assert args[:4] == ["-iwad", os.path.realpath(iwad), "-file", os.path.join(home, "SOUNDS.WAD")], args
            with open(os.path.join(home, "engine.log")) as f:
                log = f.read()
            assert "Stand-in Engine" in log and "W_Init: adding files" in log, log
            # The keys work again, in the same pane.
            assert marquee_pane(tmux.cells()) == 1, "the wav pane is no longer the active one"
            tmux.keys("Tab", "Up")
            wait_cells(tmux, lambda c: selected_sound(c)[1] == 4, what="Up moved to 04")
            tmux.keys("Escape")
            tmux.wait_text("Exit Tonekiln?")
            tmux.keys("y")
            wait_process_end(pid)
            assert lump_map(os.path.join(home, "SOUNDS.WAD")).keys() == {"DSPISTOL"}
            assert seal(iwad) == before, "the IWAD changed"
        # SOUNDS.WAD removed outside Tonekiln: the next start marks the
        # IWAD's own sound current again.
        os.unlink(os.path.join(home, "SOUNDS.WAD"))
        with start_main_view(home, {"PATH": bin_dir + ":/usr/bin:/bin"}) as tmux:
            tmux.wait_text("1 sound of this home is DOOM's own again: marked so.", timeout=20)
            with open(os.path.join(home, "wavlist.dat"), "rb") as f:
                saved = f.read()
            assert b"*DSPISTOL.WAV" in saved and b" TONE.WAV" in saved, saved


if __name__ == "__main__":
    sys.exit(run_tests([
        ("the packaged Freedoom plays the applied sound in the engines",
         test_the_packaged_freedoom_plays_the_applied_sound_in_the_engines),
        ("F9 comes back to the same screen and selection", test_f9_comes_back_to_the_same_screen_and_selection),
    ]))
