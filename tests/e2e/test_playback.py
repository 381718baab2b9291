#!/usr/bin/env python3
"""Playback on the real binaries in tmux, through SDL's disk audio driver
(SDL_AUDIODRIVER=disk writes what it would play to SDL_DISKAUDIOFILE, at
the pace of real time). Space on a candidate makes the tkins child write
exactly that candidate's samples as -x puts them into the lump; the keys go
on working while it plays; Space again ends the child; leaving Tonekiln
while a sound plays leaves no child behind; a driver that does not exist
shows tkins's one line on the status line and Tonekiln goes on. The
description line shows what the file is."""
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from doomwad import PAD, decode_dmx, lump_map
from tmuxlib import (FREEDOOM1, TKINS, add_by_keys, add_candidate, description_and_info, job_pid,
                     make_home, process_name, processes_where, run_tests, selected_sound, selected_wav,
                     start_main_view, wait_cells, wait_process_end)

LONG_SECONDS = 6


def make_play_home(root):
    home = make_home(os.path.join(root, "home"))
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", os.path.join(home, "SHORT.WAV"),
                    "synth", "0.4", "sine", "500", "sine", "700"], check=True, capture_output=True)
    subprocess.run(["sox", "-n", "-r", "22050", "-c", "1", "-b", "16", os.path.join(home, "LONG.WAV"),
                    "synth", str(LONG_SECONDS), "sine", "300"], check=True, capture_output=True)
    add_candidate(home, 1, b"SHORT.WAV", b"short stereo chord")
    add_candidate(home, 1, b"LONG.WAV", b"a long tone")
    return home


def start(home, driver="disk"):
    return start_main_view(home, {"SDL_AUDIODRIVER": driver,
                                  "SDL_DISKAUDIOFILE": os.path.join(home, "played.raw")})


@contextlib.contextmanager
def playing_home(driver="disk", copies=()):
    """A home of make_play_home, with copies of LONG.WAV by the names in
    copies, and Tonekiln started in it with the audio driver; yields (home,
    tmux) and closes the tmux and removes the home afterwards."""
    with tempfile.TemporaryDirectory() as root:
        home = make_play_home(root)
        for name in copies:
            shutil.copy(os.path.join(home, "LONG.WAV"), os.path.join(home, name))
        tmux = start(home, driver)
        try:
            yield home, tmux
        finally:
            tmux.close()


def players(parent):
    return [p for p in processes_where(lambda s: s[1] == parent) if process_name(p) == "tkins"]


