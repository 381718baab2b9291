// Audio conversion (see audio.h): libsndfile decoding the input in place,
// the mix-down to mono, libsoxr for the rate, our own TPDF dither. What
// an input is and the checks on its container are in audio_input.cpp.
#include "inserter/audio.h"

#include <math.h>
#include <sndfile.h>
#include <soxr.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "inserter/bytes.h"
#include "inserter/loader.h"
#include "inserter/maths.h"
#include "platform/host_files.h"

// Samples beyond this many times full scale are clipped on input: they
// clip on output anyway, and it keeps the resampler's sums finite.
static const float INPUT_LIMIT = 8.0f;
static const uint32_t DITHER_SEED = 0x746b696eu;  // "tkin"
static const sf_count_t READ_BLOCK = 4096;        // frames per read, and per call of the resampler

// ---- The libraries, loaded by the first conversion that needs them --------

// libsndfile's functions that decoding uses; their types come from its
// header.
struct SndfileApi {
    decltype(&sf_open_virtual) openVirtual;
    decltype(&sf_strerror) strerror;
    decltype(&sf_command) command;
    decltype(&sf_readf_float) readfFloat;
    decltype(&sf_error) error;
    decltype(&sf_close) close;
};

// libsoxr's functions that a rate conversion uses.
struct SoxrApi {
    decltype(&soxr_io_spec) ioSpec;
    decltype(&soxr_quality_spec) qualitySpec;
    decltype(&soxr_runtime_spec) runtimeSpec;
    decltype(&soxr_create) create;
    decltype(&soxr_process) process;
    decltype(&soxr_delete) destroy;
};

static SndfileApi sndfile;
static SoxrApi soxr;
static bool sndfileLoaded;
static bool soxrLoaded;

// The tables of what the records hold. The slots are written as data
// pointers, as dlsym's contract has function pointers written.
static const LibrarySymbol SNDFILE_SYMBOLS[] = {
    { "sf_open_virtual", (void **)&sndfile.openVirtual },
    { "sf_strerror", (void **)&sndfile.strerror },
    { "sf_command", (void **)&sndfile.command },
    { "sf_readf_float", (void **)&sndfile.readfFloat },
    { "sf_error", (void **)&sndfile.error },
    { "sf_close", (void **)&sndfile.close },
};

static const LibrarySymbol SOXR_SYMBOLS[] = {
    { "soxr_io_spec", (void **)&soxr.ioSpec },           { "soxr_quality_spec", (void **)&soxr.qualitySpec },
    { "soxr_runtime_spec", (void **)&soxr.runtimeSpec }, { "soxr_create", (void **)&soxr.create },
    { "soxr_process", (void **)&soxr.process },          { "soxr_delete", (void **)&soxr.destroy },
};

// Load soname's symbols once (*loaded says it was). False with
// "cannot load ..." in why.
static bool loadOnce(const char *soname, const LibrarySymbol *symbols, size_t count, bool *loaded, char *why,
                     size_t whySize)
{
    if (*loaded)
        return true;
    char reason[256];
    if (!loadLibrary(soname, symbols, count, reason, sizeof reason)) {
        snprintf(why, whySize, "cannot load %.200s", reason);
        return false;
    }
    *loaded = true;
    return true;
}

bool loadSoundDecoder(char *why, size_t whySize)
{
    return loadOnce(SNDFILE_LIBRARY, SNDFILE_SYMBOLS, sizeof SNDFILE_SYMBOLS / sizeof SNDFILE_SYMBOLS[0],
                    &sndfileLoaded, why, whySize);
}

bool loadResampler(char *why, size_t whySize)
{
    return loadOnce(SOXR_LIBRARY, SOXR_SYMBOLS, sizeof SOXR_SYMBOLS / sizeof SOXR_SYMBOLS[0], &soxrLoaded,
                    why, whySize);
}

// ---- libsndfile reading an input -------------------------------------------

// libsndfile's view of an input.
static sf_count_t inputLength(void *user) { return (sf_count_t)((SoundInput *)user)->size; }

