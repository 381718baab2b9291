#!/usr/bin/env python3
"""Recording on the real binaries in tmux, through SDL's disk audio driver,
which records too: with SDL_AUDIODRIVER=disk the capture input is read from
SDL_DISKAUDIOFILEIN as raw samples in the format the device was opened with
(signed 16-bit little-endian mono at 44100 Hz), silence after its end.

F6 opens the box; the meter shows the take's peak; other keys work under
it; Enter keeps the take, trimmed to the sound (about half a second of
0.4 s silence, 0.5 s tone, silence), saved as the first free RECnnnn.WAV,
and after the description prompt its entry is in wavlist.dat and selected,
and Enter puts the tone into DOOM.WAD. m matches the take's level to the
sound it replaces. Esc keeps nothing and never asks to exit; a silent take
keeps nothing and says so; without a driver the box tells and Tonekiln
goes on."""
import math
import os
import re
import struct
import sys
import tempfile
import time
import wave

sys.path.insert(0, os.path.dirname(__file__))
from doomwad import PAD, decode_dmx, lump_map
from tmuxlib import (job_pid, lit, make_home, process_name, processes_where, read_wavlist, start_main_view,
                     run_tests, selected_sound, selected_wav, wait_cells, wait_gone, wait_process_end)

RATE = 44100
BOX_TITLE = "Recording a new sound for 01. Pistol DSPISTOL"


def tone(seconds, amplitude, hz=440.0):
    return [int(round(32767 * amplitude * math.sin(2 * math.pi * hz * i / RATE)))
            for i in range(int(seconds * RATE))]


def silence(seconds):
    return [0] * int(seconds * RATE)


def write_input(path, samples):
    with open(path, "wb") as f:
        f.write(struct.pack("<%dh" % len(samples), *samples))


def start(home, samples, driver="disk"):
    source = os.path.join(home, "in.raw")
    write_input(source, samples)
    return start_main_view(home, {"SDL_AUDIODRIVER": driver, "SDL_DISKAUDIOFILEIN": source,
                                  "SDL_DISKAUDIOFILE": os.path.join(home, "played.raw")})


def take_seconds(tmux):
    """The take's length the box shows, or None when it shows none."""
    for line in tmux.text():
        m = re.search(r"REC +([0-9.]+) s of 30 s", line)
        if m:
            return float(m.group(1))
    return None


def record_until(tmux, seconds, seen=None):
    """Wait until the box shows a take of seconds; the levels shown on
    the way are added to seen."""
    deadline = time.time() + 15
    while time.time() < deadline:
        screen = "\n".join(tmux.text())
        if seen is not None:
            seen.update(re.findall(r"(-?[0-9]+\.[0-9]|-inf) dB", screen))
        shown = take_seconds(tmux)
        if shown is not None and shown >= seconds:
            return
        time.sleep(0.02)
    raise AssertionError("the take never reached %.1f s:\n%s" % (seconds, "\n".join(tmux.text())))


