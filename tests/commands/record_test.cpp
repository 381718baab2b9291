// Record on the Tonekiln side, with a test double for the inserter that
// talks as `tkins --record` does: level lines on stdout, a stop line read
// from stdin (logged), then "saved PATH" or the silent take's status 6.
// The box shows the levels and takes its keys; a kept take is added after
// the selected entry of its slot and selected, with the date and time as
// its description by default; Esc at the description and a silent take
// add nothing; the screen under the box comes back as it was.
#include "commands/record.h"

#include "commands/commands.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/scripted.h"
#include "tests/commands/command_fixture.h"
#include "ui/layout.h"
#include "ui/record_box.h"

#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

namespace {

class Record : public Commands {
protected:
    short activePanel = 0;

    void SetUp() override
    {
        Commands::SetUp();
        writeFile("c/HOME/wavlist.dat", "");
        std::string stop = host("stop.line");
        std::string silent = host("silent");
        writeFile("c/HOME/tkins",
                  "#!/bin/sh\n"
                  "echo \"$*\" > '" +
                      host("args") +
                      "'\n"
                      "echo 'level -6.0 0 0.10'\n"
                      "echo 'level -0.1 1 0.20'\n"
                      "read line\n"
                      "echo \"$line\" > '" +
                      stop +
                      "'\n"
                      "[ \"$line\" = discard ] && exit 0\n"
                      "if [ -f '" +
                      silent +
                      "' ]; then\n"
                      "  echo 'tkins: the take is silent: nothing louder than -60 dBFS' >&2\n"
                      "  exit 6\n"
                      "fi\n"
                      "echo 'saved C:\\HOME\\REC0001.WAV'\n");
        chmod(host("c/HOME/tkins").c_str(), 0755);
        addEntry(0, " A.WAV", "C:\\HOME\\A.WAV");
    }

    void TearDown() override
    {
        stopRecording();
        Commands::TearDown();
    }

    // Idle passes until the take has ended (at most 5 s); the answer of the
    // last (true: the program goes on).
    bool runUntilEnded(int soundCursor = 0)
    {
        bool result = true;
        for (int i = 0; i < 500 && recordingActive(); i++) {
            result = checkRecording(&activePanel, soundCursor, wavCursor, wavTop);
            usleep(10000);
        }
        EXPECT_FALSE(recordingActive()) << "the take never ended";
        return result;
    }

    // Idle passes until the box shows text (at most 5 s).
    bool boxShows(const char *text)
    {
        for (int i = 0; i < 500; i++) {
            checkRecording(&activePanel, 0, wavCursor, wavTop);
            std::string rows;
            for (int y = RECORD_BOX.top; y <= RECORD_BOX.bottom; y++) {
                for (int x = RECORD_BOX.left; x <= RECORD_BOX.right; x++)
                    rows += (char)cellChar(x, y);
                rows += '\n';
            }
            if (rows.find(text) != std::string::npos)
                return true;
            usleep(10000);
        }
        return false;
    }