static sf_count_t inputSeek(sf_count_t offset, int whence, void *user)
{
    SoundInput *in = (SoundInput *)user;
    sf_count_t base = whence == SEEK_CUR   ? (sf_count_t)in->pos
                      : whence == SEEK_END ? (sf_count_t)in->size
                                           : 0;
    sf_count_t to = base + offset;
    if (to < 0 || to > (sf_count_t)in->size)
        return -1;
    in->pos = (uint64_t)to;
    return to;
}

static sf_count_t inputRead(void *ptr, sf_count_t count, void *user)
{
    SoundInput *in = (SoundInput *)user;
    if (count <= 0)
        return 0;
    size_t got = readSoundInput(in, in->pos, ptr, (size_t)count);
    in->pos += got;
    return (sf_count_t)got;
}

static sf_count_t inputWrite(const void *, sf_count_t, void *) { return 0; }
static sf_count_t inputTell(void *user) { return (sf_count_t)((SoundInput *)user)->pos; }

static SF_VIRTUAL_IO INPUT_IO = { inputLength, inputSeek, inputRead, inputWrite, inputTell };

// ---- Decoding --------------------------------------------------------------

static void describeFormat(int format, char *text, size_t size)
{
    SF_FORMAT_INFO major = {};
    SF_FORMAT_INFO sub = {};
    major.format = format & SF_FORMAT_TYPEMASK;
    sub.format = format & SF_FORMAT_SUBMASK;
    bool haveMajor = sndfile.command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0;
    bool haveSub = sndfile.command(nullptr, SFC_GET_FORMAT_INFO, &sub, sizeof sub) == 0;
    snprintf(text, size, "%s, %s", haveMajor ? major.name : "unknown format",
             haveSub ? sub.name : "unknown encoding");
}

// Mix frames of channels floats down to their mean, so a mix never
// exceeds its loudest channel. Non-numbers become silence, infinities and
// absurd values are held at INPUT_LIMIT.
static void mixDown(const float *frames, sf_count_t n, int channels, float *out)
{
    float scale = 1.0f / (float)channels;
    for (sf_count_t i = 0; i < n; i++) {
        float v;
        if (channels == 1) {
            v = frames[i];
        } else if (channels == 2) {
            v = (frames[2 * i] + frames[2 * i + 1]) * 0.5f;
        } else {
            double sum = 0.0;
            for (int c = 0; c < channels; c++)
                sum += frames[i * channels + c];
            v = (float)sum * scale;
        }
        if (v != v)
            v = 0.0f;
        out[i] = v < -INPUT_LIMIT ? -INPUT_LIMIT : v > INPUT_LIMIT ? INPUT_LIMIT : v;
    }
}

// An open, checked source, read a block of mono samples at a time.
struct Decoder {
    SNDFILE *sf;
    SF_INFO info;
    float *block;  // READ_BLOCK frames of all channels
    float mono[READ_BLOCK];
    uint64_t limit;    // most frames accepted
    bool knownLength;  // info.frames is the true length
    uint64_t frames;   // the true length when known: info.frames, or a shorter fact chunk's
    uint64_t have;     // frames read so far
    int savedStderr;   // stderr while a talkative decoder runs, else -1
};

