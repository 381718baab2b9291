// tkins -p through SDL's disk audio driver, which writes what it would
// play, in the format the device was opened with, to SDL_DISKAUDIOFILE.
// Between the silence SDL writes while the device waits, that file must
// hold exactly the samples -x puts into the lump, pads left out, byte for
// byte; -p alone the samples the WAD holds. No audio is one line and exit
// status 5, and so is an audio library that is not installed: tkins loads
// it only to play, and every other mode works without it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/inserter/inserter_fixture.h"

using fixture::Bytes;
using fixture::sox;
using fixture::TempDir;
using fixture::WadDir;

using fixture::TKINS;

using PlayRun = fixture::RunResult;
using fixture::describe;
using fixture::slurp;

// Run tkins with args in dir, the audio going to the disk driver's file
// audioFile (driver names another driver when not empty).
static PlayRun runTkins(const std::string &dir, const std::vector<std::string> &args,
                        const std::string &audioFile, const char *driver = "disk")
{
    return fixture::runTkins(dir, args,
                             { { "SDL_AUDIODRIVER", driver },
                               { "SDL_DISKAUDIOFILE", audioFile },
                               // A few times faster than real time, yet not a flood of silence.
                               { "SDL_DISKAUDIODELAY", "5" } });
}

// The samples of a lump between its pads.
static Bytes soundOfLump(const Bytes &lump)
{
    if (lump.size() < 8 + 33)
        return Bytes();
    return Bytes(lump.begin() + 8 + 16, lump.end() - 16);
}

// played must be silence (0x80), then exactly sound, then silence.
static void expectPlayed(const Bytes &played, const Bytes &sound)
{
    ASSERT_FALSE(sound.empty());
    auto at = std::search(played.begin(), played.end(), sound.begin(), sound.end());
    ASSERT_TRUE(at != played.end()) << "the sound's samples are not in what was played (" << played.size()
                                    << " bytes for " << sound.size() << " samples)";
    EXPECT_TRUE(std::all_of(played.begin(), at, [](unsigned char c) { return c == 0x80; }))
        << "something before the sound";
    EXPECT_TRUE(std::all_of(at + (long)sound.size(), played.end(), [](unsigned char c) { return c == 0x80; }))
        << "something after the sound";
}

// ---- A sound file plays as -x writes it ------------------------------------

struct SourceCase {
    const char *what;
    const char *file;     // sox takes the type from the name
    const char *options;  // sox output options
    const char *synth;    // sox effects
    const char *number;
    const char *lump;  // the lump of sound number
};

// clang-format off
static const SourceCase SOURCE_CASES[] = {
    { "mono 16-bit 22050 Hz", "MONO.WAV", "-r 22050 -c 1 -b 16", "synth 0.3 sine 440", "01", "DSPISTOL" },
    { "stereo 44.1 kHz", "STEREO.WAV", "-r 44100 -c 2 -b 16", "synth 0.3 sine 300 sine 900", "02", "DSSHOTGN" },
    { "11025 Hz", "LOW.WAV", "-r 11025 -c 1 -b 16", "synth 0.3 square 200", "03", "DSSGCOCK" },
    { "8-bit unsigned", "BYTE.WAV", "-r 22050 -c 1 -b 8 -e unsigned", "synth 0.3 sine 700", "04", "DSPLASMA" },
    { "FLAC 48 kHz stereo", "SOUND.FLAC", "-r 48000 -c 2 -b 24", "synth 0.3 pluck C4", "05", "DSBFG" },
    { "float 32-bit 8 kHz", "FLOAT.WAV", "-r 8000 -c 1 -b 32 -e floating-point", "synth 0.3 sine 500", "06", "DSSAWUP" },
};
// clang-format on

TEST(TkinsPlay, SourcePlaysExactlyWhatTheLumpGets)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    for (const SourceCase &c : SOURCE_CASES) {
        SCOPED_TRACE(c.what);
        std::string source = w.dir / c.file;
        ASSERT_TRUE(sox(std::string("-n ") + c.options + " " + source + " " + c.synth));
        std::string played = w.dir / (std::string(c.file) + ".raw");
        Bytes before = w.now();
        PlayRun r = runTkins(w.dir.path, { c.number, "-s", source, "-p" }, played);
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_TRUE(w.now() == before) << "-p without -x changed the WAD";
        PlayRun x = runTkins(w.dir.path, { c.number, "-s", source, "-x", "-q" }, played + ".unused");
        ASSERT_EQ(x.status, 0) << describe(x);
        EXPECT_FALSE(fixture::fileExists(played + ".unused")) << "-x alone played";
        Bytes lump, audio;
        ASSERT_TRUE(fixture::lumpBytes(w.now(), c.lump, &lump));
        ASSERT_TRUE(fixture::readFile(played, &audio));
        expectPlayed(audio, soundOfLump(lump));
    }
}

// -p with -x writes, then plays what it wrote.
TEST(TkinsPlay, WriteThenPlay)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    std::string source = w.dir / "TONE.WAV";
    ASSERT_TRUE(sox("-n -r 44100 -c 1 -b 16 " + source + " synth 0.25 sine 1000"));
    std::string played = w.dir / "played.raw";
    PlayRun r = runTkins(w.dir.path, { "01", "-s", source, "-x", "-p" }, played);
    ASSERT_EQ(r.status, 0) << describe(r);
    Bytes lump, audio;
    ASSERT_TRUE(fixture::lumpBytes(w.now(), "DSPISTOL", &lump));
    EXPECT_FALSE(lump == Bytes()) << "nothing written";
    ASSERT_TRUE(fixture::readFile(played, &audio));
    expectPlayed(audio, soundOfLump(lump));
}

