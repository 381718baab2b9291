// The DOOM directory locator: tkl.ini, the user's answers, the tries and
// the 80-byte settings file, on drives mounted at a temporary directory.
// The locator is driven through its answers alone, without a dialog; the
// dialogs that ask are tested in tests/app/doom_search_test.cpp.
#include "doom/locator.h"
#include "doom/settings.h"

#include "platform/keys.h"
#include "tests/doom/doom_drives.h"
#include "tests/support/saved_path.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// The locator's fixture: the drives, and the search of the test.
class Locator : public DoomDrives {
protected:
    DoomSearch search;

    // The path typed at the prompt, its first key naming the drive.
    DoomAnswer typePath(const char *typed) { return answerDoomPath(&search, (unsigned char)typed[0], typed); }

    // A failed try, the user answering yes to trying again and typing path.
    DoomAnswer retryWith(const char *typed)
    {
        EXPECT_EQ(search.reason, DOOM_RETRY_WANTED);
        EXPECT_EQ(answerDoomRetry(&search, true), DOOM_ASK);
        EXPECT_EQ(search.reason, DOOM_PATH_WANTED);
        return typePath(typed);
    }
};

// tkl.ini written by hand on the host: a plain host path and a newline,
// as the user guide says works; a folder of long names and blanks too.
TEST_F(Locator, AHandWrittenHostPathInTheSettingsFileIsFound)
{
    writeFile("c/my games/Doom Two/DOOM.WAD", "IWAD");
    struct HandCase {
        std::string line;  // the file's bytes
        std::string cwd;   // where the search leaves the host
    } cases[] = {
        { host("c/DOOM") + "\n", host("c/DOOM") },
        { host("c/DOOM/") + "\n", host("c/DOOM") },
        { host("c/my games/Doom Two") + "  \n", host("c/my games/Doom Two") },
        { host("c/DOOM"), host("c/DOOM") },  // no newline at all
    };
    // C: is the host root, as at a real start.
    resetDrives();
    for (const HandCase &c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(chdir(host("c/HOME").c_str()), 0);
        resetDrives();
        writeFile("c/HOME/tkl.ini", c.line);
        EXPECT_EQ(startDoomSearch(&search), DOOM_FOUND);
        EXPECT_EQ(hostCwd(), c.cwd);
    }
}

TEST_F(Locator, ARightSettingsFileIsFoundAndRewritten)
{
    // A file as an editor writes it: one line with CR LF.
    writeFile("c/HOME/tkl.ini", "c:\\doom\r\n");

    EXPECT_EQ(startDoomSearch(&search), DOOM_FOUND);

    EXPECT_EQ(search.reason, DOOM_SETTINGS_SAVED);
    EXPECT_EQ(search.startDrive, 2);
    EXPECT_STREQ(search.startDir, "HOME");
    EXPECT_EQ(currentDrive(), 2);
    EXPECT_EQ(currentDir(), "DOOM");
    EXPECT_EQ(hostCwd(), host("c/DOOM"));
    EXPECT_EQ(readFile("c/HOME/tkl.ini"), settingsBytes("C:\\DOOM"));  // its long path
}

TEST_F(Locator, AWrongSettingsFileAsksAgainAndKeepsTheStaleTail)
{
    writeFile("c/HOME/tkl.ini", settingsBytes("c:\\nowhere"));

    EXPECT_EQ(startDoomSearch(&search), DOOM_ASK);
    EXPECT_STREQ(search.path, "c:\\nowhere");  // what the question shows
    EXPECT_EQ(retryWith("c:\\doom"), DOOM_FOUND);

    EXPECT_EQ(currentDir(), "DOOM");
    // "c:\nowhere" NUL under "c:\doom" NUL: "re" and its NUL stay.
    EXPECT_EQ(readFile("c/HOME/tkl.ini"), settingsBytes("C:\\DOOM", std::string("re") + '\0'));
}

TEST_F(Locator, NoSettingsFileAsksForThePathAndEnterMeansCDoom)
{
    EXPECT_EQ(startDoomSearch(&search), DOOM_ASK);
    EXPECT_EQ(search.reason, DOOM_PATH_WANTED);

    EXPECT_EQ(answerDoomPath(&search, KEY_ENTER, ""), DOOM_FOUND);

    EXPECT_EQ(currentDrive(), 2);
    EXPECT_EQ(currentDir(), "DOOM");
    EXPECT_EQ(readFile("c/HOME/tkl.ini"), settingsBytes("C:\\DOOM"));  // its long path
}