def read_take(path):
    with wave.open(path, "rb") as w:
        assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (1, 2, RATE), path
        frames = w.readframes(w.getnframes())
    return [v / 32768.0 for v in struct.unpack("<%dh" % (len(frames) // 2), frames)]


def strongest(samples, rate, lo=200, hi=2000, step=10):
    best, best_power = lo, -1.0
    for f in range(lo, hi + 1, step):
        w = 2 * math.pi * f / rate
        c = 2 * math.cos(w)
        s1 = s2 = 0.0
        for x in samples:
            s1, s2 = x + c * s1 - s2, s1
        power = s1 * s1 + s2 * s2 - c * s1 * s2
        if power > best_power:
            best, best_power = f, power
    return best


def test_a_take_is_kept_added_and_applied():
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"))
        # A file of that name is there already: the take never replaces it.
        with open(os.path.join(home, "REC0001.WAV"), "wb") as f:
            f.write(b"not a take")
        with start(home, silence(0.4) + tone(0.5, 0.5) + silence(0.6)) as tmux:
            tmux.keys("F6")
            tmux.wait_text(BOX_TITLE)
            # Other keys work under the box: Down moves the sound list.
            tmux.keys("Down")
            wait_cells(tmux, lambda c: selected_sound(c)[1] == 2, what="Down moved to 02")
            tmux.keys("Up")
            wait_cells(tmux, lambda c: selected_sound(c)[1] == 1, what="Up back to 01")
            levels = set()
            record_until(tmux, 1.3, levels)
            assert "-6.0" in levels, "the tone's peak never showed: %s" % sorted(levels)
            tmux.keys("Enter")
            tmux.wait_text("Enter a description for REC0002.WAV:")
            tmux.wait_text("Recorded 20")
            tmux.keys(lit("my own pistol"), "Enter")
            wait_cells(tmux, lambda c: selected_wav(c) == (1, "REC0002.WAV"), what="the take selected")
            with open(os.path.join(home, "REC0001.WAV"), "rb") as f:
                assert f.read() == b"not a take"
            take = read_take(os.path.join(home, "REC0002.WAV"))
            assert 0.5 < len(take) / RATE < 0.56, "the take is %.3f s" % (len(take) / RATE)
            assert abs(max(abs(x) for x in take) - 0.5) < 0.01
            assert abs(strongest(take[::4], RATE / 4) - 440) <= 10
            # After the default, its path in the home written as the empty line.
            wavlist = read_wavlist(home)
            assert wavlist.startswith(b"*DSPISTOL.WAV\r\r\n\r\r\nDOOM default sound\r\r\n"
                                      b" REC0002.WAV\r\r\n\r\r\nmy own pistol\r\r\n]\r\r\n"), wavlist[:200]
            # Enter in the wav list applies it: DOOM.WAD plays the tone.
            wad = os.path.join(home, "DOOM.WAD")
            original = lump_map(wad)["DSPISTOL"]
            tmux.keys("Enter")
            deadline = time.time() + 10
            while lump_map(wad)["DSPISTOL"] == original and time.time() < deadline:
                time.sleep(0.1)
            sound = decode_dmx(lump_map(wad)["DSPISTOL"])
            body = [(b - 128) / 128.0 for b in sound.samples[PAD:-PAD]]
            assert 0.5 < len(body) / sound.rate < 0.56, len(body)
            assert abs(strongest(body[::2], sound.rate / 2) - 440) <= 10


def test_match_lifts_a_quiet_take():
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"))
        with start(home, silence(0.2) + tone(0.8, 0.02, 700.0)) as tmux:
            tmux.keys("F6")
            tmux.wait_text("[ off ]")
            tmux.keys("m")
            tmux.wait_text("[ on  ]")
            record_until(tmux, 1.2)
            tmux.keys("Space")
            tmux.wait_text("Enter a description for REC0001.WAV:")
            tmux.keys("Enter")
            wait_cells(tmux, lambda c: selected_wav(c) == (1, "REC0001.WAV"), what="the take selected")
            peak = max(abs(x) for x in read_take(os.path.join(home, "REC0001.WAV")))
            assert peak > 0.1, "not level-matched: peak %.3f" % peak
            assert b"Recorded 20" in read_wavlist(home)


def test_esc_and_silence_keep_nothing():
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"))
        before = read_wavlist(home)
        with start(home, silence(0.2) + tone(0.5, 0.5)) as tmux:
            tmux.keys("F6")
            tmux.wait_text(BOX_TITLE)
            record_until(tmux, 0.8)
            tmux.keys("Escape")
            wait_gone(tmux, BOX_TITLE)
            time.sleep(0.3)
            screen = "\n".join(tmux.text())
            assert "Exit Tonekiln?" not in screen and "description" not in screen, screen
            assert read_wavlist(home) == before
            assert not [n for n in os.listdir(home) if n.upper().startswith("REC")], os.listdir(home)
        # Leaving Tonekiln while it records keeps nothing and leaves no child.
        with start(home, silence(0.2) + tone(0.5, 0.5)) as tmux:
            tmux.keys("F6")
            record_until(tmux, 0.8)
            tonekiln = job_pid(tmux)
            recorders = [p for p in processes_where(lambda st: st[1] == tonekiln) if process_name(p) == "tkins"]
            assert len(recorders) == 1, recorders
            tmux.keys("M-x")
            tmux.wait_text("Exit Tonekiln?")
            tmux.keys("y")
            tmux.wait_text("TK-EXIT=0")
            wait_process_end(recorders[0], timeout=3)
            assert not [n for n in os.listdir(home) if n.upper().startswith("REC")], os.listdir(home)
        with start(home, silence(2.0)) as tmux:
            tmux.keys("F6")
            record_until(tmux, 0.6)
            tmux.keys("Enter")
            tmux.wait_text("Nothing was kept: the take is silent.")
            tmux.wait_text("is the microphone muted?")
            tmux.keys("Space")
            wait_gone(tmux, "Nothing was kept")
            assert read_wavlist(home) == before
            assert not [n for n in os.listdir(home) if n.upper().startswith("REC")], os.listdir(home)


def test_no_driver_tells_and_goes_on():
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"))
        before = read_wavlist(home)
        with start(home, silence(1.0), driver="nosuchdriver") as tmux:
            tmux.keys("F6")
            tmux.wait_text("ERROR: no sound could be recorded.")
            tmux.wait_text("tkins: no audio:")
            tmux.keys("Space")
            wait_gone(tmux, "no sound could be recorded")
            tmux.keys("Down")
            wait_cells(tmux, lambda c: selected_sound(c)[1] == 2, what="Down still moves")
            assert read_wavlist(home) == before


if __name__ == "__main__":
    sys.exit(run_tests([
        ("a take is trimmed, kept under a free name, added and applied", test_a_take_is_kept_added_and_applied),
        ("m matches the take's level to the sound it replaces", test_match_lifts_a_quiet_take),
        ("Esc, leaving and a silent take keep nothing", test_esc_and_silence_keep_nothing),
        ("no driver: the box tells, Tonekiln goes on", test_no_driver_tells_and_goes_on),
    ]))
