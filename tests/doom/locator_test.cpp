// The DOOM directory locator: tkl.ini, the prompt, the tries and the
// 80-byte settings file, on drives mounted at a temporary directory.
#include "doom/locator.h"
#include "doom/settings.h"

#include "platform/keys.h"
#include "tests/support/temp_drives.h"
#include "ui/layout.h"

#include <string.h>

#include <string>

namespace {

const char YES = 'y';
const char NO = 'n';

// The 80 bytes tkl.ini must hold: path, NUL, then tail (bytes behind the
// NUL as the buffer kept them) and blanks to 80.
std::string settingsBytes(const std::string &path, const std::string &tail = "")
{
    std::string bytes = path + '\0' + tail;
    bytes.resize(DOOM_PATH_SIZE, ' ');
    return bytes;
}

// C: with a start directory HOME and DOOM\DOOM.WAD; C:\HOME current.
class Locator : public TempDrives {
protected:
    short startDrive = -1;
    char startDir[DOOM_PATH_SIZE] = "unset";

    void SetUp() override
    {
        TempDrives::SetUp();
        mount('C', "c");
        makeDir("c/HOME");
        writeFile("c/DOOM/DOOM.WAD", "IWAD");
        enter('C', "\\HOME");
    }

    std::string currentDir()
    {
        char dir[DOS_PATH_SIZE];
        return currentDirectory(dir);
    }

