// The start-up load as the user sees it: the messages for missing data
// files, the corruption notice and the kept copy of a rejected wav list,
// and the fatal messages left on the screen with their exit statuses.
#include "app/startup.h"

#include <sys/stat.h>

#include "platform/keys.h"
#include "tests/db/db_support.h"
#include "ui/layout.h"

namespace {

// start() when the start-up goes on: no exit status.
const int GOES_ON = -1;

class Startup : public TempHome {
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        homeDir[0] = '\0';
        writeHostFile("sounds.dat", sourceFile("data/sounds.dat"));
        writeHostFile("wavlist.dat", sourceFile("data/wavlist.dat"));
        writeHostFile("wav.bak", backupFile());
    }

    // loadStartupData with stderr captured: the exit status, or GOES_ON.
    int start(std::string *err = nullptr)
    {
        ::testing::internal::CaptureStderr();
        int status = -2;
        bool goesOn = loadStartupData(&status);
        std::string text = ::testing::internal::GetCapturedStderr();
        if (err != nullptr)
            *err = text;
        return goesOn ? GOES_ON : status;
    }

    // The start-up screen a test starts from, in colours of its own.
    void paintStartScreen()
    {
        setWindow(1, 1, 80, 25);
        setColours(COLOUR_YELLOW, COLOUR_BLUE);
        clearWindow();
        writeText("start-up screen");
    }
};

bool showsCorruptionNotice(const ConsoleState &screen)
{
    return capturedRow(screen, 11, 20, 52) == "ERROR: WAVLIST.DAT FILE CORRUPTED" &&
           capturedRow(screen, 12, 20, 51) == "Loading wav.bak    Press any key";
}

TEST_F(Startup, ShippedFilesStartQuietly)
{
    std::string err;
    EXPECT_EQ(start(&err), GOES_ON);
    EXPECT_EQ(err, "");
    EXPECT_EQ(presentedScreens().size(), 0u);
    EXPECT_STREQ(slotTable[0].markName, "*DSPISTOL.WAV");
}

TEST_F(Startup, MissingFilesAreToldOnStderr)
{
    struct MissingCase {
        const char *file;  // removed
        const char *message;
    };
    const MissingCase cases[] = {
        { "sounds.dat",
          "\nCannot find sounds.dat!  Now Exiting.\n"
          "Start Tonekiln in its home directory; tkins --init DIR --wad PATH/DOOM.WAD makes one.\n" },
        { "wavlist.dat",
          "\nCannot find wavlist.dat!  Now Exiting.\n"
          "Start Tonekiln in its home directory; tkins --init DIR --wad PATH/DOOM.WAD makes one.\n" },
    };
    for (const MissingCase &c : cases) {
        SCOPED_TRACE(c.file);
        writeHostFile("sounds.dat", sourceFile("data/sounds.dat"));
        writeHostFile("wavlist.dat", sourceFile("data/wavlist.dat"));
        remove(hostPath(c.file).c_str());
        std::string err;
        EXPECT_EQ(start(&err), EXIT_MISSING_DATA);
        EXPECT_EQ(err, c.message);
        EXPECT_EQ(presentedScreens().size(), 0u);
    }
}

// A FIFO as wavlist.dat once hung start-up; a link to /dev/zero fed the
// reader for ever. Both are refused at once and said to be what they are.
TEST_F(Startup, SpecialDataFilesAreToldOnStderr)
{
    struct SpecialCase {
        const char *file;  // made a FIFO, or a link to /dev/zero
        bool fifo;
        const char *message;
    };
    const SpecialCase cases[] = {
        { "wavlist.dat", true, "\nwavlist.dat is not a regular file!  Now Exiting.\n" },
        { "wavlist.dat", false, "\nwavlist.dat is not a regular file!  Now Exiting.\n" },
        { "sounds.dat", true, "\nsounds.dat is not a regular file!  Now Exiting.\n" },
    };
    for (const SpecialCase &c : cases) {
        SCOPED_TRACE(c.file);
        writeHostFile("sounds.dat", sourceFile("data/sounds.dat"));
        writeHostFile("wavlist.dat", sourceFile("data/wavlist.dat"));
        remove(hostPath(c.file).c_str());
        if (c.fifo)
            ASSERT_EQ(mkfifo(hostPath(c.file).c_str(), 0600), 0);
        else
            ASSERT_EQ(symlink("/dev/zero", hostPath(c.file).c_str()), 0);
        std::string err;
        EXPECT_EQ(start(&err), EXIT_MISSING_DATA);
        EXPECT_EQ(err, c.message);
        remove(hostPath(c.file).c_str());
    }
}

TEST_F(Startup, HomePathTooLongIsToldOnStderr)
{
    // Directories of 76 characters give a homeDir of 80: one too many.
    std::string dir;
    for (int i = 0; i < 8; i++) {
        dir += (i ? "/" : "") + std::string("AAAAAAAA");
        ASSERT_EQ(mkdir(hostPath(dir).c_str(), 0755), 0);
    }
    dir += "/CCCC";
    ASSERT_EQ(mkdir(hostPath(dir).c_str(), 0755), 0);
    std::string dos = "\\" + dir;
    for (char &c : dos)
        c = c == '/' ? '\\' : c;
    ASSERT_EQ(changeDirectory(dos.c_str()), 0);
    std::string err;
    EXPECT_EQ(start(&err), EXIT_PATH_TOO_LONG);
    EXPECT_EQ(err, "\nThe home directory's path is too long!  Now Exiting.\n");
}

