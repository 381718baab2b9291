// Start-up data load: homeDir, the answers for missing files, the sound
// names, and the shipped data files against sounds.dat. The messages the
// program shows for these answers are tested in tests/app/startup_test.cpp.
#include <sys/stat.h>

#include "tests/db/db_support.h"

namespace {

// The shipped wav lists are compared byte for byte in the last test, so this has to be the line
// end they are stored with, two CRs before the LF.
const std::string CRCRLF = "\r\r\n";

// Lines count from 1 and slots from 0, so "name 1" lands in slot 0 and "name 61" in slot 60. The
// text does not start with a digit, so such a line never adds a slot beyond the 61st.
std::string linesOf(int count, const char *end = "\r\n")
{
    std::string text;
    for (int i = 1; i <= count; i++)
        text += "name " + std::to_string(i) + end;
    return text;
}

class DataFiles : public TempHome {
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        // TempHome::SetUp has just put "C:\" here. Clearing it means that a homeDir found after a
        // load was built by loadDataFiles and is not left over from the fixture.
        homeDir[0] = '\0';
    }

    // dir is put straight before each name, so it has to end in a slash unless it is empty.
    void installShippedFiles(const std::string &dir = "")
    {
        for (const char *name : { "sounds.dat", "wavlist.dat", "wav.bak" }) {
            writeHostFile(dir + name, sourceFile(std::string("data/") + name));
        }
    }

    // loadDataFiles with stderr captured (the database prints nothing),
    // then the wav list when the names were read.
    DataFilesLoad loadCapturingStderr(std::string *err)
    {
        ::testing::internal::CaptureStderr();
        DataFilesLoad result = loadDataFiles();
        *err = ::testing::internal::GetCapturedStderr();
        // A refused load returns without touching the wav list. For a good one, runReader also
        // checks that no screen was shown, and a list taken from wav.bak counts as a failure here.
        if (result == DATA_FILES_LOADED) {
            EXPECT_EQ(runReader(loadWavList), LOADED);
        }
        return result;
    }
};

TEST_F(DataFiles, ShippedFilesLoad)
{
    installShippedFiles();
    std::string err;
    ASSERT_EQ(loadCapturingStderr(&err), DATA_FILES_LOADED);
    EXPECT_EQ(err, "");
    EXPECT_STREQ(homeDir, "C:\\");  // one backslash at the root
    EXPECT_STREQ(soundNames[0], "01. Pistol                 DSPISTOL");
    // Slot 60 holds the line numbered 61, as slots count from 0.
    EXPECT_STREQ(soundNames[60], "61. Power-up pickup        DSGETPOW");
    EXPECT_STREQ(slotTable[0].markName, "*DSPISTOL.WAV");
    // The shipped list leaves the path line empty. The path is then homeDir followed by the mark
    // name without its star: "C:\" and "DSPISTOL.WAV".
    EXPECT_STREQ(slotTable[0].path, "C:\\DSPISTOL.WAV");
    EXPECT_STREQ(slotTable[60].description, "DOOM default sound");
    expectDatabaseSound();
}

