// DMX sound lumps and the marked WAV (see dmx.h).
#include "inserter/dmx.h"

#include "inserter/audio.h"
#include "inserter/bytes.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The "dmx " chunk of a marked WAV:
//    0  10  "tkins dmx" and a NUL
//   10   2  version: 1 for a sound, 2 for the stand-in of a lump that is none
//   12   2  lump format (0 in a stand-in)
//   14   2  lump rate (a stand-in's: the rate of its silence)
//   16   4  lump sample count (a stand-in's: the samples of its silence)
//   20   4  T, the number of bytes behind the samples (a stand-in's: the lump)
//   24   4  CRC-32 of the count samples followed by the T bytes
//   28   T  those bytes
static const char MARK_TEXT[10] = "tkins dmx";
static const int MARK_VERSION = 1;
static const int STAND_IN_MARK_VERSION = 2;
static const uint32_t MARK_FIXED_SIZE = 28;

static const uint32_t WAV_MAX_DATA = 0x7fff0000u;  // keeps every RIFF size in 32 bits

bool decodeDmx(const unsigned char *lump, size_t size, DmxSound *sound, char *why, size_t whySize)
{
    if (size < (size_t)DMX_HEADER_SIZE) {
        snprintf(why, whySize, "lump of %zu bytes is too short for a sound header", size);
        return false;
    }
    unsigned format = getLe16(lump);
    unsigned rate = getLe16(lump + 2);
    uint32_t count = getLe32(lump + 4);
    if (format != (unsigned)DMX_FORMAT) {
        snprintf(why, whySize, "format %u, not a DMX digital sound (format 3)", format);
        return false;
    }
    if (rate == 0) {
        snprintf(why, whySize, "sample rate 0");
        return false;
    }
    if (count > size - DMX_HEADER_SIZE) {
        snprintf(why, whySize, "sample count %u but only %zu bytes of samples", (unsigned)count,
                 size - DMX_HEADER_SIZE);
        return false;
    }
    sound->rate = rate;
    sound->samples = lump + DMX_HEADER_SIZE;
    sound->count = count;
    sound->trailing = lump + DMX_HEADER_SIZE + count;
    sound->trailingSize = (uint32_t)(size - DMX_HEADER_SIZE - count);
    return true;
}

bool decodePlayedSound(const unsigned char *lump, size_t size, DmxSound *sound, char *why, size_t whySize)
{
    if (!decodeDmx(lump, size, sound, why, whySize))
        return false;
    if (sound->count > 2u * DMX_PAD) {
        sound->samples += DMX_PAD;
        sound->count -= 2u * DMX_PAD;
    }
    return true;
}

unsigned char *encodeDmx(unsigned rate, const unsigned char *body, uint32_t n, uint32_t *lumpSize)
{
    if (rate == 0 || rate > 0xffff || n > DMX_MAX_COUNT)
        return nullptr;
    // A sound too short is lengthened with silence, so its last sample and
    // its end pad are silence too.
    uint32_t minBody = DMX_MIN_COUNT - 2 * DMX_PAD;
    uint32_t bodySize = n < minBody ? minBody : n;
    uint32_t count = bodySize + 2 * DMX_PAD;
    unsigned char *lump = (unsigned char *)malloc(DMX_HEADER_SIZE + count);
    if (!lump)
        return nullptr;
    putLe16(lump, DMX_FORMAT);
    putLe16(lump + 2, rate);
    putLe32(lump + 4, count);
    unsigned char *s = lump + DMX_HEADER_SIZE;
    if (n > 0)
        memcpy(s + DMX_PAD, body, n);
    memset(s + DMX_PAD + n, DMX_SILENCE, bodySize - n);
    memset(s, s[DMX_PAD], DMX_PAD);
    memset(s + DMX_PAD + bodySize, s[DMX_PAD + bodySize - 1], DMX_PAD);
    *lumpSize = DMX_HEADER_SIZE + count;
    return lump;
}

