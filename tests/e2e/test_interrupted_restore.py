#!/usr/bin/env python3
"""A restore of the DOOM defaults cut short, on the real binaries: every
sound of DOOM.WAD is first replaced by a tone (and marked so in
wavlist.dat), the home's tkins is slowed down, and the restore is ended
half way by SIGTERM, by Ctrl+C and by closing the terminal (the tmux pane
killed). Each time the sound in progress is finished, the program ends,
and the marks on disk say exactly what DOOM.WAD holds: entry 0 current in
the slots `tkins -l` calls original, the tone in the others. An apply cut
short by SIGTERM ends the same way: the sound lands and its mark is saved."""
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import (TKINS, TONEKILN, Tmux, home_dir_of, job_pid, make_home, process_name,
                     processes_where, read_wavlist, run_tests, sound_lumps, wait_process_end,
                     wavlist_bytes)

SLOW_SECONDS = 0.15  # each run of the home's tkins waits this long first


def make_changed_home(root):
    """A home whose DOOM.WAD holds a tone in all 61 sounds, marked current
    in wavlist.dat, and whose tkins takes SLOW_SECONDS longer a run (and
    notes each run's sound number in tkins-runs)."""
    home = make_home(os.path.join(root, "home"))
    wad = os.path.join(home, "DOOM.WAD")
    tone = os.path.join(home, "tone.wav")
    subprocess.run(["sox", "-n", "-r", "22050", "-c", "1", "-b", "16", tone, "synth", "0.1",
                    "sine", "440"], check=True, capture_output=True)
    for n in range(1, 62):
        subprocess.run([TKINS, "%02d" % n, "-s", tone, "-x", "-q", "--wad", wad], check=True)
    tone_path = home_dir_of(home) + b"tone.wav"
    slots = [[(b" " + lump.encode() + b".WAV", b"", b"DOOM default sound"),
              (b"*TONE.WAV", tone_path, b"a tone")] for lump in sound_lumps()]
    with open(os.path.join(home, "wavlist.dat"), "wb") as f:
        f.write(wavlist_bytes(slots))
    os.unlink(os.path.join(home, "tkins"))
    with open(os.path.join(home, "tkins"), "w") as f:
        f.write("#!/bin/sh\necho \"$1\" >> %s\nsleep %s\nexec %s \"$@\"\n" % (
            os.path.join(home, "tkins-runs"), SLOW_SECONDS, TKINS))
    os.chmod(os.path.join(home, "tkins"), 0o755)
    return home


def insert_runs(home):
    """The sound numbers of the home's tkins runs that insert a sound so
    far; Tonekiln's own look at the WAD at start-up (-l and the like) is
    not one of them."""
    try:
        with open(os.path.join(home, "tkins-runs")) as f:
            return [line.strip() for line in f if line.strip().isdigit()]
    except FileNotFoundError:
        return []


def wad_states(home):
    """'original' or 'changed' for each of the home's 61 sounds, as tkins -l
    says (it lists every sound of the WAD: the first 61 are the home's)."""
    out = subprocess.run([TKINS, "-l", "--wad", os.path.join(home, "DOOM.WAD")], check=True,
                         capture_output=True, text=True).stdout
    states = [line.split()[-1] for line in out.splitlines() if line[:2].isdigit()][:61]
    assert len(states) == 61, out
    return states


def marks_on_disk(home):
    """For each slot, the index of its entry marked current ('*'), or None."""
    current = []
    for block in read_wavlist(home).split(b"]\r\r\n")[:61]:
        lines = block.split(b"\r\r\n")
        firsts = lines[0::3]
        marked = [i for i, first in enumerate(firsts) if first.startswith(b"*")]
        current.append(marked[0] if len(marked) == 1 else None)
    return current


def inserters(home):
    """The tkins processes at work on home (their arguments name it; other
    tests may run tkins meanwhile)."""
    unique = os.path.basename(os.path.dirname(home)).encode()
    found = []
    for pid in processes_where(lambda s: True):
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                arguments = f.read()
        except OSError:
            continue
        if process_name(pid) == "tkins" and unique in arguments:
            found.append(pid)
    return found


def wait_inserters_end(home):
    """The tkins that ran when the cut came has finished."""
    deadline = time.time() + 10
    while inserters(home) and time.time() < deadline:
        time.sleep(0.05)


def check_marks_follow_wad(home, what, partial=True):
    states = wad_states(home)
    marks = marks_on_disk(home)
    restored = states.count("original")
    if partial:
        assert 0 < restored < 61, "%s: %d sounds restored; the cut did not fall half way" % (
            what, restored)
    wrong = [n + 1 for n in range(61)
             if marks[n] != (0 if states[n] == "original" else 1)]
    assert not wrong, "%s: the marks of sounds %s do not say what DOOM.WAD holds (%s)" % (
        what, wrong, list(zip(states, marks)))


def start_restore(home):
    tmux = Tmux()
    tmux.start([TONEKILN], home)
    tmux.wait_text("DSPISTOL.WAV")
    pid = job_pid(tmux)
    tmux.keys("L")
    tmux.wait_text("Load DOOM Defaults")
    tmux.keys("Y")
    tmux.wait_text("Please wait...")
    # A few sounds are back, most are still to come.
    deadline = time.time() + 20
    while wad_states(home).count("original") < 3:
        assert time.time() < deadline, "the restore does not move"
        time.sleep(0.1)
    return tmux, pid


def cut_restore(how):
    def test():
        with tempfile.TemporaryDirectory() as root:
            home = make_changed_home(root)
            tmux, pid = start_restore(home)
            try:
                if how == "SIGTERM":
                    os.kill(pid, signal.SIGTERM)
                elif how == "Ctrl+C":
                    tmux.keys("C-c")
                else:
                    tmux.tmux("kill-pane", "-t", "t")
                wait_process_end(pid, timeout=20)
                wait_inserters_end(home)
                check_marks_follow_wad(home, how)
            finally:
                tmux.close()
    return test


def test_apply_cut_by_sigterm():
    with tempfile.TemporaryDirectory() as root:
        home = make_changed_home(root)
        with Tmux() as tmux:
            tmux.start([TONEKILN], home)
            tmux.wait_text("DSPISTOL.WAV")
            pid = job_pid(tmux)
            # Entry 0 of sound 01 applied, SIGTERM while tkins is at work.
            tmux.keys("Tab", "Enter")
            deadline = time.time() + 10
            while not insert_runs(home):
                assert time.time() < deadline, "no tkins started"
                time.sleep(0.01)
            os.kill(pid, signal.SIGTERM)
            wait_process_end(pid, timeout=20)
            wait_inserters_end(home)
            states = wad_states(home)
            assert states[0] == "original" and states.count("original") == 1, states
            check_marks_follow_wad(home, "the apply", partial=False)


if __name__ == "__main__":
    sys.exit(run_tests([
        ("a restore cut by SIGTERM leaves marks that match the WAD", cut_restore("SIGTERM")),
        ("a restore cut by Ctrl+C leaves marks that match the WAD", cut_restore("Ctrl+C")),
        ("a restore cut by closing the terminal leaves marks that match the WAD",
         cut_restore("hang-up")),
        ("an apply cut by SIGTERM lands and saves its mark", test_apply_cut_by_sigterm),
    ]))
