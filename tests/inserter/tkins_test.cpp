// The built tkins on Freedoom's WADs, copied to a temporary directory:
// sounds made by sox in many formats go in and are read back from the
// WAD; extract -> insert is bit-identical for every sound; bad sounds,
// bad WADs, a read-only WAD and bad usage each give their exit status
// and leave the WAD's bytes as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <sndfile.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "inserter/sounds.h"
#include "tests/inserter/inserter_fixture.h"
#include "tests/inserter/wad_fixture.h"

using fixture::Bytes;
using fixture::Lump;
using fixture::lumpPeak;
using fixture::sox;
using fixture::TempDir;
using fixture::WadDir;
using wadfixture::buildWad;
using wadfixture::NamedLump;

using fixture::TKINS;

using Result = fixture::RunResult;
using fixture::describe;
using fixture::expectOneErrorLine;
using fixture::slurp;

// Run tkins with args in dir. prefix goes before the program (e.g. setpriv).
static Result runTkins(const std::string &dir, const std::vector<std::string> &args,
                       const std::vector<std::string> &prefix = {})
{
    std::vector<std::string> argv = prefix;
    argv.push_back(TKINS);
    argv.insert(argv.end(), args.begin(), args.end());
    return fixture::runIn(dir, argv);
}

// The lump at index i of wad's live directory.
static Bytes lumpAt(const Bytes &wad, const Lump &l)
{
    return Bytes(wad.begin() + l.offset, wad.begin() + l.offset + l.size);
}

// Every lump but the one named except is byte-identical to the original's,
// in the same order; only our marker lump may follow.
static void expectOthersUntouched(const Bytes &original, const Bytes &now, const std::string &except)
{
    std::vector<Lump> before = fixture::wadLumps(original), after = fixture::wadLumps(now);
    ASSERT_GE(after.size(), before.size());
    for (size_t i = before.size(); i < after.size(); i++)
        EXPECT_EQ(after[i].name, "TKORIGIN") << "extra lump " << i;
    for (size_t i = 0; i < before.size(); i++) {
        ASSERT_EQ(after[i].name, before[i].name) << i;
        if (before[i].name == except)
            continue;
        ASSERT_TRUE(lumpAt(now, after[i]) == lumpAt(original, before[i])) << before[i].name;
    }
}

// The DMX lump layout every engine plays: format 3, rate, count = length -
// 8, count > 48, 16 pad bytes that copy the first and last sample.
static void expectGoodLump(const Bytes &lump, unsigned rate)
{
    ASSERT_GE(lump.size(), 8u + 49u);
    EXPECT_EQ(fixture::le16(&lump[0]), 3u);
    EXPECT_EQ(fixture::le16(&lump[2]), rate);
    uint32_t count = fixture::le32(&lump[4]);
    EXPECT_EQ(count, lump.size() - 8);
    EXPECT_GT(count, 48u);
    const unsigned char *s = &lump[8];
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(s[i], s[16]) << "start pad " << i;
        EXPECT_EQ(s[count - 1 - i], s[count - 17]) << "end pad " << i;
    }
}

// ---- Inserting sounds of every kind ---------------------------------------

struct InsertCase {
    const char *what;
    const char *file;     // sox takes the type from the name
    const char *options;  // sox output options
    const char *synth;    // sox effects making the signal
    const char *number;   // sound number
    const char *rateArg;  // -r value, or null
    unsigned rate;        // the lump's rate
    double hz;            // the tone that must come out
};

// clang-format off
static const InsertCase INSERT_CASES[] = {
    { "WAV 16-bit stereo 44.1k", "s16.wav", "-b 16 -r 44100 -c 2", "synth 1 sine 440", "01", nullptr, 22050, 440 },
    { "WAV 8-bit 22050", "u8.wav", "-b 8 -e unsigned-integer -r 22050 -c 1", "synth 1 sine 1000", "02", nullptr, 22050, 1000 },
    { "WAV 24-bit extensible 48k", "s24.wav", "-b 24 -r 48000 -c 1", "synth 1 sine 2000", "03", nullptr, 22050, 2000 },
    { "WAV float 44.1k", "f.wav", "-e floating-point -b 32 -r 44100 -c 1", "synth 1 sine 3000", "10", nullptr, 22050, 3000 },
    { "WAV 8 kHz", "k8.wav", "-b 16 -r 8000 -c 1", "synth 1 sine 700", "11", nullptr, 11025, 700 },
    { "AIFF", "a.aiff", "-b 16 -r 44100 -c 1", "synth 1 sine 1200", "27", nullptr, 22050, 1200 },
    { "FLAC stereo 96k", "f.flac", "-b 24 -r 96000 -c 2", "synth 1 sine 1500", "40", nullptr, 22050, 1500 },
    { "Ogg Vorbis 48k", "o.ogg", "-r 48000 -c 2", "synth 1 sine 800", "61", nullptr, 22050, 800 },
    { "-r 11025 from 44.1k", "r.wav", "-b 16 -r 44100 -c 1", "synth 1 sine 2500", "05", "11025", 11025, 2500 },
    { "-r 16000 from 8k", "r2.wav", "-b 16 -r 8000 -c 1", "synth 1 sine 600", "06", "16000", 16000, 600 },
};
// clang-format on

