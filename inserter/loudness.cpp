// EBU R128 loudness through libebur128, and conversions that are trimmed
// and level-matched.
#include "inserter/loudness.h"

#include <ebur128.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "inserter/dmx.h"
#include "inserter/loader.h"
#include "inserter/maths.h"

// libebur128's functions that a measurement uses; their types come from
// its header.
struct Ebur128Api {
    decltype(&ebur128_init) init;
    decltype(&ebur128_add_frames_float) addFramesFloat;
    decltype(&ebur128_loudness_global) loudnessGlobal;
    decltype(&ebur128_destroy) destroy;
};

// Null until loadLoudnessMeter fills it through EBUR128_SYMBOLS, so a call through these pointers
// must come after that function has returned true.
static Ebur128Api ebur128;
// Set only once every slot is filled, so a failed load is tried again by the next measurement.
static bool ebur128Loaded;

// The slots are written as data pointers, as dlsym's contract has
// function pointers written.
static const LibrarySymbol EBUR128_SYMBOLS[] = {
    { "ebur128_init", (void **)&ebur128.init },
    { "ebur128_add_frames_float", (void **)&ebur128.addFramesFloat },
    { "ebur128_loudness_global", (void **)&ebur128.loudnessGlobal },
    { "ebur128_destroy", (void **)&ebur128.destroy },
};

bool loadLoudnessMeter(char *why, size_t whySize)
{
    if (ebur128Loaded)
        return true;
    char reason[256];
    if (!loadLibrary(EBUR128_LIBRARY, EBUR128_SYMBOLS, sizeof EBUR128_SYMBOLS / sizeof EBUR128_SYMBOLS[0],
                     reason, sizeof reason)) {
        snprintf(why, whySize, "cannot load %.200s", reason);
        return false;
    }
    ebur128Loaded = true;
    return true;
}

bool measureLoudness(const float *x, uint32_t n, unsigned rate, double *lufs, char *why, size_t whySize)
{
    if (rate == 0) {
        snprintf(why, whySize, "cannot measure its loudness: no rate");
        return false;
    }
    char reason[256];
    if (!loadLoudnessMeter(reason, sizeof reason)) {
        snprintf(why, whySize, "cannot measure its loudness: %s", reason);
        return false;
    }
    // One channel, integrated loudness only. Past the null check, every path must reach destroy
    // below, which is why errors are gathered in ok instead of returning early.
    ebur128_state *state = ebur128.init(1, rate, EBUR128_MODE_I);
    if (!state) {
        snprintf(why, whySize, "cannot measure its loudness: out of memory");
        return false;
    }
    bool ok = n == 0 || ebur128.addFramesFloat(state, x, n) == EBUR128_SUCCESS;
    // Silence up to one whole block for a sound shorter than that.
    uint32_t block = (uint32_t)ceil(LOUDNESS_BLOCK_MS * rate / 1000.0);
    // At 11025 Hz a block is 4410 samples, so a sound of 1000 gets 3410 zeros after it. The test n
    // < block also keeps the unsigned block - n from wrapping.
    if (ok && n < block) {
        float *pad = (float *)calloc(block - n, sizeof(float));
        ok = pad && ebur128.addFramesFloat(state, pad, block - n) == EBUR128_SUCCESS;
        free(pad);
    }
    double value = -HUGE_VAL;
    ok = ok && ebur128.loudnessGlobal(state, &value) == EBUR128_SUCCESS;
    ebur128.destroy(&state);
    if (!ok) {
        snprintf(why, whySize, "cannot measure its loudness");
        return false;
    }
    // The library reports minus infinity with a success code when no block passes its gate, so ok
    // alone does not prove there is a usable number.
    if (!isfinite(value)) {
        snprintf(why, whySize, "too quiet to measure its loudness (below -70 LUFS)");
        return false;
    }
    *lufs = value;
    return true;
}

bool measureLumpLoudness(const unsigned char *lump, size_t size, double *lufs, char *why, size_t whySize)
{
    DmxSound sound;
    if (!decodePlayedSound(lump, size, &sound, why, whySize))
        return false;
    // Room for at least one sample, because malloc(0) may return null and an empty sound would
    // then be reported as out of memory.
    float *x = (float *)malloc(sizeof(float) * (sound.count ? sound.count : 1));
    if (!x) {
        snprintf(why, whySize, "out of memory");
        return false;
    }
    // Unsigned bytes are centred on 128: 0 becomes -1.0, 128 becomes 0.0 and 255 becomes about
    // 0.992.
    for (uint32_t i = 0; i < sound.count; i++)
        x[i] = (float)(((int)sound.samples[i] - 128) / 128.0);
    bool ok = measureLoudness(x, sound.count, sound.rate, lufs, why, whySize);
    free(x);
    return ok;
}

