// The libraries that only some runs of tkins need (SDL2 to play or record,
// libsndfile to decode, libsoxr to convert a rate, libebur128 for --match)
// are loaded by the run that needs them: none is mapped at start, and
// with one of them not installed (hidden by a preload library) the runs
// that need it fail in one line with status 2 while every other run works.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/inserter/inserter_fixture.h"

using fixture::describe;
using fixture::RunResult;
using fixture::sox;
using fixture::WadDir;

using fixture::TKINS;

using Env = std::vector<std::pair<std::string, std::string>>;

TEST(TkinsLibraries, NoneIsLoadedAtStart)
{
    fixture::TempDir dir;
    RunResult r = fixture::runIn(dir.path, { TKINS, "--version" }, { { "LD_TRACE_LOADED_OBJECTS", "1" } });
    ASSERT_EQ(r.status, 0) << describe(r);
    ASSERT_NE(r.out.find("libc.so"), std::string::npos) << "not the loader's list: " << r.out;
    for (const char *library : { "libSDL2", "libsndfile", "libsoxr", "libebur128", "libFLAC", "libgomp" })
        EXPECT_EQ(r.out.find(library), std::string::npos) << library << " in " << r.out;
}

// tkins in w's directory with library hidden.
static RunResult runHiding(const WadDir &w, const char *library, const std::vector<std::string> &args)
{
    const char *asan = getenv("ASAN_OPTIONS");
    Env env = {
        { "LD_PRELOAD", TK_HIDE_LIBRARY },
        { "TK_HIDE_LIBRARY", library },
        { "ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0" },
    };
    return fixture::runTkins(w.dir.path, args, env);
}

TEST(TkinsLibraries, AMissingLibraryFailsOnlyTheRunsThatNeedIt)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    // 16-bit mono at 22050 Hz: decoded by libsndfile, kept at its rate
    // unless -r asks for another.
    ASSERT_TRUE(sox("-n -r 22050 -c 1 -b 16 " + (w.dir / "TONE.WAV") + " synth 0.3 sine 600"));
    // 8-bit mono at 11025 Hz, the lump's own format: copied without libsndfile.
    ASSERT_TRUE(
        sox("-n -r 11025 -c 1 -b 8 -e unsigned-integer " + (w.dir / "U8.WAV") + " synth 0.3 sine 600"));
    RunResult extract = fixture::runIn(w.dir.path, { TKINS, "02", "-e", "SHOTGUN.WAV", "-q" });
    ASSERT_EQ(extract.status, 0) << describe(extract);
    struct Case {
        const char *library;
        std::vector<std::string> needing;                   // fails: status 2, one line
        const char *says;                                   // its error line starts so
        std::vector<std::vector<std::string>> not_needing;  // work, writing nothing
    } cases[] = {
        { "libsndfile",
          { "01", "-s", "TONE.WAV", "-x" },
          "tkins: TONE.WAV: cannot decode it: cannot load libsndfile",
          { { "-l", "-q" },
            { "03", "-e", "OUT.WAV", "-q" },
            { "02", "-s", "SHOTGUN.WAV", "-x", "-q" },
            { "01", "-s", "U8.WAV", "-q" } } },
        { "libsoxr",
          { "01", "-s", "TONE.WAV", "-r", "11025", "-x" },
          "tkins: TONE.WAV: rate conversion failed: cannot load libsoxr",
          { { "01", "-s", "TONE.WAV", "-q" } } },
        { "libebur128",
          { "01", "-s", "TONE.WAV", "--match", "-x" },
          "tkins: --match: cannot load libebur128",
          { { "01", "-s", "TONE.WAV", "--normalize", "-q" } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.library);
        RunResult r = runHiding(w, c.library, c.needing);
        EXPECT_EQ(r.status, 2) << describe(r);
        EXPECT_EQ(r.err.compare(0, strlen(c.says), c.says), 0) << describe(r);
        fixture::expectOneErrorLine(r);
        EXPECT_TRUE(w.now() == w.original) << "a failed run changed the WAD";
        for (const std::vector<std::string> &args : c.not_needing) {
            RunResult ok = runHiding(w, c.library, args);
            EXPECT_EQ(ok.status, 0) << describe(ok);
            EXPECT_EQ(ok.err, "") << describe(ok);
        }
    }
    // The marked WAV was restored as it is, without libsndfile: the WAD is
    // the original again.
    EXPECT_TRUE(w.now() == w.original);
}

// The same insert with the library hidden writes what it writes without:
// a marked WAV into another sound gives that sound's bytes.
TEST(TkinsLibraries, AMarkedWavIsInsertedWithoutTheDecoder)
{
    WadDir w;
    NEED_FREEDOOM(w);
    RunResult extract = fixture::runIn(w.dir.path, { TKINS, "02", "-e", "SHOTGUN.WAV", "-q" });
    ASSERT_EQ(extract.status, 0) << describe(extract);
    RunResult r = runHiding(w, "libsndfile", { "01", "-s", "SHOTGUN.WAV", "-x", "-q" });
    ASSERT_EQ(r.status, 0) << describe(r);
    fixture::Bytes pistol, shotgun;
    ASSERT_TRUE(fixture::lumpBytes(w.now(), "DSPISTOL", &pistol));
    ASSERT_TRUE(fixture::lumpBytes(w.original, "DSSHOTGN", &shotgun));
    EXPECT_TRUE(pistol == shotgun) << "the marked WAV was not inserted as it is";
}