TEST(TkinsInsert, EveryFormatLandsAsAGoodLumpAtItsFrequency)
{
    NEED_SOX();
    for (const InsertCase &c : INSERT_CASES) {
        SCOPED_TRACE(c.what);
        WadDir w;
        NEED_FREEDOOM(w);
        std::string src = w.dir / c.file;
        ASSERT_TRUE(sox("-n " + std::string(c.options) + " '" + src + "' " + c.synth + " vol 0.5"));
        std::vector<std::string> args = { c.number, "-s", c.file, "-x" };
        if (c.rateArg) {
            args.push_back("-r");
            args.push_back(c.rateArg);
        }
        Result r = runTkins(w.dir.path, args);
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_NE(r.out.find("wrote"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
        Bytes now = w.now();
        const char *lumpName = SOUNDS[parseSoundNumber(c.number)].lump;
        Bytes lump;
        ASSERT_TRUE(fixture::lumpBytes(now, lumpName, &lump));
        expectGoodLump(lump, c.rate);
        uint32_t count = fixture::le32(&lump[4]);
        EXPECT_NEAR(count - 32.0, c.rate, c.rate / 100.0);  // 1 s of sound
        std::vector<float> x = fixture::unsigned8ToFloat(&lump[8 + 16], count - 32);
        EXPECT_EQ(fixture::strongestTone(x.data(), x.size(), c.rate, 100, 5000, 10), c.hz);
        EXPECT_NEAR(fixture::tonePower(x.data(), x.size(), c.rate, c.hz), 0.25, 0.03);
        expectOthersUntouched(w.original, now, lumpName);
    }
}

TEST(TkinsInsert, ShortSoundIsLengthenedWithSilence)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    // 5 samples at 22050 Hz, all at +0.5.
    const unsigned char half[10] = { 0, 0x40, 0, 0x40, 0, 0x40, 0, 0x40, 0, 0x40 };
    ASSERT_TRUE(fixture::writeFile(w.dir / "tiny.raw", half, sizeof half));
    ASSERT_TRUE(sox("-t raw -r 22050 -e signed-integer -b 16 -c 1 '" + (w.dir / "tiny.raw") + "' '" +
                    (w.dir / "tiny.wav") + "'"));
    Result r = runTkins(w.dir.path, { "07", "-s", "tiny.wav", "-x", "-q" });
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(r.out, "");
    Bytes lump;
    ASSERT_TRUE(fixture::lumpBytes(w.now(), "DSSAWIDL", &lump));
    expectGoodLump(lump, 22050);
    EXPECT_EQ(fixture::le32(&lump[4]), 49u);
    // The sound, then silence to the end, end pad included.
    for (int i = 16 + 5; i < 49; i++)
        EXPECT_EQ(lump[8 + i], 0x80) << i;
    for (int i = 16; i < 16 + 5; i++)
        EXPECT_GE(lump[8 + i], 0xbe) << i;
}

TEST(TkinsInsert, DryRunAndNoChangeWriteNothing)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    ASSERT_TRUE(sox("-n -r 44100 '" + (w.dir / "t.wav") + "' synth 0.3 sine 500"));
    Result r = runTkins(w.dir.path, { "04", "-s", "t.wav" });
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("would write DSPLASMA"), std::string::npos) << r.out;
    EXPECT_TRUE(w.now() == w.original);
    r = runTkins(w.dir.path, { "04", "-s", "t.wav", "-q" });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // A sound extracted and put back in its own place changes nothing.
    r = runTkins(w.dir.path, { "04", "-e", "plasma.wav" });
    ASSERT_EQ(r.status, 0) << describe(r);
    r = runTkins(w.dir.path, { "04", "-s", "plasma.wav", "-x" });
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("nothing to write"), std::string::npos) << r.out;
    EXPECT_TRUE(w.now() == w.original);
}

// Tonekiln stores paths as DOS paths: drive letter, backslashes, any
// case, 8.3 aliases, relative to the current directory.
TEST(TkinsInsert, TakesDosPathsAndHostPaths)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    ASSERT_EQ(mkdir((w.dir / "Sounds").c_str(), 0755), 0);
    ASSERT_TRUE(sox("-n -r 22050 '" + (w.dir / "Sounds/A Long Sound Name.wav") + "' synth 0.2 sine 900"));
    ASSERT_TRUE(sox("-n -r 22050 '" + (w.dir / "Tone.wav") + "' synth 0.2 sine 900"));
    std::string dosAbsolute = "c:" + w.dir.path + "/SOUNDS/ALONGS~1.WAV";
    std::replace(dosAbsolute.begin(), dosAbsolute.end(), '/', '\\');
    const std::string paths[] = {
        "SOUNDS\\ALONGS~1.WAV",
        "TONE.WAV",  // the 8.3 form Tonekiln stores for Tone.wav
        "sounds\\a long sound name.WAV",
        dosAbsolute,
        "Sounds/A Long Sound Name.wav",
        w.dir / "Sounds/A Long Sound Name.wav",
    };
    for (const std::string &p : paths) {
        Result r = runTkins(w.dir.path, { "12", "-s", p });
        EXPECT_EQ(r.status, 0) << p << "\n" << describe(r);
    }
    Result r = runTkins(w.dir.path, { "12", "-s", "SOUNDS\\NOSUCH~1.WAV" });
    EXPECT_EQ(r.status, 2) << describe(r);
    // Outputs too: into Sounds through another case, as a new file.
    r = runTkins(w.dir.path, { "12", "-e", "SOUNDS\\FIRSHT.WAV" });
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(fixture::fileExists(w.dir / "Sounds/FIRSHT.WAV"));
}

// ---- Extract -> insert, bit for bit ---------------------------------------

// Extract every sound lump, then put each into the next lump's place: the
// next lump must become exactly the extracted one (no resampling, no new
// padding), which holds only if insertion copied it verbatim.
static void roundTripAll(const char *source, const std::vector<std::string> &names)
{
    WadDir w(source);
    NEED_FREEDOOM(w);
    std::vector<Bytes> lumps(names.size());
    for (size_t i = 0; i < names.size(); i++) {
        ASSERT_TRUE(fixture::lumpBytes(w.original, names[i], &lumps[i])) << names[i];
        Result r = runTkins(w.dir.path, { "-n", names[i], "-e", names[i] + ".WAV", "-q" });
        ASSERT_EQ(r.status, 0) << names[i] << "\n" << describe(r);
    }
    for (size_t i = 0; i < names.size(); i++) {
        const std::string &target = names[(i + 1) % names.size()];
        Result r = runTkins(w.dir.path, { "-n", target, "-s", names[i] + ".WAV", "-x", "-q" });
        ASSERT_EQ(r.status, 0) << names[i] << " into " << target << "\n" << describe(r);
    }
    Bytes now = w.now();
    for (size_t i = 0; i < names.size(); i++) {
        const std::string &target = names[(i + 1) % names.size()];
        Bytes lump;
        ASSERT_TRUE(fixture::lumpBytes(now, target, &lump));
        EXPECT_TRUE(lump == lumps[i]) << names[i] << " as " << target;
    }
    Result r = runTkins(w.dir.path, { "--revert", "-q" });
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(w.now() == w.original);
}

TEST(TkinsRoundTrip, AllSixtySevenSoundsOfFreedoom1)
{
    Bytes wad;
    if (!fixture::readFile(fixture::FREEDOOM1, &wad))
        GTEST_SKIP() << "freedoom1.wad is missing";
    std::vector<std::string> names;
    for (const DoomSound &s : SOUNDS) {
        Bytes lump;
        if (fixture::lumpBytes(wad, s.lump, &lump))
            names.push_back(s.lump);
    }
    ASSERT_EQ(names.size(), 67u);
    roundTripAll(fixture::FREEDOOM1, names);
}

TEST(TkinsRoundTrip, EverySoundLumpOfFreedoom2)
{
    Bytes wad;
    if (!fixture::readFile(fixture::FREEDOOM2, &wad))
        GTEST_SKIP() << "freedoom2.wad is missing";
    std::vector<std::string> names;
    for (const Lump &l : fixture::wadLumps(wad)) {
        // The DMX sounds; freedoom2 also has empty 4-byte placeholders.
        if (l.name.compare(0, 2, "DS") == 0 && l.size >= 8 && fixture::le16(&wad[l.offset]) == 3)
            names.push_back(l.name);
    }
    ASSERT_GT(names.size(), 90u);
    roundTripAll(fixture::FREEDOOM2, names);
}

