#!/usr/bin/env python3
"""Prints the CPU that playing a sound costs, from the kernel's nanosecond
run-time counters (/proc/PID/task/*/schedstat: time on a CPU and times run,
each wake-up at least one run), summed over all threads:

- Tonekiln on the main screen in tmux (marquee running) while Space plays a
  60 s sound, beside Tonekiln idle: windows of 1.5 s, idle and playing in
  turn (Space starts the sound, Space again stops it), the order
  alternating round by round;
- `tkins 01 -p` playing a 3 s sound from the WAD, beside play_floor.cpp, a
  player that queues the same samples on the same SDL2 device request and
  sleeps through the sound's length: both started together (the order
  alternating) and measured over the same 1.5 s window of their playing,
  from 0.7 s after their start, so that start-up is not in it (start-up is
  the insert benchmark's business).

Sound goes to SDL's disk driver (SDL_AUDIODRIVER=disk, at the pace of real
time, into a file), so no sound card is needed; each player's file must
hold the whole sound afterwards.

Usage: tests/bench/play_cpu.py [build dir]   (default build/gcc)
  TK_PLAY_ROUNDS  rounds of each comparison (default 5)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchlib import (FREEDOOM1, build_dir, build_floor, cpu_counters, lump_bytes, make_home, table_row,  # noqa: E402
                      tmux, write_tone)

ROUNDS = int(os.environ.get("TK_PLAY_ROUNDS", "5"))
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


def tonekiln_rounds(build, work):
    """Tonekiln idle and while playing: (idle %, playing %, idle runs/s, playing runs/s) lists."""
    home = make_home(os.path.join(work, "tk"), build, defaults=False)
    write_tone(os.path.join(home, "LONG.WAV"), 60)
    with open(os.path.join(home, "wavlist.dat"), "rb") as f:
        data = f.read()
    end = data.index(b"]\r\r\n")  # slot 01's list: the default, then LONG.WAV
    with open(os.path.join(home, "wavlist.dat"), "wb") as f:
        f.write(data[:end] + b" LONG.WAV\r\r\n\r\r\na minute of tone\r\r\n" + data[end:])
    sock = os.path.join(work, "sock")
    env = " ".join("%s=%s" % kv for kv in AUDIO_ENV.items())
    tmux(sock, "new-session", "-d", "-s", "b", "-x", "80", "-y", "25",
         "cd '%s' && TERM=xterm-256color LANG=C.UTF-8 %s exec '%s'" % (home, env,
                                                                       os.path.join(build, "app", "tonekiln")))
    try:
        pid = int(tmux(sock, "display-message", "-p", "-t", "b", "#{pane_pid}"))
        time.sleep(1.5)
        tmux(sock, "send-keys", "-t", "b", "Tab", "Down")
        time.sleep(0.5)
        result = {"idle": [], "playing": [], "idle-runs": [], "playing-runs": []}
        for round_ in range(ROUNDS):
            for state in (("idle", "playing") if round_ % 2 == 0 else ("playing", "idle")):
                if state == "playing":
                    tmux(sock, "send-keys", "-t", "b", "Space")
                    time.sleep(0.7)
                    if not children(pid):
                        raise RuntimeError("Space started no tkins: the sound does not play")
                [(cpu, runs)] = window(pid)
                result[state].append(cpu)
                result[state + "-runs"].append(runs)
                if state == "playing":
                    if not children(pid):
                        raise RuntimeError("the sound ended inside its window")
                    tmux(sock, "send-keys", "-t", "b", "Space")
                    time.sleep(0.5)
                    if children(pid):
                        raise RuntimeError("Space did not stop the sound")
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
        players = player_rounds(build, work)
        table_row("CPU of the playing tkins -p", "sleeping player", players["floor"], "tkins -p", players["tkins"],
                  "%", "<= 1.2x")
        table_row("wake-ups of the playing tkins -p (runs/s)", "sleeping player", players["floor-runs"], "tkins -p",
                  players["tkins-runs"], "/s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
