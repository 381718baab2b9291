#!/usr/bin/env python3
"""The marks follow DOOM.WAD at start-up: a candidate applied, then the WAD
reverted outside Tonekiln (tkins --revert), and at the next start the
candidate's slot marks entry 0 again, the list is saved so, and the status
line says how many sounds were corrected. A candidate's file written into
the WAD outside (tkins NN -s FILE -x) is the blue entry at the next start,
and the list says so."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import (BLUE_FG, TKINS, TONEKILN, Tmux, add_and_apply, default_slots, make_home, read_wavlist,
                     run_tests, start_main_view, wait_cells, wav_rows, wavlist_bytes)


def test_revert_outside_gives_entry_zero():
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"))
        subprocess.run(["sox", "-n", "-r", "22050", os.path.join(home, "tone.wav"), "synth", "0.3",
                        "sine", "440", "vol", "0.3"], check=True, capture_output=True)
        with start_main_view(home) as tmux:
            add_and_apply(tmux, "tone", "")
            tmux.wait_text("Applied: tone.wav", timeout=30)
            tmux.exit_tonekiln()
        marked = read_wavlist(home)
        assert b"*TONE.WAV" in marked, marked
        assert b"*DSPISTOL.WAV" not in marked, marked

        # Outside Tonekiln: the WAD back as it was.
        subprocess.run([TKINS, "--revert", "--wad", os.path.join(home, "DOOM.WAD")], check=True,
                       capture_output=True)
        with Tmux() as tmux:
            tmux.start([TONEKILN], home)
            tmux.wait_text("1 sound of DOOM.WAD is DOOM's own again: marked so.", timeout=20)
            saved = read_wavlist(home)
            assert b" TONE.WAV" in saved and b"*TONE.WAV" not in saved, saved
            assert b"*DSPISTOL.WAV" in saved, saved
            tmux.exit_tonekiln()

        # A start with the marks right changes nothing and says nothing.
        before = read_wavlist(home)
        with start_main_view(home) as tmux:
            assert "marked so" not in "\n".join(tmux.text())
            tmux.exit_tonekiln()
        assert read_wavlist(home) == before


def blue_entries(cells):
    """The names of the wav list's entries shown in blue: the current ones."""
    return [name for name, fg, _ in wav_rows(cells) if name and fg == BLUE_FG]


def start_and_leave(home, note, blue):
    """Start Tonekiln in home, wait for the status note and for the wav
    list of sound 01 to show its three entries, blue exactly those in
    blue, then leave."""
    with Tmux() as tmux:
        tmux.start([TONEKILN], home)
        tmux.wait_text(note, timeout=20)
        names = ["DSPISTOL.WAV", "GROWL.WAV", "HISS.WAV"]
        wait_cells(tmux, lambda c: [n for n, _, _ in wav_rows(c) if n] == names and blue_entries(c) == blue,
                   what="sound 01's entries, blue: %s" % blue)
        tmux.exit_tonekiln()


def test_outside_write_of_a_candidate_marks_it():
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"))
        wad = os.path.join(home, "DOOM.WAD")
        for name, hz in (("GROWL.WAV", "220"), ("HISS.WAV", "1500")):
            subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", os.path.join(home, name), "synth", "0.4",
                            "sine", hz, "vol", "0.4"], check=True, capture_output=True)
        # Sound 01 has two candidates besides its default, entry 0 current.
        slots = default_slots(None)
        slots[0] += [(b" GROWL.WAV", b"", b"a growl"), (b" HISS.WAV", b"", b"a hiss")]
        with open(os.path.join(home, "wavlist.dat"), "wb") as f:
            f.write(wavlist_bytes(slots))

        # Outside Tonekiln: the second candidate's file into the WAD.
        subprocess.run([TKINS, "01", "-s", os.path.join(home, "HISS.WAV"), "-x", "-q", "--wad", wad], check=True)
        start_and_leave(home, "1 sound of DOOM.WAD was not as marked: marked so.", ["HISS.WAV"])
        saved = read_wavlist(home)
        assert b"*HISS.WAV" in saved and b" GROWL.WAV" in saved and b" DSPISTOL.WAV" in saved, saved

        # Reverted outside: entry 0 again.
        subprocess.run([TKINS, "--revert", "--wad", wad], check=True, capture_output=True)
        start_and_leave(home, "1 sound of DOOM.WAD is DOOM's own again: marked so.", ["DSPISTOL.WAV"])
        saved = read_wavlist(home)
        assert b"*DSPISTOL.WAV" in saved and b" HISS.WAV" in saved, saved

        # A file that is none of the candidates: no entry is current.
        subprocess.run([TKINS, "01", "-s", os.path.join(home, "GROWL.WAV"), "--gain", "-3", "-x", "-q",
                        "--wad", wad], check=True)
        start_and_leave(home, "1 sound of DOOM.WAD was not as marked: marked so.", [])
        saved = read_wavlist(home)
        assert b" DSPISTOL.WAV" in saved and b"*" not in saved.split(b"]")[0], saved


if __name__ == "__main__":
    sys.exit(run_tests([("a WAD reverted outside gives entry 0 at the next start",
                         test_revert_outside_gives_entry_zero),
                        ("an outside write of a candidate marks it at the next start",
                         test_outside_write_of_a_candidate_marks_it)]))
