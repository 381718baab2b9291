#!/usr/bin/env python3
"""A first run without dead ends, on the real binaries in tmux:

1. a home made by tkins --init for any IWAD name starts straight in the main
   view and tkins works on that WAD there; a WAD the user cannot write (a
   read-only mount) is refused in one line and --copy is the way out; the
   user guide's Freedoom and DOOM II paragraphs run as written; restore in
   a home made from a WAD tkins had changed gives the original WAD back;
2. the DOOM directory prompt takes host paths; both not-found boxes show the
   path tried, shortened in the middle; a long typed text scrolls in its field;
3. an 80x24 terminal: main view, help, every dialog, add with typing;
4. Esc cancels the text prompts and answers no; control characters stay out;
5. --help/--version/unknown options; a signal leaves no screen in the shell;
6. the notes after apply and restore; TERM=vt100 shows the selected rows.
"""
import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import (ADD_PROMPT, BINARY_DIR, CP437, FREEDOOM1, SOURCE_DIR, TKINS, TONEKILN, Tmux,
                     add_and_apply, job_pid, job_status, lit, make_home, read_wavlist, run_tests,
                     start_job)

FREEDOOM2 = "/usr/share/games/doom/freedoom2.wad"
DOOM_PROMPT = "Enter complete path of doom."
TOO_SMALL = "Tonekiln needs an 80x25 terminal"
SEARCH_PATH = "/usr/bin:/bin"  # holds no DOOM.WAD


def tkins(args, cwd, env=None):
    return subprocess.run([TKINS] + args, cwd=cwd, capture_output=True, text=True, env=env)


def start(tmux, home, env=None):
    tmux.start([TONEKILN], home, dict({"PATH": SEARCH_PATH}, **(env or {})))


def wait_main_view(tmux):
    return tmux.wait_for(lambda s: "Tonekiln 1.0" in s[0] and "01. Pistol" in "".join(s),
                         what="the main view")


def restore_defaults(home, note):
    """Tonekiln started in home: L, answered y, puts DOOM's defaults back
    and says note; then it is left."""
    with Tmux() as tmux:
        start(tmux, home)
        wait_main_view(tmux)
        tmux.keys("L")
        tmux.wait_text("Load DOOM Defaults")
        tmux.keys("y")
        tmux.wait_text(note, timeout=120)
        tmux.exit_tonekiln()


def tone(path, hz=440):
    subprocess.run(["sox", "-n", "-r", "22050", "-b", "16", "-c", "1", path, "synth", "0.3",
                    "sine", str(hz)], check=True, capture_output=True)


@contextlib.contextmanager
def beep_home():
    """A home in a new temporary directory, beep.wav (a tone) in it;
    removed with the directory afterwards."""
    with tempfile.TemporaryDirectory(prefix="tk-first-") as root:
        home = make_home(os.path.join(root, "home"))
        tone(os.path.join(home, "beep.wav"))
        yield home


def lump_bytes(wad, name):
    """The bytes of the live lump name of the WAD at wad."""
    with open(wad, "rb") as f:
        data = f.read()
    count, offset = int.from_bytes(data[4:8], "little"), int.from_bytes(data[8:12], "little")
    for i in range(count):
        e = data[offset + 16 * i: offset + 16 * i + 16]
        if e[8:16].rstrip(b"\0") == name.encode():
            pos, size = int.from_bytes(e[0:4], "little"), int.from_bytes(e[4:8], "little")
            return data[pos:pos + size]
    return None


class ReadOnlyMount:
    """dir bind-mounted read-only on a new place (root can write any file, so
    only a read-only mount makes a WAD the user cannot write)."""

    def __init__(self, source, place):
        os.makedirs(place)
        self.place = place
        self.ok = subprocess.run(["mount", "--bind", "-o", "ro", source, place],
                                 capture_output=True).returncode == 0

    def close(self):
        if self.ok:
            subprocess.run(["umount", self.place], capture_output=True)


# ---- 1. A home for any IWAD ----------------------------------------------

