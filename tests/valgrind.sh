#!/usr/bin/env bash
# The tmux end-to-end session of the real programs under valgrind memcheck:
# Tonekiln starts in a demo home (a copy of freedoom1.wad as DOOM.WAD), the
# sound list is moved through, help is opened and closed, a tone is added,
# applied through the real tkins (itself under valgrind: the home's "tkins"
# is a wrapper script that runs it so), deleted, and the program is left.
# Passes when both programs end without a memcheck error (each run has
# --error-exitcode=99, and every log must say "ERROR SUMMARY: 0 errors").
#
# Usage: tests/valgrind.sh [BUILD_DIR]
# BUILD_DIR holds app/tonekiln and inserter/tkins; without it the script
# builds them in build/valgrind. Needs valgrind, tmux, sox, freedoom and
# python3 (tests/e2e/tmuxlib.py drives the terminal).
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE_DIR=$(pwd)

for tool in valgrind tmux sox python3; do
  command -v "$tool" >/dev/null || { echo "valgrind.sh: $tool is missing (apt-get install $tool)" >&2; exit 2; }
done
[ -r /usr/share/games/doom/freedoom1.wad ] || { echo "valgrind.sh: freedoom1.wad is missing (apt-get install freedoom)" >&2; exit 2; }

if [ $# -ge 1 ]; then
  BUILD_DIR=$(cd "$1" && pwd)
else
  BUILD_DIR="$SOURCE_DIR/build/valgrind"
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTK_TESTS=OFF >/dev/null
  cmake --build "$BUILD_DIR" --target tonekiln tkins
fi
for program in app/tonekiln inserter/tkins; do
  [ -x "$BUILD_DIR/$program" ] || { echo "valgrind.sh: $BUILD_DIR/$program is not built" >&2; exit 2; }
done

WORK=$(mktemp -d /tmp/tk-valgrind-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# A child of tonekiln between fork and exec is not followed (it only sets up
# the pipes and runs the wrapper).
VALGRIND_OPTIONS="--tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite --track-origins=yes --child-silent-after-fork=yes"
export SOURCE_DIR BUILD_DIR WORK VALGRIND_OPTIONS
export TK_SOURCE_DIR="$SOURCE_DIR" TK_BINARY_DIR="$BUILD_DIR" PYTHONDONTWRITEBYTECODE=1

python3 - <<'EOF'
import glob
import os
import stat
import subprocess
import sys

sys.path.insert(0, os.path.join(os.environ["SOURCE_DIR"], "tests", "e2e"))
from tmuxlib import (BLUE_FG, CYAN_BG, FREEDOOM1, TKINS, TONEKILN, Tmux, lit, make_home,
                     read_wavlist, selected_sound, wait_cells, wait_gone, wav_rows)

WORK = os.environ["WORK"]
OPTIONS = os.environ["VALGRIND_OPTIONS"]
LOGS = os.path.join(WORK, "logs")
os.makedirs(LOGS)

home = make_home(os.path.join(WORK, "home"), defaults=False)
wad = os.path.join(home, "DOOM.WAD")
subprocess.run(["sox", "-n", "-r", "22050", "-b", "16", "-c", "1", os.path.join(home, "tone.wav"),
                "synth", "0.2", "sine", "440"], check=True)

# tkins as the program runs it: a script in the home that starts the real
# one under valgrind, with its own log.
wrapper = os.path.join(home, "tkins")
os.remove(wrapper)
with open(wrapper, "w") as f:
    f.write("#!/bin/sh\nexec valgrind %s --log-file='%s/tkins.%%p.log' '%s' \"$@\"\n" % (OPTIONS, LOGS, TKINS))
os.chmod(wrapper, stat.S_IRWXU | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH | stat.S_IXOTH)

SLOW = 120  # seconds: everything is many times slower under valgrind


def step(text):
    print("--", text, flush=True)


tmux = Tmux()
try:
    command = ["valgrind"] + OPTIONS.split() + ["--log-file=%s/tonekiln.%%p.log" % LOGS, TONEKILN]
    tmux.start(command, home)
    step("start")
    tmux.wait_for(lambda s: "DSPISTOL.WAV" in s[3] and "01. Pistol" in s[3], timeout=SLOW, what="the main view")

    step("move")
    tmux.keys("Down", "Down", "PageDown", "Up")
    wait_cells(tmux, lambda c: selected_sound(c)[1] == 14, timeout=SLOW, what="sound 14 selected")
    tmux.keys("Home")
    wait_cells(tmux, lambda c: selected_sound(c)[1] == 1, timeout=SLOW, what="sound 01 selected")

    step("help")
    tmux.keys("F1")
    tmux.wait_text("Tonekiln Command Reference", timeout=SLOW)
    tmux.keys("Enter")
    wait_gone(tmux, "Tonekiln Command Reference", timeout=SLOW)

    step("add")
    tmux.keys("A")
    tmux.wait_text("Enter complete path/filename of .wav file:", timeout=SLOW)
    tmux.keys(lit("tone"), "Enter")
    tmux.wait_text("Enter a description for TONE.WAV", timeout=SLOW)
    tmux.keys(lit("valgrind tone"), "Enter")
    wait_cells(tmux, lambda c: wav_rows(c)[1][0] == "TONE.WAV", timeout=SLOW, what="TONE.WAV listed")
    tmux.wait_for(lambda s: b"valgrind tone" in read_wavlist(home), timeout=SLOW, what="the add saved")

    step("apply through tkins")
    with open(wad, "rb") as f:
        before = f.read()
    tmux.keys("Tab", "Down")
    wait_cells(tmux, lambda c: wav_rows(c)[1][2] == CYAN_BG, timeout=SLOW, what="TONE.WAV selected")
    tmux.keys("Enter")

    def applied(screen):
        if any("not put into DOOM.WAD" in l for l in screen):
            raise AssertionError("tkins failed:\n" + "\n".join(screen))
        with open(wad, "rb") as f:
            return f.read() != before

    # The entry is marked before tkins runs; its end shows in DOOM.WAD.
    tmux.wait_for(applied, timeout=SLOW, what="tkins to change DOOM.WAD")
    wait_cells(tmux, lambda c: wav_rows(c)[1][1] == BLUE_FG, timeout=SLOW, what="TONE.WAV current")

    step("delete")
    tmux.keys("D")
    tmux.wait_text("Are you sure?", timeout=SLOW)
    tmux.keys("y")
    wait_cells(tmux, lambda c: wav_rows(c)[1][0] == "", timeout=SLOW, what="TONE.WAV gone")
    tmux.wait_for(lambda s: b"valgrind tone" not in read_wavlist(home), timeout=SLOW, what="the delete saved")

    step("exit")
    tmux.keys("Escape")
    tmux.wait_text("[Y/N]", timeout=SLOW)
    tmux.keys("y")
    status = tmux.wait_exit(timeout=SLOW)
    sane, why = tmux.terminal_sane()
finally:
    tmux.close()

failed = False
logs = sorted(glob.glob(os.path.join(LOGS, "*.log")))
names = [os.path.basename(p).split(".")[0] for p in logs]
for program in ("tonekiln", "tkins"):
    if program not in names:
        print("no valgrind log of %s" % program)
        failed = True
for path in logs:
    with open(path, errors="replace") as f:
        text = f.read()
    summary = [l for l in text.splitlines() if "ERROR SUMMARY" in l]
    print("%s: %s" % (os.path.basename(path), summary[-1].split("== ")[-1] if summary else "no summary"))
    if not summary or "ERROR SUMMARY: 0 errors" not in summary[-1]:
        print(text)
        failed = True
print("tonekiln exit status %s; terminal %s" % (status, "sane" if sane else "NOT sane %r" % (why,)))
if status != 0 or not sane:
    failed = True
print("valgrind: %s" % ("ERRORS" if failed else "no error"))
sys.exit(1 if failed else 0)
EOF
