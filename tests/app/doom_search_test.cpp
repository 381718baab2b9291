// The DOOM directory at start-up as the user meets it: the prompt and the
// retry question answered with keys, the screen put back after them, the
// message of a tkl.ini that could not be written. What the locator decides
// is tested in tests/doom/locator_test.cpp.
#include "app/doom_search.h"

#include "doom/locator.h"
#include "platform/keys.h"
#include "tests/doom/doom_drives.h"
#include "ui/layout.h"

#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// The scripted backend, keeping the screen at every wait for a key so a
// test sees the dialogs that are gone once the call returns.
std::vector<ConsoleState> waitScreens;

int keepingNextKey(int timeoutMs)
{
    waitScreens.push_back(console);
    return SCRIPTED_CONSOLE.nextKey(timeoutMs);
}

bool keepingOpen(char *why, size_t whySize) { return SCRIPTED_CONSOLE.open(why, whySize); }
void keepingPresent(const ConsoleState *state) { SCRIPTED_CONSOLE.present(state); }
void keepingBell() { SCRIPTED_CONSOLE.bell(); }
void keepingClose() { SCRIPTED_CONSOLE.close(); }
void keepingSuspend() { SCRIPTED_CONSOLE.suspend(); }
void keepingResume() { SCRIPTED_CONSOLE.resume(); }

const ConsoleBackend KEEPING_CONSOLE = {
    keepingOpen, keepingPresent, keepingNextKey, keepingBell, keepingClose, keepingSuspend, keepingResume,
};

// Row y of a kept screen, columns left..right.
std::string rowOf(const ConsoleState &screen, int y, int left, int right)
{
    std::string row;
    for (int x = left; x <= right; x++)
        row += (char)screen.cells[y - 1][x - 1].ch;
    return row;
}

// True when a kept screen shows text anywhere.
bool shown(const std::string &text)
{
    for (const ConsoleState &screen : waitScreens)
        for (int y = 1; y <= SCREEN_H; y++)
            if (rowOf(screen, y, 1, SCREEN_W).find(text) != std::string::npos)
                return true;
    return false;
}

// The drives of the DOOM directory's tests, every screen kept.
class DoomSearchTest : public DoomDrives {
protected:
    short startDrive = -1;
    char startDir[DOS_PATH_SIZE] = "unset";

    void SetUp() override
    {
        DoomDrives::SetUp();
        useConsoleBackend(&KEEPING_CONSOLE);
        waitScreens.clear();
    }
};

TEST_F(DoomSearchTest, ARightSettingsFileAsksNothing)
{
    writeFile("c/HOME/tkl.ini", "c:\\doom\r\n");

    EXPECT_TRUE(enterDoomDirectory(&startDrive, startDir));

    EXPECT_TRUE(waitScreens.empty());
    EXPECT_EQ(startDrive, 2);
    EXPECT_STREQ(startDir, "HOME");
    EXPECT_EQ(currentDir(), "DOOM");
}

// The question, then the prompt: each shows, takes its keys and goes. The
// question shows tkl.ini's path in its host form, a typed one as typed.
TEST_F(DoomSearchTest, AWrongSettingsFileAsksAgainThenPrompts)
{
    writeFile("c/HOME/tkl.ini", "c:\\nowhere\r\n");
    scriptKey('y');
    scriptText("c:\\NoWhere\ry");
    scriptText("c:\\doom\r");

    EXPECT_TRUE(enterDoomDirectory(&startDrive, startDir));

    EXPECT_EQ(scriptedKeysLeft(), 0);
    EXPECT_EQ(currentDir(), "DOOM");
    ASSERT_FALSE(waitScreens.empty());
    EXPECT_NE(rowOf(waitScreens.front(), 11, 11, 69).find("DOOM.WAD not Found"), std::string::npos);
    std::string tried = rowOf(waitScreens.front(), 12, 11, 69);
    EXPECT_NE(tried.find(host("c") + "/nowhere"), std::string::npos) << tried;
    EXPECT_EQ(tried.find("c:\\"), std::string::npos) << tried;
    EXPECT_TRUE(shown("Enter complete path of doom.  (Default = C:\\Doom)"));
    std::vector<std::string> triedPaths;
    for (const ConsoleState &screen : waitScreens)
        if (rowOf(screen, 11, 11, 69).find("DOOM.WAD not Found") != std::string::npos)
            triedPaths.push_back(rowOf(screen, 12, 11, 69));
    ASSERT_EQ(triedPaths.size(), 2u);
    EXPECT_NE(triedPaths[1].find(" c:\\NoWhere "), std::string::npos) << triedPaths[1];
}