TEST(TkinsRoundTrip, ExtractedWavIsPlainEightBitMonoWithEveryLumpSample)
{
    WadDir w;
    NEED_FREEDOOM(w);
    Result r = runTkins(w.dir.path, { "01", "-e", "pistol.wav" });
    ASSERT_EQ(r.status, 0) << describe(r);
    Bytes lump;
    ASSERT_TRUE(fixture::lumpBytes(w.original, "DSPISTOL", &lump));
    SF_INFO info = {};
    SNDFILE *f = sf_open((w.dir / "pistol.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ((unsigned)info.samplerate, fixture::le16(&lump[2]));
    std::vector<short> s(info.frames);
    ASSERT_EQ(sf_readf_short(f, s.data(), info.frames), info.frames);
    sf_close(f);
    ASSERT_EQ((uint32_t)info.frames, fixture::le32(&lump[4]));
    for (size_t i = 0; i < s.size(); i++)
        ASSERT_EQ((s[i] >> 8) + 128, lump[8 + i]) << i;
}

// An edited extract (the mark kept, one sample changed) is converted; the
// pads it was extracted with are dropped, so it keeps its length round
// after round and only the edited sample differs.
TEST(TkinsRoundTrip, AnEditedExtractIsConvertedWithoutItsOldPads)
{
    WadDir w;
    NEED_FREEDOOM(w);
    Bytes before;
    ASSERT_TRUE(fixture::lumpBytes(w.original, "DSSHOTGN", &before));
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(runTkins(w.dir.path, { "02", "-e", "sg.wav" }).status, 0);
        Bytes wav;
        ASSERT_TRUE(fixture::readFile(w.dir / "sg.wav", &wav));
        wav[44 + 500] ^= 0x40;  // one sample changed, the mark kept
        ASSERT_TRUE(fixture::writeFile(w.dir / "sg.wav", wav));
        Result r = runTkins(w.dir.path, { "02", "-s", "sg.wav", "-x" });
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_NE(r.out.find("changed since"), std::string::npos) << r.out;
        Bytes lump;
        ASSERT_TRUE(fixture::lumpBytes(w.now(), "DSSHOTGN", &lump));
        expectGoodLump(lump, 11025);  // 11025 Hz source: copied 8-bit, new pads around it
        ASSERT_EQ(lump.size(), before.size()) << "round " << round;
        for (size_t i = 8 + 16; i + 16 < lump.size(); i++) {
            unsigned char want = before[i] ^ (i == 8 + 500 ? 0x40 : 0);
            ASSERT_EQ(lump[i], want) << "round " << round << " byte " << i;
        }
        before = lump;
    }
}

// ---- Listing and the default sounds ---------------------------------------

TEST(TkinsList, ShowsRateLengthAndWhatChanged)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    ASSERT_TRUE(sox("-n -r 22050 '" + (w.dir / "t.wav") + "' synth 0.5 sine 500"));
    ASSERT_EQ(runTkins(w.dir.path, { "05", "-s", "t.wav", "-x" }).status, 0);
    Result r = runTkins(w.dir.path, { "-l" });
    ASSERT_EQ(r.status, 0) << describe(r);
    Bytes now = w.now();
    int rows = 0;
    size_t at = 0;
    while ((at = r.out.find('\n', at)) != std::string::npos) {
        at++;
        if (at + 2 > r.out.size() || !isdigit((unsigned char)r.out[at]))
            continue;
        int n = atoi(r.out.c_str() + at);
        ASSERT_GE(n, 1);
        ASSERT_LE(n, SOUND_COUNT);
        std::string line = r.out.substr(at, r.out.find('\n', at) - at);
        const DoomSound &s = SOUNDS[n - 1];
        Bytes lump;
        ASSERT_TRUE(fixture::lumpBytes(now, s.lump, &lump));
        EXPECT_NE(line.find(s.lump), std::string::npos) << line;
        EXPECT_NE(line.find(" " + std::to_string(fixture::le16(&lump[2])) + " "), std::string::npos) << line;
        EXPECT_NE(line.find(" " + std::to_string(fixture::le32(&lump[4])) + " "), std::string::npos) << line;
        EXPECT_NE(line.find(n == 5 ? "changed" : "original"), std::string::npos) << line;
        rows++;
    }
    EXPECT_EQ(rows, 67) << "the 61 and the six sounds freedoom1 adds";
}

TEST(TkinsUsage, ALongOptionTakesItsValueAfterAnEqualsSign)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    ASSERT_EQ(0, rename((w.dir / "DOOM.WAD").c_str(), (w.dir / "other.wad").c_str()));
    ASSERT_TRUE(sox("-n -r 22050 '" + (w.dir / "t.wav") + "' synth 0.5 sine 500"));
    Result spaced = runTkins(w.dir.path, { "-l", "--wad", "other.wad" });
    ASSERT_EQ(spaced.status, 0) << describe(spaced);
    Result joined = runTkins(w.dir.path, { "-l", "--wad=other.wad" });
    EXPECT_EQ(joined.status, 0) << describe(joined);
    EXPECT_EQ(spaced.out, joined.out);
    Result insert = runTkins(w.dir.path, { "05", "-s", "t.wav", "-x", "--wad=other.wad" });
    EXPECT_EQ(insert.status, 0) << describe(insert);
}

// Of freedoom2 every sound of the table is listed by its number, the
// placeholders that are no sound said so; a sound lump of none of the
// table's names is listed by its name alone.
TEST(TkinsList, ListsEverySoundOfTheWadByNumber)
{
    WadDir w(fixture::FREEDOOM2);
    NEED_FREEDOOM(w);
    Result r = runTkins(w.dir.path, { "-l" });
    ASSERT_EQ(r.status, 0) << describe(r);
    for (const DoomSound &s : SOUNDS) {
        char number[8];
        snprintf(number, sizeof number, "%02d ", s.number);
        size_t at = r.out.find("\n" + std::string(number));
        ASSERT_NE(at, std::string::npos) << number;
        std::string line = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
        EXPECT_NE(line.find(" " + std::string(s.lump) + " "), std::string::npos) << line;
        bool placeholder = std::string(s.lump) == "DSPEDTH" || std::string(s.lump) == "DSFLAME";
        if (placeholder) {
            EXPECT_NE(line.find("not a sound"), std::string::npos) << line;
        }
    }
    // DSPEDTH's place taken by a lump of another name.
    Bytes wad = w.original;
    std::vector<Lump> lumps = fixture::wadLumps(wad);
    uint32_t dir = fixture::le32(&wad[8]);
    for (size_t i = 0; i < lumps.size(); i++) {
        if (lumps[i].name == "DSRADIO")
            memcpy(&wad[dir + i * 16 + 8], "DSSECRET", 8);
    }
    ASSERT_TRUE(fixture::writeFile(w.wad, wad));
    r = runTkins(w.dir.path, { "-l" });
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(r.out.find("DSRADIO"), std::string::npos) << r.out;
    size_t at = r.out.find(" DSSECRET ");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.rfind('\n', at) + 1, 4), "--  ") << r.out;
}