// Open input and refuse what is not a sound tkins takes (see
// decodeAtRate). The decoder is closed again on failure.
static bool openDecoder(SoundInput *input, Decoder *d, AudioSource *source, char *why, size_t whySize)
{
    memset(d, 0, sizeof *d);
    d->savedStderr = -1;
    char reason[256];
    if (!loadSoundDecoder(reason, sizeof reason)) {
        snprintf(why, whySize, "cannot decode it: %s", reason);
        return false;
    }
    input->pos = 0;
    d->savedStderr = looksLikeMpeg(input) ? muteStderr() : -1;
    d->sf = sndfile.openVirtual(&INPUT_IO, SFM_READ, &d->info, input);
    if (!d->sf) {
        unmuteStderr(d->savedStderr);
        snprintf(why, whySize, "not a sound file: %s", sndfile.strerror(nullptr));
        return false;
    }
    const SF_INFO &info = d->info;
    d->limit = (uint64_t)AUDIO_MAX_SECONDS * (uint64_t)(info.samplerate > 0 ? info.samplerate : 0);
    d->knownLength = info.frames >= 0 && info.frames != SF_COUNT_MAX;
    d->frames = d->knownLength ? (uint64_t)info.frames : 0;
    int sub = info.format & SF_FORMAT_SUBMASK;
    // GSM 6.10 decodes in whole blocks of 320 samples; the fact chunk says
    // where the sound ends inside the last one (behind it the decoder
    // makes a burst of noise).
    if (d->knownLength && sub == SF_FORMAT_GSM610) {
        uint64_t fact = wavFactFrames(input);
        if (fact > 0 && fact < d->frames)
            d->frames = fact;
    }
    source->rate = info.samplerate > 0 ? (unsigned)info.samplerate : 0;
    source->channels = info.channels;
    source->frames = d->frames;
    source->eightBit = sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_S8;
    describeFormat(info.format, source->format, sizeof source->format);
    if (info.channels <= 0)
        snprintf(why, whySize, "no channels");
    else if (info.samplerate < (int)AUDIO_MIN_SOURCE_RATE || info.samplerate > (int)AUDIO_MAX_SOURCE_RATE)
        snprintf(why, whySize, "sample rate %d Hz is outside %u-%u Hz", info.samplerate,
                 AUDIO_MIN_SOURCE_RATE, AUDIO_MAX_SOURCE_RATE);
    else if (d->knownLength && d->frames > d->limit)
        snprintf(why, whySize, "%.1f s long, more than the limit of %d s",
                 (double)d->frames / info.samplerate, AUDIO_MAX_SECONDS);
    else if (sampleChunkCut(input) || ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && oggCut(input)))
        snprintf(why, whySize, "truncated: the file ends inside its samples");
    else if (!(d->block = (float *)malloc(sizeof(float) * (size_t)READ_BLOCK * (size_t)info.channels)))
        snprintf(why, whySize, "out of memory");
    else
        return true;
    sndfile.close(d->sf);
    d->sf = nullptr;
    unmuteStderr(d->savedStderr);
    d->savedStderr = -1;
    return false;
}

// The next block of mono samples in d->mono: their number, 0 at the end,
// -1 (with why) when the sound is longer than the limit.
static sf_count_t readMonoBlock(Decoder *d, char *why, size_t whySize)
{
    sf_count_t want = READ_BLOCK;
    if (d->knownLength && d->frames - d->have < (uint64_t)want)
        want = (sf_count_t)(d->frames > d->have ? d->frames - d->have : 0);
    sf_count_t n = want > 0 ? sndfile.readfFloat(d->sf, d->block, want) : 0;
    if (n <= 0)
        return 0;
    if (d->have + (uint64_t)n > d->limit) {
        snprintf(why, whySize, "longer than the limit of %d s", AUDIO_MAX_SECONDS);
        return -1;
    }
    mixDown(d->block, n, d->info.channels, d->mono);
    d->have += (uint64_t)n;
    return n;
}

// After the last block: false (with why) when the sound was cut short,
// could not be decoded or held no samples.
static bool finishDecoder(Decoder *d, AudioSource *source, char *why, size_t whySize)
{
    if (d->knownLength && d->have < d->frames) {
        snprintf(why, whySize, "truncated: %llu of %llu frames", (unsigned long long)d->have,
                 (unsigned long long)d->frames);
        return false;
    }
    if (sndfile.error(d->sf) != SF_ERR_NO_ERROR) {
        snprintf(why, whySize, "cannot decode: %s", sndfile.strerror(d->sf));
        return false;
    }
    if (d->have == 0) {
        snprintf(why, whySize, "no samples");
        return false;
    }
    source->frames = d->have;
    return true;
}

