#!/usr/bin/env python3
"""Odd launchers and odd homes, on the real binaries in tmux.

- Started with SIGCHLD ignored and signals blocked (some launchers and
  services leave them so): an apply says what it did, a sound that ends
  tells nothing, Space stops a sound, and tkins started the same way still
  stops on SIGTERM.
- A home whose tkins is a wrapper script that runs the real tkins without
  exec: Space stops the real player too, and so does leaving Tonekiln.
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from test_playback import make_play_home, players, to_entry, wait_player
from tmuxlib import (TKINS, TONEKILN, Tmux, job_pid, process_name, process_stat, processes_where,
                     run_tests, start_job, wait_process_end)

# A launcher that ignores SIGCHLD and blocks SIGTERM, SIGINT, SIGCHLD and
# SIGWINCH, then execs the program: what it leaves is what the program
# inherits.
HOSTILE_LAUNCHER = (
    "import os, signal, sys\n"
    "signal.signal(signal.SIGCHLD, signal.SIG_IGN)\n"
    "signal.signal(signal.SIGWINCH, signal.SIG_IGN)\n"
    "signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT, signal.SIGCHLD, signal.SIGWINCH})\n"
    "os.execv(sys.argv[1], sys.argv[1:])\n")

SDL_ENV = {"SDL_AUDIODRIVER": "disk"}


def start_in(home, command):
    tmux = Tmux()
    env = dict(SDL_ENV, SDL_DISKAUDIOFILE=os.path.join(home, "played.raw"))
    start_job(tmux, command, home, env)
    tmux.wait_text("DSPISTOL.WAV")
    return tmux


def status_line(tmux):
    return tmux.text()[24]


def sigchld_ignored():
    with tempfile.TemporaryDirectory() as root:
        home = make_play_home(root)
        tmux = start_in(home, ["python3", "-c", HOSTILE_LAUNCHER, TONEKILN])
        try:
            tonekiln = job_pid(tmux)
            # A sound that ends by itself tells nothing on the status line.
            to_entry(tmux, 1)
            tmux.keys("Space")
            wait_process_end(wait_player(tonekiln), timeout=10)
            time.sleep(0.5)  # two idle passes at least
            line = status_line(tmux)
            assert "ended with status" not in line, line
            # Space stops a long one (SIGTERM reaches the player).
            tmux.keys("Down", "Space")
            player = wait_player(tonekiln)
            tmux.keys("Space")
            wait_process_end(player, timeout=2)
            # An apply says what it did.
            tmux.keys("Up", "Enter")
            screen = tmux.wait_for(lambda s: "Applied:" in s[24] or any("not put into" in l for l in s),
                                   what="the apply's answer")
            assert "Applied: SHORT.WAV is now sound 01" in screen[24], "\n".join(screen)
            # Resizes still repaint, though the launcher ignored SIGWINCH.
            tmux.tmux("resize-window", "-t", "t", "-x", "100", "-y", "30")
            tmux.wait_for(lambda s: "DSPISTOL.WAV" in s[5][10:], what="the screen centred at 100x30")
        finally:
            tmux.close()


def tkins_with_blocked_signals():
    """tkins started with SIGTERM blocked and SIGCHLD ignored still ends on
    SIGTERM while it plays."""
    with tempfile.TemporaryDirectory() as root:
        home = make_play_home(root)
        env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=os.path.join(home, "played.raw"))
        proc = subprocess.Popen(["python3", "-c", HOSTILE_LAUNCHER, TKINS, "01", "-s", "LONG.WAV", "-p"],
                                cwd=home, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            deadline = time.time() + 5
            while not os.path.exists(os.path.join(home, "played.raw")):
                assert time.time() < deadline and proc.poll() is None, "tkins does not play"
                time.sleep(0.02)
            proc.send_signal(signal.SIGTERM)
            try:
                status = proc.wait(3)
            except subprocess.TimeoutExpired:
                raise AssertionError("tkins plays on after SIGTERM")
            assert status == -signal.SIGTERM, "tkins ended with %d" % status
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()


def players_of_group(group):
    """Live processes named tkins in process group group."""
    found = []
    for pid in processes_where(lambda stat: stat[0] not in "ZX"):
        try:
            if os.getpgid(pid) == group and process_name(pid) == "tkins":
                found.append(pid)
        except OSError:
            pass
    return found


def wrapper_without_exec():
    with tempfile.TemporaryDirectory() as root:
        home = make_play_home(root)
        tkins = os.path.join(home, "tkins")
        os.unlink(tkins)
        with open(tkins, "w") as f:
            f.write("#!/bin/sh\n%s \"$@\"\necho wrapper done >> %s\n" % (TKINS, os.path.join(root, "log")))
        os.chmod(tkins, 0o755)
        tmux = start_in(home, [TONEKILN])
        try:
            tonekiln = job_pid(tmux)
            to_entry(tmux, 2)  # the long sound
            for how in ("Space", "exit"):
                tmux.keys("Space")
                wrapper = wait_player(tonekiln)  # the script runs as "tkins" too
                deadline = time.time() + 5
                while not players_of_group(wrapper) or players_of_group(wrapper) == [wrapper]:
                    assert time.time() < deadline, "the real tkins did not start"
                    time.sleep(0.02)
                real = [p for p in players_of_group(wrapper) if p != wrapper]
                if how == "Space":
                    tmux.keys("Space")
                else:
                    tmux.keys("Escape")
                    tmux.wait_text("Exit Tonekiln?")
                    tmux.keys("y")
                    tmux.wait_text("Tonekiln 1.0 - your own sound effects")
                for pid in [wrapper] + real:
                    try:
                        wait_process_end(pid, timeout=2)
                    except AssertionError:
                        raise AssertionError("after %s, %s (%d) plays on, parent %s" % (
                            how, "the wrapper" if pid == wrapper else "the real tkins", pid,
                            (process_stat(pid) or ("", "?"))[1]))
        finally:
            tmux.close()


def main():
    tests = [
        ("launched with SIGCHLD ignored and signals blocked: apply, play, stop", sigchld_ignored),
        ("tkins launched with SIGTERM blocked still ends on SIGTERM", tkins_with_blocked_signals),
        ("a tkins wrapper without exec: Space and exit stop the real tkins", wrapper_without_exec),
    ]
    wanted = sys.argv[1:]
    return run_tests([(name, fn) for name, fn in tests if all(w in name for w in wanted)])


if __name__ == "__main__":
    sys.exit(main())
