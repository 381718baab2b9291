// Audio conversion: every kind of file sox makes decodes and converts to
// the right rate and frequency; broken and absurd files are refused with a
// reason; the dither is unbiased, symmetric, clip-safe and reproducible.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "inserter/audio.h"
#include "tests/inserter/inserter_fixture.h"

using fixture::Bytes;

// ---- Decoding what sox writes ----------------------------------------

struct SourceCase {
    const char *what;
    const char *name;     // file name: sox takes the type from it
    const char *options;  // sox output options
    unsigned rate;
    int channels;
    const char *format;  // a word of libsndfile's description
    unsigned lumpRate;   // what tkins chooses
};

// clang-format off
static const SourceCase SOURCE_CASES[] = {
    { "WAV 8-bit unsigned", "u8.wav", "-b 8 -e unsigned-integer -r 11025 -c 1", 11025, 1, "Unsigned 8", 11025 },
    { "WAV 16-bit stereo 44.1k", "s16.wav", "-t wavpcm -b 16 -r 44100 -c 2", 44100, 2, "16 bit", 22050 },
    { "WAV 24-bit extensible 48k", "s24.wav", "-b 24 -r 48000 -c 1", 48000, 1, "24 bit", 22050 },
    { "WAV 24-bit plain", "p24.wav", "-t wavpcm -b 24 -r 48000 -c 1", 48000, 1, "24 bit", 22050 },
    { "WAV 32-bit integer", "s32.wav", "-b 32 -e signed-integer -r 22050 -c 1", 22050, 1, "32 bit", 22050 },
    { "WAV 32-bit float", "f32.wav", "-b 32 -e floating-point -r 44100 -c 1", 44100, 1, "float", 22050 },
    { "WAV 8 kHz", "k8.wav", "-b 16 -r 8000 -c 1", 8000, 1, "16 bit", 11025 },
    { "WAV 16 kHz", "k16.wav", "-b 16 -r 16000 -c 1", 16000, 1, "16 bit", 11025 },
    { "AIFF 16-bit", "a.aiff", "-b 16 -r 44100 -c 1", 44100, 1, "AIFF", 22050 },
    { "FLAC 24-bit stereo", "f.flac", "-b 24 -r 96000 -c 2", 96000, 2, "FLAC", 22050 },
    { "Ogg Vorbis", "o.ogg", "-r 44100 -c 1", 44100, 1, "Vorbis", 22050 },
};
// clang-format on

static const double TONE_HZ = 1000.0;
static const double SECOND_TONE_HZ = 1500.0;  // the second channel of stereo cases

// Make a 0.5 s file: a 1000 Hz sine at half scale (and 1500 Hz on a
// second channel).
static bool makeSource(const fixture::TempDir &dir, const SourceCase &c, Bytes *bytes)
{
    std::string path = dir / c.name;
    std::string synth = c.channels == 2 ? "synth 0.5 sine 1000 sine 1500" : "synth 0.5 sine 1000";
    std::string cmd = std::string("sox -D -n ") + c.options + " '" + path + "' " + synth + " vol 0.5";
    return fixture::run(cmd) == 0 && fixture::readFile(path, bytes);
}