    // The current directory of another drive, leaving the current drive.
    std::string currentDirOf(char letter)
    {
        int was = currentDrive();
        selectDrive(letter - 'A');
        std::string dir = currentDir();
        selectDrive(was);
        return dir;
    }
};

TEST_F(Locator, SettingsFileRightEntersDoomWithoutDialogAndRewritesIt)
{
    // A file as an editor writes it: one line with CR LF.
    writeFile("c/HOME/tkl.ini", "c:\\doom\r\n");

    EXPECT_EQ(locateDoom(&startDrive, startDir), 0);

    EXPECT_EQ(startDrive, 2);
    EXPECT_STREQ(startDir, "HOME");
    EXPECT_EQ(currentDrive(), 2);
    EXPECT_EQ(currentDir(), "DOOM");
    EXPECT_EQ(hostCwd(), host("c/DOOM"));
    EXPECT_EQ(readFile("c/HOME/tkl.ini"), settingsBytes("C:\\DOOM"));  // its long path
}

TEST_F(Locator, SettingsFileWrongAsksAgainAndKeepsTheStaleTail)
{
    writeFile("c/HOME/tkl.ini", settingsBytes("c:\\nowhere"));
    scriptKey(YES);            // DOOM.WAD not found: try again
    scriptText("c:\\doom\r");  // the prompt

    EXPECT_EQ(locateDoom(&startDrive, startDir), 0);

    EXPECT_EQ(scriptedKeysLeft(), 0);
    EXPECT_EQ(currentDir(), "DOOM");
    // "c:\nowhere" NUL under "c:\doom" NUL: "re" and its NUL stay.
    EXPECT_EQ(readFile("c/HOME/tkl.ini"), settingsBytes("C:\\DOOM", std::string("re") + '\0'));
}

TEST_F(Locator, SettingsFileMissingPromptsAtOnceAndEnterMeansCDoom)
{
    scriptKey(KEY_ENTER);

    EXPECT_EQ(locateDoom(&startDrive, startDir), 0);

    EXPECT_EQ(scriptedKeysLeft(), 0);
    EXPECT_EQ(currentDrive(), 2);
    EXPECT_EQ(currentDir(), "DOOM");
    EXPECT_EQ(readFile("c/HOME/tkl.ini"), settingsBytes("C:\\DOOM"));  // its long path
}

TEST_F(Locator, EmptySettingsFileIsOneFailedTry)
{
    writeFile("c/HOME/tkl.ini", "");
    scriptKey(YES);
    scriptKey(KEY_ENTER);

    EXPECT_EQ(locateDoom(&startDrive, startDir), 0);
    EXPECT_EQ(scriptedKeysLeft(), 0);
    EXPECT_EQ(currentDir(), "DOOM");
}

TEST_F(Locator, GivingUpWritesNothingAndReturnsOne)
{
    scriptText("c:\\nowhere\r");
    scriptKey(NO);

    EXPECT_EQ(locateDoom(&startDrive, startDir), 1);

    EXPECT_EQ(scriptedKeysLeft(), 0);
    EXPECT_FALSE(exists("c/HOME/tkl.ini"));
    EXPECT_EQ(startDrive, 2);
    EXPECT_STREQ(startDir, "HOME");
    // The start directory is left to the shutdown to return to.
    EXPECT_EQ(changeDriveAndDir(startDrive, startDir), 0);
    EXPECT_EQ(currentDir(), "HOME");
    EXPECT_EQ(hostCwd(), host("c/HOME"));
}

// A host path (C: is the host root) is tried on C: and kept in DOS form.
TEST_F(Locator, PromptTakesAHostPathAndKeepsItsDosForm)
{
    scriptText("/DOOM\r");

    EXPECT_EQ(locateDoom(&startDrive, startDir), 0);

    EXPECT_EQ(currentDrive(), 2);
    EXPECT_EQ(currentDir(), "DOOM");
    EXPECT_EQ(readFile("c/HOME/tkl.ini"), settingsBytes("C:\\DOOM"));
}

// Esc in the prompt gives up, at once or after a failed try: nothing written.
TEST_F(Locator, EscInThePromptGivesUp)
{
    for (const char *keys : { "\x1b", "c:\\nowhere\ry\x1b", "c:\\no\x1b" }) {
        SCOPED_TRACE(keys);
        scriptText(keys);
        EXPECT_EQ(locateDoom(&startDrive, startDir), 1);
        EXPECT_EQ(scriptedKeysLeft(), 0);
        EXPECT_FALSE(exists("c/HOME/tkl.ini"));
        enter('C', "\\HOME");
    }
}

TEST_F(Locator, PromptRestoresTheScreen)
{
    setWindow(1, 1, SCREEN_W, SCREEN_H);
    setColours(COLOUR_RED, COLOUR_GREEN);
    writeText("under the dialog");
    ConsoleState before = console;
    scriptText("c:\\doom\r");

    int drive = -1;
    char path[DOOM_PATH_SIZE];
    promptDoomPath(&drive, path);

    EXPECT_EQ(drive, 2);
    EXPECT_STREQ(path, "c:\\doom");
    EXPECT_EQ(memcmp(before.cells, console.cells, sizeof console.cells), 0);
}

// The drive of a typed path is its first key, not the line as edited.
struct FirstKeyCase {
    const char *name;
    const char *keys;      // typed, Backspace as '\b', Enter as '\r'
    const char *wadOnD;    // where D: holds DOOM.WAD (host, relative), or null
    int result;            // of locateDoom; a failed try is given up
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
    { "ErasedDTakesD", "d\bc:\\doom\r", "d/DOOM.WAD", 0, 3, "DOOM", "", "D:\\", "oom\0" },
    { "ErasedDWithoutWadOnDFails", "d\bc:\\doom\r", nullptr, 1, 3, "DOOM", "", nullptr, nullptr },
    // No drive letter: "doom" names D: by its first character and is
    // entered relative to D:'s current directory.
    { "RelativeDoomNamesD", "doom\r", "d/DOOM/DOOM.WAD", 0, 3, "HOME", "DOOM", "D:\\DOOM", nullptr },
    // Not a letter: no such drive, nothing changes.
    { "DigitIsNoDrive", "1:\\doom\r", "d/DOOM.WAD", 1, 2, "HOME", "", nullptr, nullptr },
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
    scriptText(c.keys);
    if (c.result == 1)
        scriptKey(NO);

    EXPECT_EQ(locateDoom(&startDrive, startDir), c.result);

    EXPECT_EQ(scriptedKeysLeft(), 0);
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
    scriptText((longPath + "\r").c_str());
    scriptKey(YES);
    scriptText((shortPath + "\r").c_str());

    EXPECT_EQ(locateDoom(&startDrive, startDir), 0);

