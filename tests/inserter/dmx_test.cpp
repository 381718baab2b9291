// DMX lumps: the layout tkins writes, what the decoder refuses, and the
// marked WAV that gives every Freedoom sound lump back bit for bit.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "inserter/dmx.h"
#include "inserter/sounds.h"
#include "tests/inserter/inserter_fixture.h"

using fixture::Bytes;

// A lump of the header fields given (count need not match) and samples.
static Bytes lumpOf(unsigned format, unsigned rate, uint32_t count, const Bytes &samples)
{
    Bytes b(8 + samples.size());
    b[0] = format & 0xff;
    b[1] = format >> 8;
    b[2] = rate & 0xff;
    b[3] = rate >> 8;
    for (int i = 0; i < 4; i++)
        b[4 + i] = (count >> (8 * i)) & 0xff;
    std::copy(samples.begin(), samples.end(), b.begin() + 8);
    return b;
}

// ---- Encoding -------------------------------------------------------------

struct EncodeCase {
    uint32_t n;      // sound samples given
    uint32_t count;  // count the lump must carry
};

// clang-format off
static const EncodeCase ENCODE_CASES[] = {
    { 1, 49 },     // lengthened with silence up to the smallest count engines play
    { 16, 49 },
    { 17, 49 },    // exactly 49 with the pads: no silence added
    { 18, 50 },
    { 1000, 1032 },
};
// clang-format on

TEST(DmxEncode, LayoutHeaderPadsAndBody)
{
    for (const EncodeCase &c : ENCODE_CASES) {
        SCOPED_TRACE(c.n);
        Bytes body(c.n);
        for (uint32_t i = 0; i < c.n; i++)
            body[i] = (unsigned char)(0x10 + i * 7);  // first and last differ from silence
        uint32_t size = 0;
        unsigned char *lump = encodeDmx(22050, body.data(), c.n, &size);
        ASSERT_NE(lump, nullptr);
        ASSERT_EQ(size, c.count + 8);  // count is exactly the length - 8
        EXPECT_EQ(fixture::le16(lump), 3u);
        EXPECT_EQ(fixture::le16(lump + 2), 22050u);
        EXPECT_EQ(fixture::le32(lump + 4), c.count);
        const unsigned char *s = lump + 8;
        EXPECT_EQ(0, memcmp(s + 16, body.data(), c.n));
        for (uint32_t i = 16 + c.n; i < c.count - 16; i++)
            EXPECT_EQ(s[i], 0x80) << "silence at " << i;
        unsigned char last = s[c.count - 17];
        for (int i = 0; i < 16; i++) {
            EXPECT_EQ(s[i], body[0]) << "start pad " << i;
            EXPECT_EQ(s[c.count - 16 + i], last) << "end pad " << i;
        }
        if (c.n >= 17) {
            EXPECT_EQ(last, body[c.n - 1]);
        }
        free(lump);
    }
}

TEST(DmxEncode, RefusesRateZeroAndRatesAbove16Bits)
{
    unsigned char body[20] = {};
    uint32_t size;
    EXPECT_EQ(encodeDmx(0, body, 20, &size), nullptr);
    EXPECT_EQ(encodeDmx(65536, body, 20, &size), nullptr);
}

// ---- Decoding -------------------------------------------------------------

struct DecodeCase {
    const char *what;
    Bytes lump;
    bool ok;
    const char *reason;  // a word the refusal names
    uint32_t trailing;
};