// Each of SOURCE_CASES made as a file (the test is skipped without sox)
// and handed to check, which must not keep it.
template <typename Check> static void forEachSource(Check check)
{
    NEED_SOX();
    fixture::TempDir dir;
    for (const SourceCase &c : SOURCE_CASES) {
        SCOPED_TRACE(c.what);
        Bytes file;
        ASSERT_TRUE(makeSource(dir, c, &file));
        check(c, file);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST(AudioDecode, EveryFormatMixesDownToTheRightSignal)
{
    forEachSource([](const SourceCase &c, const Bytes &file) {
        float *mono = nullptr;
        uint32_t frames = 0;
        AudioSource source;
        unsigned target = 0;
        char why[300] = "";
        SoundInput input = memoryInput(file.data(), file.size());
        // At the source's own rate: the decoded, mixed samples as they are.
        ASSERT_TRUE(decodeAtRate(&input, c.rate, &mono, &frames, &source, &target, why, sizeof why)) << why;
        EXPECT_EQ(target, c.rate);
        EXPECT_EQ(source.rate, c.rate);
        EXPECT_EQ(source.channels, c.channels);
        EXPECT_NE(strstr(source.format, c.format), nullptr) << source.format;
        EXPECT_NEAR(frames, c.rate / 2, c.rate / 100 + 1);
        // Half scale in; the mean of two channels halves each tone again.
        double expected = c.channels == 2 ? 0.25 * 0.25 : 0.25;
        EXPECT_NEAR(fixture::tonePower(mono, frames, c.rate, TONE_HZ), expected, expected * 0.1);
        if (c.channels == 2) {
            EXPECT_NEAR(fixture::tonePower(mono, frames, c.rate, SECOND_TONE_HZ), expected, expected * 0.1);
        }
        free(mono);
    });
}

TEST(AudioConvert, EveryFormatReachesTheChosenRateAtTheSameFrequency)
{
    forEachSource([](const SourceCase &c, const Bytes &file) {
        const unsigned rates[] = { 0, 11025, 16000 };
        for (unsigned asked : rates) {
            SCOPED_TRACE(asked);
            ConvertedSound s;
            char why[300] = "";
            SoundInput input = memoryInput(file.data(), file.size());
            ASSERT_TRUE(convertSound(&input, asked, &s, why, sizeof why)) << why;
            unsigned rate = asked ? asked : c.lumpRate;
            EXPECT_EQ(s.rate, rate);
            EXPECT_NEAR(s.count, rate / 2, rate / 100 + 1);
            // The tone comes out at its frequency (for stereo, at the mix's level).
            std::vector<float> x = fixture::unsigned8ToFloat(s.samples, s.count);
            double expected = c.channels == 2 ? 0.25 * 0.25 : 0.25;
            EXPECT_NEAR(fixture::tonePower(x.data(), x.size(), rate, TONE_HZ), expected, expected * 0.1);
            if (c.channels == 1) {
                EXPECT_EQ(fixture::strongestTone(x.data(), x.size(), rate, 200, 5000, 25), TONE_HZ);
            }
            freeConvertedSound(&s);
        }
    });
}

// ---- Refusals ---------------------------------------------------------

// A canonical WAV header for 16-bit PCM, with data of dataBytes bytes of
// which only present follow.
static Bytes wav16(unsigned channels, unsigned rate, uint32_t dataBytes, uint32_t present)
{
    Bytes b;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++)
            b.push_back((v >> (8 * i)) & 0xff);
    };
    auto put16 = [&](unsigned v) {
        b.push_back(v & 0xff);
        b.push_back((v >> 8) & 0xff);
    };
    auto text = [&](const char *t) { b.insert(b.end(), t, t + 4); };
    text("RIFF");
    put32(36 + dataBytes);
    text("WAVE");
    text("fmt ");
    put32(16);
    put16(1);
    put16(channels);
    put32(rate);
    put32(rate * channels * 2);
    put16(channels * 2);
    put16(16);
    text("data");
    put32(dataBytes);
    for (uint32_t i = 0; i < present; i++)
        b.push_back((unsigned char)(i * 13));
    return b;
}

struct RefusalCase {
    const char *what;
    Bytes file;
    const char *reason;  // words the one-line reason holds
};

// convertSound refuses c's file with one line of reason that holds c's
// words, and gives no samples.
static void expectRefused(const RefusalCase &c)
{
    SCOPED_TRACE(c.what);
    ConvertedSound s;
    char why[300] = "";
    SoundInput input = memoryInput(c.file.data(), c.file.size());
    EXPECT_FALSE(convertSound(&input, 0, &s, why, sizeof why));
    EXPECT_NE(why[0], '\0');
    EXPECT_EQ(strchr(why, '\n'), nullptr);
    EXPECT_NE(strstr(why, c.reason), nullptr) << why;
    EXPECT_EQ(s.samples, nullptr);
}

