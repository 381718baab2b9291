// Trimming the silence around a sound.
#include "inserter/trim.h"

#include "inserter/maths.h"

#include <math.h>
#include <string.h>

// NaN and infinity become 0, as an infinite peak would spoil the threshold and a NaN would end the
// scans below too early.
static double magnitude(float v)
{
    double m = fabs((double)v);
    return isfinite(m) ? m : 0.0;
}

static uint32_t samplesOfMs(double ms, unsigned rate) { return (uint32_t)roundHalfAway(ms * rate / 1000.0); }

TrimResult findTrimSpan(const float *x, uint32_t n, unsigned rate, TrimSpan *span)
{
    span->start = 0;
    span->end = 0;
    double peak = 0.0;
    for (uint32_t i = 0; i < n; i++) {
        double m = magnitude(x[i]);
        if (m > peak)
            peak = m;
    }
    span->peakDb = peak > 0.0 ? 20.0 * takeLog10(peak) : -HUGE_VAL;
    // An empty sound also leaves here with its peak at minus infinity, so n - 1 below cannot wrap.
    if (!(span->peakDb >= TRIM_SILENT_DBFS))
        return TRIM_SILENT;
    double threshold = peak * raisePower(10.0, TRIM_THRESHOLD_DB / 20.0);
    uint32_t first = 0;
    // Needs no bound: the threshold is a hundredth of the peak, so the peak sample stops both
    // scans.
    while (magnitude(x[first]) < threshold)
        first++;
    uint32_t last = n - 1;
    while (magnitude(x[last]) < threshold)
        last--;
    uint32_t preRoll = samplesOfMs(TRIM_PRE_ROLL_MS, rate);
    uint32_t tail = samplesOfMs(TRIM_TAIL_MS, rate);
    span->start = first > preRoll ? first - preRoll : 0;
    // Comparing what follows last with tail avoids overflowing last + 1 + tail. With n = 1000,
    // last = 900 and tail = 220, only 99 samples follow, so the end stays at 1000.
    span->end = n - 1 - last > tail ? last + 1 + tail : n;
    return TRIM_KEPT;
}

TrimResult trimSound(float *x, uint32_t *n, unsigned rate)
{
    TrimSpan span;
    if (findTrimSpan(x, *n, rate, &span) != TRIM_KEPT)
        return TRIM_SILENT;
    uint32_t kept = span.end - span.start;
    bool cutStart = span.start > 0;
    bool cutEnd = span.end < *n;
    memmove(x, x + span.start, sizeof(float) * kept);
    // The fades run over the pre-roll and the tail: below the threshold,
    // so the sound itself keeps its level.
    uint32_t fadeIn = cutStart ? samplesOfMs(TRIM_PRE_ROLL_MS, rate) : 0;
    uint32_t fadeOut = cutEnd ? samplesOfMs(TRIM_TAIL_MS, rate) : 0;
    for (uint32_t i = 0; i < fadeIn && i < kept; i++)
        x[i] = (float)(x[i] * (double)i / fadeIn);
    // Mirrors the fade-in from the back: the final sample becomes 0 and the gain rises towards the
    // last loud one.
    for (uint32_t i = 0; i < fadeOut && i < kept; i++)
        x[kept - 1 - i] = (float)(x[kept - 1 - i] * (double)i / fadeOut);
    *n = kept;
    return TRIM_KEPT;
}
