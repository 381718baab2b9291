// F9 (and its twin C): the engine looked for, its command line, the home's
// WADs, its output in engine.log, the boxes when it cannot play, and the
// screen and selection after it. Stand-in engines are shell scripts that
// write their arguments a line each.
#include "app/dispatch.h"
#include "app/doom_search.h"

#include "commands/engine.h"
#include "commands/play.h"
#include "commands/record.h"
#include "platform/background.h"
#include "platform/dos.h"
#include "platform/home_record.h"
#include "platform/keys.h"
#include "tests/app/main_view.h"
#include "tests/support/host_files.h"
#include "tests/support/saved_path.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/screen_picture.h"
#include "ui/layout.h"
#include "ui/panes.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

const int DRIVE_D = 3;

int ext(int scan) { return KEY_EXTENDED + scan; }

// The home (D:\, also the DOOM directory), its bin/ as the whole PATH, and
// a directory of IWADs outside it.
class EngineKey : public ::testing::Test {
protected:
    support::SavedPath savedPath;
    std::string root;  // the temporary directory
    std::string home;  // root/home, mounted as D:
    std::string bin;   // root/bin, PATH
    char startDir[4096];
    ViewState state;

    void SetUp() override
    {
        ASSERT_NE(getcwd(startDir, sizeof startDir), nullptr);
        root = support::makeTempDir("tk-engine");
        ASSERT_FALSE(root.empty());
        home = root + "/home";
        bin = root + "/bin";
        mkdir(home.c_str(), 0755);
        mkdir(bin.c_str(), 0755);
        mkdir((root + "/iwads").c_str(), 0755);
        ASSERT_TRUE(mountDrive(DRIVE_D, home.c_str()));
        selectDrive(DRIVE_D);
        snprintf(homeDir, HOME_DIR_SIZE, "D:\\");
        setenv("PATH", bin.c_str(), 1);
        unsetenv(ENGINE_VARIABLE);
        setEngineGamesDirs("");
        startSnapshotConsole();
        resetDatabase();
        memset(&state, 0, sizeof state);
    }

    void TearDown() override
    {
        stopPlayback();
        setEngineGamesDirs(nullptr);
        unsetenv(ENGINE_VARIABLE);
        clearSlots();
        EXPECT_EQ(chdir(startDir), 0);
        resetDrives();
        support::removeTree(root);
    }

    void writeHostFile(const std::string &path, const std::string &content, mode_t mode = 0644)
    {
        ASSERT_TRUE(support::writeFile(path, content)) << path;
        chmod(path.c_str(), mode);
    }

    // The file at path as text; empty when there is none.
    std::string hostText(const std::string &path)
    {
        support::Bytes bytes = support::readFileBytes(path);
        return std::string(bytes.begin(), bytes.end());
    }

    // A stand-in engine at path: writes its arguments a line each into
    // path.args, a banner on stdout and a line on stderr, then ends with
    // status (after seconds of sleep when given).
    void writeEngine(const std::string &path, int status = 0, const char *sleepFor = nullptr)
    {
        std::string script =
            "#!/bin/sh\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
            path +
            ".args'\n"
            "echo '                Stand-in Engine 1.0'\n"
            "echo 'W_Init: no such lump' >&2\n";
        if (sleepFor)
            script += std::string("/bin/sleep ") + sleepFor + "\n";
        script += "exit " + std::to_string(status) + "\n";
        writeHostFile(path, script, 0755);
    }

    std::string argsOf(const std::string &engine) { return hostText(engine + ".args"); }

    // An IWAD home: DOOM.WAD here, a link to the IWAD by another name.
    std::string linkIwad(const char *name)
    {
        std::string iwad = root + "/iwads/" + name;
        writeHostFile(iwad, "IWAD");
        EXPECT_EQ(symlink(iwad.c_str(), (home + "/DOOM.WAD").c_str()), 0);
        return iwad;
    }

    // A home that keeps its IWAD: tkhome.ini names it.
    std::string recordIwad(const char *name, bool present = true)
    {
        std::string iwad = root + "/iwads/" + name;
        if (present)
            writeHostFile(iwad, "IWAD");
        char text[8192];
        char why[256];
        EXPECT_TRUE(formatHomeRecord(iwad.c_str(), text, sizeof text, why, sizeof why)) << why;
        writeHostFile(home + "/" HOME_RECORD_NAME, text);
        return iwad;
    }

