// Loudness for tkins --match: a sound's EBU R128 integrated loudness
// (libebur128), and the gain that brings one sound to another's loudness
// without its peak passing what the 8-bit lump holds.
//
// A sound shorter than the standard's 400 ms block is measured over one
// block that holds it, padded with silence: DOOM's sounds are often that
// short, and the ear sums a short sound's energy over about that long.
//
// libebur128 is loaded by the first measurement (only --match measures),
// not when tkins starts.
#ifndef TK_INSERTER_LOUDNESS_H
#define TK_INSERTER_LOUDNESS_H

#include <stddef.h>
#include <stdint.h>

#include "inserter/audio.h"
#include "inserter/trim.h"

const double LOUDNESS_BLOCK_MS = 400.0;  // the standard's gating block

// The file the loudness meter is loaded from (the Debian package depends
// on the package that holds it).
const char EBUR128_LIBRARY[] = "libebur128.so.1";

// Load libebur128's functions (once). False with a one-line reason
// ("cannot load libebur128.so.1: ...") in why.
bool loadLoudnessMeter(char *why, size_t whySize);

// The integrated loudness (LUFS) of n mono samples (full scale -1.0..1.0)
// at rate Hz. False with a one-line reason in why when the sound is too
// quiet to measure (below the standard's -70 LUFS gate) or cannot be.
bool measureLoudness(const float *x, uint32_t n, unsigned rate, double *lufs, char *why, size_t whySize);

// The loudness of a DMX lump's sound as an engine plays it (pads left out).
bool measureLumpLoudness(const unsigned char *lump, size_t size, double *lufs, char *why, size_t whySize);

// The gain in dB that takes a sound of loudness fromLufs to toLufs, then
// offsetDb more, lowered where it would lift peak (the sound's largest
// magnitude) past AUDIO_NORMALIZED_PEAK; *limited tells whether it was.
double matchingGainDb(double fromLufs, double toLufs, double offsetDb, double peak, bool *limited);

// How a conversion is shaped besides its rate: the trim and the level.
struct SoundShaping {
    bool trim;          // --trim: the silence around the sound cut (see trim.h)
    bool match;         // --match: brought to targetLufs, limited by the peak
    double targetLufs;  // the loudness of the sound it replaces, when match
    double gainDb;      // --gain; with match, added to the matched level
    bool normalize;     // --normalize; with match it adds nothing (match sets the level)
};

// What the shaping did, for the report.
struct ShapingNotes {
    uint32_t decodedCount;  // samples before the trim
    double sourceLufs;      // the sound's loudness before its level changed (match only)
    double appliedDb;       // the gain applied in all
    bool limited;           // the peak held the match back
};

// What a shaped conversion ended with.
enum ShapeResult {
    SHAPE_OK,      // *sound holds the converted sound
    SHAPE_FAILED,  // not decoded or not measured: why says so
    SHAPE_SILENT,  // trim found nothing above TRIM_SILENT_DBFS: why says so
};

// Convert input to the lump's samples at rate (0: chooseLumpRate) as
// convertSoundWithGain does, trimmed and levelled as shaping says. The
// samples are dithered once, after the level is set. *sound is empty on
// failure.
ShapeResult convertShapedSound(SoundInput *input, unsigned rate, const SoundShaping *shaping,
                               ConvertedSound *sound, ShapingNotes *notes, char *why, size_t whySize);

#endif