def test_any_iwad_name():
    root = tempfile.mkdtemp(prefix="tk-first-")
    try:
        for source, name in ((FREEDOOM1, "freedoom1.wad"), (FREEDOOM2, "DOOM2.WAD"),
                             (FREEDOOM2, "freedoom2.wad")):
            games = os.path.join(root, "games-" + name)
            os.makedirs(games)
            wad = os.path.join(games, name)
            shutil.copy(source, wad)
            home = os.path.join(root, "home-" + name)
            made = tkins(["--init", home, "--wad", wad], root)
            assert made.returncode == 0, made.stderr
            with Tmux() as tmux:
                start(tmux, home)
                wait_main_view(tmux)
                assert not any(DOOM_PROMPT in l for l in tmux.text()), name
                tmux.exit_tonekiln()
            listed = tkins(["-l"], home, {"PATH": SEARCH_PATH})
            assert listed.returncode == 0 and listed.stdout.startswith(home + "/DOOM.WAD\n"), \
                listed.stdout[:200] + listed.stderr

        # The last home: apply a sound, then -e, --pwad and --revert in the
        # home, all on the WAD named freedoom2.wad.
        original = open(wad, "rb").read()
        tone(os.path.join(home, "beep.wav"))
        with Tmux() as tmux:
            start(tmux, home)
            wait_main_view(tmux)
            add_and_apply(tmux, "beep", "a beep")
            tmux.wait_text("Applied: beep.wav is now sound 01 (Pistol) in DOOM.WAD", timeout=30)
            tmux.exit_tonekiln()
        assert open(wad, "rb").read() != original, "apply did not reach freedoom2.wad"
        env = {"PATH": SEARCH_PATH}
        assert tkins(["01", "-e", "out.wav"], home, env).returncode == 0
        assert tkins(["--pwad", "MINE.WAD"], home, env).returncode == 0
        assert lump_bytes(os.path.join(home, "MINE.WAD"), "DSPISTOL") == lump_bytes(wad, "DSPISTOL")
        assert tkins(["--revert"], home, env).returncode == 0
        assert open(wad, "rb").read() == original, "--revert in the home did not give it back"
    finally:
        shutil.rmtree(root, ignore_errors=True)


def test_unwritable_wad_is_never_touched():
    root = tempfile.mkdtemp(prefix="tk-first-")
    source = os.path.join(root, "src")
    os.makedirs(source)
    shutil.copy(FREEDOOM1, os.path.join(source, "freedoom1.wad"))
    mount = ReadOnlyMount(source, os.path.join(root, "ro"))
    try:
        if not mount.ok:
            print("SKIP read-only mount not possible here")
            return
        wad = os.path.join(mount.place, "freedoom1.wad")
        before = open(wad, "rb").read()
        home = os.path.join(root, "home")
        refused = tkins(["--init", home, "--wad", wad], root)
        assert refused.returncode == 4, (refused.returncode, refused.stderr)
        assert refused.stderr.count("\n") == 1 and "--copy" in refused.stderr, refused.stderr
        assert "cannot be written" in refused.stderr, refused.stderr
        assert not os.path.exists(home), "a home was made for a WAD that cannot be written"
        made = tkins(["--init", home, "--copy", "--wad", wad], root)
        assert made.returncode == 0, made.stderr
        copy = os.path.join(home, "DOOM.WAD")
        assert not os.path.islink(copy) and open(copy, "rb").read() == before
        restore_defaults(home, "Restored: 67 of 67 DOOM default sounds")
        assert open(wad, "rb").read() == before
    finally:
        mount.close()
        shutil.rmtree(root, ignore_errors=True)


def test_home_of_a_changed_wad_restores_the_original():
    """A home made from a WAD whose sounds tkins had changed: Tonekiln's
    restore puts DOOM's own sounds back, so the WAD is the original again."""
    root = tempfile.mkdtemp(prefix="tk-first-")
    try:
        wad = os.path.join(root, "freedoom1.wad")
        shutil.copy(FREEDOOM1, wad)
        original = open(wad, "rb").read()
        tone(os.path.join(root, "beep.wav"))
        for number in ("01", "02", "61"):
            changed = tkins([number, "-s", "beep.wav", "-x", "--wad", wad], root)
            assert changed.returncode == 0, changed.stderr
        home = os.path.join(root, "home")
        made = tkins(["--init", home, "--wad", wad], root)
        assert made.returncode == 0, made.stderr
        restore_defaults(home, "Restored: 67 of 67 DOOM default sounds are back in DOOM.WAD")
        listed = tkins(["-l"], home, {"PATH": SEARCH_PATH})
        assert listed.returncode == 0 and " changed" not in listed.stdout, listed.stdout
        assert open(wad, "rb").read() == original, "the restored defaults are not the WAD's own"
    finally:
        shutil.rmtree(root, ignore_errors=True)