TEST(AudioConvert, RefusesWhatIsNotAGoodSound)
{
    Bytes text(400, 'x');
    Bytes flacCut, oggCut, aiffCut;
    if (fixture::haveSox()) {
        fixture::TempDir dir;
        Bytes whole;
        if (fixture::run("sox -n '" + (dir / "a.flac") + "' synth 2 sine 440") == 0 &&
            fixture::readFile(dir / "a.flac", &whole))
            flacCut.assign(whole.begin(), whole.begin() + whole.size() / 2);
        if (fixture::run("sox -n '" + (dir / "a.aiff") + "' synth 2 sine 440") == 0 &&
            fixture::readFile(dir / "a.aiff", &whole))
            aiffCut.assign(whole.begin(), whole.begin() + whole.size() / 2);
    }
    Bytes headerOnly = wav16(1, 22050, 0, 0);
    headerOnly.resize(12);
    std::vector<RefusalCase> cases = {
        { "text", text, "not a sound file" },
        { "RIFF header only", headerOnly, "not a sound file" },
        { "no samples", wav16(1, 22050, 0, 0), "no samples" },
        { "truncated WAV", wav16(2, 44100, 40000, 10000), "truncated" },
        { "0 channels", wav16(0, 22050, 1000, 1000), "not a sound file" },
        { "rate 500", wav16(1, 500, 1000, 1000), "500 Hz" },
        { "rate 999", wav16(1, 999, 1000, 1000), "999 Hz" },
        { "rate 400000", wav16(1, 400000, 1000, 1000), "400000 Hz" },
        { "61 s at 8000 Hz", wav16(1, 8000, 8000 * 2 * 61, 8000 * 2 * 61), "limit of 60 s" },
    };
    if (!flacCut.empty())
        cases.push_back({ "truncated FLAC", flacCut, "truncated" });
    if (!aiffCut.empty())
        cases.push_back({ "truncated AIFF", aiffCut, "truncated" });
    for (const RefusalCase &c : cases)
        expectRefused(c);
}

TEST(AudioConvert, AcceptsExactlySixtySecondsAndTheEdgeRates)
{
    const Bytes cases[] = {
        wav16(1, 8000, 8000 * 2 * 60, 8000 * 2 * 60),
        wav16(1, 1000, 2000, 2000),
        wav16(1, 384000, 2000, 2000),
    };
    for (const Bytes &file : cases) {
        ConvertedSound s;
        char why[300] = "";
        SoundInput input = memoryInput(file.data(), file.size());
        EXPECT_TRUE(convertSound(&input, 0, &s, why, sizeof why)) << why;
        freeConvertedSound(&s);
    }
}

TEST(AudioRead, RefusesMissingEmptyAndNonRegularFiles)
{
    fixture::TempDir dir;
    ASSERT_TRUE(fixture::writeFile(dir / "empty.wav", "", 0));
    struct Case {
        std::string path;
        const char *reason;
    };
    const Case cases[] = {
        { dir / "missing.wav", "cannot open" },
        { dir / "empty.wav", "empty" },
        { dir.path, "not a regular file" },
    };
    for (const Case &c : cases) {
        SoundInput input;
        char why[300] = "";
        EXPECT_FALSE(openSoundInput(c.path.c_str(), &input, why, sizeof why));
        EXPECT_NE(strstr(why, c.reason), nullptr) << c.path << ": " << why;
    }
}

// tkins reads files in place; tests mostly hand over bytes. Both must
// convert alike, and the file's chunks must be found in both.
TEST(AudioRead, AFileConvertsAsItsBytesDo)
{
    NEED_SOX();
    fixture::TempDir dir;
    std::string path = dir / "s.wav";
    ASSERT_EQ(fixture::run("sox -n -r 44100 -c 2 -b 16 '" + path + "' synth 2 sine 440 sine 660"), 0);
    Bytes bytes;
    ASSERT_TRUE(fixture::readFile(path, &bytes));
    SoundInput file;
    char why[300] = "";
    ASSERT_TRUE(openSoundInput(path.c_str(), &file, why, sizeof why)) << why;
    SoundInput memory = memoryInput(bytes.data(), bytes.size());
    uint64_t fileAt = 0, memoryAt = 0;
    uint32_t fileSize = 0, memorySize = 0;
    EXPECT_TRUE(findWavChunk(&file, "data", &fileAt, &fileSize));
    EXPECT_TRUE(findWavChunk(&memory, "data", &memoryAt, &memorySize));
    EXPECT_EQ(fileAt, memoryAt);
    EXPECT_EQ(fileSize, 44100u * 2 * 2 * 2);
    EXPECT_FALSE(findWavChunk(&file, "dmx ", &fileAt, &fileSize));
    ConvertedSound a, b;
    ASSERT_TRUE(convertSound(&file, 0, &a, why, sizeof why)) << why;
    ASSERT_TRUE(convertSound(&memory, 0, &b, why, sizeof why)) << why;
    closeSoundInput(&file);
    EXPECT_EQ(a.count, 44100u);
    EXPECT_EQ(Bytes(a.samples, a.samples + a.count), Bytes(b.samples, b.samples + b.count));
    freeConvertedSound(&a);
    freeConvertedSound(&b);
}