TEST_F(DataFiles, HomeDirOfASubdirectory)
{
    ASSERT_EQ(mkdir(hostPath("games").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(hostPath("games/snd").c_str(), 0755), 0);
    installShippedFiles("games/snd/");
    // The directories were made in lower case and are entered in upper case, so the homeDir
    // expected below cannot be a mere copy of this argument.
    ASSERT_EQ(changeDirectory("\\GAMES\\SND"), 0);
    std::string err;
    ASSERT_EQ(loadCapturingStderr(&err), DATA_FILES_LOADED);
    // The long names of the directories, as the host has them.
    EXPECT_STREQ(homeDir, "C:\\games\\snd\\");
    EXPECT_STREQ(slotTable[1].path, "C:\\games\\snd\\DSSHOTGN.WAV");
}

TEST_F(DataFiles, HomeDirThatDoesNotFitIsRefused)
{
    // Directories of 75 characters give a homeDir of 79; of 76, one of 80.
    // The wav lists give their paths: no empty path could fit there.
    std::string dir;
    // mkdir makes one level at a time, so the path grows name by name: eight names of 8 characters
    // and seven slashes give 71.
    for (int i = 0; i < 8; i++) {
        dir += (i ? "/" : "") + std::string("AAAAAAAA");
        ASSERT_EQ(mkdir(hostPath(dir).c_str(), 0755), 0);
    }
    ASSERT_EQ(dir.size(), 71u);
    // "/BBB" brings the 71 characters to 75, and "C:\" in front and a backslash behind make 79.
    // "/CCCC" makes 80, the first length refused.
    for (const char *last : { "BBB", "CCCC" }) {
        std::string full = dir + "/" + last;
        ASSERT_EQ(mkdir(hostPath(full).c_str(), 0755), 0);
        installShippedFiles(full + "/");
        writeHostFile(full + "/wavlist.dat", wavListFile({}, "\r\r\n", "C:\\X.WAV"));
        // The leading backslash makes the path start at the root. The second round needs that,
        // because the first one leaves its own long directory current.
        std::string dos = "\\" + full;
        for (char &c : dos)
            c = c == '/' ? '\\' : c;
        ASSERT_EQ(changeDirectory(dos.c_str()), 0);
        std::string err;
        DataFilesLoad result = loadCapturingStderr(&err);
        if (strlen(last) == 3) {
            EXPECT_EQ(result, DATA_FILES_LOADED) << err;
            EXPECT_EQ(strlen(homeDir), 79u);
            // With 79 characters the last one is at index 78, so the closing backslash was kept
            // and not cut off to make room.
            EXPECT_EQ(homeDir[78], '\\');
        } else {
            EXPECT_EQ(result, DATA_FILES_HOME_TOO_LONG);
            EXPECT_EQ(err, "");
        }
    }
}

TEST_F(DataFiles, MissingFiles)
{
    struct MissingCase {
        bool sounds, wavList, wavBak;  // which files exist
        DataFilesLoad result;
    };
    // A missing sounds.dat is answered first, whatever else is missing. The last row has a good
    // wav.bak and is still refused: the backup replaces a rejected wavlist.dat, not an absent one.
    const MissingCase cases[] = {
        { false, false, false, DATA_FILES_NO_SOUNDS },
        { false, true, true, DATA_FILES_NO_SOUNDS },
        { true, false, false, DATA_FILES_NO_WAV_LIST },
        { true, false, true, DATA_FILES_NO_WAV_LIST },  // wav.bak no help
    };
    for (const MissingCase &c : cases) {
        SCOPED_TRACE(c.result);
        // Each round starts from the full set again, since the round before may have removed any
        // of the three.
        installShippedFiles();
        if (!c.sounds)
            remove(hostPath("sounds.dat").c_str());
        if (!c.wavList)
            remove(hostPath("wavlist.dat").c_str());
        if (!c.wavBak)
            remove(hostPath("wav.bak").c_str());
        std::string err;
        EXPECT_EQ(loadCapturingStderr(&err), c.result);
        EXPECT_EQ(err, "");
        // The answer is only a return value; neither stderr nor the screen may carry a message
        // from the load.
        EXPECT_EQ(presentedScreens().size(), 0u);
    }
}

// A FIFO would hang start-up and a link to /dev/zero feed the reader (and
// the copy of a rejected list) for ever: both are refused at once as not
// regular files, a directory still as a missing file.
TEST_F(DataFiles, SpecialFilesAreRefusedWithoutWaiting)
{
    struct SpecialCase {
        const char *name;  // the data file made special
        int kind;          // 0 a FIFO, 1 a link to /dev/zero, 2 a directory
        int result;
    };
    const SpecialCase cases[] = {
        { "wavlist.dat", 0, DATA_FILES_WAV_LIST_NOT_A_FILE },
        { "wavlist.dat", 1, DATA_FILES_WAV_LIST_NOT_A_FILE },
        { "wavlist.dat", 2, DATA_FILES_NO_WAV_LIST },
        { "sounds.dat", 0, DATA_FILES_SOUNDS_NOT_A_FILE },
        { "sounds.dat", 1, DATA_FILES_SOUNDS_NOT_A_FILE },
    };
    for (const SpecialCase &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(c.kind));
        installShippedFiles();
        std::string path = hostPath(c.name);
        // mkfifo, symlink and mkdir all fail on a name that exists, so the regular file has to go
        // first.
        ASSERT_EQ(remove(path.c_str()), 0);
        if (c.kind == 0)
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        else if (c.kind == 1)
            ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
        else
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        std::string err;
        EXPECT_EQ(loadCapturingStderr(&err), c.result);
        // The special file must not outlive its round, or the next installShippedFiles would meet
        // it under the name it wants to write. remove also takes an empty directory.
        remove(path.c_str());
    }
}

