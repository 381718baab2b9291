// Add: the four candidates in order, wildcards, the dialogs, out of memory,
// and a found path too long for an entry.
#include "commands/commands.h"

#include "platform/keys.h"
#include "tests/commands/command_fixture.h"

#include <sndfile.h>
#include <stdlib.h>

namespace {

// Slot 3 holds the default and OLD.WAV; the selection is on the default.
class Add : public Commands {
protected:
    ConsoleState before;

    void SetUp() override
    {
        Commands::SetUp();
        writeFile("c/HOME/PISTOL.WAV", "RIFF");
        writeFile("c/DOOM/LOCAL.WAV", "RIFF");
        // x: as typed wins over everything else.
        writeFile("c/DOOM/X", "");
        writeFile("c/HOME/X", "");
        writeFile("c/HOME/X.WAV", "");
        // y: homeDir + typed wins over typed + ".wav".
        writeFile("c/HOME/Y", "");
        writeFile("c/DOOM/Y.WAV", "");
        // z: typed + ".wav" wins over homeDir + typed + ".wav".
        writeFile("c/DOOM/Z.WAV", "");
        writeFile("c/HOME/Z.WAV", "");
        addEntry(3, " OLD.WAV", "old.wav");

        setWindow(1, 1, SCREEN_W, SCREEN_H);
        writeText("the main view");
        setCursorShape(CURSOR_HIDDEN);
        before = console;
    }

