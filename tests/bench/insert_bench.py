#!/usr/bin/env python3
"""Prints the wall time of a whole tkins process that inserts a sound
(`tkins 01 -s FILE -x -q`, what Tonekiln runs and a user waits for), beside
the append floor (append_floor.cpp, run as a process too: the least a
crash-safe update does), for two WADs whose directories differ tenfold:
freedoom2.wad (3,649 lumps) and the same WAD with nine times as many empty
lumps more in its directory (36,490 entries, the same file size give or
take the directory).

The first insert goes into the untouched WAD (tkins grows the file and
writes the whole directory; an untimed `tkins --revert` restores it for the
next round); the floor's first append goes into the untouched WAD too (an
untimed cut and header write restore it). The next insert goes into a WAD
updated before: two sounds in turn, so that every run writes; the floor
appends again behind its own earlier appends.

The sound is 1 s of 8-bit mono at 11025 Hz, the lump's own format, so that
tkins converts as little as it can; the floor writes the lump tkins wrote
(read back from the WAD). Each round runs tkins and the floor one after the
other, the order alternating, each after a sync so that no other run's
writeback is charged to it; the first round is not counted.

Usage: tests/bench/insert_bench.py [build dir]   (default build/gcc)
  TK_INSERT_RUNS  rounds per case (default 31)
"""
import os
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchlib import (FREEDOOM2, build_dir, build_floor, directory, lump_bytes, run_timed, table_row,  # noqa: E402
                      write_tone)

RUNS = int(os.environ.get("TK_INSERT_RUNS", "31"))
LUMP = "DSPISTOL"
WIDER = 10


def make_wide(source, path, factor):
    """source with factor times its directory entries: the extra ones are
    empty lumps with names of their own, behind the original entries."""
    with open(source, "rb") as f:
        data = f.read()
    magic, count, offset = struct.unpack("<4sII", data[:12])
    if offset + 16 * count != len(data):
        raise RuntimeError("%s: the directory is not at the end" % source)
    extra = b"".join(struct.pack("<II8s", 12, 0, b"PAD%05d" % i) for i in range((factor - 1) * count))
    with open(path, "wb") as f:
        f.write(struct.pack("<4sII", magic, factor * count, offset) + data[12:] + extra)
    return factor * count


class Case:
    """One WAD: copies for tkins's first and next inserts and the floor's."""

    def __init__(self, work, name, source, tkins, floor, sounds, lumps, lump_files):
        self.name, self.tkins, self.floor, self.sounds, self.lumps = name, tkins, floor, sounds, lumps
        self.lump_files = lump_files
        self.paths = {}
        for use in ("tk-first", "tk-next", "floor-first", "floor-next"):
            self.paths[use] = os.path.join(work, "%s-%s.wad" % (name, use))
            shutil.copy(source, self.paths[use])
        self.size = os.path.getsize(source)
        with open(source, "rb") as f:
            self.header = f.read(12)
        self.turn = 0
        for _ in range(3):  # the next inserts find a WAD updated before
            self.tk_next()
            self.floor_next()

    def tk_first(self):
        wad = self.paths["tk-first"]
        os.sync()
        seconds = run_timed([self.tkins, "--wad", wad, "01", "-s", self.sounds[0], "-x", "-q"])
        if lump_bytes(wad, LUMP) != self.lumps[0]:
            raise RuntimeError("tkins did not write the sound into " + wad)
        run_timed([self.tkins, "--wad", wad, "--revert", "-q"])
        return seconds

    def floor_first(self):
        wad = self.paths["floor-first"]
        os.sync()
        seconds = run_timed([self.floor, wad, LUMP, self.lump_files[0]])
        if lump_bytes(wad, LUMP) != self.lumps[0]:
            raise RuntimeError("the floor did not write the lump into " + wad)
        with open(wad, "r+b") as f:  # back to the untouched WAD
            f.write(self.header)
            f.truncate(self.size)
        return seconds

    def tk_next(self):
        self.turn += 1
        os.sync()
        return run_timed([self.tkins, "--wad", self.paths["tk-next"], "01", "-s", self.sounds[self.turn % 2],
                          "-x", "-q"])

    def floor_next(self):
        self.turn += 1
        os.sync()
        return run_timed([self.floor, self.paths["floor-next"], LUMP, self.lump_files[self.turn % 2]])


def measure(cases):
    """Milliseconds per case and run kind, all cases in each round."""
    times = [{"tk-first": [], "floor-first": [], "tk-next": [], "floor-next": []} for _ in cases]
    for round_ in range(RUNS + 1):
        for case, into in zip(cases, times):
            pairs = [("tk-first", case.tk_first), ("floor-first", case.floor_first),
                     ("tk-next", case.tk_next), ("floor-next", case.floor_next)]
            if round_ % 2:
                pairs = [pairs[1], pairs[0], pairs[3], pairs[2]]
            for key, run in pairs:
                seconds = run()
                if round_ > 0:
                    into[key].append(seconds * 1e3)
    return times


def main():
    build = build_dir(sys.argv)
    tkins = os.path.join(build, "inserter", "tkins")
    floor = build_floor(build, "append_floor")
    with tempfile.TemporaryDirectory(dir=os.environ.get("TK_BENCH_DIR", "/tmp")) as work:
        sounds = [os.path.join(work, "a.wav"), os.path.join(work, "b.wav")]
        write_tone(sounds[0], 1, 440)
        write_tone(sounds[1], 1, 660)
        # The lumps tkins makes of the two sounds, for the floor to write.
        scratch = os.path.join(work, "scratch.wad")
        shutil.copy(FREEDOOM2, scratch)
        lumps, lump_files = [], []
        for i, sound in enumerate(sounds):
            run_timed([tkins, "--wad", scratch, "01", "-s", sound, "-x", "-q"])
            lumps.append(lump_bytes(scratch, LUMP))
            lump_files.append(os.path.join(work, "lump%d.bin" % i))
            with open(lump_files[-1], "wb") as f:
                f.write(lumps[-1])
        os.unlink(scratch)
        wide = os.path.join(work, "wide.wad")
        entries = make_wide(FREEDOOM2, wide, WIDER)
        _, base_entries = directory(FREEDOOM2)
        print("insert of a 1 s 8-bit 11025 Hz sound (lump %d bytes), whole process, %d rounds, in %s:" % (
            len(lumps[0]), RUNS, work))
        labels = ["freedoom2.wad (%d entries, %.1f MB)" % (len(base_entries), os.path.getsize(FREEDOOM2) / 1e6),
                  "%dx the entries (%d, %.1f MB)" % (WIDER, entries, os.path.getsize(wide) / 1e6)]
        cases = [Case(work, "freedoom2", FREEDOOM2, tkins, floor, sounds, lumps, lump_files),
                 Case(work, "wide", wide, tkins, floor, sounds, lumps, lump_files)]
        times = measure(cases)
        for label, t in zip(labels, times):
            table_row("first insert, " + label, "append floor", t["floor-first"], "tkins", t["tk-first"], "ms",
                      "<= 2.3x")
            table_row("next insert, " + label, "append floor", t["floor-next"], "tkins", t["tk-next"], "ms")
        for kind, what in (("tk-first", "tkins, first insert"), ("floor-first", "append floor")):
            ratios = [w / b for w, b in zip(times[1][kind], times[0][kind])]
            print("  %s with %dx the directory entries: %.2fx the time (min %.2f, max %.2f)" % (
                what, WIDER, sorted(ratios)[len(ratios) // 2], min(ratios), max(ratios)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