TEST_F(DataFiles, SoundNameLines)
{
    const std::string n55(55, 'a');
    const std::string n60 = std::string(55, 'b') + "CDEFG";
    struct NamesCase {
        const char *name;
        std::string file;
        std::vector<std::pair<int, std::string>> expected;  // slot, name
    };
    // A name holds 55 characters, and the rest of a longer line is read as the next name. In the
    // 60 character case "x" is slot 0, the b's slot 1 and "CDEFG" slot 2, so "name 1" moves to
    // slot 3 and "name 58" to slot 60. Slots that get no line stay empty, and the load still
    // succeeds.
    const NamesCase cases[] = {
        { "crlf", linesOf(61), { { 0, "name 1" }, { 60, "name 61" } } },
        { "lf", linesOf(61, "\n"), { { 0, "name 1" }, { 60, "name 61" } } },
        { "60 lines", linesOf(60), { { 59, "name 60" }, { 60, "" } } },
        { "no lines", "", { { 0, "" }, { 60, "" } } },
        { "55 characters read whole", n55 + "\r\n" + linesOf(60), { { 0, n55 }, { 1, "name 1" } } },
        { "60 characters shift the names",
          "x\r\n" + n60 + "\r\n" + linesOf(59),
          { { 1, std::string(55, 'b') }, { 2, "CDEFG" }, { 3, "name 1" }, { 60, "name 58" } } },
        { "ctrl-z ends the names", linesOf(3) + "\x1a" + linesOf(61), { { 2, "name 3" }, { 3, "" } } },
        { "lines after the 61st", linesOf(70), { { 60, "name 61" } } },
    };
    for (const NamesCase &c : cases) {
        SCOPED_TRACE(c.name);
        installShippedFiles();
        // Only the names are replaced; the wav lists stay the shipped ones, so the list must load
        // however few names there are.
        writeHostFile("sounds.dat", c.file);
        std::string err;
        ASSERT_EQ(loadCapturingStderr(&err), DATA_FILES_LOADED);
        EXPECT_EQ(err, "");
        for (const auto &e : c.expected)
            EXPECT_EQ(soundNames[e.first], e.second) << "slot " << e.first;
    }
}

// The slots of sounds.dat: the 61 lines whatever they hold, then each line
// that starts with a new sound number above 61 and ends in a lump name,
// up to MAX_SLOT_COUNT; the first line that is not one ends the slots.
TEST_F(DataFiles, SlotsBeyondTheSixtyFirstLine)
{
    const std::string shipped = sourceFile("data/sounds.dat");
    const std::string ssg = "62. Super shotgun          DSDSHTGN\r\n";
    const std::string cyber = "69. Cyberdemon sight       DSCYBSIT\r\n";
    const std::string ss = "100. Wolfenstein SS sight  DSSSSIT\r\n";
    std::string many;
    // Numbers 62 to 115 are 54 further lines, more than the table can take. Without gaps the
    // number is the slot plus 1, so the last slot kept, MAX_SLOT_COUNT - 1, has number 107 and the
    // lines from 108 on are dropped.
    for (int n = 62; n <= 115; n++)
        many += std::to_string(n) + ". Sound  DSN" + std::to_string(n) + "\r\n";
    struct SlotsCase {
        const char *name;
        std::string file;
        int slots;
        std::vector<std::pair<int, int>> numbers;  // slot, sound number
    };
    // Slots stay dense where numbers have gaps: 69 and 100 after the 61st line go to slots 61 and
    // 62. Where a line ends the slots, a valid cyber line often follows it, to show that reading
    // stops there and does not skip ahead. With only 60 lines there are still 61 slots, and slot
    // 60 has number 61 by its place.
    const SlotsCase cases[] = {
        { "the shipped 61", shipped, 61, { { 0, 1 }, { 60, 61 } } },
        { "freedoom1's gap", shipped + cyber + ss, 63, { { 60, 61 }, { 61, 69 }, { 62, 100 } } },
        { "LF line ends", shipped + "62. Super shotgun  DSDSHTGN\n", 62, { { 61, 62 } } },
        { "no line end at the end", shipped + "62. Super shotgun  DSDSHTGN", 62, { { 61, 62 } } },
        { "an empty line ends them", shipped + ssg + "\r\n" + cyber, 62, { { 61, 62 } } },
        { "a line without a number", shipped + "Super shotgun  DSDSHTGN\r\n" + cyber, 61, {} },
        { "a number of the first 61", shipped + "61. Again  DSGETPOW\r\n", 61, {} },
        { "a number twice", shipped + ssg + ssg + cyber, 62, { { 61, 62 } } },
        { "no lump at the end", shipped + "62. Super shotgun\r\n", 61, {} },
        { "a lump of lower case", shipped + "62. Super shotgun  dsdshtgn\r\n", 61, {} },
        { "more than the most", shipped + many, MAX_SLOT_COUNT, { { 61, 62 }, { MAX_SLOT_COUNT - 1, 107 } } },
        { "fewer than 61 lines", linesOf(60), 61, { { 60, 61 } } },
    };
    for (const SlotsCase &c : cases) {
        SCOPED_TRACE(c.name);
        installShippedFiles();
        writeHostFile("sounds.dat", c.file);
        ASSERT_EQ(loadDataFiles(), DATA_FILES_LOADED);
        EXPECT_EQ(slotCount, c.slots);
        for (const auto &n : c.numbers)
            EXPECT_EQ(slotSoundNumber(n.first), n.second) << "slot " << n.first;
        // The rounds share one table, and some have fewer slots than the one before. The gap case
        // fills slot 62 and the next case ends at slot 61, so a name not cleared by the load would
        // show up here.
        for (int s = slotCount; s < MAX_SLOT_COUNT; s++)
            ASSERT_STREQ(soundNames[s], "") << "slot " << s << " is none";
    }
    writeHostFile("sounds.dat", shipped + ssg + ss);
    ASSERT_EQ(loadDataFiles(), DATA_FILES_LOADED);
    char name[MARK_NAME_SIZE];
    // Slot 62 holds sound 100, the second line added. Its default name is the lump at the end of
    // that line plus ".WAV", without a star.
    slotDefaultName(62, name);
    EXPECT_STREQ(name, "DSSSSIT.WAV");
    slotDefaultName(0, name);
    EXPECT_STREQ(name, "") << "the first 61 take their default from the list";
    slotCount = ORIGINAL_SLOT_COUNT;
}