def guide_commands(marker):
    """The indented command lines of the user guide's paragraph whose first
    command starts with marker: the tkins line and the cd line after it."""
    with open(os.path.join(SOURCE_DIR, "docs", "user-guide.md")) as f:
        lines = [l.strip() for l in f if l.startswith("    ")]
    i = next(i for i, l in enumerate(lines) if l.startswith(marker))
    assert lines[i + 1].startswith("cd "), lines[i + 1]
    return lines[i], lines[i + 1]


def test_user_guide_paragraphs():
    fake_home = tempfile.mkdtemp(prefix="tk-guide-")
    bindir = os.path.join(fake_home, "bin")
    os.makedirs(bindir)
    os.symlink(TONEKILN, os.path.join(bindir, "tonekiln"))
    os.symlink(TKINS, os.path.join(bindir, "tkins"))
    os.makedirs(os.path.join(fake_home, "games", "doom2"))
    shutil.copy(FREEDOOM2, os.path.join(fake_home, "games", "doom2", "DOOM2.WAD"))
    packaged = open(FREEDOOM1, "rb").read()
    env = {"HOME": fake_home, "PATH": bindir + ":" + SEARCH_PATH, "LANG": "C.UTF-8"}
    try:
        for marker, home, slots in (("tkins --init ~/freedoom-sounds", "freedoom-sounds", 67),
                                    ("tkins --init ~/doom2-sounds", "doom2-sounds", 107)):
            init, run = guide_commands(marker)
            made = subprocess.run(["sh", "-c", init], env=env, capture_output=True, text=True)
            assert made.returncode == 0, (init, made.stderr)
            with Tmux() as tmux:
                tmux.start(["sh", "-c", run], fake_home, env)
                wait_main_view(tmux)
                tmux.exit_tonekiln()
            assert os.path.exists(os.path.join(fake_home, home, "DOOM.WAD"))
            with open(os.path.join(fake_home, home, "sounds.dat"), "rb") as f:
                assert f.read().count(b"\n") == slots, "%s: not a slot for every sound" % home
        # The --extend paragraph: a home that has every slot stays as it is.
        extend = next(l.strip() for l in open(os.path.join(SOURCE_DIR, "docs", "user-guide.md"))
                      if l.startswith("    tkins --extend"))
        extended = subprocess.run(["sh", "-c", extend.replace("doom-sounds", "doom2-sounds")], env=env,
                                  capture_output=True, text=True)
        assert extended.returncode == 0 and "nothing changed" in extended.stdout, extended.stderr
        assert open(FREEDOOM1, "rb").read() == packaged, "the packaged WAD was touched"
    finally:
        shutil.rmtree(fake_home, ignore_errors=True)


# ---- 2. Paths users type ---------------------------------------------------

def test_doom_prompt_takes_host_paths_and_boxes_show_the_path():
    root = tempfile.mkdtemp(prefix="tk-first-")
    home = make_home(os.path.join(root, "home"), wad=None)
    doom = os.path.join(root, "games", "doom")
    os.makedirs(doom)
    shutil.copy(FREEDOOM1, os.path.join(doom, "DOOM.WAD"))
    tmux = Tmux()
    try:
        start(tmux, home)
        tmux.wait_text(DOOM_PROMPT)
        tmux.keys(lit("/no/such/doom"), "Enter")
        tmux.wait_text("DOOM.WAD not Found")
        tmux.wait_text("/no/such/doom")  # as typed, not in its DOS form
        tmux.keys("y")
        tmux.wait_text(DOOM_PROMPT)
        far = "/" + "/".join(["directory%02d" % i for i in range(6)]) + "/end"
        tmux.keys(lit(far), "Enter")
        screen = tmux.wait_text("DOOM.WAD not Found")
        shown = [l for l in screen if "..." in l]
        assert shown and "/directory00" in shown[0] and "/end" in shown[0], "\n".join(screen)
        tmux.keys("y")
        tmux.wait_text(DOOM_PROMPT)
        tmux.keys(lit(doom), "Enter")
        wait_main_view(tmux)
        with open(os.path.join(home, "tkl.ini"), "rb") as f:
            saved = f.read()
        assert saved.split(b"\0")[0] == ("C:" + doom.replace("/", "\\")).encode(), saved

        # The add: the not-found box shows what was typed; a long text
        # scrolls, its end in the field's row and nothing on the row below.
        tmux.keys("A")
        tmux.wait_text(ADD_PROMPT)
        tmux.keys(lit("lazer"), "Enter")
        tmux.wait_text("File Not Found")
        tmux.wait_text("lazer")
        tmux.keys("y")
        long_text = "".join(chr(ord("a") + i % 26) for i in range(70)) + "END"
        tmux.keys(lit(long_text))
        screen = tmux.wait_for(lambda s: "END" in s[12], what="the end of the long text on row 13")
        assert long_text[-56:] in screen[12], screen[12]
        assert not re.search("[a-z]", screen[13][11:68]), "the field wrapped: %r" % screen[13]
        tmux.keys("Escape")
        tmux.wait_for(lambda s: not any(ADD_PROMPT in l for l in s), what="the add cancelled")
        tmux.exit_tonekiln()
    finally:
        tmux.close()
        shutil.rmtree(root, ignore_errors=True)