static void closeDecoder(Decoder *d)
{
    if (d->sf)
        sndfile.close(d->sf);
    free(d->block);
    d->sf = nullptr;
    d->block = nullptr;
    unmuteStderr(d->savedStderr);
    d->savedStderr = -1;
}

// ---- A growing array of floats ---------------------------------------------

struct FloatArray {
    float *data;
    size_t count;
    size_t capacity;
};

// Make room for more floats behind count. False when memory runs out.
static bool reserveFloats(FloatArray *a, size_t more)
{
    if (a->count + more <= a->capacity)
        return true;
    size_t wanted = a->capacity * 2 > a->count + more ? a->capacity * 2 : a->count + more;
    float *bigger = (float *)realloc(a->data, sizeof(float) * wanted);
    if (!bigger)
        return false;
    a->data = bigger;
    a->capacity = wanted;
    return true;
}

// ---- Resampling ------------------------------------------------------------

static soxr_t createResampler(unsigned inRate, unsigned outRate, char *why, size_t whySize)
{
    char reason[256];
    if (!loadResampler(reason, sizeof reason)) {
        snprintf(why, whySize, "rate conversion failed: %s", reason);
        return nullptr;
    }
    soxr_io_spec_t io = soxr.ioSpec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr.qualitySpec(SOXR_VHQ, 0);
    // One channel gains nothing from threads, and starting them costs
    // more than the whole conversion of a short sound.
    soxr_runtime_spec_t runtime = soxr.runtimeSpec(1);
    soxr_error_t err = nullptr;
    soxr_t resampler = soxr.create(inRate, outRate, 1, &err, &io, &quality, &runtime);
    if (!resampler || err) {
        snprintf(why, whySize, "rate conversion failed: %s", err ? err : "no resampler");
        if (resampler)
            soxr.destroy(resampler);
        return nullptr;
    }
    return resampler;
}

// Feed n samples (0 to flush what the filter holds) and append what comes
// out to out. Fed in blocks, soxr keeps small buffers: about twice as fast
// as handing it a whole sound at once.
static bool feedResampler(soxr_t resampler, double ratio, const float *in, size_t n, FloatArray *out,
                          char *why, size_t whySize)
{
    size_t at = 0;
    for (;;) {
        size_t length = n - at < (size_t)READ_BLOCK ? n - at : (size_t)READ_BLOCK;
        if (!reserveFloats(out, (size_t)(length * ratio) + 64)) {
            snprintf(why, whySize, "out of memory");
            return false;
        }
        size_t used = 0, done = 0;
        soxr_error_t err = soxr.process(resampler, n ? in + at : nullptr, length, &used,
                                        out->data + out->count, out->capacity - out->count, &done);
        if (err) {
            snprintf(why, whySize, "rate conversion failed: %s", err);
            return false;
        }
        out->count += done;
        at += used;
        if (n ? at >= n : done == 0)
            return true;
        if (n && used == 0 && done == 0) {
            snprintf(why, whySize, "rate conversion failed: no progress");
            return false;
        }
    }
}

// ---- Dither ----------------------------------------------------------------

// xorshift32: a fixed, portable sequence so conversions are reproducible.
static uint32_t nextRandom(uint32_t *state)
{
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return x;
}

// Uniform in [-0.5, 0.5).
static double uniformHalf(uint32_t *state) { return (double)nextRandom(state) / 4294967296.0 - 0.5; }

uint32_t ditherToU8(const float *in, uint32_t n, unsigned char *out)
{
    uint32_t state = DITHER_SEED;
    uint32_t clipped = 0;
    for (uint32_t i = 0; i < n; i++) {
        if (in[i] == 0.0f || !isfinite(in[i])) {
            out[i] = 0x80;
            continue;
        }
        double v = (double)in[i] * 128.0 + uniformHalf(&state) + uniformHalf(&state);
        long q = roundHalfAway(v < -1e6 ? -1e6 : v > 1e6 ? 1e6 : v);
        q += 128;
        if (q < 0 || q > 255)
            clipped++;
        out[i] = (unsigned char)(q < 0 ? 0 : q > 255 ? 255 : q);
    }
    return clipped;
}

