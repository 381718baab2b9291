#!/usr/bin/env python3
"""Every sound of DOOM II, on the real binaries in tmux: a home made by
tkins --init on a copy of freedoom2.wad has 107 slots; End shows the last;
the super shotgun's slot takes an added file that apply writes into
DSDSHTGN and nowhere else; restore counts the slots as it goes and gives
back all 107 sound lumps bit for bit; tkins NN -e takes a slot past 61.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import TKINS, TONEKILN, Tmux, add_and_apply, run_tests

FREEDOOM2 = "/usr/share/games/doom/freedoom2.wad"
SEARCH_PATH = "/usr/bin:/bin"  # holds no DOOM.WAD


def tkins(args, cwd):
    return subprocess.run([TKINS] + args, cwd=cwd, capture_output=True, text=True,
                          env={"PATH": SEARCH_PATH})


def lumps(wad):
    """Every live lump of the WAD at wad: {name: bytes} (the last of a name)."""
    with open(wad, "rb") as f:
        data = f.read()
    count, offset = int.from_bytes(data[4:8], "little"), int.from_bytes(data[8:12], "little")
    found = {}
    for i in range(count):
        e = data[offset + 16 * i: offset + 16 * i + 16]
        pos, size = int.from_bytes(e[0:4], "little"), int.from_bytes(e[4:8], "little")
        found[e[8:16].rstrip(b"\0").decode("latin-1")] = data[pos:pos + size]
    return found


def sound_lumps(wad):
    return {name: data for name, data in lumps(wad).items() if name.startswith("DS")}


def sound_row(screen, text):
    """The index of the sound list's row (screen rows 4..16) that shows text."""
    for row in range(3, 16):
        if text in screen[row][8:45]:
            return row
    return -1


def test_a_doom_two_home_has_every_sound():
    if not os.path.exists(FREEDOOM2):
        print("SKIP freedoom2.wad is missing (Debian package freedoom)")
        return
    root = tempfile.mkdtemp(prefix="tk-every-")
    try:
        wad = os.path.join(root, "freedoom2.wad")
        shutil.copy(FREEDOOM2, wad)
        original = open(wad, "rb").read()
        original_lumps = lumps(wad)
        before = sound_lumps(wad)
        assert len(before) == 107, len(before)
        home = os.path.join(root, "home")
        made = tkins(["--init", home, "--wad", wad], root)
        assert made.returncode == 0, made.stderr
        assert "the 107 original sounds" in made.stdout, made.stdout
        subprocess.run(["sox", "-n", "-r", "22050", "-b", "16", "-c", "1", os.path.join(home, "beep.wav"),
                        "synth", "0.3", "sine", "440"], check=True, capture_output=True)
        tmux = Tmux()
        try:
            tmux.start([TONEKILN], home, {"PATH": SEARCH_PATH})
            tmux.wait_for(lambda s: "01. Pistol" in "".join(s), what="the main view")
            # End: the last slot on the last row, the rows before it above.
            tmux.keys("End")
            screen = tmux.wait_for(lambda s: sound_row(s, "107. Chat message") == 15, what="slot 107 last")
            assert sound_row(screen, "95. Icon of Sin sight") == 3, screen[3]
            assert sound_row(screen, "100. Wolfenstein SS sight") == 8, screen[8]
            # The super shotgun, slot 62: Home, five pages down, one down.
            tmux.keys("Home", "PgDn", "PgDn", "PgDn", "PgDn", "PgDn", "Down")
            tmux.wait_for(lambda s: sound_row(s, "62. Super shotgun") == 15, what="slot 62 selected")
            add_and_apply(tmux, "beep", "my super shotgun")
            tmux.wait_text("Applied: beep.wav is now sound 62 (Super shotgun) in DOOM.WAD", timeout=30)
        except Exception:
            print("\n".join(tmux.text()))
            raise
        after = lumps(wad)
        # (TKORIGIN is tkins's marker of the original, added with the first write.)
        changed = sorted(n for n, d in after.items() if original_lumps.get(n) != d and n != "TKORIGIN")
        assert changed == ["DSDSHTGN"], changed
        assert set(after) == set(original_lumps) | {"TKORIGIN"}
        assert after["DSDSHTGN"] != before["DSDSHTGN"]
        # Restore all: every slot, counted as it goes, back bit for bit.
        try:
            tmux.keys("L")
            tmux.wait_text("Load DOOM Defaults")
            tmux.keys("y")
            tmux.wait_for(lambda s: any("Restoring" in l and "of 107" in l for l in s), timeout=60,
                          what="the restore's progress")
            tmux.wait_text("Restored: 107 of 107 DOOM default sounds are back in DOOM.WAD", timeout=300)
            tmux.exit_tonekiln()
        except Exception:
            print("\n".join(tmux.text()))
            raise
        finally:
            tmux.close()
        assert sound_lumps(wad) == before, "restore did not give every sound back bit for bit"
        assert open(wad, "rb").read() == original, "the WAD is not the original again"
        # The list kept the added file, marked no more.
        with open(os.path.join(home, "wavlist.dat"), "rb") as f:
            listed = f.read()
        assert listed.count(b"]\r\r\n") == 107
        assert b" BEEP.WAV\r\r\n" in listed and b"my super shotgun" in listed
        # tkins NN -e past 61, in the home.
        extracted = tkins(["62", "-e", "ssg.wav"], home)
        assert extracted.returncode == 0, extracted.stderr
        assert "DSDSHTGN (62 Super shotgun)" in extracted.stdout, extracted.stdout
        same = tkins(["62", "-s", "ssg.wav", "-x"], home)
        assert same.returncode == 0 and "nothing to write" in same.stdout, same.stdout + same.stderr
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(run_tests([
        ("a home of freedoom2 has all 107 sounds: End, apply into DSDSHTGN, restore, -e",
         test_a_doom_two_home_has_every_sound),
    ]))