    void expectScreenRestored()
    {
        EXPECT_EQ(memcmp(before.cells, console.cells, sizeof console.cells), 0);
        EXPECT_EQ(console.cursorShape, CURSOR_HIDDEN);
        EXPECT_EQ(scriptedKeysLeft(), 0);
    }
};

struct CandidateCase {
    const char *typed;
    const char *path;  // stored as found
    const char *name;  // as findFile reports it
};

// clang-format off
const CandidateCase CANDIDATE_CASES[] = {
    // One candidate each: as typed, in homeDir, with ".wav", in homeDir with
    // ".wav". The path stored is the long path of the file found.
    { "local.wav", "C:\\DOOM\\LOCAL.WAV", "LOCAL.WAV" },
    { "pistol.wav", "C:\\HOME\\PISTOL.WAV", "PISTOL.WAV" },
    { "local", "C:\\DOOM\\LOCAL.WAV", "LOCAL.WAV" },
    { "Pistol", "C:\\HOME\\PISTOL.WAV", "PISTOL.WAV" },
    // Where several match, the earlier candidate wins.
    { "x", "C:\\DOOM\\X", "X" },
    { "y", "C:\\HOME\\Y", "Y" },
    { "z", "C:\\DOOM\\Z.WAV", "Z.WAV" },
    // Wildcards are resolved: the path names the file matched.
    { "pist*.*", "C:\\HOME\\PISTOL.WAV", "PISTOL.WAV" },
    { "pist*", "C:\\HOME\\PISTOL.WAV", "PISTOL.WAV" },  // matches no extension: ".wav" added
    { "loc?l.*", "C:\\DOOM\\LOCAL.WAV", "LOCAL.WAV" },
    // Absolute, and ".wav" appended also when it is there already.
    { "c:\\home\\pistol.wav", "C:\\HOME\\PISTOL.WAV", "PISTOL.WAV" },
    // Blanks behind the typed path are ignored.
    { "pistol   ", "C:\\HOME\\PISTOL.WAV", "PISTOL.WAV" },
};
// clang-format on

TEST_F(Add, CandidatesInOrderAndTheNewEntryFollowsTheSelection)
{
    for (const CandidateCase &c : CANDIDATE_CASES) {
        SCOPED_TRACE(c.typed);
        scriptText(c.typed);
        scriptKey(KEY_ENTER);
        scriptText("my recording\r");

        ASSERT_EQ(addWavEntry(3, 0), ADD_DONE);

        ASSERT_EQ(entryCount[3], 3);
        WavEntry *added = entryAt(3, 1);
        EXPECT_EQ(entryMark(added), ' ');
        EXPECT_STREQ(entryName(added), c.name);
        EXPECT_STREQ(added->path, c.path);
        EXPECT_STREQ(added->description, "my recording");
        EXPECT_STREQ(entryAt(3, 2)->path, "old.wav");
        expectScreenRestored();
        ASSERT_EQ(removeEntry(3, 1), 1);
    }
}

// At the limit the reader takes, the add is refused with a notice before
// any dialog: one more entry would make the next start reject the list.
TEST_F(Add, RefusedWhenTheListIsFull)
{
    for (int i = additionalEntryCount(); i < MAX_ADDITIONAL_ENTRIES; i++)
        addEntry(i % slotCount, " MORE.WAV", "C:\\HOME\\MORE.WAV");
    ASSERT_EQ(additionalEntryCount(), MAX_ADDITIONAL_ENTRIES);
    const int before = entryCount[3];
    scriptKey(' ');  // the notice; no path dialog follows
    EXPECT_EQ(addWavEntry(3, 0), ADD_NOT_ADDED);
    EXPECT_EQ(entryCount[3], before);
    expectScreenRestored();
    ASSERT_EQ(removeEntry(5, 1), 1);
    scriptText("pistol\r\r");
    EXPECT_EQ(addWavEntry(3, 0), ADD_DONE);
    EXPECT_EQ(entryCount[3], before + 1);
}

TEST_F(Add, EmptyDescriptionAndAddingAtTheEnd)
{
    scriptText("pistol\r\r");

    EXPECT_EQ(addWavEntry(3, 1), ADD_DONE);

    ASSERT_EQ(entryCount[3], 3);
    EXPECT_STREQ(entryAt(3, 2)->description, "");
    EXPECT_EQ(entryAt(3, 2)->next, nullptr);
    expectScreenRestored();
}

TEST_F(Add, NotFoundThenCancelAddsNothing)
{
    scriptText("nothing\r");
    scriptKey('n');

    EXPECT_EQ(addWavEntry(3, 0), ADD_NOT_ADDED);

    EXPECT_EQ(entryCount[3], 2);
    expectScreenRestored();
}

TEST_F(Add, NotFoundThenTryAgain)
{
    scriptText("nothing\r");
    scriptKey('y');
    scriptText("local\r\r");

    EXPECT_EQ(addWavEntry(3, 0), ADD_DONE);

    ASSERT_EQ(entryCount[3], 3);
    EXPECT_STREQ(entryAt(3, 1)->path, "C:\\DOOM\\LOCAL.WAV");
    expectScreenRestored();
}

TEST_F(Add, EmptyLineFindsNoFile)
{
    // ".wav" files are hidden names; homeDir is a directory.
    writeFile("c/DOOM/.wav", "");
    writeFile("c/HOME/.wav", "");
    scriptKey(KEY_ENTER);
    scriptKey('n');

    EXPECT_EQ(addWavEntry(3, 0), ADD_NOT_ADDED);

    EXPECT_EQ(entryCount[3], 2);
    expectScreenRestored();
}

TEST_F(Add, OutOfMemoryIsToldAndEndsTheProgram)
{
    failAllocationsAfter(0);
    scriptText("pistol\rdesc\r");
    scriptKey(KEY_EXTENDED + SCAN_F1);  // any key, extended ones read whole

    EXPECT_EQ(addWavEntry(3, 0), ADD_OUT_OF_MEMORY);

    EXPECT_EQ(entryCount[3], 2);
    expectScreenRestored();
}

// A home directory of exactly `length` characters in 8.3 components.
std::string homeOfLength(int length, std::string *relative)
{
    std::string dos = "C:\\";
    *relative = "c";
    while (length - (int)dos.size() > 9) {
        dos += "AAAAAAAA\\";
        *relative += "/AAAAAAAA";
    }
    std::string last(length - (int)dos.size() - 1, 'B');
    dos += last + "\\";
    *relative += "/" + last;
    return dos;
}

struct LengthCase {
    int homeLength;
    bool added;
};

// homeDir + "pistol.wav": 79 characters fit, 80 do not and are never cut.
const LengthCase LENGTH_CASES[] = { { 69, true }, { 70, false } };

TEST_F(Add, FoundPathLongerThan79IsRefused)
{
    for (const LengthCase &c : LENGTH_CASES) {
        SCOPED_TRACE(c.homeLength);
        std::string relative;
        std::string home = homeOfLength(c.homeLength, &relative);
        ASSERT_EQ((int)home.size(), c.homeLength);
        writeFile(relative + "/PISTOL.WAV", "RIFF");
        strcpy(homeDir, home.c_str());
        scriptText("pistol\r");
        if (c.added) {
            scriptKey(KEY_ENTER);
        } else {
            scriptKey(' ');  // the path is too long
            scriptKey('n');  // not found: give up
        }

        EXPECT_EQ(addWavEntry(3, 0), c.added ? ADD_DONE : ADD_NOT_ADDED);

        if (c.added) {
            ASSERT_EQ(entryCount[3], 3);
            EXPECT_EQ(std::string(entryAt(3, 1)->path), home + "PISTOL.WAV");
            ASSERT_EQ(removeEntry(3, 1), 1);
        } else {
            EXPECT_EQ(entryCount[3], 2);
        }
        expectScreenRestored();
    }
}

// ---- Files taken in the file picker ----------------------------------

// HOME is C:\HOME\SND's host folder, which holds sound files: the picker
// opens there (the folder it was left in last is gone with the last test's
// drive).
class AddPicked : public Add {
protected:
    std::string savedHome;
    bool hadHome = false;