    // Press key with the main view painted and a selection away from the
    // start; the screen and the selection must be as they were after it.
    void pressAndExpectTheSameView(int key)
    {
        fillSlot(6, 5);
        state.soundCursor = 6;
        state.activePanel = 1;
        state.wavCursor[6] = 3;
        paintMainView(state);
        ScreenCopy before = copyScreen();
        ViewState was = state;
        int suspends = scriptedSuspendCount();
        scriptKey(key);
        EXPECT_TRUE(handleKey(&state));
        EXPECT_TRUE(sameScreen(copyScreen(), before)) << "the screen is as it was";
        EXPECT_EQ(memcmp(&state, &was, sizeof state), 0) << "the selection is as it was";
        EXPECT_EQ(scriptedSuspendCount(), suspends + 1) << "the console left the screen once";
        EXPECT_FALSE(scriptedSuspended()) << "and took it back";
        EXPECT_EQ(waitCount, 1) << "no box";
    }

    // The box's line row (1-based inside it), blanks at the end dropped.
    static std::string boxLine(const ScreenCopy &shown, int row)
    {
        std::string text = copyPicture(shown, 8, 8 + row, 72, 8 + row);
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    }

    // Press F9 when it must end in a box: the box's lines, and the screen
    // as it was after the box went.
    std::vector<std::string> pressForBox()
    {
        paintMainView(state);
        ScreenCopy before = copyScreen();
        scriptKey(ext(SCAN_F9));
        scriptKey('z');  // closes the box
        EXPECT_TRUE(handleKey(&state));
        std::vector<std::string> lines;
        EXPECT_EQ(waitCount, 2) << "one box";
        if (waitCount < 2)
            return lines;
        for (int row = 1; row <= 6; row++)
            lines.push_back(boxLine(waitScreens[1], row));
        EXPECT_TRUE(sameScreen(copyScreen(), before)) << "the box went";
        return lines;
    }
};

TEST_F(EngineKey, F9AndCRunTheFirstKnownEngineWithTheIwadByItsOwnName)
{
    std::string iwad = linkIwad("freedoom2.wad");
    // dsda-doom comes before woof in the list, whatever the PATH order.
    writeEngine(bin + "/woof");
    writeEngine(bin + "/dsda-doom");
    for (int key : { ext(SCAN_F9), (int)'C' }) {
        SCOPED_TRACE(key);
        unlink((bin + "/dsda-doom.args").c_str());
        startSnapshotConsole();
        pressAndExpectTheSameView(key);
        // The engine tells DOOM II from DOOM by the IWAD's name: the link's
        // target, not DOOM.WAD.
        EXPECT_EQ(argsOf(bin + "/dsda-doom"), "-iwad\n" + iwad + "\n");
        EXPECT_EQ(argsOf(bin + "/woof"), "");
        EXPECT_EQ(hostText(home + "/" ENGINE_LOG_NAME),
                  "                Stand-in Engine 1.0\nW_Init: no such lump\n")
            << "its output is in the log, not on the screen";
    }
}

TEST_F(EngineKey, AHomeThatKeepsItsIwadLoadsSoundsWadOverIt)
{
    std::string iwad = recordIwad("freedoom1.wad");
    writeEngine(bin + "/chocolate-doom");
    // Before the first apply there is no SOUNDS.WAD: the IWAD alone.
    pressAndExpectTheSameView(ext(SCAN_F9));
    EXPECT_EQ(argsOf(bin + "/chocolate-doom"), "-iwad\n" + iwad + "\n");

    writeHostFile(home + "/" HOME_PWAD_NAME, "PWAD");
    startSnapshotConsole();
    pressAndExpectTheSameView(ext(SCAN_F9));
    EXPECT_EQ(argsOf(bin + "/chocolate-doom"),
              "-iwad\n" + iwad + "\n-file\n" + home + "/" HOME_PWAD_NAME "\n");
}

