// Trimming a sound: the silence before and after it is cut, so that it
// starts the moment DOOM plays it. What is silence is told relative to the
// sound's own peak: everything before the first sample and after the last
// one within TRIM_THRESHOLD_DB of the peak. A little is kept before that
// first sample (the onset's attack is often quieter than the threshold)
// and after the last, each faded over what is kept of it, so the cut
// itself makes no click. A sound whose peak is below TRIM_SILENT_DBFS
// holds nothing (a muted microphone) and is refused.
#ifndef TK_INSERTER_TRIM_H
#define TK_INSERTER_TRIM_H

#include <stdint.h>

const double TRIM_THRESHOLD_DB = -40.0;  // silence: this far below the sound's peak
const double TRIM_SILENT_DBFS = -60.0;   // a peak below this holds nothing at all
const double TRIM_PRE_ROLL_MS = 5.0;     // kept before the onset, faded in
const double TRIM_TAIL_MS = 20.0;        // kept after the last loud sample, faded out

// What trimming found.
enum TrimResult {
    TRIM_KEPT,    // the span holds the sound
    TRIM_SILENT,  // nothing above TRIM_SILENT_DBFS: nothing to keep
};

// The part of a sound that trimming keeps: samples start..end-1.
struct TrimSpan {
    uint32_t start;  // first sample kept
    uint32_t end;    // one past the last sample kept
    double peakDb;   // the sound's peak, dBFS
};

// Find the span of x[0..n-1] (full scale -1.0..1.0, at rate Hz) that
// trimming keeps. TRIM_SILENT (span empty) when the peak is below
// TRIM_SILENT_DBFS; non-numbers count as silence.
TrimResult findTrimSpan(const float *x, uint32_t n, unsigned rate, TrimSpan *span);

// Trim x in place: the kept span moved to the front, faded in where the
// start was cut and out where the end was, *n set to its length. On
// TRIM_SILENT x and *n are left as they were.
TrimResult trimSound(float *x, uint32_t *n, unsigned rate);

#endif
