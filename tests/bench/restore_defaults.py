#!/usr/bin/env python3
"""Prints the wall time of Tonekiln's restore defaults (L, Y: tkins run for
all 61 sounds) on a copy of freedoom1.wad, and DOOM.WAD's size before and
after, in two cases: every sound replaced first (each of the 61 runs writes)
and a WAD that still holds its own sounds (each run finds nothing to do).
For comparison, the same 61 tkins runs from a script, without Tonekiln.

The time runs from the Y that confirms until the wait box is gone from the
screen, read through a tmux control-mode client every 5 ms.

Usage: tests/bench/restore_defaults.py [build dir]   (default build/gcc)
"""
import filecmp
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchlib import FREEDOOM1, Control, build_dir, make_home  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from tmuxlib import sound_lumps  # noqa: E402


def replace_all(tkins, home):
    """Put a 0.5 s tone into all 61 sounds of home's DOOM.WAD."""
    tone = os.path.join(home, "tone.wav")
    subprocess.run(["sox", "-n", "-r", "44100", "-b", "16", "-c", "1", tone, "synth", "0.5",
                    "sine", "440", "gain", "-3"], check=True, capture_output=True)
    for n in range(1, 62):
        subprocess.run([tkins, "%02d" % n, "-s", tone, "-x", "-q"], cwd=home, check=True,
                       capture_output=True)


def restore_in_tonekiln(build, home):
    """Seconds from the confirming Y until the wait box has gone."""
    control = Control([os.path.join(build, "app", "tonekiln")], home)
    try:
        control.wait_text("01. Pistol")
        control.keys("L")
        control.wait_text("Load DOOM Defaults")
        start = time.perf_counter()
        control.keys("Y")
        control.wait_text("Please wait...", timeout=60)
        while any("Please wait..." in l for l in control.text()):
            if time.perf_counter() - start > 600:
                raise RuntimeError("restore still running after 600 s")
            time.sleep(0.005)
        elapsed = time.perf_counter() - start
        screen = control.text()
        if any("ERROR" in l for l in screen):
            raise RuntimeError("the restore reported a failure:\n" + "\n".join(screen))
        return elapsed
    finally:
        control.close()


def restore_by_script(tkins, home):
    start = time.perf_counter()
    for n, lump in enumerate(sound_lumps(), 1):
        subprocess.run([tkins, "%02d" % n, "-s", os.path.join(home, lump + ".WAV"), "-x", "-q"],
                       cwd=home, check=True, capture_output=True)
    return time.perf_counter() - start


def mib(size):
    return "%d bytes (%.2f MiB)" % (size, size / 1048576)


def main():
    build = build_dir(sys.argv)
    tkins = os.path.join(build, "inserter", "tkins")
    original = os.path.getsize(FREEDOOM1)
    with tempfile.TemporaryDirectory() as root:
        fs = subprocess.run(["stat", "-f", "-c", "%T", root], capture_output=True, text=True).stdout.strip()
        print("restore defaults, all 61 sounds, freedoom1.wad (%s), files in %s (%s):" % (
            mib(original), root, fs))
        for case, replaced in (("every sound replaced first", True), ("the WAD's own sounds", False)):
            for how in ("tonekiln", "script"):
                home = make_home(os.path.join(root, "%s-%s" % (how, replaced)), build)
                wad = os.path.join(home, "DOOM.WAD")
                if replaced:
                    replace_all(tkins, home)
                before = os.path.getsize(wad)
                if how == "tonekiln":
                    seconds = restore_in_tonekiln(build, home)
                else:
                    seconds = restore_by_script(tkins, home)
                after = os.path.getsize(wad)
                same = filecmp.cmp(wad, FREEDOOM1, shallow=False)
                print("  %-26s %-8s %6.2f s; DOOM.WAD %s before, %s after%s" % (
                    case + ",", how + ":", seconds, mib(before), mib(after),
                    ", identical to freedoom1.wad" if same else ", DIFFERS from freedoom1.wad"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
