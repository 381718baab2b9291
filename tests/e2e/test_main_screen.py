#!/usr/bin/env python3
"""The real binary at exactly 80x25 in tmux: the main screen with its
colours, and the exit through the confirmation to the closing notice with the
terminal back in normal mode."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import CP437, TONEKILN, Tmux, make_home, run_tests

BLACK, BLUE, MAGENTA, CYAN, LIGHT_GREY, DARK_GREY, LIGHT_CYAN, WHITE = 0, 1, 5, 3, 7, 8, 11, 15
SHADE = CP437[0xB0]

# The three boxes: (left, top, right, bottom, background).
BOXES = [(7, 3, 46, 17, BLUE), (57, 3, 72, 17, MAGENTA), (3, 20, 76, 22, BLACK)]


def cell(cells, x, y):
    return cells[y - 1][x - 1]


def in_box_or_shadow(x, y):
    for left, top, right, bottom, _ in BOXES:
        if left <= x <= right + 2 and top <= y <= bottom + 1:
            return True
    return False


def start(tmux, home):
    tmux.start([TONEKILN], home)
    tmux.wait_text("Tonekiln 1.0")
    return tmux.wait_for(lambda s: s[2][6] == CP437[0xC9], what="the panes")


def check_main_screen(cells):
    # Title bar: black on cyan, the title from column 30.
    title = "".join(c[0] for c in cells[0])
    assert title[29:41] == "Tonekiln 1.0", title
    assert title[:29].strip() == "" and title[41:].strip() == "", title
    # (A blank's foreground is not visible, so only its background counts.)
    for y in (1, 25):
        for x in range(1, 81):
            ch, fg, bg = cell(cells, x, y)
            assert bg == CYAN and (fg == BLACK or ch == " "), (x, y, cell(cells, x, y))
    status = "".join(c[0] for c in cells[24])
    assert "F1 Help" in status and "Tonekiln developers" in status, status

    # Background pattern wherever no box or shadow stands.
    for y in range(2, 25):
        for x in range(1, 81):
            if not in_box_or_shadow(x, y):
                assert cell(cells, x, y) == (SHADE, BLUE, LIGHT_GREY), (x, y, cell(cells, x, y))

    for left, top, right, bottom, bg in BOXES:
        assert cell(cells, left, top)[0] == CP437[0xC9], (left, top)
        assert cell(cells, right, top)[0] == CP437[0xBB], (right, top)
        assert cell(cells, left, bottom)[0] == CP437[0xC8], (left, bottom)
        assert cell(cells, right, bottom)[0] == CP437[0xBC], (right, bottom)
        for x in range(left + 1, right):
            assert cell(cells, x, top)[0] == CP437[0xCD] and cell(cells, x, top)[2] == bg
            assert cell(cells, x, bottom)[0] == CP437[0xCD] and cell(cells, x, bottom)[2] == bg
        for y in range(top + 1, bottom):
            assert cell(cells, left, y)[0] == CP437[0xBA], (left, y)
            assert cell(cells, right, y)[0] == CP437[0xBA], (right, y)
            assert cell(cells, left + 1, y)[2] == bg, (left + 1, y, cell(cells, left + 1, y))
        # The frame is white, or the marquee's white and dark grey on the
        # active sound list.
        frame_colours = {cell(cells, x, top)[1] for x in range(left, right + 1)}
        allowed = {WHITE, DARK_GREY} if left == 7 else {WHITE}
        assert frame_colours <= allowed, (left, frame_colours)
        # Shaded shadow: the row below from left+1 to right+2, the two
        # columns right of the box from top+1 to bottom.
        for x in range(left + 1, right + 3):
            assert cell(cells, x, bottom + 1) == (SHADE, DARK_GREY, BLACK), (x, bottom + 1)
        for y in range(top + 1, bottom + 1):
            for x in (right + 1, right + 2):
                assert cell(cells, x, y) == (SHADE, DARK_GREY, BLACK), (x, y, cell(cells, x, y))


def test_main_screen_and_exit():
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"), defaults=False)
        with Tmux() as tmux:
            start(tmux, home)
            check_main_screen(tmux.cells())

            # Esc asks; N leaves the screen as it was (the marquee border aside).
            before = tmux.text()
            tmux.keys("Escape")
            tmux.wait_text("Exit Tonekiln?")
            tmux.keys("n")
            after = tmux.wait_for(lambda s: not any("Exit Tonekiln?" in l for l in s), what="dialog closed")
            strip = lambda rows: [r[:6] + r[46:] for r in rows]
            assert strip(before) == strip(after), "\n".join(after)

            tmux.exit_tonekiln()
            cells = tmux.cells()
            lines = ["".join(c[0] for c in row) for row in cells]
            notice = [i for i, l in enumerate(lines) if "the Tonekiln developers" in l]
            assert notice, "\n".join(lines)
            assert any("man tonekiln" in l for l in lines), "\n".join(lines)
            for i in range(notice[0] - 1, notice[0] + 2):
                for ch, fg, bg in cells[i]:
                    if ch.strip():
                        assert (fg, bg) == (LIGHT_CYAN, BLACK), (i, lines[i], fg, bg)
            assert not any("Tonekiln 1.0" in l and SHADE in l for l in lines)
            assert not any(SHADE in l for l in lines), "main screen left behind"
            sane, why = tmux.terminal_sane()
            assert sane, why


def test_no_terminal():
    import subprocess
    with tempfile.TemporaryDirectory() as root:
        home = make_home(os.path.join(root, "home"), defaults=False)
        result = subprocess.run([TONEKILN], cwd=home, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=10)
        assert result.returncode == 1, result
        assert len(result.stderr.strip().splitlines()) == 1, result.stderr


def test_start_directory_too_long():
    import subprocess
    with tempfile.TemporaryDirectory() as root:
        deep = os.path.join(root, *(["deepdirectory"] * 10))
        home = make_home(deep, defaults=False)
        result = subprocess.run([TONEKILN], cwd=home, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=10)
        assert result.returncode == 4, result  # the start directory's path is too long
        lines = result.stderr.strip().splitlines()
        assert len(lines) == 1 and "longer than 79 characters" in lines[0], result.stderr
        assert not os.path.exists(os.path.join(home, "tkl.ini"))


if __name__ == "__main__":
    sys.exit(run_tests([
        ("main screen and exit", test_main_screen_and_exit),
        ("no terminal", test_no_terminal),
        ("start directory too long", test_start_directory_too_long),
    ]))
