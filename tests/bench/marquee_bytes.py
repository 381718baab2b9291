#!/usr/bin/env python3
"""Prints the bytes Tonekiln writes to the terminal per marquee step, for
each pane, against two figures for the cells that step changes: what a
row-by-row encoder that sends only the changed cells, only the attribute
fields that change and the cheapest move writes (the floor; goal: at most
1.05x that), and a strict lower bound that no encoder can beat. The ratio
is taken step by step.

The program runs idle in tmux (80x25, TERM=xterm-256color); a control-mode
client records every byte it writes (tmux's %output, with arrival times)
and reads the screen between steps. Output arriving within 30 ms counts as
one step (steps come every 2 ticks, about 110 ms).

The row-by-row encoder's figure is what a good encoder needs for the cells that
differ between the screens before and after the step, painted row by row
in screen order: each
cell's glyph in UTF-8; an SGR wherever the colour changes, with only the
fields that change ("ESC[97m" 5 bytes for a foreground, 8 with the
background too); and, wherever the next changed cell is not under the
cursor, the cheapest of an absolute move (CUP), a move within the row
(CUF, CUB, HPA, backspaces, or writing the cells in between again when they
are in the pen's colour) and a move down (LF or CUD, then CR and CUF).
It is not a lower bound: an encoder may paint in another order, repeat a
glyph with REP or rewrite more cells where that is cheaper.

The strict bound counts only what any encoder must send: the glyph of each
changed cell, where a run of equal cells (same glyph and colour) in a row
costs at least its glyph once plus a 3-byte REP; and one 3-byte SGR (the
shortest, ESC[m) for each colour of the changed cells the pen does not
already have. Cursor moves count nothing.

Usage: tests/bench/marquee_bytes.py [build dir]   (default build/gcc)
"""
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchlib import Control, build_dir, make_home, table_row  # noqa: E402

STEPS = 30
QUIET = 0.03

# PC colour -> ANSI colour number (the SGR parameter is 30 + n, or 90 + n - 8).
ANSI_OF_PC = [0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15]


def csi_length(n, final_bytes=1):
    """Length of ESC [ n X, with n left out when it is 1."""
    return 2 + (len(str(n)) if n != 1 else 0) + final_bytes


def sgr_cost(pen, colour):
    if pen == colour:
        return 0
    if pen is None:
        return 5  # the pen before the first step is not known: one field
    fields = (pen[0] != colour[0]) + (pen[1] != colour[1])
    return 3 + 2 * fields + (fields - 1)


def glyph_bytes(cell):
    return len(cell[0].encode("utf-8"))


def move_cost(cursor, target, pen, row_cells):
    """Bytes to bring the cursor from cursor to target (1-based row, column);
    row_cells: the target row's cells after the step, for rewriting a gap."""
    r2, c2 = target
    cup = 2 + len(str(r2)) + (1 + len(str(c2)) if c2 != 1 else 0) + 1
    if cursor is None:
        return cup
    r1, c1 = cursor
    options = [cup]
    if r1 == r2:
        options.append(csi_length(c2, 1))  # HPA: ESC [ n G
        if c2 > c1:
            options.append(csi_length(c2 - c1))
            gap = row_cells[c1 - 1:c2 - 1]
            if all((fg, bg) == pen for _, fg, bg in gap):
                options.append(sum(glyph_bytes(g) for g in gap))
        elif c2 < c1:
            options.append(min(c1 - c2, csi_length(c1 - c2)))
    elif r2 > r1:
        dy = r2 - r1
        down = min(dy, csi_length(dy))
        column = min(c1, 80)
        if c2 == column:
            across = 0
        else:
            across = 1 + (csi_length(c2 - 1) if c2 > 1 else 0)  # CR, then forward
            if c2 > column:
                across = min(across, csi_length(c2 - column))
            else:
                across = min(across, csi_length(column - c2))
        options.append(down + across)
    return min(options)


def row_by_row(before, after, pen):
    """(changed cells, bytes) of the cheapest painting of the changes, and
    the pen it leaves."""
    cost, changed, cursor = 0, 0, None
    for y in range(25):
        for x in range(80):
            if before[y][x] == after[y][x]:
                continue
            changed += 1
            ch, fg, bg = after[y][x]
            if cursor != (y + 1, x + 1):
                cost += move_cost(cursor, (y + 1, x + 1), pen, after[y])
            cost += sgr_cost(pen, (fg, bg))
            pen = (fg, bg)
            cost += glyph_bytes(after[y][x])
            cursor = (y + 1, x + 2)
    return changed, cost, pen


def strict_bound(before, after, pen):
    """Bytes that no encoder can go below for the changes."""
    cost = 0
    colours = set()
    for y in range(25):
        x = 0
        while x < 80:
            end = x
            while end + 1 < 80 and after[y][end + 1] == after[y][x]:
                end += 1
            changed = sum(1 for i in range(x, end + 1) if before[y][i] != after[y][i])
            if changed:
                g = glyph_bytes(after[y][x])
                cost += min(changed * g, g + 3)
                colours.add((after[y][x][1], after[y][x][2]))
            x = end + 1
    return cost + 3 * len(colours - {pen})


def next_step(control):
    """Wait for the next burst of output and its end; (start time, bytes)."""
    control.outputs = []
    deadline = time.perf_counter() + 2
    while not control.outputs:
        if time.perf_counter() > deadline:
            raise RuntimeError("no marquee step within 2 s")
        control.pump(0.005)
    while True:
        last = control.outputs[-1][0]
        control.pump(QUIET)
        if control.outputs[-1][0] == last:
            break
    return control.outputs[0][0], sum(len(data) for _, data in control.outputs)


def measure(control):
    control.recording = True
    next_step(control)
    before = control.cells()
    pen = None
    bytes_, bounds, stricts, cells, starts = [], [], [], [], []
    for _ in range(STEPS):
        start, written = next_step(control)
        after = control.cells()
        strict = strict_bound(before, after, pen)
        changed, bound, pen = row_by_row(before, after, pen)
        if changed:
            bytes_.append(written)
            bounds.append(bound)
            stricts.append(strict)
            cells.append(changed)
            starts.append(start)
        before = after
    control.recording = False
    intervals = [b - a for a, b in zip(starts, starts[1:])]
    return bytes_, bounds, stricts, cells, intervals


def main():
    build = build_dir(sys.argv)
    with tempfile.TemporaryDirectory() as root:
        home = make_home(root, build, defaults=False)
        control = Control([os.path.join(build, "app", "tonekiln")], home)
        try:
            control.wait_text("01. Pistol")
            control.pump(0.5)
            print("marquee bytes per step (%d steps each, TERM=xterm-256color, tmux 80x25):" % STEPS)
            for pane, name in ((0, "sound list"), (1, "wav list")):
                if pane == 1:
                    control.keys("Tab")
                    control.pump(0.5)
                written, bounds, stricts, cells, intervals = measure(control)
                strict_ratios = [w / b for w, b in zip(written, stricts)]
                print("  %s: %d cells change a step, a step every %.0f ms; strict lower bound %.0f bytes (%.2fx)" % (
                    name, statistics.median(cells), 1e3 * statistics.median(intervals), statistics.median(stricts),
                    statistics.median(strict_ratios)))
                table_row("marquee bytes per step, %s" % name, "row-by-row encoder", bounds, "Tonekiln", written, "B",
                          "<= 1.05x")
        finally:
            control.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
