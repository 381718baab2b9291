#!/usr/bin/env python3
"""Prints the wall time of Tonekiln's restore defaults (L, Y: tkins run for
all 61 sounds) on a copy of freedoom1.wad whose 61 sounds were all replaced
first, so that each of the 61 runs writes; beside its floor, 61 runs of the
append floor (append_floor.cpp, the least a crash-safe update does) from a
script, each writing one of the 61 default lumps into a copy of
freedoom1.wad; and beside 61 tkins runs from a script without Tonekiln
(what Tonekiln itself adds).

The time in Tonekiln runs from the Y that confirms until the wait box is
gone from the screen, read through a tmux control-mode client as soon as
Tonekiln has written to its terminal.
Each round starts from the same WAD with the sounds replaced (made once by
tkins, copied back untimed) and runs the three one after the other, the order turning round by round; after each restore the
WAD must be freedoom1.wad again, byte for byte.

Usage: tests/bench/restore_defaults.py [build dir]   (default build/gcc)
  TK_RESTORE_ROUNDS  rounds (default 10)
"""
import filecmp
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchlib import (FREEDOOM1, Control, build_dir, build_floor, lump_bytes, make_home, run_timed,  # noqa: E402
                      table_row, write_tone)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from tmuxlib import sound_lumps  # noqa: E402

ROUNDS = int(os.environ.get("TK_RESTORE_ROUNDS", "10"))


def replace_all(tkins, home, tone):
    """Put the tone into all 61 sounds of home's DOOM.WAD."""
    for n in range(1, 62):
        run_timed([tkins, "--wad", os.path.join(home, "DOOM.WAD"), "%02d" % n, "-s", tone, "-x", "-q"])


def restore_in_tonekiln(control):
    """Seconds from the confirming Y until the wait box has gone."""
    control.keys("L")
    control.wait_text("Load DOOM Defaults")
    start = time.perf_counter()
    control.keys("Y")
    control.wait_text("Please wait...", timeout=60)
    # The screen is read again each time Tonekiln writes to it (the box
    # goes with a write), and every 50 ms besides.
    while True:
        seen = control.output_count
        if not any("Please wait..." in line for line in control.text()):
            break
        if time.perf_counter() - start > 600:
            raise RuntimeError("restore still running after 600 s")
        control.wait_output(seen, 0.05)
    elapsed = time.perf_counter() - start
    screen = control.text()
    if any("ERROR" in line for line in screen):
        raise RuntimeError("the restore reported a failure:\n" + "\n".join(screen))
    return elapsed


def restore_by_script(tkins, home):
    start = time.perf_counter()
    for n, lump in enumerate(sound_lumps(), 1):
        run_timed([tkins, "--wad", os.path.join(home, "DOOM.WAD"), "%02d" % n, "-s",
                   os.path.join(home, lump + ".WAV"), "-x", "-q"])
    return time.perf_counter() - start


def floor_by_script(floor, wad, lump_files):
    """61 appends into an untouched copy of freedoom1.wad (the copy made
    untimed first)."""
    shutil.copy(FREEDOOM1, wad)
    os.sync()
    start = time.perf_counter()
    for name, path in lump_files:
        run_timed([floor, wad, name, path])
    return time.perf_counter() - start


def check_original(wad, who):
    if not filecmp.cmp(wad, FREEDOOM1, shallow=False):
        raise RuntimeError("%s: DOOM.WAD differs from freedoom1.wad after the restore" % who)


def main():
    build = build_dir(sys.argv)
    tkins = os.path.join(build, "inserter", "tkins")
    floor = build_floor(build, "append_floor")
    with tempfile.TemporaryDirectory() as root:
        tone = os.path.join(root, "tone.wav")
        write_tone(tone, 0.5, rate=44100, width=2)
        lump_files = []
        for name in sound_lumps():
            path = os.path.join(root, name + ".lmp")
            with open(path, "wb") as f:
                f.write(lump_bytes(FREEDOOM1, name))
            lump_files.append((name, path))
        tk_home = make_home(os.path.join(root, "tonekiln"), build)
        script_home = make_home(os.path.join(root, "script"), build)
        floor_wad = os.path.join(root, "floor.wad")
        times = {"tonekiln": [], "script": [], "floor": []}
        control = Control([os.path.join(build, "app", "tonekiln")], tk_home)
        try:
            control.wait_text("01. Pistol")
            # The WAD with every sound replaced, made once by tkins and
            # copied back before each restore, so that every round starts
            # from the same bytes.
            replace_all(tkins, tk_home, tone)
            replaced_wad = os.path.join(root, "replaced.wad")
            shutil.copy(os.path.join(tk_home, "DOOM.WAD"), replaced_wad)
            replaced = os.path.getsize(replaced_wad)
            for round_ in range(ROUNDS):
                for home in (tk_home, script_home):
                    shutil.copy(replaced_wad, os.path.join(home, "DOOM.WAD"))
                runs = [("tonekiln", lambda: restore_in_tonekiln(control)),
                        ("script", lambda: restore_by_script(tkins, script_home)),
                        ("floor", lambda: floor_by_script(floor, floor_wad, lump_files))]
                runs = runs[round_ % 3:] + runs[:round_ % 3]
                for who, run in runs:
                    os.sync()
                    times[who].append(run() * 1e3)
                check_original(os.path.join(tk_home, "DOOM.WAD"), "tonekiln")
                check_original(os.path.join(script_home, "DOOM.WAD"), "script")
        finally:
            control.close()
    print("restore defaults, all 61 sounds replaced first, freedoom1.wad (%d bytes; %d with the sounds "
          "replaced), %d rounds; each restore gives freedoom1.wad back byte for byte:" % (
              os.path.getsize(FREEDOOM1), replaced, ROUNDS))
    table_row("restore of 61 sounds", "61 append floor runs", times["floor"], "Tonekiln", times["tonekiln"], "ms",
              "<= 1.1x")
    table_row("restore of 61 sounds, Tonekiln's own share", "61 tkins runs from a script", times["script"],
              "Tonekiln", times["tonekiln"], "ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