TEST(SoundNumberPrefix, TheNumberThePointAndTheBlank)
{
    // The prefix counts the digits, the point and the blank: "01. " gives 4, "100. " gives 5 and
    // "7. " gives 3. Four digits, a missing blank or no number at all give the fixed
    // SOUND_NUMBER_PREFIX.
    const struct {
        const char *line;
        int prefix;
    } cases[] = {
        { "01. Pistol     DSPISTOL", 4 },
        { "100. Wolfenstein SS sight  DSSSSIT", 5 },
        { "7. Seven", 3 },
        { "Pistol", SOUND_NUMBER_PREFIX },
        { "1234. Too long", SOUND_NUMBER_PREFIX },
        { "62.No blank", SOUND_NUMBER_PREFIX },
        { "", SOUND_NUMBER_PREFIX },
    };
    for (const auto &c : cases)
        EXPECT_EQ(soundNumberPrefix(c.line), c.prefix) << c.line;
}

TEST_F(DataFiles, CorruptWavListFallsBackOnBackup)
{
    installShippedFiles();
    writeHostFile("wavlist.dat", "not a wav list");
    // loadDataFiles does not judge the content of wavlist.dat; loadWavList does. The two are
    // called apart here because loadCapturingStderr accepts only a list taken as it is.
    ASSERT_EQ(loadDataFiles(), DATA_FILES_LOADED);
    EXPECT_EQ(runReader(loadWavList), FROM_BACKUP);
    EXPECT_STREQ(slotTable[0].markName, "*DSPISTOL.WAV");
    // Falling back leaves the rejected file on disk unchanged.
    EXPECT_EQ(readHostFile("wavlist.dat"), "not a wav list");
}

// The shipped wavlist.dat and wav.bak: for every line of sounds.dat, whose
// last word is the lump name, entry 0 "*<lump>.WAV" with an empty path.
TEST(ShippedDataFiles, DefaultWavListsFollowSoundsDat)
{
    std::string sounds = sourceFile("data/sounds.dat");
    std::string expected;
    int lines = 0;
    size_t at = 0;
    while (at < sounds.size()) {
        size_t end = sounds.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "sounds.dat lines end in CR LF";
        std::string line = sounds.substr(at, end - at);
        at = end + 2;
        lines++;
        ASSERT_EQ(line.substr(0, 4), (lines < 10 ? "0" : "") + std::to_string(lines) + ". ");
        std::string lump = line.substr(line.rfind(' ') + 1);
        ASSERT_EQ(lump.substr(0, 2), "DS");
        // Eight characters is also the most that a DOS file name can have before ".WAV".
        ASSERT_LE(lump.size(), 8u);
        // One slot block is four lines: the starred name, an empty path, the description and the
        // closing "]".
        expected += "*" + lump + ".WAV" + CRCRLF + CRCRLF + "DOOM default sound" + CRCRLF + "]" + CRCRLF;
    }
    EXPECT_EQ(lines, ORIGINAL_SLOT_COUNT);
    // An absent file reads as "<missing>" and so fails the comparison too.
    EXPECT_EQ(sourceFile("data/wavlist.dat"), expected);
    EXPECT_EQ(sourceFile("data/wav.bak"), expected);
}

}  // namespace