TEST_F(Locator, AnEmptySettingsFileIsOneFailedTry)
{
    writeFile("c/HOME/tkl.ini", "");
    EXPECT_EQ(startDoomSearch(&search), DOOM_ASK);
    EXPECT_EQ(search.reason, DOOM_RETRY_WANTED);
}

// Giving up, at the question or in the prompt, writes nothing and leaves
// the way back to the start directory.
TEST_F(Locator, GivingUpWritesNothing)
{
    EXPECT_EQ(startDoomSearch(&search), DOOM_ASK);
    EXPECT_EQ(answerDoomPath(&search, 'c', nullptr), DOOM_GIVEN_UP);
    EXPECT_EQ(search.reason, DOOM_CANCELLED);

    EXPECT_EQ(startDoomSearch(&search), DOOM_ASK);
    EXPECT_EQ(typePath("c:\\nowhere"), DOOM_ASK);
    EXPECT_EQ(answerDoomRetry(&search, false), DOOM_GIVEN_UP);
    EXPECT_EQ(search.reason, DOOM_DECLINED);

    EXPECT_FALSE(exists("c/HOME/tkl.ini"));
    EXPECT_EQ(search.startDrive, 2);
    EXPECT_STREQ(search.startDir, "HOME");
    EXPECT_TRUE(changeDriveAndDir(search.startDrive, search.startDir));
    EXPECT_EQ(currentDir(), "HOME");
    EXPECT_EQ(hostCwd(), host("c/HOME"));
    EXPECT_FALSE(changeDriveAndDir(DRIVE_COUNT, ""));
}

// A host path (C: is the host root) is tried on C: and kept in DOS form.
TEST_F(Locator, AHostPathIsTriedOnCAndKeptInItsDosForm)
{
    EXPECT_EQ(startDoomSearch(&search), DOOM_ASK);
    EXPECT_EQ(typePath("/DOOM"), DOOM_FOUND);

    EXPECT_EQ(currentDrive(), 2);
    EXPECT_EQ(currentDir(), "DOOM");
    EXPECT_EQ(readFile("c/HOME/tkl.ini"), settingsBytes("C:\\DOOM"));
}

// The drive of a typed path is its first key, not the line as edited.
struct FirstKeyCase {
    const char *name;
    int firstKey;          // the first key pressed
    const char *typed;     // the line as it was entered
    const char *wadOnD;    // where D: holds DOOM.WAD (host, relative), or null
    DoomAnswer answer;     // of the try
    int drive;             // current drive afterwards
    const char *dirOfC;    // current directory of C: afterwards
    const char *dirOfD;    // current directory of D: afterwards
    const char *settings;  // path in tkl.ini, or null when none is written
    const char *tail;      // bytes behind its NUL, when a longer try left some
};

// clang-format off
const FirstKeyCase FIRST_KEY_CASES[] = {
    // d, erased, then c:\doom: C:'s directory changes, DOOM.WAD is sought on D:.
    // tkl.ini records the directory entered, D:'s root, by its long path.
    { "ErasedDTakesD", 'd', "c:\\doom", "d/DOOM.WAD", DOOM_FOUND, 3, "DOOM", "", "D:\\", "oom\0" },
    { "ErasedDWithoutWadOnDFails", 'd', "c:\\doom", nullptr, DOOM_ASK, 3, "DOOM", "", nullptr, nullptr },
    // No drive letter: "doom" names D: by its first character and is
    // entered relative to D:'s current directory.
    { "RelativeDoomNamesD", 'd', "doom", "d/DOOM/DOOM.WAD", DOOM_FOUND, 3, "HOME", "DOOM", "D:\\DOOM", nullptr },
    // Not a letter: no such drive, nothing changes.
    { "DigitIsNoDrive", '1', "1:\\doom", "d/DOOM.WAD", DOOM_ASK, 2, "HOME", "", nullptr, nullptr },
    // An extended key first (its 0): no drive either.
    { "ExtendedKeyIsNoDrive", 0, "c:\\doom", nullptr, DOOM_ASK, 2, "HOME", "", nullptr, nullptr },
};
// clang-format on

void PrintTo(const FirstKeyCase &c, std::ostream *os) { *os << c.name; }

class LocatorFirstKey : public Locator, public ::testing::WithParamInterface<FirstKeyCase> {};