// ---- The whole conversion --------------------------------------------------

unsigned chooseLumpRate(unsigned sourceRate)
{
    return sourceRate >= LUMP_HIGH_RATE ? LUMP_HIGH_RATE : LUMP_LOW_RATE;
}

// Decode input at target rate into out: resampled block by block when the
// rates differ, as decoded when they agree.
static bool decodeInto(SoundInput *input, unsigned rate, FloatArray *out, AudioSource *source,
                       unsigned *target, char *why, size_t whySize)
{
    Decoder d;
    if (!openDecoder(input, &d, source, why, whySize))
        return false;
    *target = rate ? rate : chooseLumpRate(source->rate);
    double ratio = (double)*target / source->rate;
    soxr_t resampler = nullptr;
    bool ok = true;
    if (*target != source->rate) {
        resampler = createResampler(source->rate, *target, why, whySize);
        ok = resampler != nullptr;
    }
    size_t expected = d.knownLength && d.frames > 0 ? (size_t)d.frames : (size_t)READ_BLOCK;
    if (ok && !reserveFloats(out, (size_t)(expected * ratio) + 64)) {
        snprintf(why, whySize, "out of memory");
        ok = false;
    }
    sf_count_t n = 0;
    while (ok && (n = readMonoBlock(&d, why, whySize)) > 0) {
        if (resampler) {
            ok = feedResampler(resampler, ratio, d.mono, (size_t)n, out, why, whySize);
        } else if (!(ok = reserveFloats(out, (size_t)n))) {
            snprintf(why, whySize, "out of memory");
        } else {
            memcpy(out->data + out->count, d.mono, sizeof(float) * (size_t)n);
            out->count += (size_t)n;
        }
    }
    ok = ok && n == 0 && finishDecoder(&d, source, why, whySize);
    if (ok && resampler)
        ok = feedResampler(resampler, ratio, nullptr, 0, out, why, whySize);
    if (resampler)
        soxr.destroy(resampler);
    closeDecoder(&d);
    return ok;
}

bool decodeAtRate(SoundInput *input, unsigned rate, float **samples, uint32_t *count, AudioSource *source,
                  unsigned *target, char *why, size_t whySize)
{
    FloatArray out = { nullptr, 0, 0 };
    if (!decodeInto(input, rate, &out, source, target, why, whySize)) {
        free(out.data);
        return false;
    }
    *samples = out.data;
    *count = (uint32_t)out.count;
    return true;
}

double peakOfSamples(const float *x, size_t n)
{
    double peak = 0.0;
    for (size_t i = 0; i < n; i++) {
        double v = fabs((double)x[i]);
        if (v > peak && isfinite(v))
            peak = v;
    }
    return peak;
}

// ---- The lump's own format, copied -----------------------------------------

// How libsndfile names the one format copied without it.
static const char PLAIN_U8_WAV_FORMAT[] = "WAV (Microsoft), Unsigned 8 bit PCM";

