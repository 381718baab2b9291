#!/usr/bin/env python3
"""What Tonekiln refuses, it says why, on the real binaries: a file name
holding a control character (reached with a wildcard) is refused at add and
later saves still work; a FIFO, a device or a directory as a candidate is
named for what it is when it is added, played or applied; a sound too long
to play gets a box with the whole reason; a letter the prompt cannot type
is told, not dropped; an 87-character DOOM path is too long, not "not
found"; the reason a wavlist.dat was rejected is in the box that says where
it was kept; the "Applied:" note outlives an older play notice."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import (TONEKILN, Tmux, add_candidate, home_dir_of, lit, make_home, read_wavlist, run_tests,
                     start_main_view, wait_gone)


def tone(path, seconds=0.2, rate=22050):
    subprocess.run(["sox", "-n", "-r", str(rate), "-c", "1", "-b", "16", path, "synth",
                    str(seconds), "sine", "440"], check=True, capture_output=True)


def screen_text(tmux):
    return "\n".join(tmux.text())


def type_path(tmux, typed):
    tmux.keys("A")
    tmux.wait_text("Enter complete path/filename of .wav file:")
    tmux.keys(lit(typed), "Enter")


def test_control_character_name_refused_at_add():
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"))
        tone(os.path.join(home, "q\nline.wav"))
        with start_main_view(home) as tmux:
            type_path(tmux, "q*.wav")
            screen = tmux.wait_text("control character")
            assert "Enter a description" not in "\n".join(screen)
            tmux.keys("Enter")
            wait_gone(tmux, "control character")
            # Back at the prompt: Esc, then a good file is added and saved.
            tmux.keys("Escape")
            wait_gone(tmux, "Enter complete path")
            type_path(tmux, "DSSHOTGN.WAV")
            tmux.wait_text("Enter a description for")
            tmux.keys(lit("saved after all"), "Enter")
            tmux.wait_for(lambda s: b"saved after all" in read_wavlist(home), what="the save")
            assert b"\n" + b"line" not in read_wavlist(home).replace(b"\r\r\n", b"")
            assert "could not be saved" not in screen_text(tmux)


def special_files(root):
    """(path, what the box must say) for a FIFO, a device and a directory."""
    fifo = os.path.join(root, "pipe.wav")
    os.mkfifo(fifo)
    folder = os.path.join(root, "folder.wav")
    os.mkdir(folder)
    return [(fifo, "named pipe"), ("/dev/zero", "device"), (folder, "directory")]


def test_special_files_named_for_what_they_are():
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"))
        cases = special_files(root)
        for i, (path, _) in enumerate(cases):
            dos = b"C:" + path.encode().replace(b"/", b"\\")
            add_candidate(home, 1, b"SPECIAL%d.WAV" % i, b"special %d" % i, dos)
        with start_main_view(home) as tmux:
            for path, what in cases:
                type_path(tmux, path)
                screen = tmux.wait_text(what)
                assert "File Not Found" not in "\n".join(screen), "\n".join(screen)
                tmux.keys("n")
                wait_gone(tmux, what)
            tmux.keys("Tab")
            for i, (path, what) in enumerate(cases):
                tmux.keys("Down")
                tmux.wait_text("special %d" % i)
                # Space and Enter each name what it is.
                for key in ("Space", "Enter"):
                    tmux.keys(key)
                    screen = tmux.wait_text(what)
                    text = "\n".join(screen)
                    assert "not found" not in text.lower(), "%s on %s:\n%s" % (key, path, text)
                    tmux.keys("Enter")
                    wait_gone(tmux, what)


def test_too_long_sound_gets_a_box():
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"))
        tone(os.path.join(home, "LONG61.WAV"), seconds=61, rate=8000)
        add_candidate(home, 1, b"LONG61.WAV", b"a minute and a second")
        with start_main_view(home, {"SDL_AUDIODRIVER": "disk",
                                    "SDL_DISKAUDIOFILE": os.path.join(home, "played.raw")}) as tmux:
            tmux.keys("Tab", "Down", "Space")
            screen = tmux.wait_text("the sound cannot be played")
            text = "".join(l.strip() for l in screen)
            assert "60s" in text.replace(" ", ""), "\n".join(screen)


def test_untypable_letter_told():
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"))
        tone(os.path.join(home, "z\u0142.wav"))
        with start_main_view(home) as tmux:
            tmux.keys("A")
            tmux.wait_text("Enter complete path/filename of .wav file:")
            tmux.keys(lit("z\u0142.wav"), "Enter")
            screen = tmux.wait_text("cannot be typed")
            assert "File Not Found" not in "\n".join(screen)
            # Back in the field, the name typed as a wildcard is found.
            tmux.keys("Enter")
            wait_gone(tmux, "cannot be typed")
            tmux.keys(lit("z*.wav"), "Enter")
            tmux.wait_text("Enter a description for")


def test_long_doom_path_is_too_long():
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"), wad=None)
        with Tmux() as tmux:
            tmux.start([TONEKILN], home, {"PATH": "/usr/bin:/bin"})
            tmux.wait_text("Enter complete path of doom")
            typed = "/" + "d" * 86
            tmux.keys(lit(typed), "Enter")
            screen = tmux.wait_for(lambda s: any("longer than the field" in l or "not Found" in l
                                                 for l in s), what="an answer")
            text = "\n".join(screen)
            assert "longer than the field" in text and "not Found" not in text, text


def test_rejected_list_box_gives_the_reason():
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"))
        listing = os.path.join(home, "wavlist.dat")
        with open(listing, "rb") as f:
            data = f.read()
        # Sound 01's entry starts with a letter where its mark belongs.
        with open(listing, "wb") as f:
            f.write(b"x" + data[1:])
        with Tmux() as tmux:
            tmux.start([TONEKILN], home)
            tmux.wait_text("WAVLIST.DAT FILE CORRUPTED")
            tmux.keys("Enter")
            screen = tmux.wait_text("was kept as")
            text = "\n".join(screen)
            assert "sound 01" in text and "mark" in text, text


def test_applied_note_outlives_a_play_notice():
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"))
        with start_main_view(home, {"SDL_AUDIODRIVER": "nosuchdriver"}) as tmux:
            tmux.keys("Tab", "Space")
            tmux.wait_text("no audio")
            tmux.keys("Enter")
            tmux.wait_text("Applied: DSPISTOL.WAV")
            # The play notice would have ended by now (about 3 s).
            time.sleep(4)
            assert "Applied: DSPISTOL.WAV" in screen_text(tmux), screen_text(tmux)


if __name__ == "__main__":
    sys.exit(run_tests([
        ("a control character in a name is refused at add", test_control_character_name_refused_at_add),
        ("a FIFO, a device and a directory are named", test_special_files_named_for_what_they_are),
        ("a sound too long to play gets a box", test_too_long_sound_gets_a_box),
        ("a letter the prompt cannot type is told", test_untypable_letter_told),
        ("an 87-character DOOM path is too long", test_long_doom_path_is_too_long),
        ("the rejected-list box gives the reason", test_rejected_list_box_gives_the_reason),
        ("the Applied note outlives a play notice", test_applied_note_outlives_a_play_notice),
    ]))
