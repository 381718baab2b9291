// tkins --marks on a home whose lists sit apart from the WAD (as Tonekiln
// has them with a DOOM directory of its own): one line a slot naming the
// entry whose file -x made the lump the WAD holds, the original as entry
// 0, "changed" for a sound none of the entries gives, "unknown" where an
// entry's file is missing; NN asks for one slot; a home that keeps its
// IWAD answers for the sounds the engine plays.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "inserter/sounds.h"
#include "tests/inserter/inserter_fixture.h"

using fixture::RunResult;
using fixture::runTkins;
using fixture::TempDir;
using fixture::WadDir;

namespace {

// One entry of a list: mark and name, path line.
struct Entry {
    std::string markName;
    std::string path;
};

// A wavlist.dat of the 61 sounds' slots: entry 0 the default file
// (current unless extra marks another), then the slot's extra entries.
std::string wavList(const std::map<int, std::vector<Entry>> &extra)
{
    std::string text;
    for (int s = 0; s < ORIGINAL_SOUND_COUNT; s++) {
        auto found = extra.find(s + 1);
        bool other = false;
        if (found != extra.end())
            for (const Entry &e : found->second)
                other = other || e.markName[0] == '*';
        text += std::string(other ? " " : "*") + SOUNDS[s].lump + ".WAV\r\r\n\r\r\nDOOM default sound\r\r\n";
        if (found != extra.end())
            for (const Entry &e : found->second)
                text += e.markName + "\r\r\n" + e.path + "\r\r\nx\r\r\n";
        text += "]\r\r\n";
    }
    return text;
}

// The lines of an answer by sound number.
std::map<std::string, std::string> answerLines(const std::string &out)
{
    std::map<std::string, std::string> lines;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        std::string line = out.substr(at, end - at);
        lines[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
}

class Marks : public ::testing::Test {
protected:
    WadDir w;  // the DOOM directory, DOOM.WAD in it
    std::string home;

    void SetUp() override
    {
        NEED_FREEDOOM(w);
        NEED_SOX();
        home = w.dir / "home";
        ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((w.dir / "snd").c_str(), 0755), 0);
        for (const char *name : { "sounds.dat", "wav.bak" })
            ASSERT_EQ(
                fixture::run(std::string("cp '") + TK_SOURCE_DIR + "/data/" + name + "' '" + home + "/'"), 0);
        ASSERT_EQ(runTkins(w.dir.path, { "--defaults", home }).status, 0);
        // Three sounds of three kinds; only A and B are candidates.
        ASSERT_TRUE(fixture::sox("-n -r 44100 -c 2 -b 16 '" + home + "/A.WAV' synth 0.4 sine 500 vol 0.5"));
        ASSERT_TRUE(fixture::sox("-n -r 48000 -c 1 -b 24 '" + (w.dir / "snd/B.FLAC") +
                                 "' synth 0.3 square 300 vol 0.4"));
        ASSERT_TRUE(fixture::sox("-n -r 22050 -c 1 -b 16 '" + home + "/C.WAV' synth 0.2 sine 900 vol 0.5"));
    }

    void put(const std::string &number, const std::string &file, const std::vector<std::string> &more = {})
    {
        std::vector<std::string> args = { number, "-s", file, "-x", "-q" };
        args.insert(args.end(), more.begin(), more.end());
        RunResult r = runTkins(w.dir.path, args);
        ASSERT_EQ(r.status, 0) << fixture::describe(r);
    }
};

TEST_F(Marks, EachSlotSaysWhichEntryTheWadHolds)
{
    NEED_FREEDOOM(w);
    NEED_SOX();
    // The home's own files by the empty path, B by a path relative to the
    // DOOM directory, as Tonekiln keeps them.
    fixture::writeFile(home + "/wavlist.dat",
                       wavList({
                           { 1, { { " A.WAV", "" }, { " B.FLAC", "SND\\B.FLAC" } } },  // holds B, marks 0
                           { 2, { { "*A.WAV", "" } } },                                // holds the original
                           { 3, { { "*A.WAV", "" } } },                                // holds C
                           { 4, { { "*GONE.WAV", "" }, { " A.WAV", "" } } },           // holds C
                           { 5, { { " B.FLAC", "SND\\B.FLAC" }, { "*A.WAV", "" } } },  // holds A, as marked
                           { 6, { { "*A.WAV", "" } } },                                // holds A 6 dB lower
                       }));
    put("01", "snd/B.FLAC");
    put("03", "home/C.WAV");
    put("04", "home/C.WAV");
    put("05", "home/A.WAV");
    put("06", "home/A.WAV", { "--gain", "-6" });

    // Given the home as a host path, and as Tonekiln gives it: its DOS
    // path with the closing backslash.
    std::string dos = "C:" + home + "\\";
    for (char &c : dos)
        c = c == '/' ? '\\' : c;
    for (const std::string &dir : { home, dos }) {
        RunResult r = runTkins(w.dir.path, { "--marks", dir });
        ASSERT_EQ(r.status, 0) << fixture::describe(r);
        std::map<std::string, std::string> lines = answerLines(r.out);
        EXPECT_EQ(lines.size(), (size_t)ORIGINAL_SOUND_COUNT) << r.out;
        EXPECT_EQ(lines["01"], "2 B.FLAC");
        EXPECT_EQ(lines["02"], "0 DSSHOTGN.WAV");
        EXPECT_EQ(lines["03"], "changed");
        EXPECT_EQ(lines["04"], "unknown") << "GONE.WAV may be what it holds";
        EXPECT_EQ(lines["05"], "2 A.WAV");
        EXPECT_EQ(lines["06"], "changed") << "-x with --gain makes another sound than Tonekiln's apply";
        EXPECT_EQ(lines["61"], "0 DSGETPOW.WAV");
        // The file that is gone is told, and only on stderr.
        EXPECT_NE(r.err.find("GONE.WAV"), std::string::npos) << r.err;
    }

    // One slot alone; a slot the home lacks.
    RunResult one = runTkins(w.dir.path, { "01", "--marks", home });
    EXPECT_EQ(one.status, 0) << fixture::describe(one);
    EXPECT_EQ(one.out, "01 2 B.FLAC\n");
    RunResult none = runTkins(w.dir.path, { "62", "--marks", home });
    EXPECT_EQ(none.status, 1) << fixture::describe(none);
    fixture::expectOneErrorLine(none);
    EXPECT_EQ(none.out, "");
}

TEST_F(Marks, RefusedWithoutAHomeOrAWad)
{
    NEED_FREEDOOM(w);
    NEED_SOX();
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    fixture::writeFile(home + "/wavlist.dat", wavList({}));
    // clang-format off
    const Case cases[] = {
        { { "--marks", w.dir / "nowhere" }, 1 },                      // no such directory
        { { "--marks", w.dir / "snd" }, 1 },                          // no home there
        { { "--marks", home, "--wad", w.dir / "missing.wad" }, 3 },   // no WAD
        { { "--marks", home, "-x" }, 1 },                             // writes nothing
    };
    // clang-format on
    for (const Case &c : cases) {
        RunResult r = runTkins(w.dir.path, c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1] << "\n" << fixture::describe(r);
        fixture::expectOneErrorLine(r);
        EXPECT_EQ(r.out, "");
    }
    fixture::writeFile(home + "/wavlist.dat", "A.WAV\r\n");  // no mark: Tonekiln rejects it
    RunResult r = runTkins(w.dir.path, { "--marks", home });
    EXPECT_EQ(r.status, 3) << fixture::describe(r);
    fixture::expectOneErrorLine(r);
}

TEST_F(Marks, AHomeThatKeepsItsIwadAnswersForTheSoundsTheEnginePlays)
{
    NEED_FREEDOOM(w);
    NEED_SOX();
    TempDir root;
    std::string kept = root / "kept";
    RunResult made = runTkins(root.path, { "--init", kept, "--keep-iwad", "--wad", w.wad });
    ASSERT_EQ(made.status, 0) << fixture::describe(made);
    ASSERT_EQ(fixture::run("cp '" + home + "/A.WAV' '" + kept + "/'"), 0);
    // A.WAV a candidate of 01 and 02; the list's other 65 slots as --init
    // made them.
    std::string list = fixture::slurp(kept + "/wavlist.dat");
    for (const char *lump : { "DSSHOTGN.WAV", "DSPISTOL.WAV" }) {
        size_t end = list.find("]", list.find(lump));
        list.insert(end, " A.WAV\r\r\n\r\r\nx\r\r\n");
    }
    fixture::writeFile(kept + "/wavlist.dat", list);
    RunResult put = runTkins(kept, { "01", "-s", "A.WAV", "-x", "-q" });
    ASSERT_EQ(put.status, 0) << fixture::describe(put);

    // Run in the home, and from elsewhere with --wad naming it.
    for (const std::string &cwd : { kept, root.path }) {
        RunResult r = cwd == kept ? runTkins(cwd, { "--marks", "." })
                                  : runTkins(cwd, { "--marks", kept, "--wad", kept });
        ASSERT_EQ(r.status, 0) << fixture::describe(r);
        std::map<std::string, std::string> lines = answerLines(r.out);
        EXPECT_EQ(lines.size(), 67u) << r.out;
        EXPECT_EQ(lines["01"], "1 A.WAV");
        EXPECT_EQ(lines["02"], "0 DSSHOTGN.WAV");
        EXPECT_EQ(lines["69"], "0 DSCYBSIT.WAV");
    }
}

}  // namespace
