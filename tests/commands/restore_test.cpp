// Restore defaults: 61 runs in rising order, the marks, failures told once.
#include "commands/commands.h"

#include "tests/commands/command_fixture.h"

namespace {

// The scripted console that keeps row 10 (the message box's first line) as
// it stood when the program last waited for a key.
std::string row10AtWait;

int row10NextKey(int timeoutMs)
{
    row10AtWait.clear();
    for (int x = 0; x < SCREEN_W; x++)
        row10AtWait += (char)console.cells[9][x].ch;
    return SCRIPTED_CONSOLE.nextKey(timeoutMs);
}

const ConsoleBackend ROW_10_CONSOLE = {
    SCRIPTED_CONSOLE.open,   SCRIPTED_CONSOLE.present, row10NextKey,
    SCRIPTED_CONSOLE.bell,   SCRIPTED_CONSOLE.close,   SCRIPTED_CONSOLE.suspend,
    SCRIPTED_CONSOLE.resume,
};

class Restore : public Commands {
protected:
    void SetUp() override
    {
        Commands::SetUp();
        // Slot 4 with a current user entry and one more; slot 30 with two
        // default marks as a wav.bak may carry them.
        addEntry(4, "*MINE.WAV", "C:\\HOME\\MINE.WAV");
        addEntry(4, "xOTHER.WAV", "other.wav");
        slotTable[9].markName[0] = ' ';
        addEntry(30, "*TWO.WAV", "two.wav");
        setWindow(1, 1, SCREEN_W, SCREEN_H);
        writeText("the main view");
    }

    std::vector<std::string> expectedRuns() const
    {
        std::vector<std::string> lines;
        for (int s = 1; s <= SLOT_COUNT; s++) {
            char args[64];
            snprintf(args, sizeof args, "%02d -s C:\\HOME\\DS%02d.WAV -x -q", s, s);
            lines.push_back(doomDirRun(args));
        }
        return lines;
    }
};

TEST_F(Restore, RunsAll61InOrderAndMarksEveryDefault)
{
    ConsoleState before = console;

    restoreDoomDefaults();

    EXPECT_EQ(runs(), expectedRuns());
    for (int s = 0; s < SLOT_COUNT; s++)
        EXPECT_EQ(marks(s), std::string("*") + std::string(entryCount[s] - 1, ' ')) << s;
    EXPECT_EQ(entryCount[4], 3);
    EXPECT_EQ(scriptedKeysLeft(), 0);
    // The wait box is gone; the status bar says how many came back.
    EXPECT_EQ(memcmp(before.cells, console.cells, sizeof console.cells[0] * (SCREEN_H - 1)), 0);
    char status[SCREEN_W + 1];
    for (int x = 0; x < SCREEN_W; x++)
        status[x] = (char)console.cells[SCREEN_H - 1][x].ch;
    status[SCREEN_W] = '\0';
    EXPECT_NE(strstr(status, "Restored: 61 of 61 DOOM default sounds"), nullptr) << status;
}

TEST_F(Restore, FailedSlotsKeepTheirMarksAndAreToldOnce)
{
    useConsoleBackend(&ROW_10_CONSOLE);
    failSounds("05\n31\n");
    scriptKey(' ');  // the one message box
    const std::string before4 = marks(4);
    const std::string before30 = marks(30);
    ASSERT_NE(before4, "*  ");

    restoreDoomDefaults();

    EXPECT_EQ(runs(), expectedRuns());
    EXPECT_EQ(scriptedKeysLeft(), 0);
    // DOOM.WAD still holds what it held in those slots.
    EXPECT_EQ(marks(4), before4);
    EXPECT_EQ(marks(30), before30);
    EXPECT_EQ(marks(9), "*");
    EXPECT_EQ(marks(0), "*");
    EXPECT_EQ(marks(60), "*");
    // The box names the first slot that failed by its sound number.
    EXPECT_EQ(row10AtWait.substr(7, 61), "ERROR: 2 of 61 sounds were not restored; the first, sound 05:");
}

TEST_F(Restore, InserterThatCannotStartIsToldOnceForAll61)
{
    removeTkins();
    scriptKey(' ');
    std::vector<std::string> before;
    for (int s = 0; s < SLOT_COUNT; s++)
        before.push_back(marks(s));

    restoreDoomDefaults();

    EXPECT_EQ(scriptedKeysLeft(), 0);
    for (int s = 0; s < SLOT_COUNT; s++)
        EXPECT_EQ(marks(s), before[s]) << s;
}

}  // namespace