TEST_F(EngineKey, TonekilnEngineIsSplitOnBlanksAndRunWithoutAShell)
{
    std::string iwad = linkIwad("DOOM.WAD");
    writeEngine(bin + "/chocolate-doom");
    writeEngine(bin + "/my-engine");
    writeEngine(root + "/iwads/engine by path");
    struct Case {
        std::string value;   // TONEKILN_ENGINE
        std::string engine;  // the stand-in it runs
        std::string words;   // the arguments before the WADs
    } cases[] = {
        { "  my-engine \t-window  $HOME;touch${IFS}x  ", bin + "/my-engine",
          "-window\n$HOME;touch${IFS}x\n" },
        { root + "/iwads/engine\\ by\\ path", "", "" },  // a blank cannot be quoted: not found
        { bin + "/my-engine -nosound", bin + "/my-engine", "-nosound\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        unlink((bin + "/my-engine.args").c_str());
        setenv(ENGINE_VARIABLE, c.value.c_str(), 1);
        startSnapshotConsole();
        if (c.engine.empty()) {
            std::vector<std::string> lines = pressForBox();
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[0], "ERROR: the DOOM engine TONEKILN_ENGINE names was not found:");
            EXPECT_EQ(lines[1], root + "/iwads/engine\\");
            continue;
        }
        pressAndExpectTheSameView(ext(SCAN_F9));
        EXPECT_EQ(argsOf(c.engine), c.words + "-iwad\n" + iwad + "\n");
    }
    EXPECT_EQ(argsOf(bin + "/chocolate-doom"), "") << "a TONEKILN_ENGINE that is not found is not replaced";
    EXPECT_FALSE(support::fileExists(home + "/x")) << "no shell ran the words";
}

TEST_F(EngineKey, NoEngineNamesWhatWasTriedAndTheVariable)
{
    linkIwad("DOOM.WAD");
    std::vector<std::string> lines = pressForBox();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "ERROR: no DOOM engine was found. Tried");
    std::string tried = lines[1] + " " + lines[2];
    for (int i = 0; i < ENGINE_NAME_COUNT; i++)
        EXPECT_NE(tried.find(ENGINE_NAMES[i]), std::string::npos) << ENGINE_NAMES[i] << " in: " << tried;
    EXPECT_NE(lines[3].find("set TONEKILN_ENGINE"), std::string::npos) << lines[3];
    EXPECT_FALSE(support::fileExists(home + "/" ENGINE_LOG_NAME)) << "nothing was started";

    // The games directories are searched after PATH.
    writeEngine(root + "/iwads/gzdoom");
    std::string gamesDirs = root + "/nowhere:" + root + "/iwads";
    setEngineGamesDirs(gamesDirs.c_str());
    startSnapshotConsole();
    pressAndExpectTheSameView(ext(SCAN_F9));
    EXPECT_NE(argsOf(root + "/iwads/gzdoom"), "");

    // Every name along PATH before any in the games directories: woof on
    // PATH wins over chocolate-doom installed there.
    writeEngine(root + "/iwads/chocolate-doom");
    writeEngine(bin + "/woof");
    startSnapshotConsole();
    pressAndExpectTheSameView(ext(SCAN_F9));
    EXPECT_NE(argsOf(bin + "/woof"), "");
    EXPECT_EQ(argsOf(root + "/iwads/chocolate-doom"), "");
}

TEST_F(EngineKey, AnEngineThatFailsAtOnceShowsTheFirstAndLastLinesOfItsLog)
{
    linkIwad("DOOM.WAD");
    writeEngine(bin + "/crispy-doom", 3);
    std::vector<std::string> lines = pressForBox();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "ERROR: crispy-doom ended at once with status 3:");
    EXPECT_EQ(lines[1], "Stand-in Engine 1.0") << "leading blanks dropped";
    EXPECT_EQ(lines[2], "W_Init: no such lump");
    EXPECT_EQ(lines[4], "Its whole output is in engine.log in the home directory.");

    // One that cannot start at all (not a program the system can run).
    writeHostFile(bin + "/crispy-doom",
                  "\x7f"
                  "ELF junk",
                  0755);
    startSnapshotConsole();
    lines = pressForBox();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "ERROR: crispy-doom could not be started:");
    EXPECT_NE(lines[1].find("cannot run"), std::string::npos) << lines[1];
}

TEST_F(EngineKey, AFailureAfterAGameIsANoteOnTheStatusLine)
{
    // The real clock: the engine runs for longer than the quick end.
    useVirtualTicks(false);
    linkIwad("DOOM.WAD");
    writeEngine(bin + "/woof", 1, "2.2");
    paintMainView(state);
    scriptKey(ext(SCAN_F9));
    EXPECT_TRUE(handleKey(&state));
    useVirtualTicks(true);
    EXPECT_EQ(waitCount, 1) << "no box";
    char note[SCREEN_W + 1];
    rowText(SCREEN_H, 1, SCREEN_W, note);
    EXPECT_NE(strstr(note, "woof ended with status 1; its output is in engine.log"), nullptr) << note;
}