// ---- Rate choice and resampling -----------------------------------------

TEST(AudioRate, HighRateFromTwentyTwoKilohertzUp)
{
    const unsigned cases[][2] = {
        { 1000, 11025 },  { 8000, 11025 },  { 11025, 11025 }, { 16000, 11025 },  { 22049, 11025 },
        { 22050, 22050 }, { 44100, 22050 }, { 48000, 22050 }, { 384000, 22050 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(chooseLumpRate(c[0]), c[1]) << c[0];
}

// A mono WAV of 32-bit float samples at rate.
static Bytes floatWav(const std::vector<float> &samples, unsigned rate)
{
    uint32_t dataSize = (uint32_t)(samples.size() * 4);
    Bytes wav(44 + dataSize);
    unsigned char *p = wav.data();
    auto put16 = [](unsigned char *q, unsigned v) {
        q[0] = (unsigned char)v;
        q[1] = (unsigned char)(v >> 8);
    };
    auto put32 = [](unsigned char *q, uint32_t v) {
        for (int i = 0; i < 4; i++)
            q[i] = (unsigned char)(v >> (8 * i));
    };
    memcpy(p, "RIFF", 4);
    put32(p + 4, 36 + dataSize);
    memcpy(p + 8, "WAVEfmt ", 8);
    put32(p + 16, 16);
    put16(p + 20, 3);  // IEEE float
    put16(p + 22, 1);
    put32(p + 24, rate);
    put32(p + 28, rate * 4);
    put16(p + 32, 4);
    put16(p + 34, 32);
    memcpy(p + 36, "data", 4);
    put32(p + 40, dataSize);
    memcpy(p + 44, samples.data(), dataSize);  // the host is little-endian, as WAV is
    return wav;
}

TEST(AudioResample, KeepsTheToneAndRemovesWhatIsAboveTheNewNyquist)
{
    const unsigned inRate = 44100, outRate = 11025;
    std::vector<float> in(inRate);
    for (size_t i = 0; i < in.size(); i++)
        in[i] = (float)(0.4 * sin(2 * M_PI * 1000 * i / inRate) + 0.4 * sin(2 * M_PI * 7000 * i / inRate));
    // The source as a 32-bit float WAV, whose samples decode exactly.
    Bytes wav = floatWav(in, inRate);
    SoundInput input = memoryInput(wav.data(), wav.size());
    float *out = nullptr;
    uint32_t n = 0;
    AudioSource source;
    unsigned target = 0;
    char why[200];
    ASSERT_TRUE(decodeAtRate(&input, outRate, &out, &n, &source, &target, why, sizeof why)) << why;
    EXPECT_EQ(target, outRate);
    EXPECT_EQ(source.rate, inRate);
    EXPECT_EQ(n, outRate);
    EXPECT_NEAR(fixture::tonePower(out, n, outRate, 1000), 0.16, 0.005);
    // 7000 Hz would fold to 4025 Hz; it must be gone (below -100 dB),
    // measured away from the edges where the sound starts and stops, over
    // 8820 samples: whole cycles of both 1000 and 4025 Hz, so the tone
    // does not leak into the measurement.
    EXPECT_LT(fixture::tonePower(out + 1102, 8820, outRate, 11025 - 7000), 1e-10);
    // No delay: the output lines up with the input in time.
    double err = 0;
    for (uint32_t i = 100; i < n - 100; i++)
        err = fmax(err, fabs(out[i] - 0.4 * sin(2 * M_PI * 1000 * i / outRate)));
    EXPECT_LT(err, 1e-3);
    free(out);
}

// ---- Dither ---------------------------------------------------------------

static double meanOf(const unsigned char *s, size_t n)
{
    double sum = 0;
    for (size_t i = 0; i < n; i++)
        sum += s[i];
    return sum / n;
}

TEST(AudioDither, UnbiasedSymmetricAndReproducible)
{
    const size_t n = 200000;
    const double levels[] = { 0.25, 0.5, 3.3, 100.7 };  // in LSB
    for (double lsb : levels) {
        SCOPED_TRACE(lsb);
        std::vector<float> up(n, (float)(lsb / 128)), down(n, (float)(-lsb / 128));
        std::vector<unsigned char> a(n), b(n), again(n);
        ditherToU8(up.data(), n, a.data());
        ditherToU8(down.data(), n, b.data());
        ditherToU8(up.data(), n, again.data());
        EXPECT_NEAR(meanOf(a.data(), n), 128 + lsb, 0.01);
        EXPECT_NEAR(meanOf(b.data(), n), 128 - lsb, 0.01);
        EXPECT_EQ(a, again);
        // Dither of at most +-1 LSB, then rounding: never 2 LSB or more off.
        for (size_t i = 0; i < n; i++)
            ASSERT_LE(fabs(a[i] - (128 + lsb)), 2.0);
    }
}

// The total error (dither and rounding) on a steady input: with TPDF dither
// of +-1 LSB its power is 1/6 + 1/12 = 1/4 LSB^2 whatever the level, the
// mark of TPDF (the noise does not follow the signal). Rectangular dither
// of +-1/2 LSB gives f(1 - f) for a level's fraction f (0 to 1/4, 1/6 on
// average) and plain rounding f^2 or (1 - f)^2 (1/12 on average).
TEST(AudioDither, TheErrorPowerIsAQuarterLsbAtEveryLevel)
{
    const size_t n = 200000;
    const double levels[] = { 3.0, 3.25, 3.5, 10.75, -7.0, -7.25 };  // in LSB
    for (double lsb : levels) {
        SCOPED_TRACE(lsb);
        std::vector<float> in(n, (float)(lsb / 128));
        std::vector<unsigned char> out(n);
        ditherToU8(in.data(), n, out.data());
        double power = 0;
        for (size_t i = 0; i < n; i++) {
            double e = out[i] - (128 + lsb);
            power += e * e;
        }
        EXPECT_NEAR(power / n, 0.25, 0.01);
    }
}

TEST(AudioDither, SilenceStaysSilentAndOverloadClips)
{
    const float in[] = { 0.0f, -0.0f, NAN, INFINITY, 1.5f, 1.0f, -1.0f, -1.5f, 1e30f, -1e30f };
    const int want[] = { 0x80, 0x80, 0x80, 0x80, 255, -1, -1, 0, 255, 0 };  // -1: any of the top/bottom two
    unsigned char out[10];
    ditherToU8(in, 10, out);
    for (int i = 0; i < 10; i++) {
        if (want[i] >= 0) {
            EXPECT_EQ(out[i], want[i]) << i;
        }
    }
    EXPECT_GE(out[5], 254);
    EXPECT_LE(out[6], 1);
}

TEST(AudioConvert, EightBitMonoAtTheLumpRateIsCopiedExactly)
{
    NEED_SOX();
    fixture::TempDir dir;
    // Every byte value, as raw unsigned 8-bit, wrapped into a WAV by sox.
    Bytes raw(512);
    for (size_t i = 0; i < raw.size(); i++)
        raw[i] = (unsigned char)i;
    ASSERT_TRUE(fixture::writeFile(dir / "in.raw", raw));
    ASSERT_EQ(fixture::run("sox -t raw -r 11025 -e unsigned-integer -b 8 -c 1 '" + (dir / "in.raw") + "' '" +
                           (dir / "u8.wav") + "'"),
              0);
    Bytes file;
    ASSERT_TRUE(fixture::readFile(dir / "u8.wav", &file));
    ConvertedSound s;
    char why[300] = "";
    SoundInput input = memoryInput(file.data(), file.size());
    ASSERT_TRUE(convertSound(&input, 0, &s, why, sizeof why)) << why;
    EXPECT_TRUE(s.copied);
    EXPECT_EQ(s.rate, 11025u);
    EXPECT_EQ(Bytes(s.samples, s.samples + s.count), raw);
    freeConvertedSound(&s);
    // At another rate it is converted, and so differs.
    ASSERT_TRUE(convertSound(&input, 22050, &s, why, sizeof why)) << why;
    EXPECT_FALSE(s.copied);
    EXPECT_EQ(s.count, 1024u);
    freeConvertedSound(&s);
}

// A WAV of 8-bit mono PCM: data (of which only present bytes follow) at
// rate, its fmt chunk followed by extra bytes when fmtExtra is not empty.
static Bytes wavU8(const Bytes &data, unsigned rate, const Bytes &fmtExtra, size_t present)
{
    Bytes fmt = { 1, 0, 1, 0 };
    for (uint32_t v : { (uint32_t)rate, (uint32_t)rate })
        for (int i = 0; i < 4; i++)
            fmt.push_back((v >> (8 * i)) & 0xff);
    fmt.insert(fmt.end(), { 1, 0, 8, 0 });
    fmt.insert(fmt.end(), fmtExtra.begin(), fmtExtra.end());
    Bytes b = { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' };
    auto put32 = [](Bytes *to, uint32_t v) {
        for (int i = 0; i < 4; i++)
            to->push_back((v >> (8 * i)) & 0xff);
    };
    put32(&b, (uint32_t)fmt.size());
    b.insert(b.end(), fmt.begin(), fmt.end());
    b.insert(b.end(), { 'd', 'a', 't', 'a' });
    put32(&b, (uint32_t)data.size());
    b.insert(b.end(), data.begin(), data.begin() + (long)std::min(present, data.size()));
    Bytes riff = { 'R', 'I', 'F', 'F' };
    put32(&riff, (uint32_t)b.size());
    riff.insert(riff.end(), b.begin(), b.end());
    return riff;
}

// A plain 8-bit mono WAV at the lump's rate is copied without the
// decoder; the same samples behind a fmt chunk with extra bytes go
// through libsndfile. Both must give the same sound and the same report,
// and a plain file cut short or empty is still refused as the decoder
// refuses it.
TEST(AudioConvert, ThePlainLumpFormatIsCopiedAsTheDecoderCopiesIt)
{
    Bytes data(700);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (unsigned char)(i * 7 + 100);
    for (unsigned rate : { 11025u, 22050u }) {
        SCOPED_TRACE(rate);
        Bytes plain = wavU8(data, rate, {}, data.size());
        Bytes decoded = wavU8(data, rate, { 2, 0, 0xab, 0xcd }, data.size());
        ConvertedSound a;
        ConvertedSound b;
        char why[300] = "";
        SoundInput in = memoryInput(plain.data(), plain.size());
        ASSERT_TRUE(convertSound(&in, 0, &a, why, sizeof why)) << why;
        in = memoryInput(decoded.data(), decoded.size());
        ASSERT_TRUE(convertSound(&in, 0, &b, why, sizeof why)) << why;
        EXPECT_EQ(Bytes(a.samples, a.samples + a.count), data);
        EXPECT_EQ(Bytes(a.samples, a.samples + a.count), Bytes(b.samples, b.samples + b.count));
        EXPECT_EQ(a.rate, rate);
        EXPECT_EQ(b.rate, rate);
        EXPECT_TRUE(a.copied && b.copied);
        EXPECT_EQ(a.clipped, b.clipped);
        EXPECT_DOUBLE_EQ(a.peak, b.peak);
        EXPECT_EQ(a.source.rate, b.source.rate);
        EXPECT_EQ(a.source.channels, b.source.channels);
        EXPECT_EQ(a.source.frames, b.source.frames);
        EXPECT_EQ(a.source.eightBit, b.source.eightBit);
        EXPECT_STREQ(a.source.format, b.source.format);
        freeConvertedSound(&a);
        freeConvertedSound(&b);
    }
    const RefusalCase refused[] = {
        { "cut short", wavU8(data, 11025, {}, 300), "truncated" },
        { "empty", wavU8(Bytes(), 11025, {}, 0), "" },
        { "too long", wavU8(Bytes(61 * 1000), 1000, {}, 61 * 1000), "limit" },
    };
    for (const RefusalCase &c : refused)
        expectRefused(c);
}
