// Hostile and odd file names through the interface: typed into the add
// dialog and read from wavlist.dat, names with blanks, quotes, "$()",
// back quotes, ';', '*', '%', non-ASCII bytes and over-long text must be
// found by findFile, stored and handed to the sound inserter literally,
// one argv element each (the test double logs its arguments NUL-separated),
// and nothing in them may ever run: no file named "pwned..." appears.
// Fields never overrun their records, however much is typed.
#include "commands/commands.h"

#include "db/wav_list.h"
#include "platform/keys.h"
#include "tests/commands/command_fixture.h"
#include "ui/panes.h"

#include <string.h>

#include <string>
#include <vector>

namespace {

// The arguments of every run of the double, in order.
typedef std::vector<std::string> Argv;

const std::string LONG_NAME = std::string(67, 'L') + ".wav";  // 71 characters

// A file in C:\DOOM (the current directory) and what typing gives.
struct TypedCase {
    const char *label;
    std::string hostName;  // created in C:\DOOM ("" for none)
    std::string typed;     // the keys, Enter behind them
    bool found;
    std::string path;       // stored path, handed to tkins
    std::string shortName;  // the 8.3 name findFile reported
};

// clang-format off
const TypedCase TYPED_CASES[] = {
    { "command substitution and ';'", "a;b $(touch pwned1).wav", "a;b $(touch pwned1).wav", true,
      "C:\\DOOM\\a;b $(touch pwned1).wav", "A_B$(T~1.WAV" },
    { "quotes", "it's \"loud\".wav", "it's \"loud\".wav", true, "C:\\DOOM\\it's \"loud\".wav", "IT'S_L~1.WAV" },
    { "back quotes", "back`touch pwned2`tick.wav", "back`touch pwned2`tick.wav", true,
      "C:\\DOOM\\back`touch pwned2`tick.wav", "BACK`T~1.WAV" },
    { "blanks", "my  sound.wav", "my  sound.wav", true, "C:\\DOOM\\my  sound.wav", "MYSOUN~1.WAV" },
    { "format directives", "100%s%n.wav", "100%s%n", true, "C:\\DOOM\\100%s%n.wav", "100%S%N.WAV" },
    // A '*' is a wildcard: the first match is taken and its own name
    // stored; no shell ever expands it.
    { "star", "star*.wav", "star*.wav", true, "C:\\DOOM\\star*.wav", "STAR_~1.WAV" },
    // Non-ASCII names are reached through their alias or typed in CP437;
    // either way the long name is stored, in CP437.
    { "non-ASCII by alias", "s\xc3\xb4ne.wav", "s_ne~1.wav", true, "C:\\DOOM\\s\x93ne.wav", "S_NE~1.WAV" },
    { "non-ASCII typed", "", "s\x93ne.wav", true, "C:\\DOOM\\s\x93ne.wav", "S_NE~1.WAV" },
    { "not found, substitution", "", "$(touch pwned3)", false, "", "" },
    // 71 characters and "C:\DOOM\" fill the path; the field takes 79
    // keys, the blanks behind the name are ignored.
    { "over-long", LONG_NAME, LONG_NAME + std::string(8, ' '), true, "C:\\DOOM\\" + LONG_NAME,
      "LLLLLL~1.WAV" },
};
// clang-format on

// Typed into the description: kept up to 44 characters, shown literally.
const std::string HOSTILE_DESCRIPTION = "%s%n%x $(touch pwned4) `touch pwned5`; \"'*";
const std::string OVER_LONG_DESCRIPTION = HOSTILE_DESCRIPTION + std::string(200, 'D');

class HostileInput : public Commands {
protected:
    void SetUp() override
    {
        Commands::SetUp();
        setInputClosedHandler(failOnInputClosed);
        writeArgvDouble();
    }

    // tkins that writes its argument count and arguments, each ended by
    // a NUL, to argv.log and succeeds.
    void writeArgvDouble()
    {
        writeFile("c/HOME/tkins",
                  "#!/bin/sh\n"
                  "printf '%s\\0' \"$#\" \"$@\" >> '" +
                      host("argv.log") +
                      "'\n"
                      "exit 0\n");
        chmod(host("c/HOME/tkins").c_str(), 0755);
    }

    std::vector<Argv> inserterRuns() const
    {
        std::vector<Argv> runs;
        std::string log = readFile("argv.log");
        size_t at = 0;
        auto next = [&]() {
            size_t end = log.find('\0', at);
            std::string field = log.substr(at, end - at);
            at = end == std::string::npos ? log.size() : end + 1;
            return field;
        };
        while (at < log.size()) {
            int count = atoi(next().c_str());
            Argv args;
            for (int i = 0; i < count && at < log.size(); i++)
                args.push_back(next());
            runs.push_back(args);
        }
        return runs;
    }