# ---- 3. 80x24 ----------------------------------------------------------------

def test_80x24():
    with beep_home() as home:
        with Tmux(height=24) as tmux:
            start(tmux, home)
            screen = wait_main_view(tmux)
            assert not any(TOO_SMALL in l for l in screen)
            assert "Tonekiln 1.0" in screen[0] and "F1 Help" in screen[23], "\n".join(screen)
            # Rows 1-23 and 25 (row 24 left out): the panes' top frame on row 3.
            assert CP437[0xC9] in screen[2] and "DOOM default sound" in screen[20], "\n".join(screen)
            for key, text, answer in (("F1", "Tonekiln Command Reference", "Up"),
                                      ("Escape", "Exit Tonekiln?", "n"),
                                      ("L", "Load DOOM Defaults", "n")):
                tmux.keys(key)
                s = tmux.wait_text(text)
                assert not any(TOO_SMALL in l for l in s)
                tmux.keys(answer)
                tmux.wait_for(lambda s: not any(text in l for l in s), what=text + " closed")
            # Add with typing, its not-found box, the description, then delete.
            tmux.keys("A")
            tmux.wait_text(ADD_PROMPT)
            tmux.keys(lit("nothing"), "Enter")
            tmux.wait_text("File Not Found")
            tmux.keys("y")
            tmux.keys(lit("beep"))
            tmux.wait_text("beep")
            tmux.keys("Enter")
            tmux.wait_text("Enter a description for BEEP.WAV")
            tmux.keys(lit("typed at 24 rows"), "Enter")
            tmux.wait_text("BEEP.WAV")
            tmux.keys("Tab", "Down")
            tmux.wait_text("typed at 24 rows")
            tmux.keys("Enter")
            tmux.wait_text("Applied: beep.wav", timeout=30)
            # A missing file: the remove question, answered no; then delete it.
            os.remove(os.path.join(home, "beep.wav"))
            tmux.keys("Enter")
            s = tmux.wait_text("Remove it?")
            assert not any(TOO_SMALL in l for l in s)
            tmux.keys("n")
            tmux.wait_for(lambda s: not any("Remove it?" in l for l in s), what="the question closed")
            # The current candidate cannot be deleted: apply the default first.
            tmux.keys("Up", "Enter")
            tmux.wait_text("Applied: DSPISTOL.WAV", timeout=30)
            tmux.keys("Down", "Delete")
            tmux.wait_text("Are you sure?")
            tmux.keys("y")
            tmux.wait_for(lambda s: not any("BEEP.WAV" in l for l in s), what="the entry deleted")
            tmux.exit_tonekiln()
        # The DOOM prompt at 24 rows.
        os.remove(os.path.join(home, "DOOM.WAD"))
        with Tmux(height=24) as tmux:
            start(tmux, home)
            s = tmux.wait_text(DOOM_PROMPT)
            assert not any(TOO_SMALL in l for l in s)
            tmux.keys(lit("c:\\x"), "Enter")
            tmux.wait_text("DOOM.WAD not Found")
            tmux.keys("n")
            assert tmux.wait_exit() == 0


# ---- 4. Esc ---------------------------------------------------------------------