// ---- The WAD's own sound ---------------------------------------------------

TEST(TkinsPlay, WadSoundPlaysTheLumpsSamples)
{
    WadDir w;
    NEED_FREEDOOM(w);
    // By number and by name; DSPISTOL and a sound of another rate.
    const std::vector<std::vector<std::string>> runs = { { "01", "-p" }, { "-n", "dsitemup", "-p" } };
    const char *const lumps[] = { "DSPISTOL", "DSITEMUP" };
    for (size_t i = 0; i < runs.size(); i++) {
        SCOPED_TRACE(lumps[i]);
        std::string played = w.dir / (std::string(lumps[i]) + ".raw");
        PlayRun r = runTkins(w.dir.path, runs[i], played);
        ASSERT_EQ(r.status, 0) << describe(r);
        Bytes lump, audio;
        ASSERT_TRUE(fixture::lumpBytes(w.original, lumps[i], &lump));
        ASSERT_TRUE(fixture::readFile(played, &audio));
        expectPlayed(audio, soundOfLump(lump));
    }
    EXPECT_TRUE(w.now() == w.original);
}

// ---- Errors ------------------------------------------------------------------

TEST(TkinsPlay, NoAudioIsOneLineAndStatusFive)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    std::string source = w.dir / "TONE.WAV";
    ASSERT_TRUE(sox("-n -r 22050 -c 1 -b 16 " + source + " synth 0.2 sine 600"));
    const std::vector<std::vector<std::string>> runs = { { "01", "-p" }, { "01", "-s", source, "-p" } };
    for (const std::vector<std::string> &args : runs) {
        PlayRun r = runTkins(w.dir.path, args, w.dir / "never.raw", "nosuchdriver");
        EXPECT_EQ(r.status, 5) << describe(r);
        EXPECT_EQ(r.err.compare(0, 16, "tkins: no audio:"), 0) << describe(r);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << describe(r);
        EXPECT_EQ(r.out, "") << describe(r);
    }
    EXPECT_TRUE(w.now() == w.original);
}

// Bad input is refused before any audio is opened, with the statuses of -x.
TEST(TkinsPlay, BadInputKeepsItsStatus)
{
    WadDir w;
    NEED_FREEDOOM(w);
    ASSERT_TRUE(fixture::writeFile(w.dir / "JUNK.WAV", "not a sound at all", 18));
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        { { "01", "-s", w.dir / "JUNK.WAV", "-p" }, 2 },
        { { "01", "-s", w.dir / "MISSING.WAV", "-p" }, 2 },
        { { "-n", "DSNOSUCH", "-p" }, 3 },
        { { "01", "-p", "-e", "x.wav" }, 1 },
        { { "-p" }, 1 },
    };
    for (const Case &c : cases) {
        std::string played = w.dir / "played.raw";
        PlayRun r = runTkins(w.dir.path, c.args, played);
        EXPECT_EQ(r.status, c.status) << describe(r);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << describe(r);
        EXPECT_FALSE(fixture::fileExists(played)) << describe(r);
    }
}

// The audio library is not among what the dynamic loader maps at start.
TEST(TkinsPlay, AudioLibraryIsNotLoadedAtStart)
{
    TempDir dir;
    PlayRun r = fixture::runIn(dir.path, { TKINS, "--version" }, { { "LD_TRACE_LOADED_OBJECTS", "1" } });
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("libc.so"), std::string::npos) << "not the loader's list: " << r.out;
    EXPECT_EQ(r.out.find("libSDL2"), std::string::npos) << r.out;
}

// Without SDL2 installed (hidden by a preload library) -p is "no audio"
// and status 5, and the modes that do not play work as before.
TEST(TkinsPlay, MissingAudioLibraryIsNoAudio)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    std::string source = w.dir / "TONE.WAV";
    ASSERT_TRUE(sox("-n -r 22050 -c 1 -b 16 " + source + " synth 0.2 sine 600"));
    const char *asan = getenv("ASAN_OPTIONS");
    std::vector<std::pair<std::string, std::string>> env = {
        { "LD_PRELOAD", TK_HIDE_LIBRARY },
        { "TK_HIDE_LIBRARY", "libSDL2" },
        { "SDL_AUDIODRIVER", "disk" },
        { "SDL_DISKAUDIOFILE", w.dir / "never.raw" },
        { "ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0" },
    };
    const std::vector<std::vector<std::string>> plays = { { "01", "-p" }, { "01", "-s", source, "-p" } };
    for (const std::vector<std::string> &args : plays) {
        PlayRun r = fixture::runTkins(w.dir.path, args, env);
        EXPECT_EQ(r.status, 5) << describe(r);
        EXPECT_EQ(r.err.compare(0, 34, "tkins: no audio: cannot load libSD"), 0) << describe(r);
        fixture::expectOneErrorLine(r);
    }
    EXPECT_FALSE(fixture::fileExists(w.dir / "never.raw"));
    PlayRun x = fixture::runIn(w.dir.path, { TKINS, "01", "-s", source, "-x", "-q" }, env);
    EXPECT_EQ(x.status, 0) << describe(x);
    EXPECT_FALSE(w.now() == w.original) << "the insert wrote nothing";
}
