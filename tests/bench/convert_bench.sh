#!/usr/bin/env bash
# Prints tkins's sound conversion beside sox's own conversion of the same
# file: the time for a 3 s, 44.1 kHz, 16-bit stereo source (goal: no slower
# than sox), and the SNR against an ideal 11025 Hz reference (-r 11025) of
# a tone + chirp and of a signal with content above the new Nyquist
# frequency (goal: within 0.2 dB of the 8-bit TPDF-dithered limit).
# Usage: tests/bench/convert_bench.sh [build dir]   (default build/gcc)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=$(realpath "${1:-build/gcc}")
TKINS=$BUILD/inserter/tkins
RUNS=${TK_BENCH_RUNS:-20}
HELPER=tests/bench/convert_snr.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp /usr/share/games/doom/freedoom2.wad "$work/DOOM.WAD"

for signal in tone-chirp above-nyquist; do
  python3 "$HELPER" make "$signal" "$work/$signal.wav"
done

# Median wall times in ms of RUNS runs each of two commands (separated by
# "--"), run alternately so that both see the same machine load.
median_pair_ms() {
  python3 - "$RUNS" "$@" <<'EOF'
import subprocess, sys, time
runs, args = int(sys.argv[1]), sys.argv[2:]
split = args.index("--")
cmds = [args[:split], args[split + 1:]]
times = [[], []]
for _ in range(runs):
    for i, cmd in enumerate(cmds):
        t = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times[i].append((time.perf_counter() - t) * 1000)
print(" ".join("%.1f" % sorted(t)[len(t) // 2] for t in times))
EOF
}

src=$work/tone-chirp.wav
echo "Conversion of a 3 s 44.1 kHz 16-bit stereo WAV, median wall time of $RUNS runs:"
for rate in 11025 22050; do
  read -r t_tkins t_sox < <(median_pair_ms "$TKINS" --wad "$work/DOOM.WAD" 01 -s "$src" -r "$rate" -q \
    -- sox "$src" -r "$rate" -c 1 -b 8 -e unsigned-integer "$work/sox.wav")
  printf "  to %5s Hz: tkins %6s ms   sox %6s ms   (tkins dry run: decode, mix, VHQ resample, dither, WAD checked)\n" \
    "$rate" "$t_tkins" "$t_sox"
done
# The conversion is deterministic, so inserting one source again finds the
# lump already there and writes nothing: alternate two sources, and check
# after each run that the WAD's sound 01 did change.
t_write=$(python3 - "$RUNS" "$TKINS" "$work/DOOM.WAD" "$src" "$work/above-nyquist.wav" <<'EOF'
import subprocess, sys, time
runs, tkins, wad, sources = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4:]
out = wad + ".01.wav"
def lump():
    subprocess.run([tkins, "--wad", wad, "01", "-e", out, "-q"], check=True, capture_output=True)
    with open(out, "rb") as f:
        return f.read()
times, last = [], lump()
for i in range(runs):
    t = time.perf_counter()
    subprocess.run([tkins, "--wad", wad, "01", "-s", sources[i % 2], "-r", "11025", "-x", "-q"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times.append((time.perf_counter() - t) * 1000)
    now = lump()
    if now == last:
        sys.exit("run %d wrote nothing" % (i + 1))
    last = now
print("%.1f" % sorted(times)[len(times) // 2])
EOF
)
printf "  tkins -x, the lump also written into freedoom2.wad with fsync (two sources in turn, each run writes): %s ms\n" "$t_write"

echo
echo "SNR against the ideal 11025 Hz reference (dB; limit = perfect conversion + 8-bit TPDF dither):"
printf "  %-14s %8s %8s %8s   %8s %8s\n" signal tkins sox limit "tkins-lim" "sox-lim"
for signal in tone-chirp above-nyquist; do
  "$TKINS" --wad "$work/DOOM.WAD" 01 -s "$work/$signal.wav" -r 11025 -x -q
  "$TKINS" --wad "$work/DOOM.WAD" 01 -e "$work/out.wav" -q
  read -r ours limit lag_ours < <(python3 "$HELPER" snr "$signal" "$work/out.wav" 16)
  sox "$work/$signal.wav" -r 11025 -c 1 -b 8 -e unsigned-integer "$work/sox.wav" 2>/dev/null
  read -r theirs _ lag_sox < <(python3 "$HELPER" snr "$signal" "$work/sox.wav")
  printf "  %-14s %8s %8s %8s   %8s %8s\n" "$signal" "$ours" "$theirs" "$limit" \
    "$(awk -v a="$ours" -v b="$limit" 'BEGIN { printf "%+.2f", a - b }')" \
    "$(awk -v a="$theirs" -v b="$limit" 'BEGIN { printf "%+.2f", a - b }')"
  if [ "$lag_ours" != 0 ] || [ "$lag_sox" != 0 ]; then
    echo "    (best alignment: tkins lag $lag_ours, sox lag $lag_sox samples)"
  fi
done