TEST_P(LocatorFirstKey, SelectsTheDriveOfTheFirstKey)
{
    const FirstKeyCase &c = GetParam();
    mount('D', "d");
    makeDir("d/DOOM");
    if (c.wadOnD != nullptr)
        writeFile(c.wadOnD, "IWAD");

    EXPECT_EQ(startDoomSearch(&search), DOOM_ASK);
    EXPECT_EQ(answerDoomPath(&search, c.firstKey, c.typed), c.answer);

    EXPECT_EQ(currentDrive(), c.drive);
    EXPECT_EQ(currentDirOf('C'), c.dirOfC);
    EXPECT_EQ(currentDirOf('D'), c.dirOfD);
    if (c.settings != nullptr)
        EXPECT_EQ(readFile("c/HOME/tkl.ini"),
                  settingsBytes(c.settings, c.tail ? std::string(c.tail, strlen(c.tail) + 1) : ""));
    else
        EXPECT_FALSE(exists("c/HOME/tkl.ini"));
}

INSTANTIATE_TEST_SUITE_P(Cases, LocatorFirstKey, ::testing::ValuesIn(FIRST_KEY_CASES),
                         [](const ::testing::TestParamInfo<FirstKeyCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(Locator, EightyByteFileAfterALongFailedTry)
{
    writeFile("c/DOOM/V1/DOOM.WAD", "IWAD");
    const std::string longPath = "c:\\nowhere\\at\\all\\xx";  // 20 characters
    const std::string shortPath = "c:\\doom\\v1";             // 10 characters
    ASSERT_EQ(longPath.size(), 20u);
    ASSERT_EQ(shortPath.size(), 10u);

    EXPECT_EQ(startDoomSearch(&search), DOOM_ASK);
    EXPECT_EQ(typePath(longPath.c_str()), DOOM_ASK);
    EXPECT_EQ(retryWith(shortPath.c_str()), DOOM_FOUND);

    std::string bytes = readFile("c/HOME/tkl.ini");
    ASSERT_EQ(bytes.size(), 80u);
    EXPECT_EQ(bytes.substr(0, 10), "C:\\DOOM\\V1");  // the long path of what was typed
    EXPECT_EQ(bytes[10], '\0');
    EXPECT_EQ(bytes.substr(11, 9), longPath.substr(11, 9));
    EXPECT_EQ(bytes[20], '\0');
    EXPECT_EQ(bytes.substr(21), std::string(59, ' '));
    EXPECT_EQ(currentDir(), "DOOM\\V1");
}

TEST_F(Locator, AFirstLineLongerThan79UsesItsFirst79Characters)
{
    // c:\ and eight components of 8 characters are 75; "BBBB" makes 79.
    std::string dos = "c:";
    std::string rel = "c";
    for (int i = 0; i < 8; i++) {
        dos += "\\AAAAAAAA";
        rel += "/AAAAAAAA";
    }
    dos += "\\BBBB";
    rel += "/BBBB";
    ASSERT_EQ(dos.size(), 79u);
    writeFile(rel + "/DOOM.WAD", "IWAD");
    writeFile("c/HOME/tkl.ini", dos + "XXXXXX\r\n");

    EXPECT_EQ(startDoomSearch(&search), DOOM_FOUND);

    EXPECT_EQ(hostCwd(), host(rel));
    EXPECT_EQ(readFile("c/HOME/tkl.ini"), "C" + dos.substr(1) + '\0');
}

// Blanks behind the path, in tkl.ini or typed, are ignored as DOS ignores
// them; the long path is recorded without them.
TEST_F(Locator, BlanksBehindThePathAreIgnored)
{
    writeFile("c/HOME/tkl.ini", "c:\\doom   \r\n");
    EXPECT_EQ(startDoomSearch(&search), DOOM_FOUND);
    EXPECT_EQ(currentDir(), "DOOM");
    EXPECT_EQ(readFile("c/HOME/tkl.ini").substr(0, 8), std::string("C:\\DOOM\0", 8));

    ASSERT_TRUE(changeDriveAndDir(search.startDrive, search.startDir));
    std::filesystem::remove(host("c/HOME/tkl.ini"));
    EXPECT_EQ(startDoomSearch(&search), DOOM_ASK);
    EXPECT_EQ(typePath("c:\\doom  "), DOOM_FOUND);
    EXPECT_EQ(currentDir(), "DOOM");
}

TEST_F(Locator, AStartAtTheRootWritesTheSettingsFileThere)
{
    enter('C', "\\");

    EXPECT_EQ(startDoomSearch(&search), DOOM_ASK);
    EXPECT_EQ(answerDoomPath(&search, KEY_ENTER, ""), DOOM_FOUND);

    EXPECT_STREQ(search.startDir, "");
    EXPECT_EQ(readFile("c/tkl.ini"), settingsBytes("C:\\DOOM"));
    EXPECT_TRUE(changeDriveAndDir(search.startDrive, search.startDir));
    EXPECT_EQ(hostCwd(), host("c"));
}

// A tkl.ini that cannot be written: the directory is found all the same,
// the old file stays, and the reason says what the failure costs.
TEST_F(Locator, AFailedWriteIsFoundWithWhatItCosts)
{
    const std::string old = settingsBytes("c:\\doom", "old");
    writeFile("c/HOME/tkl.ini", old);
    support::failNextFileOp(FILE_OP_RENAME, EIO);
    EXPECT_EQ(startDoomSearch(&search), DOOM_FOUND);
    EXPECT_EQ(search.reason, DOOM_UNSAVED_OLD_RIGHT);
    EXPECT_NE(strstr(search.why, strerror(EIO)), nullptr) << search.why;
    EXPECT_EQ(currentDir(), "DOOM");
    EXPECT_EQ(readFile("c/HOME/tkl.ini"), old);

    // The old file named a place without DOOM.WAD: it is kept.
    ASSERT_TRUE(changeDriveAndDir(search.startDrive, search.startDir));
    const std::string wrong = settingsBytes("c:\\nowhere");
    writeFile("c/HOME/tkl.ini", wrong);
    EXPECT_EQ(startDoomSearch(&search), DOOM_ASK);
    support::failNextFileOp(FILE_OP_RENAME, EIO);
    EXPECT_EQ(retryWith("c:\\doom"), DOOM_FOUND);
    EXPECT_EQ(search.reason, DOOM_UNSAVED_OLD_KEPT);
    EXPECT_EQ(readFile("c/HOME/tkl.ini"), wrong);

    // There was none: none is written.
    ASSERT_TRUE(changeDriveAndDir(search.startDrive, search.startDir));
    std::filesystem::remove(host("c/HOME/tkl.ini"));
    EXPECT_EQ(startDoomSearch(&search), DOOM_ASK);
    support::failNextFileOp(FILE_OP_RENAME, EIO);
    EXPECT_EQ(answerDoomPath(&search, KEY_ENTER, ""), DOOM_FOUND);
    EXPECT_EQ(search.reason, DOOM_UNSAVED_NONE);
    EXPECT_FALSE(exists("c/HOME/tkl.ini"));
}

TEST(SettingsPath, OneBackslashAtTheRoot)
{
    char path[SETTINGS_PATH_SIZE];
    buildSettingsPath(2, "", path);
    EXPECT_STREQ(path, "c:\\tkl.ini");
    buildSettingsPath(3, "GAMES\\TK", path);
    EXPECT_STREQ(path, "d:\\GAMES\\TK\\tkl.ini");
}

// doomWadOnPath: the current directory, then each directory of PATH.
class WadOnPath : public Locator {
protected:
    support::SavedPath savedPath;

    void SetUp() override
    {
        Locator::SetUp();
        makeDir("bin1");
        makeDir("bin2");
        setenv("PATH", (host("bin1") + ":" + host("bin2")).c_str(), 1);
    }
};

TEST_F(WadOnPath, FoundInTheCurrentDirectoryOrAlongPath)
{
    EXPECT_FALSE(doomWadOnPath());
    writeFile("bin2/doom.wad", "IWAD");  // matched without regard to case
    EXPECT_TRUE(doomWadOnPath());
    std::filesystem::remove(host("bin2/doom.wad"));
    writeFile("c/HOME/DOOM.WAD", "IWAD");
    EXPECT_TRUE(doomWadOnPath());
    // Found or not, the current directory stays.
    EXPECT_EQ(hostCwd(), host("c/HOME"));
}

// A home that keeps its IWAD holds tkhome.ini and no DOOM.WAD: it is the
// DOOM directory, at start-up and when its path is typed.
TEST_F(WadOnPath, AHomeThatKeepsItsIwadIsADoomDirectory)
{
    EXPECT_FALSE(doomWadOnPath());
    writeFile("c/HOME/tkhome.ini", "iwad=/usr/share/games/doom/freedoom1.wad\n");
    EXPECT_TRUE(doomWadOnPath());
    std::filesystem::remove(host("c/HOME/tkhome.ini"));
    writeFile("c/KEPT/tkhome.ini", "iwad=/usr/share/games/doom/freedoom1.wad\n");
    ASSERT_EQ(startDoomSearch(&search), DOOM_ASK);
    EXPECT_EQ(typePath("c:\\kept"), DOOM_FOUND);
    EXPECT_EQ(hostCwd(), host("c/KEPT"));
}

}  // namespace