    // Any file whose name starts with "pwned", anywhere under the test's
    // root or in the current directory.
    std::vector<std::string> pwnedFiles() const
    {
        std::vector<std::string> found;
        for (auto &item : std::filesystem::recursive_directory_iterator(root))
            if (item.path().filename().string().rfind("pwned", 0) == 0)
                found.push_back(item.path().string());
        for (auto &item : std::filesystem::directory_iterator("."))
            if (item.path().filename().string().rfind("pwned", 0) == 0)
                found.push_back(item.path().string());
        return found;
    }

    // Every field of every entry ends inside its record.
    static void expectFieldsTerminated()
    {
        for (int s = 0; s < slotCount; s++) {
            for (int i = 0; i < entryCount[s]; i++) {
                const WavEntry *e = entryAt(s, i);
                ASSERT_NE(e, nullptr);
                EXPECT_LT(strnlen(e->markName, MARK_NAME_SIZE), (size_t)MARK_NAME_SIZE);
                EXPECT_LT(strnlen(e->path, PATH_SIZE), (size_t)PATH_SIZE);
                EXPECT_LT(strnlen(e->description, DESCRIPTION_SIZE), (size_t)DESCRIPTION_SIZE);
            }
            EXPECT_EQ(entryAt(s, entryCount[s] - 1)->next, nullptr);
        }
    }
};

// Keys past the field's 79 characters would be lost and the cut path
// looked for as another name: the add says so and looks for nothing, and
// the prompt stays for a shorter path.
TEST_F(HostileInput, APathLongerThanTheFieldIsRefusedNotCut)
{
    writeFile("c/DOOM/" + LONG_NAME, "RIFF");  // what the first 79 keys would find
    scriptText((LONG_NAME + std::string(8, ' ') + std::string(20, 'Q')).c_str());
    scriptKey(KEY_ENTER);
    scriptKey(' ');  // the box that says the path is too long
    scriptKey(KEY_ESC);
    const int before = entryCount[0];
    EXPECT_EQ(addWavEntry(0, 0), ADD_NOT_ADDED);
    EXPECT_EQ(scriptedKeysLeft(), 0);
    EXPECT_EQ(entryCount[0], before);
}

TEST_F(HostileInput, TypedNamesAreFoundStoredAndPassedLiterally)
{
    writeFile("c/DOOM/starry.wav", "RIFF");  // a second match for "star*.wav", later in order
    for (const TypedCase &c : TYPED_CASES)
        if (!c.hostName.empty())
            writeFile("c/DOOM/" + c.hostName, "RIFF");

    int slot = 0;
    for (const TypedCase &c : TYPED_CASES) {
        SCOPED_TRACE(c.label);
        const int before = entryCount[slot];
        setWindow(1, 1, SCREEN_W, SCREEN_H);
        clearWindow();
        ConsoleState screen = console;
        scriptText(c.typed.c_str());
        scriptKey(KEY_ENTER);
        if (c.found) {
            scriptText(OVER_LONG_DESCRIPTION.c_str());
            scriptKey(KEY_ENTER);
        } else {
            scriptKey('n');  // "File Not Found": give up
        }

        ASSERT_EQ(addWavEntry(slot, 0), c.found ? ADD_DONE : ADD_NOT_ADDED);

        EXPECT_EQ(scriptedKeysLeft(), 0);
        EXPECT_EQ(memcmp(screen.cells, console.cells, sizeof console.cells), 0) << "screen not restored";
        expectFieldsTerminated();
        if (!c.found) {
            EXPECT_EQ(entryCount[slot], before);
            continue;
        }
        ASSERT_EQ(entryCount[slot], before + 1);
        const WavEntry *added = entryAt(slot, 1);
        EXPECT_EQ(std::string(added->path), c.path);
        EXPECT_EQ(std::string(entryName(added)), c.shortName);
        EXPECT_EQ(std::string(added->description), OVER_LONG_DESCRIPTION.substr(0, DESCRIPTION_SIZE - 1));

        // The description line shows the text as it is, never as a format.
        drawDescription(slot, 1);
        char shown[SCREEN_W + 1];
        rowText(21, 5, 4 + (int)HOSTILE_DESCRIPTION.size(), shown);
        EXPECT_EQ(std::string(shown), HOSTILE_DESCRIPTION);

        wavCursor[slot] = 1;
        applyWavEntry(slot, wavCursor, wavTop);
        char number[SLOT_NUMBER_SIZE];
        formatSoundNumber(slot, number);
        std::vector<Argv> runs = inserterRuns();
        ASSERT_FALSE(runs.empty()) << "tkins did not run";
        EXPECT_EQ(runs.back(), (Argv{ number, "-s", c.path, "-x" }));
        EXPECT_EQ(entryMark(entryAt(slot, 1)), '*') << "the run was taken as failed";
        slot++;
    }
    EXPECT_EQ(pwnedFiles(), std::vector<std::string>{});
}

// A path line of wavlist.dat and what apply hands to tkins.
struct DataPathCase {
    const char *label;
    std::string path;      // the path line
    std::string hostName;  // created in C:\DOOM ("" for none)
    bool found;
};

// clang-format off
const DataPathCase DATA_PATH_CASES[] = {
    { "absolute, substitution", "C:\\DOOM\\x;y $(touch pwned6).wav", "x;y $(touch pwned6).wav", true },
    { "relative, quotes", "\"q\" 'r'.wav", "\"q\" 'r'.wav", true },
    { "wildcard", "C:\\DOOM\\*.WAV", "", true },  // matches the files above
    { "UTF-8 name", "C:\\DOOM\\na\xc3\xafve.wav", "na\xc3\xafve.wav", true },
    // CP437 letters name the host's UTF-8 name, as typed ones do.
    { "CP437 name", "C:\\DOOM\\na\x8bve2.wav", "na\xc3\xafve2.wav", true },
    { "79 characters", "C:\\DOOM\\" + std::string(67, 'M') + ".wav", std::string(67, 'M') + ".wav", true },
    { "redirection", "C:\\DOOM\\>pwned7 <x |pwned8 &.wav", ">pwned7 <x |pwned8 &.wav", true },
};
// clang-format on

TEST_F(HostileInput, DataFilePathsReachTheInserterLiterally)
{
    std::string list;
    for (int s = 0; s < slotCount; s++) {
        list += "*DS" + std::to_string(s) + ".WAV\r\r\n\r\r\nDOOM default sound\r\r\n";
        if ((size_t)s < sizeof DATA_PATH_CASES / sizeof DATA_PATH_CASES[0])
            list += " HOSTILE.WAV\r\r\n" + DATA_PATH_CASES[s].path + "\r\r\n$(touch pwned9)\r\r\n";
        list += "]\r\r\n";
    }
    writeFile("c/HOME/wavlist.dat", list);
    for (const DataPathCase &c : DATA_PATH_CASES)
        if (!c.hostName.empty())
            writeFile("c/DOOM/" + c.hostName, "RIFF");

    // Read at start-up in the home directory; then the DOOM directory.
    enter('C', "\\HOME");
    loadWavList();
    enter('C', "\\DOOM");
    expectFieldsTerminated();

    int slot = 0;
    for (const DataPathCase &c : DATA_PATH_CASES) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(entryCount[slot], 2);
        ASSERT_EQ(std::string(entryAt(slot, 1)->path), c.path);
        const size_t runsBefore = inserterRuns().size();
        wavCursor[slot] = 1;
        if (!c.found)
            scriptKey('n');  // "remove it from the list?" no

        applyWavEntry(slot, wavCursor, wavTop);

        EXPECT_EQ(scriptedKeysLeft(), 0);
        std::vector<Argv> runs = inserterRuns();
        if (!c.found) {
            EXPECT_EQ(runs.size(), runsBefore) << "a missing file was handed to tkins";
            EXPECT_EQ(entryMark(entryAt(slot, 1)), ' ');
        } else {
            char number[SLOT_NUMBER_SIZE];
            formatSoundNumber(slot, number);
            ASSERT_EQ(runs.size(), runsBefore + 1);
            EXPECT_EQ(runs.back(), (Argv{ number, "-s", c.path, "-x" }));
            EXPECT_EQ(entryMark(entryAt(slot, 1)), '*');
        }
        slot++;
    }
    EXPECT_EQ(pwnedFiles(), std::vector<std::string>{});
}

// Ctrl-Z ends the data of a DOS text file. Typed into the path or the
// description it is not taken, so the database saved after the add reads
// back whole.
TEST_F(HostileInput, CtrlZTypedIsNotTakenAndTheSavedListReadsBack)
{
    writeFile("c/DOOM/tone.wav", "RIFF");
    scriptText("to\x1ane.wav\r");
    scriptText(
        "before\x1a"
        "after\r");

    ASSERT_EQ(addWavEntry(5, 0), ADD_DONE);

    ASSERT_EQ(entryCount[5], 2);
    EXPECT_STREQ(entryAt(5, 1)->path, "C:\\DOOM\\tone.wav");
    EXPECT_STREQ(entryAt(5, 1)->description, "beforeafter");
    ASSERT_TRUE(saveWavList());
    enter('C', "\\HOME");
    loadWavList();  // a corruption notice would wait for a key the script lacks
    ASSERT_EQ(entryCount[5], 2);
    EXPECT_STREQ(entryAt(5, 1)->description, "beforeafter");
    EXPECT_EQ(entryCount[slotCount - 1], 1);
}

}  // namespace