def test_esc_backs_out():
    with beep_home() as home:
        before = read_wavlist(home)
        with Tmux() as tmux:
            start(tmux, home)
            wait_main_view(tmux)
            # Esc at the path, Esc at the description: nothing added.
            tmux.keys("A")
            tmux.wait_text(ADD_PROMPT)
            tmux.keys(lit("beep"), "Escape")
            tmux.wait_for(lambda s: not any(ADD_PROMPT in l for l in s), what="the path prompt gone")
            tmux.keys("A")
            tmux.wait_text(ADD_PROMPT)
            tmux.keys(lit("beep"), "Enter")
            tmux.wait_text("Enter a description")
            tmux.keys(lit("never"), "Escape")
            tmux.wait_for(lambda s: not any("Enter a description" in l for l in s), what="cancelled")
            assert not any("BEEP.WAV" in l for l in tmux.text())
            # Control characters stay out of the field: Ctrl-A, Ctrl-E, Ctrl-B
            # (Tab completes a name here: test_path_prompts.py).
            tmux.keys("A")
            tmux.wait_text(ADD_PROMPT)
            tmux.raw(b"be\x01\x05\x02ep")
            tmux.keys("Enter")
            tmux.wait_text("Enter a description for BEEP.WAV")
            tmux.keys("Enter")
            tmux.wait_text("BEEP.WAV")
            # Esc answers no: delete and load defaults.
            tmux.keys("Tab", "Down", "Delete")
            tmux.wait_text("Are you sure?")
            tmux.keys("Escape")
            tmux.wait_for(lambda s: not any("Are you sure?" in l for l in s), what="delete answered")
            assert any("BEEP.WAV" in l for l in tmux.text()), "Esc deleted the entry"
            tmux.keys("L")
            tmux.wait_text("Load DOOM Defaults")
            tmux.keys("Escape")
            tmux.wait_for(lambda s: not any("Load DOOM" in l for l in s), what="load answered")
            assert not any("Restored:" in l for l in tmux.text()), "Esc restored the defaults"
            tmux.exit_tonekiln()
            assert read_wavlist(home) != before and b"BEEP.WAV" in read_wavlist(home)
        # The DOOM prompt: Esc ends as giving up does.
        os.remove(os.path.join(home, "DOOM.WAD"))
        with Tmux() as tmux:
            start(tmux, home)
            tmux.wait_text(DOOM_PROMPT)
            tmux.keys("Escape")
            assert tmux.wait_exit() == 0
            screen = tmux.text()
            assert any("Written by the Tonekiln developers" in l for l in screen), "\n".join(screen)
            assert not os.path.exists(os.path.join(home, "tkl.ini"))


# ---- 5. Command line and signals --------------------------------------------------

def test_command_line():
    for args, status, where, text in ((["--help"], 0, "stdout", "Usage: tonekiln"),
                                      (["--version"], 0, "stdout", "tonekiln 1.0"),
                                      (["--bogus"], 1, "stderr", "Usage: tonekiln"),
                                      (["a", "b"], 1, "stderr", "Usage: tonekiln")):
        # No terminal at all: a program that opened one would fail here.
        r = subprocess.run([TONEKILN] + args, capture_output=True, text=True,
                           stdin=subprocess.DEVNULL, env={"PATH": SEARCH_PATH})
        assert r.returncode == status, (args, r.returncode, r.stderr)
        out, other = (r.stdout, r.stderr) if where == "stdout" else (r.stderr, r.stdout)
        assert text in out and other == "", (args, r.stdout, r.stderr)
    # In a terminal: the text in the shell, and no full-screen mode entered.
    with Tmux() as tmux:
        tmux.start([TONEKILN, "--help"], "/")
        assert tmux.wait_exit() == 0
        alternate = tmux.tmux("display-message", "-p", "-t", "t", "#{alternate_on}").strip()
        assert alternate == "0" and any("--version" in l for l in tmux.text())


def test_signal_leaves_no_screen():
    root = tempfile.mkdtemp(prefix="tk-first-")
    home = make_home(os.path.join(root, "home"))
    try:
        for how in ("C-c", "TERM", "HUP"):
            with Tmux() as tmux:
                start_job(tmux, [TONEKILN], home, {"PATH": SEARCH_PATH})
                wait_main_view(tmux)
                if how == "C-c":
                    tmux.keys("C-c")
                else:
                    os.kill(job_pid(tmux), getattr(__import__("signal"), "SIG" + how))
                tmux.wait_for(lambda s: not any("01. Pistol" in l for l in s), what="the end")
                if how != "HUP":
                    job_status(tmux)
                text = "\n".join(tmux.text())
                history = tmux.tmux("capture-pane", "-t", "t", "-p", "-S", "-200")
                for where in (text, history):
                    assert "Pistol" not in where and CP437[0xB0] not in where, \
                        "%s left the screen in the shell:\n%s" % (how, where)
    finally:
        shutil.rmtree(root, ignore_errors=True)