// A RIFF WAVE of plain 8-bit mono PCM at the rate the lump gets (rate, or
// chooseLumpRate) holds the lump's samples as they are: they are copied
// into *sound without libsndfile and its codecs loaded, as the decoder
// would have copied them. False, *sound untouched, for anything else
// (another encoding or layout, a fmt chunk with extras, samples cut short,
// none, more than AUDIO_MAX_SECONDS): the decoder judges those as every
// other source, and reports them.
static bool copyPlainU8Wav(const SoundInput *input, unsigned rate, ConvertedSound *sound)
{
    uint64_t fmtAt = 0;
    uint64_t dataAt = 0;
    uint32_t fmtSize = 0;
    uint32_t dataSize = 0;
    unsigned char fmt[18];
    if (!findWavChunk(input, "fmt ", &fmtAt, &fmtSize) || (fmtSize != 16 && fmtSize != 18) ||
        readSoundInput(input, fmtAt, fmt, fmtSize) != fmtSize || (fmtSize == 18 && getLe16(fmt + 16) != 0))
        return false;
    uint32_t sourceRate = getLe32(fmt + 4);
    bool plain = getLe16(fmt) == 1 && getLe16(fmt + 2) == 1 && getLe32(fmt + 8) == sourceRate &&
                 getLe16(fmt + 12) == 1 && getLe16(fmt + 14) == 8;
    if (!plain || sourceRate < AUDIO_MIN_SOURCE_RATE || sourceRate > AUDIO_MAX_SOURCE_RATE ||
        (rate ? rate : chooseLumpRate(sourceRate)) != sourceRate)
        return false;
    if (!findWavChunk(input, "data", &dataAt, &dataSize) || dataAt < fmtAt || dataSize == 0 ||
        dataSize > (uint64_t)AUDIO_MAX_SECONDS * sourceRate)
        return false;
    unsigned char *samples = (unsigned char *)malloc(dataSize);
    if (!samples || readSoundInput(input, dataAt, samples, dataSize) != dataSize) {
        free(samples);
        return false;
    }
    int peak = 0;
    for (uint32_t i = 0; i < dataSize; i++) {
        int v = samples[i] >= 128 ? samples[i] - 128 : 128 - samples[i];
        peak = v > peak ? v : peak;
    }
    memset(sound, 0, sizeof *sound);
    sound->samples = samples;
    sound->count = dataSize;
    sound->rate = sourceRate;
    sound->copied = true;
    sound->peak = peak / 128.0;
    sound->source.rate = sourceRate;
    sound->source.channels = 1;
    sound->source.frames = dataSize;
    sound->source.eightBit = true;
    snprintf(sound->source.format, sizeof sound->source.format, "%s", PLAIN_U8_WAV_FORMAT);
    return true;
}

bool convertSound(SoundInput *input, unsigned rate, ConvertedSound *sound, char *why, size_t whySize)
{
    return convertSoundWithGain(input, rate, 0.0, false, sound, why, whySize);
}

bool convertSoundWithGain(SoundInput *input, unsigned rate, double gainDb, bool normalize,
                          ConvertedSound *sound, char *why, size_t whySize)
{
    memset(sound, 0, sizeof *sound);
    if (gainDb == 0.0 && !normalize && copyPlainU8Wav(input, rate, sound))
        return true;
    FloatArray mono = { nullptr, 0, 0 };
    unsigned target = 0;
    if (!decodeInto(input, rate, &mono, &sound->source, &target, why, whySize)) {
        free(mono.data);
        return false;
    }
    unsigned char *samples = (unsigned char *)malloc(mono.count > 0 ? mono.count : 1);
    if (!samples) {
        snprintf(why, whySize, "out of memory");
        free(mono.data);
        return false;
    }
    // 8-bit mono at its own rate decodes to exact multiples of 1/128: its
    // bytes are given back as they are, without dither.
    bool copy = target == sound->source.rate && sound->source.eightBit && sound->source.channels == 1 &&
                gainDb == 0.0 && !normalize;
    double scale = raisePower(10.0, gainDb / 20.0);
    double peak = peakOfSamples(mono.data, mono.count);
    if (normalize && peak > 0.0)
        scale *= AUDIO_NORMALIZED_PEAK / peak;
    if (scale != 1.0) {
        for (size_t i = 0; i < mono.count; i++)
            mono.data[i] = (float)(mono.data[i] * scale);
    }
    sound->peak = peak * scale;
    if (copy) {
        for (size_t i = 0; i < mono.count; i++)
            samples[i] = (unsigned char)roundHalfEven(mono.data[i] * 128.0f + 128.0f);
    } else {
        sound->clipped = ditherToU8(mono.data, (uint32_t)mono.count, samples);
    }
    free(mono.data);
    sound->samples = samples;
    sound->count = (uint32_t)mono.count;
    sound->rate = target;
    sound->copied = copy;
    return true;
}

void freeConvertedSound(ConvertedSound *sound)
{
    free(sound->samples);
    sound->samples = nullptr;
    sound->count = 0;
}
