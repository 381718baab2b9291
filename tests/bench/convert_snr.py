#!/usr/bin/env python3
"""Signals and SNR for convert_bench.sh (standard library only).

  convert_snr.py make SIGNAL OUT.wav
      writes SIGNAL as a 3 s, 44100 Hz, 16-bit stereo WAV
  convert_snr.py snr SIGNAL RESULT.wav [PAD]
      compares an 8-bit mono result at 11025 Hz with the ideal 11025 Hz
      reference of SIGNAL (PAD samples dropped at each end first) and
      prints "snr LIMIT" in dB, where LIMIT is the SNR that perfect
      conversion followed by 8-bit TPDF dither reaches: dither and rounding
      add noise of LSB^2/4 (1/12 rounding + 2/12 dither), LSB = 1/128.

Signals are sums of components given per channel; the mono mix is the
mean of the channels, and the ideal reference keeps the components below
11025/2 Hz, sampled exactly at 11025 Hz.
"""
import math
import struct
import sys
import wave

RATE_IN = 44100
RATE_OUT = 11025
SECONDS = 3.0
EDGE = 0.1  # seconds left out at each end: a signal that starts abruptly has no ideal band-limited version there


def sine(amplitude, hz):
    return ("sine", amplitude, hz)


def chirp(amplitude, f0, f1):
    return ("chirp", amplitude, f0, f1)


# Per signal: (left components, right components).
SIGNALS = {
    # a 1 kHz tone on the left, a 100 Hz -> 4 kHz linear chirp on the right
    "tone-chirp": ([sine(0.6, 1000.0)], [chirp(0.6, 100.0, 4000.0)]),
    # 1 and 3 kHz kept; 6, 9 and 15 kHz lie above the new Nyquist frequency
    "above-nyquist": ([sine(0.4, 1000.0), sine(0.3, 6000.0), sine(0.25, 15000.0)],
                      [sine(0.4, 3000.0), sine(0.3, 9000.0)]),
}


def value(component, t):
    if component[0] == "sine":
        _, a, hz = component
        return a * math.sin(2 * math.pi * hz * t)
    _, a, f0, f1 = component
    k = (f1 - f0) / SECONDS
    return a * math.sin(2 * math.pi * (f0 * t + 0.5 * k * t * t))


def top_frequency(component):
    return component[2] if component[0] == "sine" else max(component[2], component[3])


def make(name, path):
    left, right = SIGNALS[name]
    frames = bytearray()
    for n in range(int(SECONDS * RATE_IN)):
        t = n / RATE_IN
        for channel in (left, right):
            v = sum(value(c, t) for c in channel)
            frames += struct.pack("<h", max(-32768, min(32767, round(v * 32767))))
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE_IN)
        w.writeframes(bytes(frames))


def snr(name, path, pad):
    with wave.open(path, "rb") as w:
        if w.getnchannels() != 1 or w.getsampwidth() != 1 or w.getframerate() != RATE_OUT:
            sys.exit("%s: not 8-bit mono at %d Hz" % (path, RATE_OUT))
        data = w.readframes(w.getnframes())
    samples = [(b - 128) / 128.0 for b in data]
    if pad:
        samples = samples[pad:len(samples) - pad]
    kept = [c for channel in SIGNALS[name] for c in channel if top_frequency(c) < RATE_OUT / 2]

    def reference(n):
        # the mean of the two channels, so each component counts half
        return 0.5 * sum(value(c, n / RATE_OUT) for c in kept)

    edge = int(EDGE * RATE_OUT)
    last = min(len(samples), int(SECONDS * RATE_OUT)) - edge
    best = None
    for lag in range(-2, 3):  # both converters should need lag 0; a search shows it if not
        signal = noise = 0.0
        for n in range(edge, last):
            r = reference(n)
            e = samples[n + lag] - r
            signal += r * r
            noise += e * e
        if best is None or noise < best[1]:
            best = (signal, noise, lag)
    signal, noise, lag = best
    count = last - edge
    lsb = 1.0 / 128
    limit = 10 * math.log10((signal / count) / (lsb * lsb / 4))
    print("%.2f %.2f %d" % (10 * math.log10(signal / noise), limit, lag))


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
    elif len(sys.argv) >= 4 and sys.argv[1] == "snr":
        snr(sys.argv[2], sys.argv[3], int(sys.argv[4]) if len(sys.argv) > 4 else 0)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