# ---- 6. Saying what happened ---------------------------------------------------

def reverse_columns(tmux, y):
    """The columns (1-based) of row y shown in reverse video."""
    out = tmux.tmux("capture-pane", "-t", "t", "-p", "-e", "-N").split("\n")[y - 1]
    columns, x, reverse, pos = set(), 1, False, 0
    while pos < len(out):
        m = re.match(r"\x1b\[([0-9;]*)m", out[pos:])
        if m:
            codes = [int(c) if c else 0 for c in m.group(1).split(";")] if m.group(1) else [0]
            for c in codes:
                if c == 0 or c == 27:
                    reverse = False
                elif c == 7:
                    reverse = True
            pos += m.end()
            continue
        if out[pos] == "\x1b":  # another escape (a character set): no column
            other = re.match(r"\x1b(\[[0-9;?]*[A-Za-z]|[()].|.)", out[pos:])
            pos += len(other.group(0)) if other else 1
            continue
        if out[pos] in "\x0e\x0f":
            pos += 1
            continue
        if reverse:
            columns.add(x)
        x += 1
        pos += 1
    return columns


def test_notes_and_vt100_selection():
    root = tempfile.mkdtemp(prefix="tk-first-")
    home = make_home(os.path.join(root, "home"))
    tmux = Tmux(term="vt100")
    try:
        start(tmux, home, {"LANG": "C", "LC_ALL": "C"})
        tmux.wait_for(lambda s: "01. Pistol" in "".join(s), what="the main view")
        # Sound list: row 4 is selected (reverse from column 13), row 5 is not.
        tmux.wait_for(lambda s: 20 in reverse_columns(tmux, 4) and 20 not in reverse_columns(tmux, 5),
                      what="the selected sound row in reverse video")
        tmux.keys("Down")
        tmux.wait_for(lambda s: 20 in reverse_columns(tmux, 5) and 20 not in reverse_columns(tmux, 4),
                      what="the selection moved")
        tmux.keys("Up", "Tab")
        # Wav list: entry 0 selected in reverse, the pane's blank rows not.
        tmux.wait_for(lambda s: 60 in reverse_columns(tmux, 4) and 60 not in reverse_columns(tmux, 5),
                      what="the selected wav row in reverse video")
        # Apply: the note until the next key.
        tmux.keys("Enter")
        tmux.wait_text("Applied: DSPISTOL.WAV is now sound 01 (Pistol) in DOOM.WAD", timeout=30)
        tmux.keys("Down")
        tmux.wait_for(lambda s: "F1 Help" in s[24] and "Applied" not in s[24], what="note gone")
        tmux.keys("L")
        tmux.wait_text("Load DOOM Defaults")
        tmux.keys("y")
        tmux.wait_text("Restored: 61 of 61 DOOM default sounds are back in DOOM.WAD", timeout=120)
        tmux.exit_tonekiln()
    finally:
        tmux.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(run_tests([
        ("1 a home for freedoom1.wad, DOOM2.WAD, freedoom2.wad works at once", test_any_iwad_name),
        ("1 a WAD the user cannot write is never touched; --copy", test_unwritable_wad_is_never_touched),
        ("1 the user guide's Freedoom and DOOM II paragraphs", test_user_guide_paragraphs),
        ("1 a home of a WAD tkins changed restores DOOM's own sounds",
         test_home_of_a_changed_wad_restores_the_original),
        ("2 host paths in the DOOM prompt, paths in the boxes, scrolling fields",
         test_doom_prompt_takes_host_paths_and_boxes_show_the_path),
        ("3 80x24: main view, help, every dialog, add with typing", test_80x24),
        ("4 Esc cancels prompts and answers no; control characters stay out", test_esc_backs_out),
        ("5 --help, --version, unknown options", test_command_line),
        ("5 a signal leaves nothing of the screen in the shell", test_signal_leaves_no_screen),
        ("6 notes after apply and restore; vt100 selected rows", test_notes_and_vt100_selection),
    ]))