    void SetUp() override
    {
        Add::SetUp();
        const char *home = getenv("HOME");
        hadHome = home != nullptr;
        savedHome = home ? home : "";
        makeDir("c/HOME/snd");
        setenv("HOME", host("c/HOME/snd").c_str(), 1);
    }
    void TearDown() override
    {
        if (hadHome)
            setenv("HOME", savedHome.c_str(), 1);
        else
            unsetenv("HOME");
        Add::TearDown();
    }
    // A short sound file at relative (below the drives' root).
    void writeSound(const std::string &relative)
    {
        SF_INFO info = {};
        info.samplerate = 11025;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE *file = sf_open(host(relative).c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        short samples[100] = {};
        sf_writef_short(file, samples, 100);
        sf_close(file);
    }
};

// Tab on the empty field: the picker; Enter takes the file under the
// cursor (the first after ".."), its description prompt holds its long
// name without extension, and the entry is as a typed path makes it.
TEST_F(AddPicked, TabOnTheEmptyFieldTakesAFileFromThePicker)
{
    writeSound("c/HOME/snd/Growl Loud.wav");
    scriptKey(KEY_TAB);
    scriptKey(KEY_ENTER);  // the picker takes the file
    scriptKey(KEY_ENTER);  // the description as it is given

    ASSERT_EQ(addWavEntry(3, 0), ADD_DONE);

    ASSERT_EQ(entryCount[3], 3);
    WavEntry *added = entryAt(3, 1);
    EXPECT_STREQ(entryName(added), "GROWLL~1.WAV");
    EXPECT_STREQ(added->path, "C:\\HOME\\snd\\Growl Loud.wav");
    EXPECT_STREQ(added->description, "Growl Loud");
    expectScreenRestored();
}

// Several marked files: each after the one before, each with its own
// prompt (the second's description typed over the default).
TEST_F(AddPicked, MarkedFilesAreAddedInOrderWithTheirDescriptions)
{
    writeSound("c/HOME/snd/a.wav");
    writeSound("c/HOME/snd/b.wav");
    writeSound("c/HOME/snd/c.wav");
    scriptKey(KEY_EXTENDED + SCAN_F8);  // a key the picker ignores
    scriptText(" ");                    // a.wav marked, the cursor on b.wav
    scriptKey(KEY_EXTENDED + SCAN_DOWN);
    scriptKey(KEY_EXTENDED + SCAN_INS);  // c.wav
    scriptKey(KEY_ENTER);
    scriptKey(KEY_ENTER);       // a: "a"
    scriptText("the third\r");  // c: typed over "c"

    ASSERT_EQ(pickWavEntries(3, 1), ADD_DONE);

    ASSERT_EQ(entryCount[3], 4);
    EXPECT_STREQ(entryAt(3, 1)->path, "old.wav");
    EXPECT_STREQ(entryAt(3, 2)->path, "C:\\HOME\\snd\\a.wav");
    EXPECT_STREQ(entryAt(3, 2)->description, "a");
    EXPECT_STREQ(entryAt(3, 3)->path, "C:\\HOME\\snd\\c.wav");
    EXPECT_STREQ(entryAt(3, 3)->description, "the third");
    expectScreenRestored();
}

// A file taken whose long path would not fit an entry is refused as a
// typed one is, and the prompt asks again.
TEST_F(AddPicked, ATakenFileWhosePathIsTooLongIsRefused)
{
    std::string folder = "c/HOME/snd/" + std::string(40, 'd') + "/" + std::string(30, 'e');
    makeDir(folder);
    writeSound(folder + "/x.wav");
    setenv("HOME", host(folder).c_str(), 1);
    scriptKey(KEY_TAB);
    scriptKey(KEY_ENTER);      // the picker takes x.wav
    scriptKey(' ');            // "its path is too long"
    scriptText("pistol\r\r");  // the prompt again

    EXPECT_EQ(addWavEntry(3, 0), ADD_DONE);
    ASSERT_EQ(entryCount[3], 3);
    EXPECT_STREQ(entryAt(3, 1)->path, "C:\\HOME\\PISTOL.WAV");
    expectScreenRestored();
}

// Esc in the picker adds nothing, and Esc in a description prompt stops
// the files after it.
TEST_F(AddPicked, EscAddsNothingMore)
{
    writeSound("c/HOME/snd/a.wav");
    writeSound("c/HOME/snd/b.wav");
    scriptKey(KEY_ESC);
    EXPECT_EQ(pickWavEntries(3, 0), ADD_NOT_ADDED);
    EXPECT_EQ(entryCount[3], 2);
    expectScreenRestored();

    scriptText("  \r");    // both marked
    scriptKey(KEY_ENTER);  // a: added
    scriptKey(KEY_ESC);    // b: not, and the add ends
    EXPECT_EQ(pickWavEntries(3, 0), ADD_DONE);
    ASSERT_EQ(entryCount[3], 3);
    EXPECT_STREQ(entryAt(3, 1)->path, "C:\\HOME\\snd\\a.wav");
    expectScreenRestored();
}

}  // namespace