unsigned char *rebuildDmx(const DmxSound *sound, uint32_t *lumpSize)
{
    uint64_t size = (uint64_t)DMX_HEADER_SIZE + sound->count + sound->trailingSize;
    if (sound->rate == 0 || sound->rate > 0xffff || size > 0xffffffffu)
        return nullptr;
    unsigned char *lump = (unsigned char *)malloc(size);
    if (!lump)
        return nullptr;
    putLe16(lump, DMX_FORMAT);
    putLe16(lump + 2, sound->rate);
    putLe32(lump + 4, sound->count);
    memcpy(lump + DMX_HEADER_SIZE, sound->samples, sound->count);
    if (sound->trailingSize > 0)
        memcpy(lump + DMX_HEADER_SIZE + sound->count, sound->trailing, sound->trailingSize);
    *lumpSize = (uint32_t)size;
    return lump;
}

// The CRC-32 (IEEE 802.3, reflected) tables for eight bytes at a time:
// CRC_TABLES[0] is the byte-wise table, CRC_TABLES[k][b] the CRC of byte b
// followed by k zero bytes. Built by the compiler, so they lie in the
// program's read-only data and a run that checks one sound builds nothing.
struct CrcTables {
    uint32_t t[8][256];
};

static constexpr CrcTables makeCrcTables()
{
    CrcTables tables = {};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        tables.t[0][i] = c;
    }
    for (int k = 1; k < 8; k++)
        for (uint32_t i = 0; i < 256; i++)
            tables.t[k][i] = (tables.t[k - 1][i] >> 8) ^ tables.t[0][tables.t[k - 1][i] & 0xff];
    return tables;
}

static constexpr CrcTables CRC_TABLES = makeCrcTables();