TEST(DmxDecode, RefusesBrokenLumpsAndToleratesTrailingBytes)
{
    Bytes s60(60, 0x80);
    Bytes s70(70, 0x90);
    const DecodeCase cases[] = {
        { "empty", Bytes(), false, "short", 0 },
        { "7 bytes", Bytes(7, 3), false, "short", 0 },
        { "format 2", lumpOf(2, 11025, 60, s60), false, "format", 0 },
        { "format 0", lumpOf(0, 11025, 60, s60), false, "format", 0 },
        { "rate 0", lumpOf(3, 0, 60, s60), false, "rate", 0 },
        { "count past the end", lumpOf(3, 11025, 61, s60), false, "count", 0 },
        { "count 0xffffffff", lumpOf(3, 11025, 0xffffffffu, s60), false, "count", 0 },
        { "exact", lumpOf(3, 11025, 60, s60), true, "", 0 },
        { "trailing junk", lumpOf(3, 11025, 60, s70), true, "", 10 },
        { "header only", lumpOf(3, 11025, 0, Bytes()), true, "", 0 },
    };
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.what);
        DmxSound s;
        char why[200] = "";
        bool ok = decodeDmx(c.lump.data(), c.lump.size(), &s, why, sizeof why);
        ASSERT_EQ(ok, c.ok) << why;
        if (!ok) {
            EXPECT_NE(strstr(why, c.reason), nullptr) << why;
            continue;
        }
        EXPECT_EQ(s.rate, 11025u);
        EXPECT_EQ(s.samples, c.lump.data() + 8);
        EXPECT_EQ(s.trailingSize, c.trailing);
        EXPECT_EQ(s.count + s.trailingSize + 8, c.lump.size());
        uint32_t size = 0;
        unsigned char *again = rebuildDmx(&s, &size);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(Bytes(again, again + size), c.lump);
        free(again);
    }
}

TEST(DmxCrc, MatchesTheStandardCheckValue)
{
    const unsigned char text[] = "123456789";
    EXPECT_EQ(crc32Update(0, text, 9), 0xcbf43926u);
    EXPECT_EQ(crc32Update(crc32Update(0, text, 4), text + 4, 5), 0xcbf43926u);
}

// The CRC taken bit by bit, as the polynomial defines it.
static uint32_t crcBitByBit(const unsigned char *data, size_t size)
{
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < size; i++) {
        crc ^= data[i];
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

TEST(DmxCrc, EveryLengthAndStartAgreesWithTheBitwiseCrc)
{
    Bytes data(4096 + 64);
    uint32_t seed = 12345;
    for (unsigned char &b : data) {
        seed = seed * 1103515245u + 12345u;
        b = (unsigned char)(seed >> 24);
    }
    // Lengths around the eight-byte steps, from starts that are not
    // aligned, whole and in two pieces split off the step.
    for (size_t start = 0; start < 8; start++)
        for (size_t size : { 0, 1, 7, 8, 9, 15, 16, 17, 63, 4096 }) {
            const unsigned char *p = data.data() + start;
            uint32_t want = crcBitByBit(p, size);
            EXPECT_EQ(crc32Update(0, p, size), want) << "start " << start << " size " << size;
            size_t cut = size / 3;
            EXPECT_EQ(crc32Update(crc32Update(0, p, cut), p + cut, size - cut), want)
                << "start " << start << " size " << size << " cut " << cut;
        }
}

// ---- The marked WAV -------------------------------------------------------

// What libsndfile, an independent reader, makes of a WAV: rate, channels,
// subformat and the samples back as unsigned bytes.
static bool readWithSndfile(const Bytes &wav, const std::string &dir, SF_INFO *info, Bytes *samples)
{
    std::string path = dir + "/read.wav";
    if (!fixture::writeFile(path, wav))
        return false;
    *info = SF_INFO();
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, info);
    if (!f)
        return false;
    std::vector<short> s((size_t)info->frames * info->channels);
    sf_count_t n = sf_readf_short(f, s.data(), info->frames);
    sf_close(f);
    samples->clear();
    for (sf_count_t i = 0; i < n * info->channels; i++)
        samples->push_back((unsigned char)((s[i] >> 8) + 128));
    return true;
}

// The marked WAV makeDmxWav writes for lump; empty when the lump does not
// decode or makes no WAV.
static Bytes markedWavOf(const Bytes &lump)
{
    DmxSound s;
    char why[200];
    unsigned char *wav = nullptr;
    size_t wavSize = 0;
    if (!decodeDmx(lump.data(), lump.size(), &s, why, sizeof why) || !makeDmxWav(&s, &wav, &wavSize))
        return Bytes();
    Bytes file(wav, wav + wavSize);
    free(wav);
    return file;
}