// Esc in the prompt and No to the question give up: false, nothing written,
// the start directory recorded for the way back.
TEST_F(DoomSearchTest, EscOrNoGivesUp)
{
    for (const char *keys : { "\x1b", "c:\\nowhere\ry\x1b", "c:\\no\x1b", "c:\\nowhere\rn" }) {
        SCOPED_TRACE(keys);
        scriptText(keys);
        EXPECT_FALSE(enterDoomDirectory(&startDrive, startDir));
        EXPECT_EQ(scriptedKeysLeft(), 0);
        EXPECT_FALSE(exists("c/HOME/tkl.ini"));
        EXPECT_EQ(startDrive, 2);
        EXPECT_STREQ(startDir, "HOME");
        EXPECT_TRUE(changeDriveAndDir(startDrive, startDir));
        EXPECT_EQ(hostCwd(), host("c/HOME"));
    }
}

// The drive is the first key pressed, not the line as edited.
TEST_F(DoomSearchTest, TheFirstKeyNamesTheDrive)
{
    mount('D', "d");
    writeFile("d/DOOM.WAD", "IWAD");
    scriptText("d\bc:\\doom\r");

    EXPECT_TRUE(enterDoomDirectory(&startDrive, startDir));

    EXPECT_EQ(currentDrive(), 3);
}

TEST_F(DoomSearchTest, ThePromptPutsTheScreenBack)
{
    setWindow(1, 1, SCREEN_W, SCREEN_H);
    setColours(COLOUR_RED, COLOUR_GREEN);
    writeText("under the dialog");
    ConsoleState before = console;
    for (const char *keys : { "c:\\doom\r", "\r", "\x1b" }) {
        SCOPED_TRACE(keys);
        scriptText(keys);
        int firstKey = 0;
        char input[DOOM_PATH_SIZE + 2];
        const char *typed = askDoomPath(&firstKey, input);
        EXPECT_EQ(firstKey, keys[0]);
        if (keys[0] == 'c')
            EXPECT_STREQ(typed, "c:\\doom");
        else if (keys[0] == '\r')
            EXPECT_STREQ(typed, "");
        else
            EXPECT_EQ(typed, nullptr);
        EXPECT_EQ(memcmp(before.cells, console.cells, sizeof console.cells), 0);
    }
}

// A tkl.ini that cannot be written is told with what it costs, and the run
// goes on in the directory found.
struct UnsavedCase {
    const char *name;
    const char *settings;  // tkl.ini before, or null for none
    const char *keys;      // the answers to the questions
    const char *cost;      // the third line of the message
};

const UnsavedCase UNSAVED_CASES[] = {
    { "OldRight", "c:\\doom\r\n", "", "The old tkl.ini still names it; nothing is lost." },
    { "OldKept", "c:\\nowhere\r\n", "y\r", "The old tkl.ini was kept; you will be asked again next time." },
    { "None", nullptr, "\r", "You will be asked for it again next time." },
};

void PrintTo(const UnsavedCase &c, std::ostream *os) { *os << c.name; }

class UnsavedSettings : public DoomSearchTest, public ::testing::WithParamInterface<UnsavedCase> {};

TEST_P(UnsavedSettings, AreToldOnceAndTheRunGoesOn)
{
    const UnsavedCase &c = GetParam();
    if (c.settings != nullptr)
        writeFile("c/HOME/tkl.ini", c.settings);
    support::failNextFileOp(FILE_OP_RENAME, EIO);
    scriptText(c.keys);
    scriptKey(KEY_ENTER);  // the message box

    EXPECT_TRUE(enterDoomDirectory(&startDrive, startDir));

    EXPECT_EQ(scriptedKeysLeft(), 0);
    EXPECT_EQ(currentDir(), "DOOM");
    ASSERT_FALSE(waitScreens.empty());
    const ConsoleState &message = waitScreens.back();
    EXPECT_EQ(rowOf(message, 10, 8, 52), "Could not save the DOOM directory in tkl.ini:");
    EXPECT_NE(rowOf(message, 11, 8, 73).find(strerror(EIO)), std::string::npos);
    EXPECT_EQ(rowOf(message, 12, 8, 7 + (int)strlen(c.cost)), c.cost);
    EXPECT_EQ(readFile("c/HOME/tkl.ini"), c.settings ? c.settings : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, UnsavedSettings, ::testing::ValuesIn(UNSAVED_CASES),
                         [](const ::testing::TestParamInfo<UnsavedCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
