#!/usr/bin/env python3
"""Prints tkins's sound conversion beside sox's conversion of the same
file, with process start kept apart from the conversion:

- process start: `tkins --version` beside `sox --version`;
- conversion per second of audio: a dry run (`tkins 01 -s FILE -r RATE -q`:
  decode, mix down, VHQ resample, dither, the WAD checked, nothing written)
  of a 30 s, 44.1 kHz, 16-bit stereo source less the same dry run of a
  0.05 s source of that format (what a run costs whatever its length:
  start-up, the WAD read), each the least of three runs, divided by the
  29.95 s between them; beside sox
  converting both to 8-bit mono at the same rate with its very high
  quality resampler (`rate -v`, TPDF dither as sox adds it).

Each round runs the commands one after the other, the order alternating.
Then the SNR against an ideal 11025 Hz reference (-r 11025) of a tone +
chirp and of a signal with content above the new Nyquist frequency (goal:
within 0.2 dB of the 8-bit TPDF-dithered limit); the signals and the SNR
are in convert_snr.py.

Usage: tests/bench/convert_bench.py [build dir]   (default build/gcc)
  TK_CONVERT_RUNS  rounds (default 15)
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchlib import BENCH_DIR, FREEDOOM2, build_dir, run_timed, table_row  # noqa: E402

RUNS = int(os.environ.get("TK_CONVERT_RUNS", "15"))
LONG, SHORT = 30.0, 0.05
TRIES = 3
HELPER = os.path.join(BENCH_DIR, "convert_snr.py")


def sox_path():
    path = shutil.which("sox")
    if not path:
        sys.exit("convert_bench: sox is needed (apt-get install sox)")
    return path


def source(path, seconds):
    """seconds of a 1 kHz tone (left) and a 100 Hz -> 4 kHz chirp (right)."""
    subprocess.run([sox_path(), "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", str(seconds),
                    "sine", "1000", "sine", "100-4000", "gain", "-3"], check=True)


def sox_convert(src, out, rate):
    return [sox_path(), src, "-c", "1", "-b", "8", "-e", "unsigned-integer", out, "rate", "-v", str(rate)]


def timings(tkins, wad, work):
    long_src, short_src = os.path.join(work, "long.wav"), os.path.join(work, "short.wav")
    source(long_src, LONG)
    source(short_src, SHORT)
    out = os.path.join(work, "sox-out.wav")
    start = {"tkins": [], "sox": []}
    per_second = {rate: {"tkins": [], "sox": []} for rate in (11025, 22050)}
    for round_ in range(RUNS + 1):
        runs = [("tkins", [tkins, "--version"]), ("sox", [sox_path(), "--version"])]
        if round_ % 2:
            runs.reverse()
        for who, argv in runs:
            seconds = run_timed(argv)
            if round_:
                start[who].append(seconds * 1e3)
        for rate in per_second:
            runs = [("tkins", lambda s: [tkins, "--wad", wad, "01", "-s", s, "-r", str(rate), "-q"]),
                    ("sox", lambda s: sox_convert(s, out, rate))]
            if round_ % 2:
                runs.reverse()
            for who, argv in runs:
                # The least of three runs each: a difference of two noisy
                # times is noisier still.
                long_ms = min(run_timed(argv(long_src)) for _ in range(TRIES)) * 1e3
                short_ms = min(run_timed(argv(short_src)) for _ in range(TRIES)) * 1e3
                if round_:
                    per_second[rate][who].append((long_ms - short_ms) / (LONG - SHORT))
    print("process start and conversion, %d rounds:" % RUNS)
    table_row("process start (--version)", "sox", start["sox"], "tkins", start["tkins"], "ms")
    for rate, t in per_second.items():
        table_row("conversion to %d Hz, per second of 44.1 kHz stereo audio" % rate, "sox", t["sox"], "tkins",
                  t["tkins"], "ms", "<= 1x")


def snr(tkins, wad, work):
    print("SNR against the ideal 11025 Hz reference (dB; limit = perfect conversion + 8-bit TPDF dither):")
    print("  %-14s %8s %8s %8s   %8s %8s" % ("signal", "tkins", "sox", "limit", "tkins-lim", "sox-lim"))
    for signal in ("tone-chirp", "above-nyquist"):
        src = os.path.join(work, signal + ".wav")
        subprocess.run([sys.executable, HELPER, "make", signal, src], check=True)
        ours_wav, sox_wav = os.path.join(work, "ours.wav"), os.path.join(work, "sox.wav")
        subprocess.run([tkins, "--wad", wad, "01", "-s", src, "-r", "11025", "-x", "-q"], check=True)
        subprocess.run([tkins, "--wad", wad, "01", "-e", ours_wav, "-q"], check=True)
        subprocess.run(sox_convert(src, sox_wav, 11025), check=True, capture_output=True)
        ours, limit, lag_ours = subprocess.run([sys.executable, HELPER, "snr", signal, ours_wav, "16"], check=True,
                                               capture_output=True, text=True).stdout.split()
        theirs, _, lag_sox = subprocess.run([sys.executable, HELPER, "snr", signal, sox_wav], check=True,
                                            capture_output=True, text=True).stdout.split()
        print("  %-14s %8s %8s %8s   %+8.2f %+8.2f" % (signal, ours, theirs, limit, float(ours) - float(limit),
                                                       float(theirs) - float(limit)))
        if lag_ours != "0" or lag_sox != "0":
            print("    (best alignment: tkins lag %s, sox lag %s samples)" % (lag_ours, lag_sox))


def main():
    build = build_dir(sys.argv)
    tkins = os.path.join(build, "inserter", "tkins")
    with tempfile.TemporaryDirectory() as work:
        wad = os.path.join(work, "DOOM.WAD")
        shutil.copy(FREEDOOM2, wad)
        timings(tkins, wad, work)
        if os.environ.get("TK_CONVERT_SNR", "1") != "0":
            snr(tkins, wad, work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