// Every sound of the table the WAD holds, placeholders that are no sound
// included (freedoom2's), goes back into its place without a change.
TEST(TkinsDefaults, WritesEverySoundOfTheWadThatInsertsBackExactly)
{
    WadDir w(fixture::FREEDOOM2);
    NEED_FREEDOOM(w);
    Result r = runTkins(w.dir.path, { "--defaults", "home" });
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("wrote the 107 sounds"), std::string::npos) << r.out;
    for (const DoomSound &s : SOUNDS) {
        std::string file = w.dir / ("home/" + std::string(s.lump) + ".WAV");
        ASSERT_TRUE(fixture::fileExists(file)) << file;
        // The default sound goes back into its place without a change.
        Result again = runTkins(w.dir.path, { "--wad", "DOOM.WAD", "-n", s.lump, "-s", file, "-x" });
        ASSERT_EQ(again.status, 0) << describe(again);
        EXPECT_NE(again.out.find("nothing to write"), std::string::npos) << again.out;
    }
    EXPECT_TRUE(w.now() == w.original);
}

TEST(TkinsDefaults, WritesNoFileWhenOneSoundIsMissing)
{
    WadDir w;
    NEED_FREEDOOM(w);
    // Rename the directory entry of DSGETPOW, the last of the 61.
    Bytes wad = w.original;
    std::vector<Lump> lumps = fixture::wadLumps(wad);
    uint32_t dir = fixture::le32(&wad[8]);
    for (size_t i = 0; i < lumps.size(); i++) {
        if (lumps[i].name == "DSGETPOW")
            wad[dir + i * 16 + 8] = 'X';
    }
    ASSERT_TRUE(fixture::writeFile(w.wad, wad));
    ASSERT_EQ(mkdir((w.dir / "home").c_str(), 0755), 0);
    Result r = runTkins(w.dir.path, { "--defaults", "home" });
    EXPECT_EQ(r.status, 3) << describe(r);
    expectOneErrorLine(r);
    EXPECT_FALSE(fixture::fileExists(w.dir / "home/DSPISTOL.WAV"));
}

// ---- Errors: bad sounds, bad WADs, write failures, usage ------------------

struct BadSoundCase {
    const char *what;
    const char *file;
    const char *make;  // sox arguments making it in the directory, or null
    size_t keep;       // bytes kept of the made file (0: all)
    const char *text;  // content when make is null (null: no file at all)
};

// clang-format off
static const BadSoundCase BAD_SOUND_CASES[] = {
    { "missing file", "missing.wav", nullptr, 0, nullptr },
    { "text", "notes.wav", nullptr, 0, "these are not samples\n" },
    { "empty file", "empty.wav", nullptr, 0, "" },
    { "truncated WAV", "cut.wav", "-r 44100 -b 16 cut.wav synth 1 sine 440", 20000, nullptr },
    { "header only", "hdr.wav", "-r 44100 -b 16 hdr.wav synth 1 sine 440", 30, nullptr },
    { "no samples", "zero.wav", "-r 44100 -b 16 zero.wav trim 0 0", 0, nullptr },
    { "rate 500 Hz", "slow.wav", "-r 500 -b 16 slow.wav synth 1 sine 100", 0, nullptr },
    { "61 seconds", "long.wav", "-r 8000 -b 8 long.wav synth 61 sine 100", 0, nullptr },
    { "truncated FLAC", "cut.flac", "-r 44100 cut.flac synth 2 sine 440", 30000, nullptr },
    { "truncated Ogg Vorbis", "cut.ogg", "-r 44100 -c 2 cut.ogg synth 10 sine 440", 15000, nullptr },
};
// clang-format on

TEST(TkinsErrors, BadSoundsExitTwoAndLeaveTheWad)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    for (const BadSoundCase &c : BAD_SOUND_CASES) {
        SCOPED_TRACE(c.what);
        std::string path = w.dir / c.file;
        if (c.make) {
            ASSERT_EQ(fixture::run("cd '" + w.dir.path + "' && sox -D -n " + c.make), 0);
            if (c.keep) {
                ASSERT_EQ(truncate(path.c_str(), (off_t)c.keep), 0);
            }
        } else if (c.text) {
            ASSERT_TRUE(fixture::writeFile(path, c.text, strlen(c.text)));
        }
        Result r = runTkins(w.dir.path, { "01", "-s", c.file, "-x" });
        EXPECT_EQ(r.status, 2) << describe(r);
        expectOneErrorLine(r);
        EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(w.now() == w.original);
}

// A change to a copy of the WAD's bytes that makes it bad.
typedef void (*WadDamage)(Bytes *wad);

static void putLe32(Bytes *w, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        (*w)[at + i] = (v >> (8 * i)) & 0xff;
}
static uint32_t directoryOf(const Bytes *w) { return fixture::le32(&(*w)[8]); }
static void notAWad(Bytes *w) { memcpy(w->data(), "JUNK", 4); }
static void cutInHalf(Bytes *w) { w->resize(w->size() / 2); }
static void cutToHeader(Bytes *w) { w->resize(10); }
static void directoryOutside(Bytes *w) { putLe32(w, 8, (uint32_t)w->size() - 8); }
static void lumpOutside(Bytes *w) { putLe32(w, directoryOf(w) + 16 * 5 + 4, 0x7fffffff); }
static void countNegative(Bytes *w) { putLe32(w, 4, 0x80000000u); }
static void countAbsurd(Bytes *w) { putLe32(w, 4, 0x00ffffffu); }
static void noPistol(Bytes *w)
{
    std::vector<Lump> lumps = fixture::wadLumps(*w);
    for (size_t i = 0; i < lumps.size(); i++) {
        if (lumps[i].name == "DSPISTOL")
            (*w)[directoryOf(w) + i * 16 + 8] = 'X';
    }
}

struct BadWadCase {
    const char *what;
    WadDamage damage;
};

// clang-format off
static const BadWadCase BAD_WAD_CASES[] = {
    { "not a WAD", notAWad },
    { "truncated", cutInHalf },
    { "only 10 bytes", cutToHeader },
    { "directory outside the file", directoryOutside },
    { "a lump outside the file", lumpOutside },
    { "lump count negative", countNegative },
    { "lump count absurd", countAbsurd },
    { "no DSPISTOL lump", noPistol },
};
// clang-format on

TEST(TkinsErrors, BadWadsExitThreeAndStayAsTheyWere)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    ASSERT_TRUE(sox("-n -r 22050 '" + (w.dir / "t.wav") + "' synth 0.2 sine 500"));
    const std::vector<std::vector<std::string>> commands = {
        { "01", "-s", "t.wav", "-x" },
        { "01", "-s", "t.wav" },
        { "01", "-e", "x.wav" },
        { "-l" },
        { "--revert" },
    };
    for (const BadWadCase &c : BAD_WAD_CASES) {
        SCOPED_TRACE(c.what);
        Bytes bad = w.original;
        c.damage(&bad);
        ASSERT_TRUE(fixture::writeFile(w.wad, bad));
        for (const std::vector<std::string> &args : commands) {
            SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
            // -l and --revert do not need the sound's lump.
            bool needsPistol = args[0] == "01";
            if (c.damage == noPistol && !needsPistol)
                continue;
            Result r = runTkins(w.dir.path, args);
            EXPECT_EQ(r.status, 3) << describe(r);
            expectOneErrorLine(r);
            EXPECT_TRUE(w.now() == bad);
        }
    }
    EXPECT_FALSE(fixture::fileExists(w.dir / "x.wav"));
}