// The notice (18, 10)-(61, 13) white on red, an extended key read whole;
// then the box that says why the file was rejected and where it was kept.
TEST_F(Startup, CorruptionNoticeThenTheKeptCopy)
{
    writeHostFile("wavlist.dat", "junk");
    paintStartScreen();
    ConsoleState before = console;
    scriptKey(KEY_EXTENDED + SCAN_F1);  // the notice
    scriptKey('k');                     // the kept-copy box
    scriptKey('z');

    EXPECT_EQ(start(), GOES_ON);
    EXPECT_EQ(scriptedKeysLeft(), 1);
    EXPECT_STREQ(slotTable[0].markName, "*BAK0.WAV");
    ASSERT_EQ(presentedScreens().size(), 2u);
    const ConsoleState &shown = presentedScreens()[0];
    EXPECT_EQ(capturedRow(shown, 10, 18, 61), "\xC9" + std::string(42, '\xCD') + "\xBB");
    EXPECT_EQ(capturedRow(shown, 11, 18, 61),
              "\xBA ERROR: WAVLIST.DAT FILE CORRUPTED" + std::string(8, ' ') + "\xBA");
    EXPECT_EQ(capturedRow(shown, 12, 18, 61),
              "\xBA Loading wav.bak    Press any key" + std::string(9, ' ') + "\xBA");
    EXPECT_EQ(capturedRow(shown, 13, 18, 61), "\xC8" + std::string(42, '\xCD') + "\xBC");
    EXPECT_EQ(shown.cells[11][19].attr, 0x4F);
    EXPECT_EQ(shown.cells[13][62].attr, 0x08);  // shadow corner (63, 14)
    EXPECT_EQ(shown.cells[13][62].ch, ' ');

    // Why the file was rejected (what to mend), and where it was kept.
    const ConsoleState &kept = presentedScreens()[1];
    EXPECT_EQ(capturedRow(kept, 9, 8, 73),
              "wavlist.dat could not be read: sound 01, entry 0: 'j' where a mark");
    EXPECT_EQ(capturedRow(kept, 10, 8, 33), "(' ' or '*') belongs.     ");
    // The copy named as the host names it, not by its DOS path.
    std::string keptRow = capturedRow(kept, 11, 8, 72);
    EXPECT_EQ(keptRow.find("C:\\"), std::string::npos) << keptRow;
    EXPECT_EQ(keptRow.rfind("It was kept as ", 0), 0u) << keptRow;
    EXPECT_NE(keptRow.find("wavlist-rejected-1.dat"), std::string::npos) << keptRow;
    EXPECT_EQ(readHostFile("wavlist-rejected-1.dat"), "junk");
    EXPECT_EQ(memcmp(console.cells, before.cells, sizeof console.cells), 0);
}

TEST_F(Startup, BackupMissingIsFatalWithoutANotice)
{
    writeHostFile("wavlist.dat", "junk");
    remove(hostPath("wav.bak").c_str());
    EXPECT_EQ(start(), EXIT_BAD_BACKUP);
    // At the cursor, in the whole screen's normal colours, and presented
    // once so that it stays on the terminal.
    EXPECT_EQ(liveRow(1, 1, 31), "Fatal Error! WAV.BAK not found!");
    EXPECT_EQ(cellAttr(1, 1), 0x07);
    ASSERT_EQ(presentedScreens().size(), 1u);
    EXPECT_FALSE(showsCorruptionNotice(presentedScreens()[0]));
}

TEST_F(Startup, BackupCorruptIsFatalAfterTheNotice)
{
    writeHostFile("wavlist.dat", "junk");
    writeHostFile("wav.bak", "");
    scriptKey('x');
    EXPECT_EQ(start(), EXIT_BAD_BACKUP);
    ASSERT_GE(presentedScreens().size(), 1u);
    EXPECT_TRUE(showsCorruptionNotice(presentedScreens()[0]));
    // At the cursor behind the notice's last line, wrapping in its window.
    EXPECT_EQ(liveRow(12, 52, 61) + liveRow(13, 18, 43), "Fatal Error! WAV.BAK is corrupted!!!");
    EXPECT_EQ(cellAttr(18, 13), 0x4F);
}

TEST_F(Startup, OutOfMemoryClearsTheScreenAndEndsWithStatusOne)
{
    struct MemoryCase {
        const char *name;
        std::string wavList;
        std::string wavBak;
        int successes;
        bool notice;  // the corruption notice comes first
    };
    const MemoryCase cases[] = {
        { "an entry of wavlist.dat", wavListFile(additionalEntries(5)), backupFile(), 3, false },
        { "an entry of wav.bak", "junk", backupFile(additionalEntries(5)), 2, true },
    };
    for (const MemoryCase &c : cases) {
        SCOPED_TRACE(c.name);
        startScriptedConsole();
        useConsoleBackend(capturingConsole());
        presentedScreens().clear();
        setColours(COLOUR_WHITE, COLOUR_BLUE);
        writeText("something on the screen");
        writeHostFile("wavlist.dat", c.wavList);
        writeHostFile("wav.bak", c.wavBak);
        if (c.notice)
            scriptKey('x');
        failAllocationsAfter(c.successes);
        EXPECT_EQ(start(), EXIT_OUT_OF_MEMORY);
        failAllocationsAfter(-1);
        ASSERT_GE(presentedScreens().size(), 1u);
        EXPECT_EQ(showsCorruptionNotice(presentedScreens()[0]), c.notice);
        // The whole screen cleared in the current colours, the message top-left.
        EXPECT_EQ(liveRow(1, 1, 80), "Insufficient memory for name" + std::string(52, ' '));
        for (int y = 2; y <= SCREEN_H; y++)
            EXPECT_EQ(liveRow(y, 1, 80), std::string(80, ' ')) << y;
        EXPECT_EQ(console.winLeft, 1);
        EXPECT_EQ(console.winBottom, 25);
    }
}

}  // namespace