def wait_player(parent, timeout=5.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = players(parent)
        if found:
            return found[0]
        time.sleep(0.02)
    raise AssertionError("no tkins child of tonekiln")


def expected_samples(home, source):
    """What -x puts into DSPISTOL for source, between the pads."""
    work = tempfile.mkdtemp(prefix="tk-play-")
    try:
        wad = os.path.join(work, "DOOM.WAD")
        shutil.copy(FREEDOOM1, wad)
        subprocess.run([TKINS, "01", "-s", source, "-x", "-q", "--wad", wad], check=True)
        return decode_dmx(lump_map(wad)["DSPISTOL"]).samples[PAD:-PAD]
    finally:
        shutil.rmtree(work)


def check_played(played, sound):
    at = played.find(sound)
    assert at >= 0, "the samples are not in what was played (%d bytes)" % len(played)
    assert set(played[:at]) <= {0x80}, "something before the sound"
    assert set(played[at + len(sound):]) <= {0x80}, "something after the sound"


def to_entry(tmux, row):
    tmux.keys("Tab")
    for _ in range(row):
        tmux.keys("Down")
    wait_cells(tmux, lambda c: selected_wav(c)[0] == row, what="entry %d selected" % row)


def test_space_plays_exactly_the_candidate():
    with playing_home() as (home, tmux):
        to_entry(tmux, 1)
        wait_cells(tmux, lambda c: description_and_info(c) == ("short stereo chord",
                                                               "0.4 s  44100 Hz stereo"),
                   what="the description and what the file is")
        tonekiln = job_pid(tmux)
        tmux.keys("Space")
        player = wait_player(tonekiln)
        wait_process_end(player, timeout=10)
        with open(os.path.join(home, "played.raw"), "rb") as f:
            played = f.read()
        check_played(played, expected_samples(home, os.path.join(home, "SHORT.WAV")))
        # Entry 0, the default file, plays the WAD's sound as the list has it.
        os.unlink(os.path.join(home, "played.raw"))
        tmux.keys("Up", "Space")
        wait_process_end(wait_player(tonekiln), timeout=10)
        with open(os.path.join(home, "played.raw"), "rb") as f:
            played = f.read()
        check_played(played, expected_samples(home, os.path.join(home, "DSPISTOL.WAV")))
        time.sleep(0.3)
        assert not players(tonekiln), "a child left unreaped"


def test_keys_work_while_it_plays_and_space_stops():
    with playing_home() as (home, tmux):
        to_entry(tmux, 2)
        tonekiln = job_pid(tmux)
        tmux.keys("Space")
        player = wait_player(tonekiln)
        # The sound list moves as usual while the sound plays.
        tmux.keys("Tab", "Down")
        wait_cells(tmux, lambda c: selected_sound(c)[1] == 2, what="Down moved to 02")
        tmux.keys("PgDn")
        wait_cells(tmux, lambda c: selected_sound(c)[1] == 14, what="PgDn moved to 14")
        assert players(tonekiln) == [player], "the sound stopped on a move"
        tmux.keys("PgUp", "Up", "Tab")
        wait_cells(tmux, lambda c: selected_sound(c)[1] == 1 and selected_wav(c)[0] == 2,
                   what="back on LONG.WAV")
        started = time.time()
        tmux.keys("Space")
        wait_process_end(player, timeout=3)
        assert time.time() - started < LONG_SECONDS - 2, "the sound was not stopped"
        time.sleep(0.3)
        assert not players(tonekiln), "Space on the sound playing started another"
        # Leaving while a sound plays leaves no child behind.
        tmux.keys("Space")
        player = wait_player(tonekiln)
        tmux.keys("Escape")
        tmux.wait_text("Exit Tonekiln?")
        tmux.keys("y")
        tmux.wait_text("TK-EXIT=0")
        wait_process_end(player, timeout=3)


def player_of(tonekiln, name, timeout=5.0):
    """The tkins child playing the file name, once there is one."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        for pid in players(tonekiln):
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    if name in f.read():
                        return pid
            except OSError:
                pass
        time.sleep(0.02)
    raise AssertionError("no tkins child playing %r" % name)


def test_space_follows_the_entry_across_add_and_delete():
    """The sound that plays is the entry's, wherever an add or a delete
    moves it in the list."""
    with playing_home(copies=("OTHER.WAV", "THIRD.WAV")) as (home, tmux):
        to_entry(tmux, 2)
        tonekiln = job_pid(tmux)
        tmux.keys("Space")
        first = player_of(tonekiln, b"LONG.WAV")
        # OTHER.WAV goes in where LONG.WAV was; Space on it plays it.
        tmux.keys("Up")
        add_by_keys(tmux, "OTHER.WAV", "another long tone")
        tmux.wait_text("OTHER.WAV")
        tmux.keys("Down")
        wait_cells(tmux, lambda c: selected_wav(c) == (2, "OTHER.WAV"), what="OTHER.WAV selected")
        tmux.keys("Space")
        wait_process_end(first, timeout=3)
        other = player_of(tonekiln, b"OTHER.WAV")
        # THIRD.WAV pushes the playing OTHER.WAV down; Space on it stops it.
        tmux.keys("Up")
        add_by_keys(tmux, "THIRD.WAV", "a third long tone")
        tmux.wait_text("THIRD.WAV")
        tmux.keys("Down", "Down")
        wait_cells(tmux, lambda c: selected_wav(c) == (3, "OTHER.WAV"), what="OTHER.WAV moved")
        tmux.keys("Space")
        wait_process_end(other, timeout=3)
        time.sleep(0.3)
        assert not players(tonekiln), "Space on the playing entry started it again"
        # Deleting the entry that plays stops its sound.
        tmux.keys("Space")
        player = player_of(tonekiln, b"OTHER.WAV")
        tmux.keys("D")
        tmux.wait_text("Are you sure?")
        tmux.keys("y")
        wait_process_end(player, timeout=3)


def test_no_audio_tells_and_goes_on():
    with playing_home(driver="nosuchdriver") as (home, tmux):
        to_entry(tmux, 1)
        tmux.keys("Space")
        tmux.wait_text("tkins: no audio:")
        assert "\n".join(tmux.text()).count("no audio") == 1
        tmux.keys("Down")
        wait_cells(tmux, lambda c: selected_wav(c)[0] == 2, what="Down still moves")
        # The status line comes back after a few seconds.
        tmux.wait_text("F1 Help", timeout=8)
        assert "no audio" not in "\n".join(tmux.text())


if __name__ == "__main__":
    sys.exit(run_tests([
        ("Space plays exactly the candidate, and entry 0 the default", test_space_plays_exactly_the_candidate),
        ("keys work while it plays; Space stops it; exit leaves no child", test_keys_work_while_it_plays_and_space_stops),
        ("no audio: one line on the status line, Tonekiln goes on", test_no_audio_tells_and_goes_on),
        ("Space follows the entry across add and delete", test_space_follows_the_entry_across_add_and_delete),
    ]))