TEST(TkinsErrors, NoWadFoundExitsThree)
{
    NEED_SOX();
    TempDir dir;
    ASSERT_TRUE(sox("-n -r 22050 '" + (dir / "t.wav") + "' synth 0.2 sine 500"));
    const std::vector<std::vector<std::string>> commands = {
        { "01", "-s", "t.wav", "-x" },
        { "--wad", "nowhere/DOOM.WAD", "01", "-s", "t.wav", "-x" },
        { "--wad", "missing.wad", "-l" },
    };
    for (const std::vector<std::string> &args : commands) {
        std::vector<std::string> prefix = { "env", "PATH=" + dir.path };
        Result r = runTkins(dir.path, args, prefix);
        EXPECT_EQ(r.status, 3) << describe(r);
        expectOneErrorLine(r);
    }
}

TEST(TkinsErrors, FindsDoomWadInAnyCaseAlongPath)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    TempDir elsewhere;
    ASSERT_EQ(rename(w.wad.c_str(), (w.dir / "doom.wad").c_str()), 0);
    w.wad = w.dir / "doom.wad";
    ASSERT_TRUE(sox("-n -r 22050 '" + (elsewhere / "t.wav") + "' synth 0.2 sine 500"));
    std::vector<std::string> prefix = { "env", "PATH=/nonexistent:" + w.dir.path + ":/usr/bin:/bin" };
    Result r = runTkins(elsewhere.path, { "13", "-s", "t.wav", "-x" }, prefix);
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find(w.wad), std::string::npos) << r.out;
    EXPECT_FALSE(w.now() == w.original);
}

// Root writes through file permissions: as root, tkins is to run as
// nobody (the prefix set here) with w's directory and the sound file
// readable to it. Empty, or why that cannot be done.
static std::string runAsNobodyAsRoot(const WadDir &w, const std::string &sound,
                                     std::vector<std::string> *prefix)
{
    prefix->clear();
    if (geteuid() != 0)
        return "";
    if (fixture::run("command -v setpriv") != 0)
        return "running as root without setpriv: cannot make a file read-only";
    *prefix = { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" };
    chmod(w.dir.path.c_str(), 0755);
    chmod((w.dir / sound).c_str(), 0644);
    return "";
}

// Root writes through file permissions: the read-only case runs tkins as
// nobody (setpriv) when the test runs as root.
TEST(TkinsErrors, ReadOnlyWadExitsFourAndStaysAsItWas)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    ASSERT_TRUE(sox("-n -r 22050 '" + (w.dir / "t.wav") + "' synth 0.2 sine 500"));
    std::vector<std::string> prefix;
    std::string cannot = runAsNobodyAsRoot(w, "t.wav", &prefix);
    if (!cannot.empty())
        GTEST_SKIP() << cannot;
    ASSERT_EQ(chmod(w.wad.c_str(), 0444), 0);
    Result r = runTkins(w.dir.path, { "01", "-s", "t.wav", "-x" }, prefix);
    if (r.status == 127)
        GTEST_SKIP() << "cannot run tkins as nobody: " << r.err;
    EXPECT_EQ(r.status, 4) << describe(r);
    expectOneErrorLine(r);
    // Without -x the read-only WAD is fine.
    r = runTkins(w.dir.path, { "01", "-s", "t.wav" }, prefix);
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(w.now() == w.original);
}

TEST(TkinsErrors, UnwritableOutputsExitFour)
{
    WadDir w;
    NEED_FREEDOOM(w);
    ASSERT_TRUE(fixture::writeFile(w.dir / "afile", "x", 1));
    const std::vector<std::vector<std::string>> commands = {
        { "01", "-e", "afile/out.wav" },
        { "--defaults", "afile" },
        { "--defaults", "afile/sub" },
    };
    for (const std::vector<std::string> &args : commands) {
        Result r = runTkins(w.dir.path, args);
        EXPECT_EQ(r.status, 4) << args[0] << " " << args[1] << "\n" << describe(r);
        expectOneErrorLine(r);
    }
    EXPECT_EQ(slurp(w.dir / "afile"), "x");
}

TEST(TkinsErrors, BadUsageExitsOne)
{
    WadDir w;
    NEED_FREEDOOM(w);
    const std::vector<std::vector<std::string>> cases = {
        {},
        { "01" },
        { "-x" },
        { "108", "-s", "t.wav", "-x" },
        { "0107", "-s", "t.wav", "-x" },
        { "00", "-s", "t.wav" },
        { "1x", "-s", "t.wav" },
        { "01", "-s" },
        { "01", "-s", "a.wav", "-s", "b.wav" },
        { "01", "02", "-s", "a.wav" },
        { "-s", "a.wav", "-x" },
        { "01", "-n", "DSPISTOL", "-s", "a.wav" },
        { "-n", "PLAYPAL", "-s", "a.wav", "-x" },
        { "-n", "DSWAYTOOLONG", "-s", "a.wav" },
        { "01", "-s", "a.wav", "-r", "500" },
        { "01", "-s", "a.wav", "-r", "70000" },
        { "01", "-s", "a.wav", "-r", "fast" },
        { "-l", "-x" },
        { "-l", "01" },
        { "-l", "--revert" },
        { "01", "-e", "out.wav", "-x" },
        { "01", "-e", "out.wav", "-s", "a.wav" },
        { "--defaults" },
        { "--bogus" },
        { "--init" },
        { "--pwad" },
        { "--init", "home", "--pwad", "out.wad" },
        { "--pwad", "out.wad", "-r", "11025" },
        { "01", "-s", "a.wav", "--gain", "loud" },
        { "01", "-s", "a.wav", "--gain", "-70" },
        { "01", "-s", "a.wav", "--gain", "1e1" },
        { "01", "-s", "a.wav", "--gain" },
        { "-l", "--normalize" },
        { "01", "-e", "out.wav", "--gain", "-3" },
        { "-l", "--wad=" },
        { "-l", "--wad=DOOM.WAD", "--wad", "DOOM.WAD" },
        { "--revert=yes" },
        { "--bogus=1" },
    };
    for (const std::vector<std::string> &args : cases) {
        std::string line;
        for (const std::string &a : args)
            line += a + " ";
        Result r = runTkins(w.dir.path, args);
        EXPECT_EQ(r.status, 1) << line << "\n" << describe(r);
        expectOneErrorLine(r);
    }
    EXPECT_TRUE(w.now() == w.original);
}

TEST(TkinsUsage, HelpAndVersion)
{
    TempDir dir;
    Result r = runTkins(dir.path, { "--help" });
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: tkins NN -s FILE"), std::string::npos) << r.out;
    r = runTkins(dir.path, { "--version" });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.compare(0, 6, "tkins "), 0) << r.out;
}