TEST(DmxWav, PlainEightBitMonoWavAtTheLumpRate)
{
    fixture::TempDir dir;
    Bytes samples(1001);  // odd: the data chunk needs its pad byte
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = (unsigned char)(i * 37);
    Bytes lump = lumpOf(3, 17990, 1001, samples);
    Bytes file = markedWavOf(lump);
    ASSERT_FALSE(file.empty());
    SF_INFO info;
    Bytes back;
    ASSERT_TRUE(readWithSndfile(file, dir.path, &info, &back));
    EXPECT_EQ(info.samplerate, 17990);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    EXPECT_EQ(back, samples);
}

TEST(DmxWav, MarkRestoresTheLumpOnlyWhileTheSamplesAreIntact)
{
    Bytes samples(300);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = (unsigned char)(i * 11 + 3);
    Bytes trailing = { 1, 2, 3, 4, 5 };
    Bytes lump = lumpOf(3, 11025, 300, samples);
    lump.insert(lump.end(), trailing.begin(), trailing.end());
    const Bytes file = markedWavOf(lump);
    ASSERT_FALSE(file.empty());
    // Offsets into what makeDmxWav writes: fmt's rate at 24, the samples at
    // 44, the mark at 344; its 33 bytes of body end in the trailing bytes
    // and a pad byte.
    struct Change {
        const char *what;
        size_t at;  // byte to change, or SIZE_MAX for none
        unsigned char value;
        size_t keep;  // bytes of the file kept
        DmxWavResult result;
    };
    const Change changes[] = {
        { "intact", SIZE_MAX, 0, file.size(), DMX_WAV_EXACT },
        { "one sample changed", 44 + 150, 0x00, file.size(), DMX_WAV_CHANGED },
        { "rate in fmt changed", 24, 0x23, file.size(), DMX_WAV_CHANGED },
        { "a trailing byte changed", file.size() - 2, 0x77, file.size(), DMX_WAV_CHANGED },
        { "mark cut off", SIZE_MAX, 0, 44 + 300, DMX_WAV_NONE },
        { "cut inside the samples", SIZE_MAX, 0, 100, DMX_WAV_NONE },
        { "mark renamed", 44 + 300, 'X', file.size(), DMX_WAV_NONE },
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.what);
        Bytes f(file.begin(), file.begin() + c.keep);
        if (c.at != SIZE_MAX)
            f[c.at] = c.value;
        unsigned char *out = nullptr;
        uint32_t outSize = 0;
        ASSERT_EQ(readDmxWav(f.data(), f.size(), &out, &outSize), c.result);
        if (c.result == DMX_WAV_EXACT) {
            EXPECT_EQ(Bytes(out, out + outSize), lump);
            free(out);
        }
    }
}

// Another program may save the chunks in another order: a mark before the
// samples gives the same lump (the lump is made in the file's own bytes,
// where the samples moved first would overwrite the mark's trailing bytes).
TEST(DmxWav, MarkBeforeTheSamplesGivesTheSameLump)
{
    Bytes samples(300);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = (unsigned char)(i * 7 + 1);
    Bytes lump = lumpOf(3, 11025, 300, samples);
    for (int i = 0; i < 40; i++)
        lump.push_back((unsigned char)(200 + i));
    const Bytes file = markedWavOf(lump);
    ASSERT_FALSE(file.empty());
    // makeDmxWav's layout: RIFF header (12), fmt (8 + 16), data (8 + 300)
    // at 36, the mark chunk behind it to the end. Swap data and mark.
    const size_t dataAt = 36, markAt = 36 + 8 + 300;
    ASSERT_EQ(memcmp(file.data() + dataAt, "data", 4), 0);
    ASSERT_EQ(memcmp(file.data() + markAt, "dmx ", 4), 0);
    Bytes swapped(file.begin(), file.begin() + dataAt);
    swapped.insert(swapped.end(), file.begin() + markAt, file.end());
    swapped.insert(swapped.end(), file.begin() + dataAt, file.begin() + markAt);
    ASSERT_EQ(swapped.size(), file.size());
    unsigned char *out = nullptr;
    uint32_t outSize = 0;
    ASSERT_EQ(readDmxWav(swapped.data(), swapped.size(), &out, &outSize), DMX_WAV_EXACT);
    EXPECT_EQ(Bytes(out, out + outSize), lump);
    free(out);
}