TEST_F(EngineKey, AMissingIwadOrABadRecordIsToldAndNothingRuns)
{
    writeEngine(bin + "/chocolate-doom");
    std::string iwad = recordIwad("gone.wad", false);
    std::vector<std::string> lines = pressForBox();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "ERROR: DOOM was not started:");
    EXPECT_EQ(lines[1] + " " + lines[2], "The IWAD tkhome.ini names is gone: " + iwad);
    EXPECT_EQ(argsOf(bin + "/chocolate-doom"), "");

    writeHostFile(home + "/" HOME_RECORD_NAME, "# no iwad line\n");
    startSnapshotConsole();
    lines = pressForBox();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "tkhome.ini names no IWAD (no iwad= line)");
    EXPECT_EQ(argsOf(bin + "/chocolate-doom"), "");
}

// While a take is being recorded F9 waits: the microphone would hear the game.
TEST_F(EngineKey, ATakeBeingRecordedIsFinishedFirst)
{
    linkIwad("DOOM.WAD");
    writeEngine(bin + "/chocolate-doom");
    writeHostFile(home + "/tkins", "#!/bin/sh\nread line\n", 0755);
    startRecording(0);
    ASSERT_TRUE(recordingActive());
    scriptKey(ext(SCAN_F9));
    EXPECT_TRUE(handleKey(&state));
    EXPECT_EQ(argsOf(bin + "/chocolate-doom"), "") << "the engine did not start";
    char note[SCREEN_W + 1];
    rowText(SCREEN_H, 1, SCREEN_W, note);
    EXPECT_NE(strstr(note, "then F9 starts DOOM"), nullptr) << note;
    stopRecording();
}

// At start-up a home whose IWAD is gone is told at once; one whose IWAD is
// there, or an IWAD home, says nothing.
TEST_F(EngineKey, AtStartUpAGoneIwadIsToldInABox)
{
    recordIwad("freedoom1.wad");
    EXPECT_FALSE(tellHomeIwadProblem());
    unlink((root + "/iwads/freedoom1.wad").c_str());
    paintMainView(state);
    scriptKey('z');
    EXPECT_TRUE(tellHomeIwadProblem());
    ASSERT_EQ(waitCount, 1);
    std::string text = copyPicture(waitScreens[0], 8, 10, 73, 12);
    EXPECT_NE(text.find("The IWAD tkhome.ini names is gone:"), std::string::npos) << text;
    EXPECT_NE(text.find("freedoom1.wad"), std::string::npos) << text;
    EXPECT_NE(text.find("put the IWAD back"), std::string::npos) << text;

    unlink((home + "/" HOME_RECORD_NAME).c_str());
    linkIwad("DOOM.WAD");
    EXPECT_FALSE(tellHomeIwadProblem());
}

TEST_F(EngineKey, ALogThatCannotBeWrittenStopsTheStart)
{
    linkIwad("DOOM.WAD");
    writeEngine(bin + "/chocolate-doom");
    mkdir((home + "/" ENGINE_LOG_NAME).c_str(), 0755);
    std::vector<std::string> lines = pressForBox();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "ERROR: DOOM was not started: its output goes to");
    EXPECT_EQ(lines[2], "Is a directory");
    EXPECT_EQ(argsOf(bin + "/chocolate-doom"), "");
}

TEST_F(EngineKey, ASoundThatPlaysStopsFirst)
{
    linkIwad("DOOM.WAD");
    writeEngine(bin + "/chocolate-doom");
    // The inserter plays for a long time; a WAV of 100 silent samples.
    writeHostFile(home + "/tkins", "#!/bin/sh\nexec /bin/sleep 30\n", 0755);
    std::string wav(
        "RIFF\x88\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x11\x2b\0\0\x11\x2b\0\0\x01\0\x08\0"
        "data\x64\0\0\0",
        44);
    wav += std::string(100, '\x80');
    FILE *file = fopen((home + "/BOOM.WAV").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(wav.data(), 1, wav.size(), file);
    fclose(file);
    snprintf(entryAt(0, 0)->path, PATH_SIZE, "D:\\BOOM.WAV");
    playWavEntry(0, state.wavCursor);
    ASSERT_TRUE(backgroundProgramRunning(playbackProgram())) << "the sound plays";
    pid_t player = playbackProgram()->pid;

    pressAndExpectTheSameView(ext(SCAN_F9));
    EXPECT_FALSE(backgroundProgramRunning(playbackProgram()));
    EXPECT_EQ(kill(player, 0), -1) << "the player is gone";
    EXPECT_NE(argsOf(bin + "/chocolate-doom"), "");
}

}  // namespace
