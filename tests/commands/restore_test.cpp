// Restore defaults: 61 runs in rising order, the marks, failures told once.
#include "commands/commands.h"

#include "tests/commands/command_fixture.h"

namespace {

// A row of the console model as text.
std::string rowText(int row)
{
    std::string text;
    for (int x = 0; x < SCREEN_W; x++)
        text += (char)console.cells[row - 1][x].ch;
    return text;
}

// The scripted console that keeps rows 10 and 11 (the message box's first
// lines) as they stood when the program last waited for a key, and row 13
// (the wait box's progress line) at every present.
std::string row10AtWait;
std::string row11AtWait;
std::vector<std::string> row13AtPresent;

int rowsNextKey(int timeoutMs)
{
    row10AtWait = rowText(10);
    row11AtWait = rowText(11);
    return SCRIPTED_CONSOLE.nextKey(timeoutMs);
}

void rowsPresent(const ConsoleState *state)
{
    row13AtPresent.push_back(rowText(13));
    SCRIPTED_CONSOLE.present(state);
}

const ConsoleBackend ROWS_CONSOLE = {
    SCRIPTED_CONSOLE.open,
    rowsPresent,
    rowsNextKey,
    SCRIPTED_CONSOLE.bell,
    SCRIPTED_CONSOLE.close,
    SCRIPTED_CONSOLE.suspend,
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
        for (int s = 0; s < slotCount; s++) {
            char number[SLOT_NUMBER_SIZE];
            formatSoundNumber(s, number);
            lines.push_back(doomDirRun(std::string(number) + " -s " + slotTable[s].path + " -x -q"));
        }
        return lines;
    }
};

TEST_F(Restore, RunsAll61InOrderAndMarksEveryDefault)
{
    ConsoleState before = console;

    restoreDoomDefaults();

    EXPECT_EQ(runs(), expectedRuns());
    for (int s = 0; s < slotCount; s++)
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

// In a home that keeps its IWAD the sounds leave SOUNDS.WAD; the note says so.
TEST_F(Restore, InAHomeThatKeepsItsIwadTheNoteNamesSoundsWad)
{
    writeFile("c/DOOM/tkhome.ini", "iwad=/usr/share/games/doom/freedoom1.wad\n");
    restoreDoomDefaults();
    EXPECT_EQ(runs(), expectedRuns());
    std::string status = rowText(SCREEN_H);
    EXPECT_NE(status.find("Restored: 61 of 61 DOOM default sounds, out of SOUNDS.WAD; the IWAD as it is"),
              std::string::npos)
        << status;
}

TEST_F(Restore, FailedSlotsKeepTheirMarksAndAreToldOnce)
{
    useConsoleBackend(&ROWS_CONSOLE);
    snprintf(soundNames[4], SOUND_NAME_SIZE, "05. BFG 9000               DSBFG");
    failSounds("05\n31\n");
    scriptKey(' ');  // the one message box
    const std::string before4 = marks(4);
    ASSERT_NE(before4, "*  ");
    // Asked once afterwards, the WAD says 31's run wrote its default all
    // the same; of 05 it cannot tell.
    slotTable[30].markName[0] = ' ';
    answerMarks("05 unknown\n31 0 DS31.WAV\n");

    restoreDoomDefaults();

    std::vector<std::string> expected = expectedRuns();
    expected.push_back(doomDirRun("--marks C:\\HOME\\"));
    EXPECT_EQ(runs(), expected);
    EXPECT_EQ(scriptedKeysLeft(), 0);
    // DOOM.WAD still holds what it held in 05; 31 is marked as it is.
    EXPECT_EQ(marks(4), before4);
    EXPECT_EQ(marks(30), "* ");
    EXPECT_NE(rowText(SCREEN_H).find("1 sound of DOOM.WAD is DOOM's own again: marked so."),
              std::string::npos);
    EXPECT_EQ(marks(9), "*");
    EXPECT_EQ(marks(0), "*");
    EXPECT_EQ(marks(60), "*");
    // The box names the first slot that failed as the sound list does,
    // then the first line tkins gave (split over two lines), the file in
    // its host form.
    EXPECT_EQ(row10AtWait.substr(7, 51), "ERROR: 2 of 61 sounds were not restored; the first:");
    const std::string reason = "05. BFG 9000: tkins: " + host("c/HOME/DS05.WAV") + ": not a";
    EXPECT_EQ(row11AtWait.substr(7, reason.size()), reason);
}

// Every slot of a home of 107, in order, the wait box counting them.
TEST_F(Restore, AHomeOfEverySoundIsRestoredSlotBySlotWithItsProgressShown)
{
    std::vector<std::string> lines;
    for (int n = 62; n <= 107; n++)
        lines.push_back(std::to_string(n) + ". Sound " + std::to_string(n) + "             DSSND" +
                        std::to_string(n));
    useSlotsBeyond61(lines);
    ASSERT_EQ(slotCount, 107);
    useConsoleBackend(&ROWS_CONSOLE);
    row13AtPresent.clear();

    restoreDoomDefaults();

    EXPECT_EQ(runs(), expectedRuns());
    EXPECT_EQ(runs().back(), doomDirRun("107 -s C:\\HOME\\DSSND107.WAV -x -q"));
    // Shown before each run: "Restoring N of 107", N counting up.
    std::vector<std::string> progress;
    for (const std::string &row : row13AtPresent) {
        size_t at = row.find("Restoring ");
        if (at != std::string::npos)
            progress.push_back(row.substr(at, row.find("  ", at) - at));
    }
    ASSERT_EQ(progress.size(), 107u);
    EXPECT_EQ(progress.front(), "Restoring 1 of 107");
    EXPECT_EQ(progress[61], "Restoring 62 of 107");
    EXPECT_EQ(progress.back(), "Restoring 107 of 107");
    EXPECT_NE(statusBar().find("Restored: 107 of 107 DOOM default sounds are back in DOOM.WAD"),
              std::string::npos)
        << statusBar();
}

TEST_F(Restore, InserterThatCannotStartIsToldOnceForAll61)
{
    removeTkins();
    scriptKey(' ');
    std::vector<std::string> before;
    for (int s = 0; s < slotCount; s++)
        before.push_back(marks(s));

    restoreDoomDefaults();

    EXPECT_EQ(scriptedKeysLeft(), 0);
    for (int s = 0; s < slotCount; s++)
        EXPECT_EQ(marks(s), before[s]) << s;
}

}  // namespace
