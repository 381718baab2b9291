// tkins's modes called in-process on a copy of Freedoom's WAD, as main
// calls them: a sound extracted, written in another sound's place, listed
// as changed, gathered into a PWAD and reverted, each checked by reading
// the files back; and the errors a mode reports with its status.
#include <gtest/gtest.h>

#include <string>

#include "inserter/modes.h"
#include "inserter/sounds.h"
#include "platform/dos.h"
#include "tests/inserter/inserter_fixture.h"

using fixture::Bytes;
using fixture::WadDir;

namespace {

// Options for mode on the WAD at wad (which must outlive them), for
// sound index (or none, -1).
Options optionsFor(Mode mode, const char *wad, int sound = -1)
{
    Options o;
    clearOptions(&o, mode);
    o.value[OPT_WAD] = wad;
    o.quiet = false;
    if (sound >= 0) {
        o.sound = sound;
        snprintf(o.lump, sizeof o.lump, "%s", SOUNDS[sound].lump);
    }
    return o;
}

TEST(Modes, ExtractInsertListPwadRevertInProcess)
{
    WadDir w;
    NEED_FREEDOOM(w);
    resetDrives();
    std::string wav = w.dir / "second.wav", pwad = w.dir / "changed.wad";

    // Sound 02 as a marked WAV...
    Options extract = optionsFor(MODE_EXTRACT, w.wad.c_str(), 1);
    extract.value[OPT_EXTRACT] = wav.c_str();
    ASSERT_EQ(runMode(&extract), INSERT_OK);
    ASSERT_TRUE(fixture::fileExists(wav));
    EXPECT_EQ(w.now(), w.original);

    // ...written in sound 01's place: a dry run first changes nothing.
    Options insert = optionsFor(MODE_INSERT, w.wad.c_str(), 0);
    insert.value[OPT_SOURCE] = wav.c_str();
    testing::internal::CaptureStdout();
    ASSERT_EQ(runInsert(&insert), INSERT_OK);
    std::string dry = testing::internal::GetCapturedStdout();
    EXPECT_NE(dry.find("dry run: nothing written"), std::string::npos) << dry;
    EXPECT_EQ(w.now(), w.original);
    insert.write = true;
    ASSERT_EQ(runInsert(&insert), INSERT_OK);
    Bytes first, second;
    ASSERT_TRUE(fixture::lumpBytes(w.now(), SOUNDS[0].lump, &first));
    ASSERT_TRUE(fixture::lumpBytes(w.original, SOUNDS[1].lump, &second));
    EXPECT_EQ(first, second);  // the marked WAV gives its lump back exactly

    // The list shows sound 01 changed and sound 02 as it was.
    Options list = optionsFor(MODE_LIST, w.wad.c_str());
    testing::internal::CaptureStdout();
    ASSERT_EQ(runList(&list), INSERT_OK);
    std::string table = testing::internal::GetCapturedStdout();
    std::string row01 = table.substr(table.find("\n01 "), 80);
    std::string row02 = table.substr(table.find("\n02 "), 80);
    EXPECT_NE(row01.find("changed"), std::string::npos) << table;
    EXPECT_NE(row02.find("original"), std::string::npos) << table;

    // The PWAD holds exactly the changed lump.
    Options pw = optionsFor(MODE_PWAD, w.wad.c_str());
    pw.value[OPT_PWAD] = pwad.c_str();
    setQuietReports(true);
    ASSERT_EQ(runPwad(&pw), INSERT_OK);
    Bytes pwadBytes, inPwad;
    ASSERT_TRUE(fixture::readFile(pwad, &pwadBytes));
    ASSERT_EQ(fixture::wadLumps(pwadBytes).size(), 1u);
    ASSERT_TRUE(fixture::lumpBytes(pwadBytes, SOUNDS[0].lump, &inPwad));
    EXPECT_EQ(inPwad, second);

    // Revert gives the original file back bit for bit.
    Options revert = optionsFor(MODE_REVERT, w.wad.c_str());
    ASSERT_EQ(runRevert(&revert), INSERT_OK);
    EXPECT_EQ(w.now(), w.original);
    setQuietReports(false);
}

// Each failure is one line on stderr and the mode's status; nothing written.
TEST(Modes, FailuresReportTheirStatus)
{
    WadDir w;
    NEED_FREEDOOM(w);
    resetDrives();
    std::string missing = w.dir / "NOPE.WAD";
    struct FailureCase {
        Mode mode;
        const char *wad;  // the WAD given, null for the fixture's
        InsertStatus status;
        const char *message;  // part of the error line
    };
    const FailureCase CASES[] = {
        { MODE_LIST, missing.c_str(), INSERT_BAD_WAD, "NOPE.WAD: " },
        { MODE_REVERT, missing.c_str(), INSERT_BAD_WAD, "NOPE.WAD: " },
        { MODE_PLAY, missing.c_str(), INSERT_BAD_WAD, "NOPE.WAD: " },
        { MODE_EXTRACT, nullptr, INSERT_BAD_USAGE, "is the WAD itself" },
        { MODE_NONE, nullptr, INSERT_BAD_USAGE, "" },
    };
    for (const FailureCase &c : CASES) {
        SCOPED_TRACE(c.mode);
        Options o = optionsFor(c.mode, c.wad ? c.wad : w.wad.c_str(), 0);
        o.value[OPT_EXTRACT] = w.wad.c_str();  // -e onto the WAD itself
        testing::internal::CaptureStderr();
        EXPECT_EQ(runMode(&o), c.status);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(w.now(), w.original);
    }
}

}  // namespace