    std::string screenArea()
    {
        std::string cells;
        for (int y = RECORD_BOX_AREA.top; y <= RECORD_BOX_AREA.bottom; y++) {
            for (int x = RECORD_BOX_AREA.left; x <= RECORD_BOX_AREA.right; x++) {
                cells += (char)cellChar(x, y);
                cells += (char)cellAttr(x, y);
            }
        }
        return cells;
    }
};

TEST_F(Record, AKeptTakeIsAddedAfterTheSelectedEntryAndSelected)
{
    startRecording(0);
    ASSERT_TRUE(recordingActive());
    // The last level shows, clipping with it.
    EXPECT_TRUE(boxShows(" -0.1 dB CLIP"));
    EXPECT_FALSE(takeRecordingKey('x')) << "not the box's key";
    EXPECT_TRUE(takeRecordingKey(KEY_ENTER));
    scriptKey(KEY_ENTER);  // the description as it stands
    EXPECT_TRUE(runUntilEnded());
    EXPECT_EQ(readFile("args"), "01 -q --record C:\\HOME\\\n");
    EXPECT_EQ(readFile("stop.line"), "keep\n");
    ASSERT_EQ(entryCount[0], 3);
    const WavEntry *take = entryAt(0, 1);
    EXPECT_STREQ(take->markName, " REC0001.WAV");
    EXPECT_STREQ(take->path, "C:\\HOME\\REC0001.WAV");
    char today[DESCRIPTION_SIZE];
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(today, sizeof today, "Recorded %Y-%m-%d", &local);
    EXPECT_EQ(std::string(take->description).compare(0, strlen(today), today), 0) << take->description;
    EXPECT_STREQ(entryName(entryAt(0, 2)), "A.WAV") << "not after the selected entry";
    EXPECT_EQ(wavCursor[0], 1);
    EXPECT_EQ(activePanel, 1);
    EXPECT_NE(readFile("c/HOME/wavlist.dat").find("REC0001.WAV"), std::string::npos) << "not saved";
    EXPECT_EQ(scriptedKeysLeft(), 0);
}

// m turns matching on, so the stop line is "match"; a take for a slot
// other than the one shown moves that slot's cursor only.
TEST_F(Record, MatchAndAnotherSlotShown)
{
    startRecording(0);
    EXPECT_TRUE(boxShows("[ off ]"));
    EXPECT_TRUE(takeRecordingKey(SCAN_ALT_F6));
    EXPECT_TRUE(boxShows("[ on  ]"));
    EXPECT_TRUE(takeRecordingKey(' '));
    scriptText("my take\r");
    EXPECT_TRUE(runUntilEnded(5));
    EXPECT_EQ(readFile("stop.line"), "match\n");
    EXPECT_STREQ(entryAt(0, 1)->description, "my take");
    EXPECT_EQ(wavCursor[0], 1);
    EXPECT_EQ(activePanel, 0) << "the wav list of another slot got the keyboard";
}

// Esc discards (the child is told so, nothing is added); Esc at the
// description adds nothing either; a silent take tells and adds nothing.
TEST_F(Record, NothingAddedWhenDiscardedCancelledOrSilent)
{
    setWindow(1, 1, SCREEN_W, SCREEN_H);
    setColours(COLOUR_YELLOW, COLOUR_BLUE);
    for (int i = 0; i < 20; i++)
        writeText("under the box ");
    std::string before = screenArea();
    startRecording(0);
    EXPECT_NE(screenArea(), before) << "no box";
    EXPECT_TRUE(takeRecordingKey(KEY_ESC));
    runUntilEnded();
    EXPECT_EQ(readFile("stop.line"), "discard\n");
    EXPECT_EQ(entryCount[0], 2);
    EXPECT_EQ(screenArea(), before) << "the screen under the box did not come back";

    startRecording(0);
    EXPECT_TRUE(takeRecordingKey(KEY_ENTER));
    scriptKey(KEY_ESC);
    runUntilEnded();
    EXPECT_EQ(entryCount[0], 2);

    writeFile("silent", "");
    startRecording(0);
    EXPECT_TRUE(takeRecordingKey(KEY_ENTER));
    scriptKey(' ');  // the box that says so
    runUntilEnded();
    EXPECT_EQ(entryCount[0], 2);
    EXPECT_EQ(scriptedKeysLeft(), 0) << "no box to close";
}

// The end of a child whose stdout stays open (a program it left behind
// holds it) and that nothing else tells of (the scripted console hears no
// SIGCHLD) is found by the look about once a second.
TEST_F(Record, AnEndNoPipeTellsOfIsFoundWithinASecondOrSo)
{
    std::string sleeper = host("sleeper.pid");
    writeFile("c/HOME/tkins",
              "#!/bin/sh\n"
              "echo 'level -6.0 0 0.10'\n"
              "sleep 30 &\n"
              "echo $! > '" +
                  sleeper +
                  "'\n"
                  "exit 6\n");
    chmod(host("c/HOME/tkins").c_str(), 0755);
    startRecording(0);
    ASSERT_TRUE(recordingActive());
    scriptKey(' ');  // the box that tells of the silent take
    // A tick every pass (the scripted console's clock is moved by hand).
    for (int i = 0; i < 500 && recordingActive(); i++) {
        checkRecording(&activePanel, 0, wavCursor, wavTop);
        advanceTicks(1);
        usleep(10000);
    }
    EXPECT_FALSE(recordingActive()) << "the end was never found";
    EXPECT_EQ(scriptedKeysLeft(), 0) << "the silent take was not told";
    EXPECT_EQ(entryCount[0], 2);
    std::string pid = readFile("sleeper.pid");
    if (!pid.empty())
        kill((pid_t)atoi(pid.c_str()), SIGKILL);
}

}  // namespace