// ---- Extra sound lumps by name --------------------------------------------

TEST(TkinsByName, AnyDsLumpOfTheWadIncludingPlaceholders)
{
    NEED_SOX();
    WadDir w(fixture::FREEDOOM2);
    NEED_FREEDOOM(w);
    ASSERT_TRUE(sox("-n -r 11025 '" + (w.dir / "t.wav") + "' synth 0.3 sine 1000"));
    // DSPEDTH is a 4-byte placeholder in freedoom2: not a sound to extract,
    // but a place a sound can go.
    Result r = runTkins(w.dir.path, { "-n", "dspedth", "-e", "p.wav" });
    EXPECT_EQ(r.status, 3) << describe(r);
    r = runTkins(w.dir.path, { "-n", "dspedth", "-s", "t.wav", "-x" });
    ASSERT_EQ(r.status, 0) << describe(r);
    Bytes lump;
    ASSERT_TRUE(fixture::lumpBytes(w.now(), "DSPEDTH", &lump));
    expectGoodLump(lump, 11025);
    expectOthersUntouched(w.original, w.now(), "DSPEDTH");
    r = runTkins(w.dir.path, { "-n", "DSNOSUCH", "-s", "t.wav", "-x" });
    EXPECT_EQ(r.status, 3) << describe(r);
    expectOneErrorLine(r);
}

// ---- sounds.dat ---------------------------------------------------------

TEST(SoundsDat, IsTheSoundTableLineForLine)
{
    std::string dat = slurp(TK_SOURCE_DIR "/data/sounds.dat");
    std::string want;
    for (int i = 0; i < ORIGINAL_SOUND_COUNT; i++) {
        char line[SOUNDS_DAT_LINE_SIZE];
        formatSoundsDatLine(i, line, sizeof line);
        want += std::string(line) + "\r\n";
    }
    EXPECT_EQ(dat, want);
}

// Every sound's line lays out as the shipped ones: its number, the name,
// the lump from column 28; numbers in order, each lump once.
TEST(SoundTable, EverySoundHasItsNumberLineAndLump)
{
    for (int i = 0; i < SOUND_COUNT; i++) {
        const DoomSound &s = SOUNDS[i];
        SCOPED_TRACE(s.lump);
        EXPECT_EQ(s.number, i + 1);
        EXPECT_EQ(findSoundByLump(s.lump), i);
        char line[SOUNDS_DAT_LINE_SIZE];
        formatSoundsDatLine(i, line, sizeof line);
        EXPECT_EQ(
            std::string(line),
            (s.number < 10 ? "0" : "") + std::to_string(s.number) + ". " + std::string(s.name) +
                std::string(27 - 2 - (s.number < 10 ? 2 : std::to_string(s.number).size()) - strlen(s.name),
                            ' ') +
                s.lump);
        EXPECT_EQ(strlen(line), 27 + strlen(s.lump));
    }
    EXPECT_EQ(std::string(SOUNDS[61].lump), "DSDSHTGN");
    const struct {
        const char *text;
        int index;
    } numbers[] = {
        { "01", 0 }, { "1", 0 },   { "61", 60 },   { "62", 61 }, { "062", 61 }, { "107", 106 }, { "108", -1 },
        { "0", -1 }, { "00", -1 }, { "0107", -1 }, { "1a", -1 }, { "", -1 },    { "-1", -1 },   { "999", -1 },
    };
    for (const auto &n : numbers)
        EXPECT_EQ(parseSoundNumber(n.text), n.index) << n.text;
}

// ---- What a hostile audit found ---------------------------------------------

// Run tkins, killed after seconds: a hang shows as status 124.
static Result runTkinsAtMost(const std::string &dir, const std::vector<std::string> &args, int seconds = 20)
{
    return runTkins(dir, args, { "timeout", "-s", "KILL", std::to_string(seconds) });
}

// A sound written by libsndfile itself (for the formats sox cannot write):
// seconds of a sine at half scale.
static bool writeSine(const std::string &path, int format, int rate, double seconds)
{
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    std::vector<float> s((size_t)(rate * seconds));
    for (size_t i = 0; i < s.size(); i++)
        s[i] = 0.5f * (float)sin(2 * M_PI * 440.0 * (double)i / rate);
    bool ok = sf_writef_float(f, s.data(), (sf_count_t)s.size()) == (sf_count_t)s.size();
    return sf_close(f) == 0 && ok;
}

