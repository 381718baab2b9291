#!/usr/bin/env python3
"""Prints the CPU that playing a sound costs, from the kernel's nanosecond
run-time counters (/proc/PID/task/*/schedstat: time on a CPU and times run,
each wake-up at least one run), summed over all threads:

- Tonekiln on the main screen in tmux (marquee running) while Space plays a
  60 s sound, and while F6 records a take (the meter moving), beside
  Tonekiln idle: windows of 1.5 s, idle, playing and recording in turn
  (Space starts the sound, Space again stops it; F6 starts the take, Esc
  discards it), the order turning round by round;
- `tkins 01 -p` playing a 3 s sound from the WAD, beside play_floor.cpp, a
  player that queues the same samples on the same SDL2 device request and
  sleeps through the sound's length: both started together (the order
  alternating) and measured over the same 1.5 s window of their playing,
  from 0.7 s after their start, so that start-up is not in it (start-up is
  the insert benchmark's business).

Sound goes to SDL's disk driver (SDL_AUDIODRIVER=disk, at the pace of real
time, into a file), so no sound card is needed; each player's file must
hold the whole sound afterwards. A take is read the same way from a file
of tone (SDL_DISKAUDIOFILEIN).

Usage: tests/bench/play_cpu.py [build dir]   (default build/gcc)
  TK_PLAY_ROUNDS  rounds of each comparison (default 9)
"""
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchlib import (FREEDOOM1, build_dir, build_floor, cpu_counters, lump_bytes, make_home, table_row,  # noqa: E402
                      tmux, write_tone)

ROUNDS = int(os.environ.get("TK_PLAY_ROUNDS", "9"))
WINDOW = 1.5
START = 0.7  # seconds from a player's start to its window
SOUND = 3.0  # the players' sound
RATE = 11025
AUDIO_ENV = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": os.devnull}


def window(*pids):
    """[(CPU % of one core, runs a second)] of each pid over the same
    WINDOW seconds."""
    before = [cpu_counters(pid) for pid in pids]
    t0 = time.perf_counter()
    time.sleep(WINDOW)
    after = [cpu_counters(pid) for pid in pids]
    wall = time.perf_counter() - t0
    return [(100 * (a[0] - b[0]) / 1e9 / wall, (a[1] - b[1]) / wall) for a, b in zip(after, before)]


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def write_take_input(path, seconds):
    """Raw signed 16-bit mono samples at 44100 Hz, what a take reads: a tone."""
    with open(path, "wb") as f:
        f.write(b"".join(int(12000 * math.sin(2 * math.pi * 440 * i / 44100)).to_bytes(2, "little", signed=True)
                         for i in range(int(seconds * 44100))))


STATES = ("idle", "playing", "recording")


def tonekiln_rounds(build, work):
    """Tonekiln idle, while playing and while recording: {state: [CPU %], state + "-runs": [runs/s]}."""
    home = make_home(os.path.join(work, "tk"), build, defaults=False)
    write_tone(os.path.join(home, "LONG.WAV"), 60)
    take_input = os.path.join(work, "take.raw")
    write_take_input(take_input, 20)
    with open(os.path.join(home, "wavlist.dat"), "rb") as f:
        data = f.read()
    end = data.index(b"]\r\r\n")  # slot 01's list: the default, then LONG.WAV
    with open(os.path.join(home, "wavlist.dat"), "wb") as f:
        f.write(data[:end] + b" LONG.WAV\r\r\n\r\r\na minute of tone\r\r\n" + data[end:])
    sock = os.path.join(work, "sock")
    env = " ".join("%s=%s" % kv for kv in dict(AUDIO_ENV, SDL_DISKAUDIOFILEIN=take_input).items())
    tmux(sock, "new-session", "-d", "-s", "b", "-x", "80", "-y", "25",
         "cd '%s' && TERM=xterm-256color LANG=C.UTF-8 %s exec '%s'" % (home, env,
                                                                       os.path.join(build, "app", "tonekiln")))
    try:
        pid = int(tmux(sock, "display-message", "-p", "-t", "b", "#{pane_pid}"))
        time.sleep(1.5)
        tmux(sock, "send-keys", "-t", "b", "Tab", "Down")
        time.sleep(0.5)
        result = {}
        for state in STATES:
            result[state] = []
            result[state + "-runs"] = []
        start_keys = {"playing": "Space", "recording": "F6"}
        stop_keys = {"playing": "Space", "recording": "Escape"}
        for round_ in range(ROUNDS):
            for state in STATES[round_ % 3:] + STATES[:round_ % 3]:
                if state != "idle":
                    tmux(sock, "send-keys", "-t", "b", start_keys[state])
                    time.sleep(0.7)
                    if not children(pid):
                        raise RuntimeError("%s started no tkins: nothing %s" % (start_keys[state], state))
                [(cpu, runs)] = window(pid)
                result[state].append(cpu)
                result[state + "-runs"].append(runs)
                if state != "idle":
                    if not children(pid):
                        raise RuntimeError("the %s tkins ended inside its window" % state)
                    tmux(sock, "send-keys", "-t", "b", stop_keys[state])
                    for _ in range(100):
                        if not children(pid):
                            break
                        time.sleep(0.02)
                    if children(pid):
                        raise RuntimeError("%s did not stop the %s tkins" % (stop_keys[state], state))
                    time.sleep(0.3)
        return result
    finally:
        subprocess.run(["tmux", "-S", sock, "kill-server"], capture_output=True)


