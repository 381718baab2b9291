// Apply: the marks, the inserter's command line, a missing file, a failed run.
#include "commands/commands.h"
#include "commands/inserter_run.h"

#include "tests/commands/command_fixture.h"

namespace {

// Slot 0: default (present), A.WAV (present), B.WAV marked current.
class Apply : public Commands {
protected:
    void SetUp() override
    {
        Commands::SetUp();
        writeFile("c/HOME/DS01.WAV", "RIFF");
        writeFile("c/HOME/A.WAV", "RIFF");
        addEntry(0, " A.WAV", "C:\\HOME\\A.WAV");
        addEntry(0, "*B.WAV", "C:\\HOME\\B.WAV");
        // Something on the description line, which apply leaves blank.
        setWindow(5, 21, 74, 21);
        writeText("the old description");
    }

    void expectDescriptionLineBlank()
    {
        for (int x = 5; x <= 74; x++) {
            ASSERT_EQ(cellChar(x, 21), ' ') << x;
            ASSERT_EQ(cellAttr(x, 21) >> 4, COLOUR_BLACK) << x;
        }
    }
};

TEST_F(Apply, PresentFileBecomesTheOnlyCurrentEntryAndIsInserted)
{
    wavCursor[0] = 1;

    applyWavEntry(0, wavCursor, wavTop);

    EXPECT_EQ(marks(0), " * ");
    EXPECT_EQ(wavCursor[0], 1);
    EXPECT_EQ(runs(), std::vector<std::string>{ doomDirRun("01 -s C:\\HOME\\A.WAV -x") });
    EXPECT_EQ(scriptedKeysLeft(), 0);
    expectDescriptionLineBlank();
}

TEST_F(Apply, SoundNumbersRunFrom01To61)
{
    writeFile("c/HOME/DS61.WAV", "RIFF");
    writeFile("c/HOME/DS10.WAV", "RIFF");
    applyWavEntry(60, wavCursor, wavTop);
    applyWavEntry(9, wavCursor, wavTop);
    applyWavEntry(0, wavCursor, wavTop);

    EXPECT_EQ(runs(), (std::vector<std::string>{
                          doomDirRun("61 -s C:\\HOME\\DS61.WAV -x"),
                          doomDirRun("10 -s C:\\HOME\\DS10.WAV -x"),
                          doomDirRun("01 -s C:\\HOME\\DS01.WAV -x"),
                      }));
    EXPECT_EQ(marks(0), "*  ");
    EXPECT_EQ(marks(60), "*");
}

// Beyond the 61 a slot's sound number is the one its sounds.dat line
// starts with, as tkins knows the sound: a home of freedoom1 goes from 61
// to 69; three digits from 100 on. The note names the sound as the list.
TEST_F(Apply, SlotsBeyond61TakeTheNumbersOfTheirLines)
{
    useSlotsBeyond61({ "69. Cyberdemon sight       DSCYBSIT", "100. Wolfenstein SS sight  DSSSSIT" });
    const struct {
        int slot;
        const char *number;
    } cases[] = { { 0, "01" }, { 8, "09" }, { 60, "61" }, { 61, "69" }, { 62, "100" } };
    for (const auto &c : cases) {
        char text[SLOT_NUMBER_SIZE] = "xx";
        formatSoundNumber(c.slot, text);
        EXPECT_STREQ(text, c.number) << c.slot;
    }
    char named[64];
    formatSoundName(62, named, sizeof named);
    EXPECT_STREQ(named, "100. Wolfenstein SS sight");

    writeFile("c/HOME/DSSSSIT.WAV", "RIFF");
    writeFile("c/HOME/DSCYBSIT.WAV", "RIFF");
    applyWavEntry(62, wavCursor, wavTop);
    EXPECT_NE(statusBar().find("Applied: DSSSSIT.WAV is now sound 100 (Wolfenstein SS sight) in DOOM.WAD"),
              std::string::npos)
        << statusBar();
    applyWavEntry(61, wavCursor, wavTop);
    EXPECT_EQ(runs(), (std::vector<std::string>{
                          doomDirRun("100 -s C:\\HOME\\DSSSSIT.WAV -x"),
                          doomDirRun("69 -s C:\\HOME\\DSCYBSIT.WAV -x"),
                      }));
    EXPECT_EQ(marks(62), "*");
}

TEST_F(Apply, MissingFileRemovedMovesTheSelectionUp)
{
    wavCursor[0] = 2;  // B.WAV, which does not exist
    scriptKey('y');

    applyWavEntry(0, wavCursor, wavTop);

    EXPECT_EQ(scriptedKeysLeft(), 0);
    EXPECT_EQ(entryCount[0], 2);
    EXPECT_EQ(wavCursor[0], 1);
    EXPECT_EQ(marks(0), "* ");  // the others keep their marks
    EXPECT_TRUE(runs().empty());
}

TEST_F(Apply, MissingFileKeptLeavesTheMarksAsTheyWere)
{
    wavCursor[0] = 2;
    scriptKey('n');

    applyWavEntry(0, wavCursor, wavTop);

    EXPECT_EQ(scriptedKeysLeft(), 0);
    EXPECT_EQ(entryCount[0], 3);
    EXPECT_EQ(wavCursor[0], 2);
    EXPECT_EQ(marks(0), "* *");  // DOOM.WAD holds what it held
    EXPECT_TRUE(runs().empty());
}

TEST_F(Apply, MissingDefaultSoundIsNotRemoved)
{
    std::filesystem::remove(host("c/HOME/DS01.WAV"));
    scriptKey('y');  // remove it?
    scriptKey(' ');  // the refusal notice

    applyWavEntry(0, wavCursor, wavTop);

    EXPECT_EQ(scriptedKeysLeft(), 0);
    EXPECT_EQ(entryCount[0], 3);
    EXPECT_EQ(wavCursor[0], 0);
    EXPECT_EQ(marks(0), "* *");  // DOOM.WAD holds what it held
}

TEST_F(Apply, FailedRunIsReportedAndLeavesTheMarksAsTheyWere)
{
    failSounds("01\n");
    wavCursor[0] = 1;
    scriptKey(' ');  // the message box

    applyWavEntry(0, wavCursor, wavTop);

    EXPECT_EQ(scriptedKeysLeft(), 0);
    // The WAD is asked about the slot: it holds what it held.
    EXPECT_EQ(runs(), (std::vector<std::string>{ doomDirRun("01 -s C:\\HOME\\A.WAV -x"),
                                                 doomDirRun("--marks C:\\HOME\\ 01") }));
    EXPECT_EQ(marks(0), "* *");
    expectDescriptionLineBlank();
}

TEST_F(Apply, FailedRunThatWroteAllTheSameIsMarkedAsTheWadHoldsIt)
{
    failSounds("01\n");
    answerMarks("01 1 A.WAV\n");
    wavCursor[0] = 1;
    scriptKey(' ');  // the message box

    applyWavEntry(0, wavCursor, wavTop);

    EXPECT_EQ(scriptedKeysLeft(), 0);
    EXPECT_EQ(marks(0), " * ");
    EXPECT_EQ(statusBar().substr(1, 49), "1 sound of DOOM.WAD was not as marked: marked so.");
}

TEST_F(Apply, InserterThatCannotStartIsReported)
{
    removeTkins();
    wavCursor[0] = 1;
    scriptKey(' ');

    applyWavEntry(0, wavCursor, wavTop);

    EXPECT_EQ(scriptedKeysLeft(), 0);
    EXPECT_EQ(marks(0), "* *");  // DOOM.WAD holds what it held
}

// The reason a message box gives: the inserter's first stderr line, or why
// it could not start; a WAD that another program kept locked is told apart.
TEST_F(Commands, InsertSoundGivesTheReasonOfAFailure)
{
    char why[INSERTER_REASON_SIZE];
    char program[INSERTER_PATH_SIZE];
    EXPECT_TRUE(formatInserterPath(program, sizeof program));
    EXPECT_STREQ(program, "C:\\HOME\\tkins.exe");

    EXPECT_EQ(insertSound(6, "x.wav", true, why, sizeof why), INSERTER_DONE);
    EXPECT_STREQ(why, "");

    failSounds("all\n");
    EXPECT_EQ(insertSound(6, "x.wav", false, why, sizeof why), INSERTER_FAILED);
    EXPECT_STREQ(why, "tkins: x.wav: not a sound file: made to fail");

    removeTkins();
    EXPECT_EQ(insertSound(6, "x.wav", false, why, sizeof why), INSERTER_FAILED);
    EXPECT_NE(why[0], '\0');

    EXPECT_EQ(runs(),
              (std::vector<std::string>{ doomDirRun("07 -s x.wav -x -q"), doomDirRun("07 -s x.wav -x") }));

    writeFile("c/HOME/tkins",
              "#!/bin/sh\necho 'tkins: DOOM.WAD: in use by another program (locked)' >&2\nexit 4\n");
    chmod(host("c/HOME/tkins").c_str(), 0755);
    EXPECT_EQ(insertSound(6, "x.wav", true, why, sizeof why), INSERTER_WAD_IN_USE);
    EXPECT_STREQ(why, "tkins: DOOM.WAD: in use by another program (locked)");
}

// In a home that keeps its IWAD (its record in the DOOM directory), the
// note names SOUNDS.WAD and says that the IWAD did not change.
TEST_F(Apply, InAHomeThatKeepsItsIwadTheNoteNamesSoundsWad)
{
    writeFile("c/DOOM/tkhome.ini", "iwad=/usr/share/games/doom/freedoom1.wad\n");
    snprintf(soundNames[0], SOUND_NAME_SIZE, "01. Pistol                 DSPISTOL");
    snprintf(soundNames[1], SOUND_NAME_SIZE, "02. A name long enough to push the note past a line");
    writeFile("c/HOME/DS02.WAV", "RIFF");
    wavCursor[0] = 1;
    struct Case {
        int slot;
        const char *note;
    } cases[] = {
        { 0, "Applied: A.WAV is sound 01 (Pistol) in SOUNDS.WAD; the IWAD stays as it is" },
        { 1, "Applied: DS02.WAV is sound 02 in SOUNDS.WAD; the IWAD stays as it is" },
    };
    for (const Case &c : cases) {
        applyWavEntry(c.slot, wavCursor, wavTop);
        char status[SCREEN_W + 1];
        rowText(SCREEN_H, 2, SCREEN_W, status);
        EXPECT_EQ(std::string(status).substr(0, strlen(c.note)), c.note) << status;
    }
}

// The note names the file by the long name the host gives it, not its
// 8.3 alias, cut in the middle where the line is too short for it.
TEST_F(Apply, TheNoteNamesTheFileByItsLongName)
{
    snprintf(soundNames[0], SOUND_NAME_SIZE, "01. Pistol                 DSPISTOL");
    const std::string longName = "a recording with a name far too long for the status line.wav";
    writeFile("c/HOME/grunt one.wav", "RIFF");
    writeFile("c/HOME/" + longName, "RIFF");
    addEntry(0, " GRUNTO~1.WAV", "C:\\HOME\\grunt one.wav");
    addEntry(0, " ARECOR~1.WAV", ("C:\\HOME\\" + longName).c_str());
    struct Case {
        short index;
        const char *note;
    } cases[] = {
        { 3, "Applied: grunt one.wav is now sound 01 (Pistol) in DOOM.WAD" },
        // 79 characters: the status line's.
        { 4, "Applied: a recording wit...status line.wav is now sound 01 (Pistol) in DOOM.WAD" },
    };
    for (const Case &c : cases) {
        wavCursor[0] = c.index;
        applyWavEntry(0, wavCursor, wavTop);
        char status[SCREEN_W + 1];
        rowText(SCREEN_H, 2, SCREEN_W, status);
        std::string note(status);
        note = note.substr(0, note.find_last_not_of(' ') + 1);
        EXPECT_EQ(note, c.note);
    }
}

TEST(SplitReason, LongReasonsBreakAtABlank)
{
    char first[INSERTER_REASON_SIZE];
    char second[INSERTER_REASON_SIZE];

    splitReason("short", first, second);
    EXPECT_STREQ(first, "short");
    EXPECT_STREQ(second, "");

    std::string words = std::string(60, 'a') + " " + std::string(10, 'b') + " c";
    splitReason(words.c_str(), first, second);
    EXPECT_EQ(std::string(first), std::string(60, 'a'));
    EXPECT_EQ(std::string(second), std::string(10, 'b') + " c");

    std::string solid(70, 'x');
    splitReason(solid.c_str(), first, second);
    EXPECT_EQ(strlen(first), (size_t)MESSAGE_LINE_WIDTH);
    EXPECT_EQ(strlen(second), 70u - MESSAGE_LINE_WIDTH);
}

}  // namespace