// A placeholder that is no sound goes back as it was only while its
// stand-in is intact, and never as a sound of the version-1 mark.
TEST(DmxWav, StandInCarriesALumpThatIsNoSound)
{
    const Bytes placeholder = { 0, 0, 0, 0 };
    unsigned char *wav = nullptr;
    size_t wavSize = 0;
    ASSERT_TRUE(makeStandInWav(placeholder.data(), (uint32_t)placeholder.size(), &wav, &wavSize));
    const Bytes file(wav, wav + wavSize);
    free(wav);
    // The samples at 44 (49 of them and a pad byte), the mark's body at
    // 102: its version at 112, the lump's bytes at 130.
    ASSERT_EQ(file.size(), 44u + DMX_MIN_COUNT + 1 + 8 + 28 + placeholder.size());
    struct Change {
        const char *what;
        size_t at;
        unsigned char value;
        DmxWavResult result;
    };
    const Change changes[] = {
        { "intact", SIZE_MAX, 0, DMX_WAV_STAND_IN },
        { "its silence changed", 44 + 10, 0x90, DMX_WAV_CHANGED },
        { "a byte of the lump changed", 130 + 2, 0x01, DMX_WAV_CHANGED },
        { "taken for a sound's mark", 112, 1, DMX_WAV_CHANGED },
        { "a mark of a later version", 112, 3, DMX_WAV_NONE },
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.what);
        Bytes f = file;
        if (c.at != SIZE_MAX)
            f[c.at] = c.value;
        unsigned char *out = nullptr;
        uint32_t outSize = 0;
        ASSERT_EQ(readDmxWav(f.data(), f.size(), &out, &outSize), c.result);
        if (c.result == DMX_WAV_STAND_IN) {
            EXPECT_EQ(Bytes(out, out + outSize), placeholder);
            EXPECT_EQ(dmxWavMarkRate(f.data(), f.size()), 0u) << "a stand-in has no pads to take off";
            free(out);
        }
    }
}

// Every sound lump of both Freedoom WADs: lump -> marked WAV -> lump; a
// placeholder that is no sound -> its stand-in -> the same bytes. Of the
// table's sounds, freedoom1 holds 67 and freedoom2 all 107.
TEST(DmxWav, EveryFreedoomSoundLumpComesBackBitForBit)
{
    const struct {
        const char *path;
        int ofTheTable;
    } wads[] = { { fixture::FREEDOOM1, 67 }, { fixture::FREEDOOM2, SOUND_COUNT } };
    for (const auto &w : wads) {
        const char *path = w.path;
        Bytes wad;
        if (!fixture::readFile(path, &wad))
            GTEST_SKIP() << path << " is missing (Debian package freedoom)";
        int sounds = 0, standIns = 0, ofTheTable = 0;
        for (const fixture::Lump &l : fixture::wadLumps(wad)) {
            if (l.name.compare(0, 2, "DS") != 0)
                continue;
            SCOPED_TRACE(l.name);
            Bytes lump(wad.begin() + l.offset, wad.begin() + l.offset + l.size);
            if (findSoundByLump(l.name.c_str()) >= 0)
                ofTheTable++;
            DmxSound s;
            char why[200];
            unsigned char *wav = nullptr;
            size_t wavSize = 0;
            DmxWavResult want = DMX_WAV_EXACT;
            if (decodeDmx(lump.data(), lump.size(), &s, why, sizeof why)) {
                ASSERT_TRUE(makeDmxWav(&s, &wav, &wavSize));
                sounds++;
            } else {
                // freedoom2 has empty 4-byte placeholders under DS names
                EXPECT_LT(lump.size(), 8u) << why;
                ASSERT_TRUE(makeStandInWav(lump.data(), (uint32_t)lump.size(), &wav, &wavSize));
                want = DMX_WAV_STAND_IN;
                standIns++;
            }
            unsigned char *back = nullptr;
            uint32_t backSize = 0;
            ASSERT_EQ(readDmxWav(wav, wavSize, &back, &backSize), want);
            EXPECT_TRUE(Bytes(back, back + backSize) == lump);
            free(wav);
            free(back);
        }
        EXPECT_GT(sounds, 60) << path;
        EXPECT_EQ(standIns, path == fixture::FREEDOOM2 ? 4 : 0) << path;
        EXPECT_EQ(ofTheTable, w.ofTheTable) << path;
    }
}