    std::string bytes = readFile("c/HOME/tkl.ini");
    ASSERT_EQ(bytes.size(), 80u);
    EXPECT_EQ(bytes.substr(0, 10), "C:\\DOOM\\V1");  // the long path of what was typed
    EXPECT_EQ(bytes[10], '\0');
    EXPECT_EQ(bytes.substr(11, 9), longPath.substr(11, 9));
    EXPECT_EQ(bytes[20], '\0');
    EXPECT_EQ(bytes.substr(21), std::string(59, ' '));
    EXPECT_EQ(currentDir(), "DOOM\\V1");
}

TEST_F(Locator, FirstLineLongerThan79UsesItsFirst79Characters)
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

    EXPECT_EQ(locateDoom(&startDrive, startDir), 0);

    EXPECT_EQ(scriptedKeysLeft(), 0);
    EXPECT_EQ(hostCwd(), host(rel));
    EXPECT_EQ(readFile("c/HOME/tkl.ini"), "C" + dos.substr(1) + '\0');
}

// Blanks behind the path, in tkl.ini or typed, are ignored as DOS ignores
// them; the long path is recorded without them.
TEST_F(Locator, BlanksBehindThePathAreIgnored)
{
    writeFile("c/HOME/tkl.ini", "c:\\doom   \r\n");
    EXPECT_EQ(locateDoom(&startDrive, startDir), 0);
    EXPECT_EQ(scriptedKeysLeft(), 0);
    EXPECT_EQ(currentDir(), "DOOM");
    EXPECT_EQ(readFile("c/HOME/tkl.ini").substr(0, 8), std::string("C:\\DOOM\0", 8));

    ASSERT_EQ(changeDriveAndDir(startDrive, startDir), 0);
    std::filesystem::remove(host("c/HOME/tkl.ini"));
    scriptText("c:\\doom  \r");
    EXPECT_EQ(locateDoom(&startDrive, startDir), 0);
    EXPECT_EQ(scriptedKeysLeft(), 0);
    EXPECT_EQ(currentDir(), "DOOM");
}

TEST_F(Locator, StartAtTheRootWritesTheSettingsFileThere)
{
    enter('C', "\\");
    scriptKey(KEY_ENTER);

    EXPECT_EQ(locateDoom(&startDrive, startDir), 0);

    EXPECT_STREQ(startDir, "");
    EXPECT_EQ(readFile("c/tkl.ini"), settingsBytes("C:\\DOOM"));
    EXPECT_EQ(changeDriveAndDir(startDrive, startDir), 0);
    EXPECT_EQ(hostCwd(), host("c"));
}

TEST_F(Locator, FailedWriteIsReportedOnceAndTheRunGoesOn)
{
    const std::string old = settingsBytes("c:\\doom", "old");
    writeFile("c/HOME/tkl.ini", old);
    support::failNextFileOp(FILE_OP_RENAME, EIO);
    scriptKey(KEY_ENTER);  // the message box

    EXPECT_EQ(locateDoom(&startDrive, startDir), 0);

    EXPECT_EQ(scriptedKeysLeft(), 0);
    EXPECT_EQ(currentDir(), "DOOM");
    EXPECT_EQ(readFile("c/HOME/tkl.ini"), old);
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
    std::string oldPath;
    bool hadPath = false;

    void SetUp() override
    {
        Locator::SetUp();
        const char *path = getenv("PATH");
        hadPath = path != nullptr;
        oldPath = hadPath ? path : "";
        makeDir("bin1");
        makeDir("bin2");
        setenv("PATH", (host("bin1") + ":" + host("bin2")).c_str(), 1);
    }

    void TearDown() override
    {
        if (hadPath)
            setenv("PATH", oldPath.c_str(), 1);
        else
            unsetenv("PATH");
        Locator::TearDown();
    }
};

TEST_F(WadOnPath, FoundInTheCurrentDirectoryOrAlongPath)
{
    EXPECT_FALSE(doomWadOnPath());
    writeFile("bin2/doom.wad", "IWAD");
    EXPECT_TRUE(doomWadOnPath());
    std::filesystem::remove(host("bin2/doom.wad"));
    writeFile("c/HOME/DOOM.WAD", "IWAD");
    EXPECT_TRUE(doomWadOnPath());
    // Found or not, the current directory stays.
    EXPECT_EQ(hostCwd(), host("c/HOME"));
}

}  // namespace
