// Audio conversion (see audio.h): libsndfile over the file's bytes in
// memory, libsoxr for the rate, our own TPDF dither.
#include "inserter/audio.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <sndfile.h>
#include <soxr.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Samples beyond this many times full scale are clipped on input: they
// clip on output anyway, and it keeps the resampler's sums finite.
static const float INPUT_LIMIT = 8.0f;
static const uint32_t DITHER_SEED = 0x746b696eu;  // "tkin"
static const sf_count_t READ_BLOCK = 4096;        // frames per read

bool readSoundFile(const char *path, unsigned char **data, size_t *size, char *why, size_t whySize)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        snprintf(why, whySize, "cannot open: %s", strerror(errno));
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        snprintf(why, whySize, "not a regular file");
        close(fd);
        return false;
    }
    if (st.st_size == 0 || (uint64_t)st.st_size > AUDIO_MAX_FILE_SIZE) {
        if (st.st_size == 0)
            snprintf(why, whySize, "empty file");
        else
            snprintf(why, whySize, "file of %lld bytes is larger than the limit of %zu MiB",
                     (long long)st.st_size, AUDIO_MAX_FILE_SIZE >> 20);
        close(fd);
        return false;
    }
    size_t want = (size_t)st.st_size;
    unsigned char *buf = (unsigned char *)malloc(want);
    size_t got = 0;
    while (buf && got < want) {
        ssize_t n = read(fd, buf + got, want - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    int readErrno = errno;
    close(fd);
    if (!buf) {
        snprintf(why, whySize, "out of memory");
        return false;
    }
    if (got < want) {
        snprintf(why, whySize, "cannot read: %s", got == 0 ? strerror(readErrno) : "file shrank");
        free(buf);
        return false;
    }
    *data = buf;
    *size = got;
    return true;
}

unsigned chooseLumpRate(unsigned sourceRate)
{
    return sourceRate >= LUMP_HIGH_RATE ? LUMP_HIGH_RATE : LUMP_LOW_RATE;
}

// ---- libsndfile over memory -------------------------------------------

struct MemoryFile {
    const unsigned char *data;
    sf_count_t size;
    sf_count_t pos;
};

static sf_count_t memoryLength(void *user) { return ((MemoryFile *)user)->size; }

static sf_count_t memorySeek(sf_count_t offset, int whence, void *user)
{
    MemoryFile *m = (MemoryFile *)user;
    sf_count_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
    sf_count_t to = base + offset;
    if (to < 0 || to > m->size)
        return -1;
    m->pos = to;
    return to;
}

static sf_count_t memoryRead(void *ptr, sf_count_t count, void *user)
{
    MemoryFile *m = (MemoryFile *)user;
    sf_count_t left = m->size - m->pos;
    if (count > left)
        count = left;
    if (count <= 0)
        return 0;
    memcpy(ptr, m->data + m->pos, (size_t)count);
    m->pos += count;
    return count;
}

static sf_count_t memoryWrite(const void *, sf_count_t, void *) { return 0; }
static sf_count_t memoryTell(void *user) { return ((MemoryFile *)user)->pos; }

static SF_VIRTUAL_IO MEMORY_IO = { memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell };

// ---- Containers libsndfile reads leniently ----------------------------

static uint32_t le32(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static uint32_t be32(const unsigned char *p)
{
    return (uint32_t)p[3] | (uint32_t)p[2] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[0] << 24;
}

// True when a WAV's data chunk or an AIFF's SSND chunk claims more bytes
// than the file holds: libsndfile would quietly play the part that is left.
// A WAV data size of 0xffffffff (a stream never finished) means "to the end".
static bool sampleChunkCut(const unsigned char *file, size_t size)
{
    if (size < 12)
        return false;
    bool riff = memcmp(file, "RIFF", 4) == 0 && memcmp(file + 8, "WAVE", 4) == 0;
    bool aiff = memcmp(file, "FORM", 4) == 0 &&
                (memcmp(file + 8, "AIFF", 4) == 0 || memcmp(file + 8, "AIFC", 4) == 0);
    if (!riff && !aiff)
        return false;
    const char *sampleId = riff ? "data" : "SSND";
    size_t at = 12;
    while (size - at >= 8) {
        uint32_t chunkSize = riff ? le32(file + at + 4) : be32(file + at + 4);
        uint64_t left = size - at - 8;
        if (memcmp(file + at, sampleId, 4) == 0)
            return chunkSize > left && !(riff && chunkSize == 0xffffffffu);
        if (chunkSize > left)
            return false;  // a broken chunk before the samples: libsndfile judges
        at += 8 + (size_t)chunkSize + (chunkSize & 1);
        if (at > size)
            return false;
    }
    return false;
}

static void describeFormat(int format, char *text, size_t size)
{
    SF_FORMAT_INFO major = {};
    SF_FORMAT_INFO sub = {};
    major.format = format & SF_FORMAT_TYPEMASK;
    sub.format = format & SF_FORMAT_SUBMASK;
    bool haveMajor = sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0;
    bool haveSub = sf_command(nullptr, SFC_GET_FORMAT_INFO, &sub, sizeof sub) == 0;
    snprintf(text, size, "%s, %s", haveMajor ? major.name : "unknown format",
             haveSub ? sub.name : "unknown encoding");
}

bool decodeToMono(const unsigned char *file, size_t size, float **mono, uint32_t *frames,
                  AudioSource *source, char *why, size_t whySize)
{
    MemoryFile memory = { file, (sf_count_t)size, 0 };
    SF_INFO info = {};
    SNDFILE *sf = sf_open_virtual(&MEMORY_IO, SFM_READ, &info, &memory);
    if (!sf) {
        snprintf(why, whySize, "not a sound file: %s", sf_strerror(nullptr));
        return false;
    }
    float *out = nullptr;
    float *block = nullptr;
    uint64_t limit = (uint64_t)AUDIO_MAX_SECONDS * (uint64_t)info.samplerate;
    bool knownLength = info.frames >= 0 && info.frames != SF_COUNT_MAX;
    uint64_t have = 0;
    uint64_t capacity = 0;
    bool ok = false;

    source->rate = info.samplerate > 0 ? (unsigned)info.samplerate : 0;
    source->channels = info.channels;
    source->frames = knownLength ? (uint64_t)info.frames : 0;
    describeFormat(info.format, source->format, sizeof source->format);

    if (info.channels <= 0) {
        snprintf(why, whySize, "no channels");
        goto done;
    }
    if (info.samplerate < (int)AUDIO_MIN_SOURCE_RATE || info.samplerate > (int)AUDIO_MAX_SOURCE_RATE) {
        snprintf(why, whySize, "sample rate %d Hz is outside %u-%u Hz", info.samplerate,
                 AUDIO_MIN_SOURCE_RATE, AUDIO_MAX_SOURCE_RATE);
        goto done;
    }
    if (knownLength && (uint64_t)info.frames > limit) {
        snprintf(why, whySize, "%.1f s long, more than the limit of %d s",
                 (double)info.frames / info.samplerate, AUDIO_MAX_SECONDS);
        goto done;
    }
    if (sampleChunkCut(file, size)) {
        snprintf(why, whySize, "truncated: the file ends inside its samples");
        goto done;
    }
    block = (float *)malloc(sizeof(float) * (size_t)READ_BLOCK * (size_t)info.channels);
    capacity = knownLength ? (uint64_t)info.frames : (uint64_t)READ_BLOCK;
    out = (float *)malloc(sizeof(float) * (size_t)(capacity > 0 ? capacity : 1));
    if (!block || !out) {
        snprintf(why, whySize, "out of memory");
        goto done;
    }
    for (;;) {
        sf_count_t n = sf_readf_float(sf, block, READ_BLOCK);
        if (n <= 0)
            break;
        if (have + (uint64_t)n > limit) {
            snprintf(why, whySize, "longer than the limit of %d s", AUDIO_MAX_SECONDS);
            goto done;
        }
        if (have + (uint64_t)n > capacity) {
            uint64_t wanted = capacity * 2 > have + (uint64_t)n ? capacity * 2 : have + (uint64_t)n;
            float *bigger = (float *)realloc(out, sizeof(float) * (size_t)wanted);
            if (!bigger) {
                snprintf(why, whySize, "out of memory");
                goto done;
            }
            out = bigger;
            capacity = wanted;
        }
        // Mix down in floating point: the mean of the channels, so a mix
        // never exceeds its loudest channel. Non-numbers become silence.
        const float *frame = block;
        for (sf_count_t i = 0; i < n; i++, frame += info.channels) {
            double sum = 0.0;
            for (int c = 0; c < info.channels; c++) {
                float v = frame[c];
                if (!isfinite(v))
                    v = 0.0f;
                sum += v < -INPUT_LIMIT ? -INPUT_LIMIT : v > INPUT_LIMIT ? INPUT_LIMIT : v;
            }
            out[have + (uint64_t)i] = (float)(sum / info.channels);
        }
        have += (uint64_t)n;
    }
    if (knownLength && have < (uint64_t)info.frames) {
        snprintf(why, whySize, "truncated: %llu of %llu frames", (unsigned long long)have,
                 (unsigned long long)info.frames);
        goto done;
    }
    if (sf_error(sf) != SF_ERR_NO_ERROR) {
        snprintf(why, whySize, "cannot decode: %s", sf_strerror(sf));
        goto done;
    }
    if (have == 0) {
        snprintf(why, whySize, "no samples");
        goto done;
    }
    source->frames = have;
    *mono = out;
    *frames = (uint32_t)have;
    out = nullptr;
    ok = true;
done:
    free(out);
    free(block);
    sf_close(sf);
    return ok;
}

bool resampleMono(const float *in, uint32_t n, unsigned inRate, unsigned outRate, float **out,
                  uint32_t *outCount, char *why, size_t whySize)
{
    uint64_t wanted = ((uint64_t)n * outRate + inRate / 2) / inRate;
    if (wanted == 0)
        wanted = 1;
    float *buf = (float *)malloc(sizeof(float) * (size_t)wanted);
    if (!buf) {
        snprintf(why, whySize, "out of memory");
        return false;
    }
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    size_t done = 0;
    soxr_error_t err = soxr_oneshot(inRate, outRate, 1, in, n, nullptr, buf, (size_t)wanted, &done,
                                    &io, &quality, nullptr);
    if (err) {
        snprintf(why, whySize, "rate conversion failed: %s", err);
        free(buf);
        return false;
    }
    *out = buf;
    *outCount = (uint32_t)done;
    return true;
}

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
static double uniformHalf(uint32_t *state)
{
    return (double)nextRandom(state) / 4294967296.0 - 0.5;
}

void ditherToU8(const float *in, uint32_t n, unsigned char *out)
{
    uint32_t state = DITHER_SEED;
    for (uint32_t i = 0; i < n; i++) {
        if (in[i] == 0.0f || !isfinite(in[i])) {
            out[i] = 0x80;
            continue;
        }
        double v = (double)in[i] * 128.0 + uniformHalf(&state) + uniformHalf(&state);
        long q = lround(v < -1e6 ? -1e6 : v > 1e6 ? 1e6 : v);
        q += 128;
        out[i] = (unsigned char)(q < 0 ? 0 : q > 255 ? 255 : q);
    }
}

// An 8-bit source decodes to exact multiples of 1/128: give its bytes back.
static bool isEightBitMono(const unsigned char *file, size_t size)
{
    MemoryFile memory = { file, (sf_count_t)size, 0 };
    SF_INFO info = {};
    SNDFILE *sf = sf_open_virtual(&MEMORY_IO, SFM_READ, &info, &memory);
    if (!sf)
        return false;
    sf_close(sf);
    int sub = info.format & SF_FORMAT_SUBMASK;
    return info.channels == 1 && (sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_S8);
}

bool convertSound(const unsigned char *file, size_t size, unsigned rate, ConvertedSound *sound,
                  char *why, size_t whySize)
{
    memset(sound, 0, sizeof *sound);
    float *mono = nullptr;
    uint32_t frames = 0;
    if (!decodeToMono(file, size, &mono, &frames, &sound->source, why, whySize))
        return false;
    unsigned target = rate ? rate : chooseLumpRate(sound->source.rate);
    float *resampled = mono;
    uint32_t count = frames;
    bool copy = target == sound->source.rate && isEightBitMono(file, size);
    if (target != sound->source.rate &&
        !resampleMono(mono, frames, sound->source.rate, target, &resampled, &count, why, whySize)) {
        free(mono);
        return false;
    }
    unsigned char *samples = (unsigned char *)malloc(count > 0 ? count : 1);
    if (!samples) {
        snprintf(why, whySize, "out of memory");
        if (resampled != mono)
            free(resampled);
        free(mono);
        return false;
    }
    if (copy) {
        for (uint32_t i = 0; i < count; i++)
            samples[i] = (unsigned char)lrintf(mono[i] * 128.0f + 128.0f);
    } else {
        ditherToU8(resampled, count, samples);
    }
    if (resampled != mono)
        free(resampled);
    free(mono);
    sound->samples = samples;
    sound->count = count;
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