uint32_t crc32Update(uint32_t crc, const unsigned char *data, size_t size)
{
    const uint32_t(*t)[256] = CRC_TABLES.t;
    crc = ~crc;
    size_t i = 0;
    // Eight bytes a step (the sound of a marked WAV is checked at every
    // restore): the four of the running CRC and four more, each through
    // the table of the zero bytes that follow it in the step.
    for (; i + 8 <= size; i += 8) {
        uint32_t low = crc ^ getLe32(data + i);
        uint32_t high = getLe32(data + i + 4);
        crc = t[7][low & 0xff] ^ t[6][(low >> 8) & 0xff] ^ t[5][(low >> 16) & 0xff] ^ t[4][low >> 24] ^
              t[3][high & 0xff] ^ t[2][(high >> 8) & 0xff] ^ t[1][(high >> 16) & 0xff] ^ t[0][high >> 24];
    }
    for (; i < size; i++)
        crc = t[0][(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

static uint32_t soundCrc(const unsigned char *samples, uint32_t count, const unsigned char *trailing,
                         uint32_t trailingSize)
{
    uint32_t crc = crc32Update(0, samples, count);
    return crc32Update(crc, trailing, trailingSize);
}

// The marked WAV of sound, its mark of version (format is the lump's,
// 0 in a stand-in).
static bool makeMarkedWav(const DmxSound *sound, int version, unsigned format, unsigned char **wav,
                          size_t *wavSize)
{
    if (sound->count > WAV_MAX_DATA || sound->trailingSize > WAV_MAX_DATA - sound->count)
        return false;
    uint32_t dataChunk = 8 + sound->count + (sound->count & 1);
    uint32_t markBody = MARK_FIXED_SIZE + sound->trailingSize;
    uint32_t markChunk = 8 + markBody + (markBody & 1);
    size_t size = 12 + 8 + 16 + dataChunk + markChunk;
    unsigned char *p = (unsigned char *)calloc(size, 1);
    if (!p)
        return false;
    memcpy(p, "RIFF", 4);
    putLe32(p + 4, (uint32_t)(size - 8));
    memcpy(p + 8, "WAVE", 4);
    // fmt: PCM, mono, 8 bits, one byte a frame.
    unsigned char *f = p + 12;
    memcpy(f, "fmt ", 4);
    putLe32(f + 4, 16);
    putLe16(f + 8, 1);
    putLe16(f + 10, 1);
    putLe32(f + 12, sound->rate);
    putLe32(f + 16, sound->rate);
    putLe16(f + 20, 1);
    putLe16(f + 22, 8);
    unsigned char *d = f + 24;
    memcpy(d, "data", 4);
    putLe32(d + 4, sound->count);
    memcpy(d + 8, sound->samples, sound->count);
    unsigned char *m = d + dataChunk;
    memcpy(m, DMX_MARK_CHUNK, 4);
    putLe32(m + 4, markBody);
    memcpy(m + 8, MARK_TEXT, sizeof MARK_TEXT);
    putLe16(m + 18, (unsigned)version);
    putLe16(m + 20, format);
    putLe16(m + 22, sound->rate);
    putLe32(m + 24, sound->count);
    putLe32(m + 28, sound->trailingSize);
    putLe32(m + 32, soundCrc(sound->samples, sound->count, sound->trailing, sound->trailingSize));
    if (sound->trailingSize > 0)
        memcpy(m + 36, sound->trailing, sound->trailingSize);
    *wav = p;
    *wavSize = size;
    return true;
}

bool makeDmxWav(const DmxSound *sound, unsigned char **wav, size_t *wavSize)
{
    return makeMarkedWav(sound, MARK_VERSION, DMX_FORMAT, wav, wavSize);
}

bool makeStandInWav(const unsigned char *lump, uint32_t size, unsigned char **wav, size_t *wavSize)
{
    unsigned char silence[DMX_MIN_COUNT];
    memset(silence, DMX_SILENCE, sizeof silence);
    DmxSound standIn = { STAND_IN_RATE, silence, DMX_MIN_COUNT, lump, size };
    return makeMarkedWav(&standIn, STAND_IN_MARK_VERSION, 0, wav, wavSize);
}

// The chunks of a RIFF WAVE file that the mark needs; null when absent.
struct WavChunks {
    const unsigned char *fmt;
    uint32_t fmtSize;
    const unsigned char *data;
    uint32_t dataSize;
    const unsigned char *mark;
    uint32_t markSize;
};

// Walk the chunks of a RIFF WAVE file. False when it is not one or a
// chunk runs past the end of the bytes (a missing pad byte after the last
// chunk is harmless).
static bool findWavChunks(const unsigned char *file, size_t size, WavChunks *chunks)
{
    memset(chunks, 0, sizeof *chunks);
    SoundInput input = memoryInput(file, size);
    ChunkWalk walk;
    if (!startChunkWalk(&input, &walk) || walk.container != CONTAINER_RIFF)
        return false;
    unsigned char id[4];
    uint64_t offset = 0;
    uint32_t chunkSize = 0;
    while (nextChunk(&walk, id, &offset, &chunkSize) == 1) {
        if (chunkSize > size - offset)
            return false;
        const unsigned char *body = file + offset;
        if (memcmp(id, "fmt ", 4) == 0 && !chunks->fmt) {
            chunks->fmt = body;
            chunks->fmtSize = chunkSize;
        } else if (memcmp(id, "data", 4) == 0 && !chunks->data) {
            chunks->data = body;
            chunks->dataSize = chunkSize;
        } else if (memcmp(id, DMX_MARK_CHUNK, 4) == 0 && !chunks->mark) {
            chunks->mark = body;
            chunks->markSize = chunkSize;
        }
    }
    return true;
}

DmxWavResult takeDmxWav(unsigned char *file, size_t size, unsigned char **lump, uint32_t *lumpSize)
{
    WavChunks c;
    if (!findWavChunks(file, size, &c) || !c.mark)
        return DMX_WAV_NONE;
    if (c.markSize < MARK_FIXED_SIZE || memcmp(c.mark, MARK_TEXT, sizeof MARK_TEXT) != 0)
        return DMX_WAV_NONE;
    unsigned version = getLe16(c.mark + 10);
    if (version != (unsigned)MARK_VERSION && version != (unsigned)STAND_IN_MARK_VERSION)
        return DMX_WAV_NONE;
    bool standIn = version == (unsigned)STAND_IN_MARK_VERSION;
    unsigned format = getLe16(c.mark + 12);
    unsigned rate = getLe16(c.mark + 14);
    uint32_t count = getLe32(c.mark + 16);
    uint32_t trailingSize = getLe32(c.mark + 20);
    uint32_t crc = getLe32(c.mark + 24);
    if (format != (standIn ? 0u : (unsigned)DMX_FORMAT) || rate == 0 ||
        trailingSize != c.markSize - MARK_FIXED_SIZE ||
        (uint64_t)DMX_HEADER_SIZE + count + trailingSize > 0xffffffffu)
        return DMX_WAV_CHANGED;
    // The samples must still be the 8-bit mono PCM at the lump's rate that
    // -e wrote, and unchanged.
    if (!c.fmt || c.fmtSize < 16 || !c.data || getLe16(c.fmt) != 1 || getLe16(c.fmt + 2) != 1 ||
        getLe32(c.fmt + 4) != rate || getLe16(c.fmt + 14) != 8 || c.dataSize != count)
        return DMX_WAV_CHANGED;
    const unsigned char *trailing = c.mark + MARK_FIXED_SIZE;
    if (soundCrc(c.data, count, trailing, trailingSize) != crc)
        return DMX_WAV_CHANGED;
    // The lump goes to the front of the file's bytes, which hold it with
    // room to spare. With the chunks in the order tkins writes them the
    // samples (behind the RIFF header, more than the lump's 8 header bytes
    // in) and then the bytes behind them (behind the samples and the mark)
    // each move down, so nothing is overwritten before it has moved. A
    // file whose mark comes before its samples (another program saved it
    // so) has the lump made aside and copied to the front.
    if (standIn) {
        memmove(file, trailing, trailingSize);
        *lumpSize = trailingSize;
    } else if (trailing > c.data) {
        memmove(file + DMX_HEADER_SIZE, c.data, count);
        memmove(file + DMX_HEADER_SIZE + count, trailing, trailingSize);
        putLe16(file, DMX_FORMAT);
        putLe16(file + 2, rate);
        putLe32(file + 4, count);
        *lumpSize = (uint32_t)(DMX_HEADER_SIZE + count + trailingSize);
    } else {
        DmxSound sound = { rate, c.data, count, trailing, trailingSize };
        unsigned char *aside = rebuildDmx(&sound, lumpSize);
        if (!aside)
            return DMX_WAV_CHANGED;
        memcpy(file, aside, *lumpSize);
        free(aside);
    }
    *lump = file;
    return standIn ? DMX_WAV_STAND_IN : DMX_WAV_EXACT;
}

DmxWavResult readDmxWav(const unsigned char *file, size_t size, unsigned char **lump, uint32_t *lumpSize)
{
    unsigned char *copy = (unsigned char *)malloc(size > 0 ? size : 1);
    if (!copy)
        return DMX_WAV_NONE;
    memcpy(copy, file, size);
    DmxWavResult result = takeDmxWav(copy, size, lump, lumpSize);
    if (result != DMX_WAV_EXACT && result != DMX_WAV_STAND_IN)
        free(copy);
    return result;
}

unsigned dmxWavMarkRate(const unsigned char *file, size_t size)
{
    WavChunks c;
    if (!findWavChunks(file, size, &c) || !c.mark || c.markSize < MARK_FIXED_SIZE ||
        memcmp(c.mark, MARK_TEXT, sizeof MARK_TEXT) != 0 || getLe16(c.mark + 10) != MARK_VERSION)
        return 0;
    return getLe16(c.mark + 14);
}