// An output that is the WAD under any name is refused before anything is
// written: -e would otherwise put a WAV over the IWAD. Each mode says what
// to do instead.
TEST(TkinsAudit, AnOutputThatIsTheWadIsRefused)
{
    WadDir w;
    NEED_FREEDOOM(w);
    ASSERT_EQ(mkdir((w.dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(link(w.wad.c_str(), (w.dir / "hard.wad").c_str()), 0);
    ASSERT_EQ(symlink("DOOM.WAD", (w.dir / "soft.wad").c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        const char *refusal;  // what the error line ends in
    };
    const char EXTRACT[] = "is the WAD itself: nothing written";
    const char PWAD[] = "is the WAD itself: name a new file for the PWAD";
    const Case cases[] = {
        { { "01", "-e", "DOOM.WAD" }, EXTRACT },
        { { "01", "-e", "./sub/../DOOM.WAD" }, EXTRACT },
        { { "01", "-e", "doom.wad" }, EXTRACT },  // a DOS path in another case
        { { "01", "-e", "hard.wad" }, EXTRACT },
        { { "01", "-e", "soft.wad" }, EXTRACT },
        { { "-n", "DSPISTOL", "-e", w.wad }, EXTRACT },
        { { "--pwad", "hard.wad" }, PWAD },
        { { "--pwad", "soft.wad" }, PWAD },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 1]);
        Result r = runTkins(w.dir.path, c.args);
        EXPECT_EQ(r.status, 1) << describe(r);
        expectOneErrorLine(r);
        EXPECT_NE(r.err.find(std::string(c.refusal) + "\n"), std::string::npos) << r.err;
        ASSERT_TRUE(w.now() == w.original);
    }
    // --defaults into a directory where one DSxxxx.WAV is the WAD.
    ASSERT_EQ(link(w.wad.c_str(), (w.dir / "sub/DSSHOTGN.WAV").c_str()), 0);
    Result r = runTkins(w.dir.path, { "--defaults", "sub" });
    EXPECT_EQ(r.status, 1) << describe(r);
    expectOneErrorLine(r);
    EXPECT_TRUE(w.now() == w.original);
    EXPECT_FALSE(fixture::fileExists(w.dir / "sub/DSPISTOL.WAV"));
}

// A FIFO (or anything else but a file) as the source, the WAD or an
// output is refused at once, never waited on.
TEST(TkinsAudit, FifosAreRefusedWithoutBlocking)
{
    WadDir w;
    NEED_FREEDOOM(w);
    ASSERT_EQ(mkfifo((w.dir / "f.wav").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((w.dir / "f.wad").c_str(), 0644), 0);
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        { { "01", "-s", "f.wav", "-x" }, 2 },
        { { "01", "-s", "f.wav" }, 2 },
        { { "-l", "--wad", "f.wad" }, 3 },
        { { "01", "-e", "x.wav", "--wad", "f.wad" }, 3 },
        { { "--revert", "--wad", "f.wad" }, 3 },
        { { "01", "-e", "f.wav" }, 4 },
        { { "--pwad", "f.wad" }, 4 },
    };
    for (const Case &c : cases) {
        std::string line;
        for (const std::string &a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        Result r = runTkinsAtMost(w.dir.path, c.args);
        EXPECT_EQ(r.status, c.status) << describe(r);
        expectOneErrorLine(r);
    }
    struct stat st;
    ASSERT_EQ(stat((w.dir / "f.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(w.now() == w.original);
}

// Ogg Vorbis and Opus cut in half are refused as truncated; whole ones go in.
TEST(TkinsAudit, CutOggStreamsAreTruncated)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    ASSERT_TRUE(sox("-n -r 48000 '" + (w.dir / "v.ogg") + "' synth 10 sine 440"));
    if (!writeSine(w.dir / "o.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 10))
        GTEST_SKIP() << "this libsndfile writes no Opus";
    for (const char *name : { "v.ogg", "o.opus" }) {
        SCOPED_TRACE(name);
        Bytes whole;
        ASSERT_TRUE(fixture::readFile(w.dir / name, &whole));
        Result r = runTkins(w.dir.path, { "01", "-s", name });
        EXPECT_EQ(r.status, 0) << describe(r);
        Bytes half(whole.begin(), whole.begin() + (long)whole.size() / 2);
        ASSERT_TRUE(fixture::writeFile(w.dir / "half", half));
        r = runTkins(w.dir.path, { "01", "-s", "half", "-x" });
        EXPECT_EQ(r.status, 2) << describe(r);
        expectOneErrorLine(r);
        EXPECT_NE(r.err.find("truncated"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(w.now() == w.original);
}

// Holds an exclusive flock on path for ms in a child process (the same
// lock tkins takes); the child's pid. ready is signalled once it holds it.
static pid_t holdLock(const std::string &path, int ms)
{
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0 || flock(fd, LOCK_EX) != 0)
            _exit(1);
        if (write(pipefd[1], "x", 1) != 1)
            _exit(1);
        usleep((useconds_t)ms * 1000);
        _exit(0);
    }
    close(pipefd[1]);
    char c;
    bool held = read(pipefd[0], &c, 1) == 1;
    close(pipefd[0]);
    return held ? pid : -1;
}

// The sound converts before the lock is asked for (a bad sound fails at
// once, whoever holds the WAD), and the lock is waited for, with a word
// even under -q: the one line Tonekiln shows while a run stands still.
TEST(TkinsAudit, ConvertsFirstAndWaitsForTheLock)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    ASSERT_TRUE(sox("-n -r 22050 '" + (w.dir / "t.wav") + "' synth 0.3 sine 700"));
    ASSERT_TRUE(fixture::writeFile(w.dir / "bad.wav", "not sound", 9));
    pid_t holder = holdLock(w.wad, 2500);
    ASSERT_GT(holder, 0);
    Result bad = runTkins(w.dir.path, { "01", "-s", "bad.wav", "-x" });
    EXPECT_EQ(bad.status, 2) << describe(bad);
    Result r = runTkins(w.dir.path, { "01", "-s", "t.wav", "-x", "-q" });
    int st = 0;
    waitpid(holder, &st, 0);
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("in use by another program: waiting for it"), std::string::npos) << r.out;
    Bytes lump;
    ASSERT_TRUE(fixture::lumpBytes(w.now(), "DSPISTOL", &lump));
    expectGoodLump(lump, 22050);
}

// SIGUSR1 while tkins waits for the lock (what Tonekiln sends when its
// user gives up waiting) ends the wait at once: nothing is written, and the
// error line says it gave up.
TEST(TkinsAudit, SigusrOneEndsTheWaitForTheLock)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    ASSERT_TRUE(sox("-n -r 22050 '" + (w.dir / "t.wav") + "' synth 0.3 sine 700"));
    pid_t holder = holdLock(w.wad, 6000);
    ASSERT_GT(holder, 0);
    // In the wait (the notice came after 1 s), SIGUSR1.
    std::vector<std::string> giveUpAfter = { "sh", "-c",
                                             "\"$0\" \"$@\" & p=$!; sleep 1.5; kill -USR1 $p; wait $p" };
    Result r = runTkins(w.dir.path, { "01", "-s", "t.wav", "-x", "-q" }, giveUpAfter);
    kill(holder, SIGKILL);
    int st = 0;
    waitpid(holder, &st, 0);
    EXPECT_EQ(r.status, 4) << describe(r);
    EXPECT_NE(r.out.find("waiting for it"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("in use by another program (gave up waiting)"), std::string::npos) << r.err;
    EXPECT_TRUE(w.now() == w.original);
}

// Nothing to write needs no write access: the WAD's own sound back into a
// read-only WAD, and --revert of an untouched one, succeed.
TEST(TkinsAudit, NothingToWriteWorksOnAReadOnlyWad)
{
    WadDir w;
    NEED_FREEDOOM(w);
    ASSERT_EQ(runTkins(w.dir.path, { "01", "-e", "own.wav" }).status, 0);
    std::vector<std::string> prefix;
    std::string cannot = runAsNobodyAsRoot(w, "own.wav", &prefix);
    if (!cannot.empty())
        GTEST_SKIP() << cannot;
    ASSERT_EQ(chmod(w.wad.c_str(), 0444), 0);
    Result r = runTkins(w.dir.path, { "01", "-s", "own.wav", "-x" }, prefix);
    if (r.status == 127)
        GTEST_SKIP() << "cannot run tkins as nobody: " << r.err;
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("already holds this sound"), std::string::npos) << r.out;
    r = runTkins(w.dir.path, { "--revert" }, prefix);
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(w.now() == w.original);
}

// A WAD of exactly 65,536 lumps takes a sound (its marker is the 65,537th
// entry) and stays listable and revertable.
TEST(TkinsAudit, AFullDirectoryStaysRevertable)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    Bytes pistol;
    ASSERT_TRUE(fixture::lumpBytes(w.original, "DSPISTOL", &pistol));
    std::vector<NamedLump> lumps(65536, { "EMPTY", Bytes() });
    lumps[0] = { "DSPISTOL", pistol };
    Bytes full = buildWad(lumps, "PWAD");
    ASSERT_TRUE(fixture::writeFile(w.dir / "full.wad", full));
    ASSERT_TRUE(sox("-n -r 22050 '" + (w.dir / "t.wav") + "' synth 0.3 sine 700"));
    Result r = runTkins(w.dir.path, { "01", "-s", "t.wav", "-x", "--wad", "full.wad" });
    ASSERT_EQ(r.status, 0) << describe(r);
    r = runTkins(w.dir.path, { "-l", "--wad", "full.wad" });
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("changed"), std::string::npos) << r.out;
    r = runTkins(w.dir.path, { "--revert", "--wad", "full.wad" });
    EXPECT_EQ(r.status, 0) << describe(r);
    Bytes now;
    ASSERT_TRUE(fixture::readFile(w.dir / "full.wad", &now));
    EXPECT_TRUE(now == full);
}

// Temporary files that killed runs left are removed by the next run in
// that directory; a living process's are kept.
TEST(TkinsAudit, StaleTemporaryFilesOfDeadRunsAreRemoved)
{
    WadDir w;
    NEED_FREEDOOM(w);
    pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    ASSERT_GT(dead, 0);
    waitpid(dead, nullptr, 0);
    ASSERT_EQ(mkdir((w.dir / "out").c_str(), 0755), 0);
    std::string stale = "DSPISTOL.WAV.tkins-" + std::to_string(dead) + "-a1B2c3.tmp";
    std::string live = "DSSHOTGN.WAV.tkins-" + std::to_string(dead) + "-x9Y8z7.tmp";
    std::string other = "notes.tkins-2024-backup";
    for (const std::string &name : { stale, live, other })
        ASSERT_TRUE(fixture::writeFile(w.dir / ("out/" + name), "x", 1));
    ASSERT_TRUE(fixture::writeFile(w.dir / stale, "x", 1));
    // A live run (its pid counted in another namespace) holds its lock.
    int held = open((w.dir / ("out/" + live)).c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    Result r = runTkins(w.dir.path, { "--defaults", "out" });
    close(held);
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_FALSE(fixture::fileExists(w.dir / ("out/" + stale)));
    EXPECT_TRUE(fixture::fileExists(w.dir / ("out/" + live)));
    EXPECT_TRUE(fixture::fileExists(w.dir / ("out/" + other)));
    r = runTkins(w.dir.path, { "01", "-e", "p.wav" });
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_FALSE(fixture::fileExists(w.dir / stale));
}

// GSM 6.10 ends where its fact chunk says, without the decoder's extra
// block of noise.
TEST(TkinsAudit, GsmEndsAtItsFactLength)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    // 4000 samples: the last 320-sample block is partly filled.
    ASSERT_TRUE(sox("-n -r 8000 -e gsm-full-rate '" + (w.dir / "g.wav") + "' synth 0.5 sine 500 vol 0.3"));
    Result r = runTkins(w.dir.path, { "01", "-s", "g.wav", "-x", "-r", "8000" });
    ASSERT_EQ(r.status, 0) << describe(r);
    Bytes lump;
    ASSERT_TRUE(fixture::lumpBytes(w.now(), "DSPISTOL", &lump));
    expectGoodLump(lump, 8000);
    EXPECT_EQ(fixture::le32(&lump[4]), 4000u + 32u);
    int loudest = 0;
    for (size_t i = lump.size() - 200; i < lump.size(); i++)
        loudest = std::max(loudest, abs((int)lump[i] - 128));
    EXPECT_LT(loudest, 64) << "a burst at the end";
}

// A cut MP3: one line from tkins, none from the decoder.
TEST(TkinsAudit, ACutMp3GivesOneLine)
{
    WadDir w;
    NEED_FREEDOOM(w);
    if (!writeSine(w.dir / "m.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 5))
        GTEST_SKIP() << "this libsndfile writes no MP3";
    Bytes whole;
    ASSERT_TRUE(fixture::readFile(w.dir / "m.mp3", &whole));
    whole.resize(whole.size() / 2);
    ASSERT_TRUE(fixture::writeFile(w.dir / "m.mp3", whole));
    Result r = runTkins(w.dir.path, { "01", "-s", "m.mp3", "-x" });
    EXPECT_EQ(r.status, 2) << describe(r);
    expectOneErrorLine(r);
    EXPECT_TRUE(w.now() == w.original);
}

// When another tool rebuilt the WAD after tkins changed it (our marker now
// an ordinary lump), --revert says so instead of "nothing to revert".
TEST(TkinsAudit, RevertTellsOfAWadRebuiltByAnotherTool)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    ASSERT_TRUE(sox("-n -r 22050 '" + (w.dir / "t.wav") + "' synth 0.3 sine 700"));
    ASSERT_EQ(runTkins(w.dir.path, { "01", "-s", "t.wav", "-x" }).status, 0);
    // Rebuilt as a WAD editor writes it: every lump, the marker included, packed anew.
    Bytes now = w.now();
    std::vector<NamedLump> lumps;
    for (const Lump &l : fixture::wadLumps(now))
        lumps.push_back({ l.name, lumpAt(now, l) });
    Bytes rebuilt = buildWad(lumps, "IWAD");
    ASSERT_TRUE(fixture::writeFile(w.wad, rebuilt));
    Result r = runTkins(w.dir.path, { "--revert" });
    EXPECT_EQ(r.status, 3) << describe(r);
    expectOneErrorLine(r);
    EXPECT_NE(r.err.find("another program"), std::string::npos) << r.err;
    EXPECT_TRUE(w.now() == rebuilt);
}

// A clipping sound is told in one line with its peak; --gain and
// --normalize cure it.
TEST(TkinsAudit, ClippingIsToldAndGainOrNormalizeCureIt)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    ASSERT_TRUE(sox("-n -r 22050 '" + (w.dir / "sq.wav") + "' synth 1 square 440 norm 0"));
    ASSERT_TRUE(sox("-n -r 22050 '" + (w.dir / "soft.wav") + "' synth 1 sine 440 vol 0.1"));
    Result r = runTkins(w.dir.path, { "01", "-s", "sq.wav" });
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("samples clip (peak "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("dBFS"), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
    r = runTkins(w.dir.path, { "01", "-s", "soft.wav" });
    EXPECT_EQ(r.out.find("clip"), std::string::npos) << r.out;

    struct Case {
        std::vector<std::string> extra;
        const char *file;
        int lo, hi;  // the lump's peak must lie in lo..hi (of 128)
    };
    const Case cases[] = {
        { { "--gain", "-6" }, "sq.wav", 55, 75 },
        { { "--normalize" }, "sq.wav", 120, 127 },
        { { "--normalize" }, "soft.wav", 120, 127 },
        { { "--gain", "+6" }, "soft.wav", 22, 30 },
        { { "--normalize", "--gain", "-6.0" }, "soft.wav", 58, 68 },
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = { "01", "-s", c.file, "-x" };
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        SCOPED_TRACE(std::string(c.file) + " " + c.extra[0]);
        r = runTkins(w.dir.path, args);
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_EQ(r.out.find("clip"), std::string::npos) << r.out;
        Bytes lump;
        ASSERT_TRUE(fixture::lumpBytes(w.now(), "DSPISTOL", &lump));
        int peak = lumpPeak(lump);
        EXPECT_GE(peak, c.lo);
        EXPECT_LE(peak, c.hi);
    }
}