double matchingGainDb(double fromLufs, double toLufs, double offsetDb, double peak, bool *limited)
{
    // From -20 to -14 LUFS with an offset of 2 gives 8 dB. The offset is added before the limit,
    // so it cannot push the peak past it either.
    double gain = toLufs - fromLufs + offsetDb;
    *limited = false;
    if (peak > 0.0) {
        // The gain that puts the peak exactly on AUDIO_NORMALIZED_PEAK. A peak at half of that
        // allows about 6.02 dB, so a wanted 8 dB is cut to 6.02 and limited is set. A peak of zero
        // has no such bound and would divide by zero.
        double most = 20.0 * takeLog10(AUDIO_NORMALIZED_PEAK / peak);
        if (gain > most) {
            gain = most;
            *limited = true;
        }
    }
    return gain;
}

// The gain in dB shaping gives x, as convertSoundWithGain sets the level
// without match. False (why) when the loudness cannot be measured.
static bool shapingGain(const float *x, uint32_t n, unsigned rate, const SoundShaping *shaping, double peak,
                        ShapingNotes *notes, char *why, size_t whySize)
{
    if (shaping->match) {
        if (!measureLoudness(x, n, rate, &notes->sourceLufs, why, whySize))
            return false;
        notes->appliedDb =
            matchingGainDb(notes->sourceLufs, shaping->targetLufs, shaping->gainDb, peak, &notes->limited);
        return true;
    }
    notes->appliedDb = shaping->gainDb;
    // Here gainDb comes on top of the normalizing gain and nothing limits the sum, unlike the
    // matched branch.
    if (shaping->normalize && peak > 0.0)
        notes->appliedDb += 20.0 * takeLog10(AUDIO_NORMALIZED_PEAK / peak);
    return true;
}

ShapeResult convertShapedSound(SoundInput *input, unsigned rate, const SoundShaping *shaping,
                               ConvertedSound *sound, ShapingNotes *notes, char *why, size_t whySize)
{
    // Cleared before anything can fail; samples and count are set only at the very end, so a
    // failed or silent result carries no buffer.
    memset(sound, 0, sizeof *sound);
    memset(notes, 0, sizeof *notes);
    float *x = nullptr;
    uint32_t n = 0;
    unsigned target = 0;
    if (!decodeAtRate(input, rate, &x, &n, &sound->source, &target, why, whySize))
        return SHAPE_FAILED;
    // Must be taken before trimSound, which is given the address of n to shorten it.
    notes->decodedCount = n;
    if (shaping->trim && trimSound(x, &n, target) == TRIM_SILENT) {
        snprintf(why, whySize, "nothing louder than %.0f dBFS: the sound is silent", TRIM_SILENT_DBFS);
        free(x);
        return SHAPE_SILENT;
    }
    // Measured after the trim and before the gain, since both the limit and the normalizing gain
    // are worked out from the unscaled peak.
    double peak = peakOfSamples(x, n);
    unsigned char *samples = (unsigned char *)malloc(n > 0 ? n : 1);
    if (!samples || !shapingGain(x, n, target, shaping, peak, notes, why, whySize)) {
        // shapingGain is skipped when the allocation failed and otherwise has written its own
        // reason, which must not be overwritten.
        if (!samples)
            snprintf(why, whySize, "out of memory");
        free(samples);
        free(x);
        return SHAPE_FAILED;
    }
    // Decibels to an amplitude factor: -20 dB gives 0.1, 6 dB about 1.995.
    double scale = raisePower(10.0, notes->appliedDb / 20.0);
    if (scale != 1.0) {
        for (uint32_t i = 0; i < n; i++)
            x[i] = (float)(x[i] * scale);
    }
    // The scaled peak follows from the factor without a second scan, and can exceed full scale
    // when the gain was not limited.
    sound->peak = peak * scale;
    sound->clipped = ditherToU8(x, n, samples);
    free(x);
    // The buffer passes to sound here; only x is freed on success.
    sound->samples = samples;
    sound->count = n;
    sound->rate = target;
    sound->copied = false;
    return SHAPE_OK;
}