def player_rounds(build, work):
    """tkins -p and the floor player over the same part of their playing."""
    tkins = os.path.join(build, "inserter", "tkins")
    floor = build_floor(build, "play_floor", ["sdl2"])
    wad = os.path.join(work, "DOOM.WAD")
    shutil.copy(FREEDOOM1, wad)
    source = os.path.join(work, "sound.wav")
    write_tone(source, SOUND)
    subprocess.run([tkins, "--wad", wad, "01", "-s", source, "-r", str(RATE), "-x", "-q"], check=True)
    lump = lump_bytes(wad, "DSPISTOL")
    raw = os.path.join(work, "sound.raw")
    with open(raw, "wb") as f:
        f.write(lump[8 + 16:-16])  # the samples as tkins -p plays them: no header, no pads
    commands = {"tkins": [tkins, "--wad", wad, "01", "-p", "-q"], "floor": [floor, str(RATE), raw]}
    # Each player's sound goes to a file of its own, checked afterwards: both played all of it.
    played = {who: os.path.join(work, who + ".played") for who in commands}
    envs = {who: dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=played[who]) for who in commands}
    result = {"tkins": [], "floor": [], "tkins-runs": [], "floor-runs": []}
    for round_ in range(ROUNDS):
        order = ("tkins", "floor") if round_ % 2 == 0 else ("floor", "tkins")
        processes = [subprocess.Popen(commands[who], env=envs[who], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL) for who in order]
        time.sleep(START)
        figures = window(*[p.pid for p in processes])
        for who, process in zip(order, processes):
            if process.poll() is not None:
                raise RuntimeError("%s ended inside its window (status %d)" % (who, process.returncode))
        for who, process, (cpu, runs) in zip(order, processes, figures):
            if process.wait(timeout=10) != 0:
                raise RuntimeError("%s exited with %d" % (who, process.returncode))
            if os.path.getsize(played[who]) < len(lump) - 8 - 32:
                raise RuntimeError("%s played %d bytes of a %d-sample sound" % (
                    who, os.path.getsize(played[who]), len(lump) - 8 - 32))
            result[who].append(cpu)
            result[who + "-runs"].append(runs)
    return result


def main():
    build = build_dir(sys.argv)
    with tempfile.TemporaryDirectory() as work:
        print("CPU while a sound plays (schedstat ns, all threads), %d rounds of %.1f s windows:" % (ROUNDS, WINDOW))
        tk = tonekiln_rounds(build, work)
        table_row("Tonekiln CPU while a sound plays", "Tonekiln idle", tk["idle"], "playing", tk["playing"], "%",
                  "<= 1.05x")
        table_row("Tonekiln wake-ups while a sound plays (runs/s)", "Tonekiln idle", tk["idle-runs"], "playing",
                  tk["playing-runs"], "/s")
        table_row("Tonekiln CPU while a take is recorded (meter every tick)", "Tonekiln idle", tk["idle"],
                  "recording", tk["recording"], "%")
        table_row("Tonekiln wake-ups while a take is recorded (runs/s)", "Tonekiln idle", tk["idle-runs"],
                  "recording", tk["recording-runs"], "/s")
        players = player_rounds(build, work)
        table_row("CPU of the playing tkins -p", "sleeping player", players["floor"], "tkins -p", players["tkins"],
                  "%", "<= 1.2x")
        table_row("wake-ups of the playing tkins -p (runs/s)", "sleeping player", players["floor-runs"], "tkins -p",
                  players["tkins-runs"], "/s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
