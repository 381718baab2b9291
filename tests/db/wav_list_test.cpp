// The wav list reader and writer: the format's edge cases, the limits,
// the fallback on wav.bak, the fatal answers, round trips, the atomic save
// and hostile files. The database shows nothing: what the user sees of
// these answers is tested in tests/app/startup_test.cpp and
// tests/commands/save_test.cpp.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <random>

#include "tests/db/db_support.h"

namespace {

const std::string CRCRLF = "\r\r\n";
const std::string P79(79, 'p');
const std::string D44(44, 'd');

// file with the end line of slot s replaced by endLine.
std::string endLineOfSlot(int s, const std::string &endLine, std::string file)
{
    size_t at = file.find("]" + CRCRLF, file.find("*DS" + std::to_string(s) + ".WAV"));
    return file.replace(at, 1, endLine);
}

std::vector<std::string> inSlot(int slot, const std::string &lines)
{
    std::vector<std::string> extra(slotCount);
    extra[slot] = lines;
    return extra;
}

int additionalTotal()
{
    int total = 0;
    for (int s = 0; s < slotCount; s++)
        total += entryCount[s] - 1;
    return total;
}

class WavList : public TempHome {
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        writeHostFile("wav.bak", backupFile());
    }

    LoadOutcome load(const std::string &wavList)
    {
        writeHostFile("wavlist.dat", wavList);
        return runReader(loadWavList);
    }

    // The home's sounds.dat given slots in all (the first 61 lines as the
    // shipped file's, then "62. Sound 62  DSN62" ...), read by loadDataFiles;
    // homeDir stays C:\.
    void useSlots(int slots)
    {
        std::string dat = sourceFile("data/sounds.dat");
        for (int n = ORIGINAL_SLOT_COUNT + 1; n <= slots; n++)
            dat += std::to_string(n) + ". Sound " + std::to_string(n) + "   DSN" + std::to_string(n) + "\r\n";
        writeHostFile("sounds.dat", dat);
        bool made = access(hostPath("wavlist.dat").c_str(), F_OK) != 0;
        if (made)
            writeHostFile("wavlist.dat", "");
        ASSERT_EQ(loadDataFiles(), DATA_FILES_LOADED);
        ASSERT_EQ(slotCount, slots);
        if (made)
            unlink(hostPath("wavlist.dat").c_str());
    }
};

// ---- wavlist.dat: one file, one outcome, one slot's content ------------

struct ReaderCase {
    const char *name;
    std::string file;
    LoadOutcome outcome;
    int slot;             // slot whose content is checked (when loaded)
    const char *content;  // databaseText of that slot, or why the list was rejected
};

// clang-format off
const ReaderCase READER_CASES[] = {
    // Field widths: full fields read back whole, the next line in its place.
    { "79-char path and 44-char description",
      wavListFile(inSlot(2, entryLines(" A.WAV", P79, D44))), LOADED, 2,
      "*DS2.WAV|C:\\DS2.WAV|DOOM default sound\n A.WAV|ppppppppppppppppppppppppppppppppppppppppppp"
      "pppppppppppppppppppppppppppppppppppp|dddddddddddddddddddddddddddddddddddddddddddd\n]\n" },
    { "85-char path shifts the lines behind it",
      wavListFile(inSlot(2, " A.WAV" + CRCRLF + P79 + "qqqqqq" + CRCRLF +
                                entryLines(" B.WAV", "C:\\B.WAV", "bdesc"))),
      LOADED, 2,
      "*DS2.WAV|C:\\DS2.WAV|DOOM default sound\n A.WAV|ppppppppppppppppppppppppppppppppppppppppppp"
      "pppppppppppppppppppppppppppppppppppp|qqqqqq\n B.WAV|C:\\B.WAV|bdesc\n]\n" },
    { "empty description", wavListFile(inSlot(0, entryLines(" A.WAV", "C:\\A.WAV", ""))), LOADED, 0,
      "*DS0.WAV|C:\\DS0.WAV|DOOM default sound\n A.WAV|C:\\A.WAV|\n]\n" },
    { "star alone gives an empty name",
      wavListFile(inSlot(5, entryLines("*", "", "none"))), LOADED, 5,
      "*DS5.WAV|C:\\DS5.WAV|DOOM default sound\n*|C:\\|none\n]\n" },
    { "two current marks are kept",
      wavListFile(inSlot(6, entryLines("*A.WAV", "A.WAV", "relative"))), LOADED, 6,
      "*DS6.WAV|C:\\DS6.WAV|DOOM default sound\n*A.WAV|A.WAV|relative\n]\n" },

    // A name longer than the record keeps 13 characters; the empty path
    // is made of the whole name.
    { "19-character first line",
      wavListFile(inSlot(1, entryLines(" ABCDEFGHIJKLMNOPQR", "", "long"))), LOADED, 1,
      "*DS1.WAV|C:\\DS1.WAV|DOOM default sound\n ABCDEFGHIJKLM|C:\\ABCDEFGHIJKLMNOPQR|long\n]\n" },
    { "15-character first line with a path",
      wavListFile(inSlot(1, entryLines("*ABCDEFGHIJKLMN", "D:\\X.WAV", "long"))), LOADED, 1,
      "*DS1.WAV|C:\\DS1.WAV|DOOM default sound\n*ABCDEFGHIJKLM|D:\\X.WAV|long\n]\n" },
    { "22-character first line shifts into a rejected line",
      wavListFile(inSlot(1, entryLines(" ABCDEFGHIJKLMNOPQRSTU", "C:\\A.WAV", "desc"))),
      FROM_BACKUP, 0, "sound 02, entry 2: 'd' where a mark (' ' or '*') belongs" },

    // End lines.
    { "end line with text behind the bracket",
      endLineOfSlot(3, "]xyz", wavListFile(inSlot(3, entryLines(" A.WAV", "C:\\A.WAV", "a")))),
      LOADED, 3, "*DS3.WAV|C:\\DS3.WAV|DOOM default sound\n A.WAV|C:\\A.WAV|a\n]\n" },
    { "block beginning with an end line",
      wavListFile().replace(wavListFile().find("*DS7.WAV"), 0, "]" + CRCRLF), FROM_BACKUP, 0,
      "sound 08, entry 0: ']' where a mark (' ' or '*') belongs" },

    // First characters.
    { "first line beginning with a letter",
      wavListFile(inSlot(4, entryLines("XA.WAV", "C:\\A.WAV", "a"))), FROM_BACKUP, 0,
      "sound 05, entry 1: 'X' where a mark (' ' or '*') belongs" },
    { "first line beginning with a control byte",
      wavListFile(inSlot(4, entryLines("\x01" "A.WAV", "C:\\A.WAV", "a"))), FROM_BACKUP, 0,
      "sound 05, entry 1: the byte 0x01 where a mark (' ' or '*') belongs" },
    { "entry 0 with an empty first line",
      std::string(CRCRLF) + wavListFile().substr(wavListFile().find("\r\r\n") + 3), FROM_BACKUP, 0,
      "sound 01, entry 0: an empty line where an entry belongs" },

    // The end of the data.
    { "ctrl-z before the 61st end line",
      wavListFile().insert(wavListFile().size() - 10, "\x1a"), FROM_BACKUP, 0, "it ends inside sound 61" },
    { "ctrl-z behind the 61st end line", wavListFile() + "\x1a" + "junk", LOADED, 60,
      "*DS60.WAV|C:\\DS60.WAV|DOOM default sound\n]\n" },
    { "data after the 61st block",
      wavListFile() + entryLines(" MORE.WAV", "C:\\M.WAV", "more") + "]" + CRCRLF, LOADED, 60,
      "*DS60.WAV|C:\\DS60.WAV|DOOM default sound\n]\n" },
    { "missing last line end", wavListFile().substr(0, wavListFile().size() - 3), LOADED, 60,
      "*DS60.WAV|C:\\DS60.WAV|DOOM default sound\n]\n" },
    { "ends before slot 60", wavListFile().substr(0, wavListFile().rfind("*DS60")), FROM_BACKUP, 0,
      "it ends inside sound 61" },
    { "empty file", "", FROM_BACKUP, 0, "it ends inside sound 01" },
};
// clang-format on

TEST_F(WavList, ReaderCases)
{
    for (const ReaderCase &c : READER_CASES) {
        SCOPED_TRACE(c.name);
        LoadOutcome outcome = load(c.file);
        ASSERT_EQ(outcomeName(outcome), std::string(outcomeName(c.outcome)));
        expectDatabaseSound();
        if (outcome == LOADED) {
            EXPECT_EQ(databaseText(c.slot, c.slot), c.content);
            EXPECT_STREQ(rejectedListReason(), "");
        } else if (outcome == FROM_BACKUP) {
            EXPECT_STREQ(rejectedListReason(), c.content);
            // Rebuilt from wav.bak alone; wavlist.dat left as it was.
            EXPECT_EQ(databaseText(0, 0), "*BAK0.WAV|C:\\BAK0.WAV|backup\n]\n");
            EXPECT_EQ(additionalTotal(), 0);
            EXPECT_EQ(readHostFile("wavlist.dat"), c.file);
        }
    }
}

TEST_F(WavList, LineEndsReadAlike)
{
    std::vector<std::string> extra(slotCount);
    for (const char *end : { "\n", "\r\n", "\r\r\n" }) {
        extra[10] = entryLines(" A.WAV", "C:\\A\rB.WAV", "x", end);
        ASSERT_EQ(load(wavListFile(extra, end)), LOADED) << "line end " << strlen(end);
        EXPECT_EQ(databaseText(10, 10),
                  "*DS10.WAV|C:\\DS10.WAV|DOOM default sound\n A.WAV|C:\\AB.WAV|x\n]\n");
    }
}

TEST_F(WavList, EmptyPathIsHomeDirAndName)
{
    strcpy(homeDir, "C:\\GAMES\\SND\\");
    ASSERT_EQ(load(wavListFile(inSlot(0, entryLines(" A.WAV", "", "a")))), LOADED);
    EXPECT_STREQ(slotTable[0].path, "C:\\GAMES\\SND\\DS0.WAV");
    EXPECT_STREQ(slotTable[0].next->path, "C:\\GAMES\\SND\\A.WAV");
}

TEST_F(WavList, EmptyPathThatDoesNotFitRejectsTheFile)
{
    // A homeDir of 71 characters takes names of 8 (79 in all), not of 9.
    std::string deep = "C:\\" + std::string(67, 'A') + "\\";
    ASSERT_EQ(deep.size(), 71u);
    strcpy(homeDir, deep.c_str());
    std::string fits = wavListFile(inSlot(10, entryLines(" ABCD.WAV", "", "a")));
    ASSERT_EQ(load(fits), LOADED);
    EXPECT_EQ(std::string(slotTable[10].next->path), deep + "ABCD.WAV");

    std::string tooLong = wavListFile(inSlot(10, entryLines(" ABCDE.WAV", "", "a")));
    EXPECT_EQ(load(tooLong), FROM_BACKUP);
}

// ---- The limits --------------------------------------------------------

TEST_F(WavList, AdditionalEntryLimit)
{
    struct LimitCase {
        int additional;
        int perSlot;
        LoadOutcome outcome;
    };
    const LimitCase cases[] = {
        { 899, 20, LOADED },           { 900, 20, FROM_BACKUP },    { 899, 899, LOADED },  // all in slot 0
        { 900, 900, FROM_BACKUP },     { 10000, 200, FROM_BACKUP },  // stops reading at the 999th
        { 10000, 10000, FROM_BACKUP },
    };
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.additional) + " entries, " + std::to_string(c.perSlot) + " a slot");
        ASSERT_EQ(outcomeName(load(wavListFile(additionalEntries(c.additional, c.perSlot)))),
                  std::string(outcomeName(c.outcome)));
        expectDatabaseSound();
        EXPECT_EQ(additionalTotal(), c.outcome == LOADED ? c.additional : 0);
    }
}

TEST_F(WavList, BackupEntryLimit)
{
    writeHostFile("wavlist.dat", "corrupt");
    writeHostFile("wav.bak", backupFile(additionalEntries(899, 30)));
    ASSERT_EQ(runReader(loadWavList), FROM_BACKUP);
    EXPECT_EQ(additionalTotal(), 899);
    expectDatabaseSound();

    writeHostFile("wav.bak", backupFile(additionalEntries(900, 30)));
    ASSERT_EQ(runReader(loadWavList), FATAL_EXIT);
    EXPECT_EQ(fatalStatus(), EXIT_BAD_BACKUP);
}

// ---- wav.bak -----------------------------------------------------------

TEST_F(WavList, BackupIsTrustedForItsMarks)
{
    writeHostFile("wav.bak", backupFile(inSlot(8, entryLines("AB.WAV", "C:\\AB.WAV", "a") +
                                                      entryLines("", "C:\\E.WAV", "empty"))));
    ASSERT_EQ(load("junk"), FROM_BACKUP);
    EXPECT_EQ(databaseText(8, 8),
              "*BAK8.WAV|C:\\BAK8.WAV|backup\nAB.WAV|C:\\AB.WAV|a\n|C:\\E.WAV|empty\n]\n");
    EXPECT_STREQ(entryName(slotTable[8].next->next), "");
}

TEST_F(WavList, BackupMissingIsFatal)
{
    remove(hostPath("wav.bak").c_str());
    ASSERT_EQ(load("junk"), FATAL_EXIT);
    EXPECT_EQ(fatalStatus(), EXIT_BAD_BACKUP);
    EXPECT_EQ(loadWavList(), LIST_BACKUP_MISSING);
}

TEST_F(WavList, BackupThatIsNoRegularFileIsFatalAndSaysSo)
{
    remove(hostPath("wav.bak").c_str());
    ASSERT_EQ(mkfifo(hostPath("wav.bak").c_str(), 0600), 0);
    ASSERT_EQ(load("junk"), FATAL_EXIT);
    EXPECT_EQ(fatalStatus(), EXIT_BAD_BACKUP);
    EXPECT_EQ(loadWavList(), LIST_BACKUP_NOT_A_FILE);
    remove(hostPath("wav.bak").c_str());
    ASSERT_EQ(mkdir(hostPath("wav.bak").c_str(), 0700), 0);
    EXPECT_EQ(loadWavList(), LIST_BACKUP_NOT_A_FILE);
    rmdir(hostPath("wav.bak").c_str());
}

TEST_F(WavList, BackupEndingEarlyIsFatal)
{
    const std::string cases[] = {
        backupFile().substr(0, backupFile().rfind("]")),  // no 61st end line
        "",
        std::string("\x1a") + backupFile(),
        backupFile(additionalEntries(10000, 10000)),
    };
    for (const std::string &bak : cases) {
        startScriptedConsole();
        useConsoleBackend(capturingConsole());
        writeHostFile("wav.bak", bak);
        ASSERT_EQ(load("junk"), FATAL_EXIT) << bak.size() << " bytes";
        EXPECT_EQ(fatalStatus(), EXIT_BAD_BACKUP);
        EXPECT_EQ(loadWavList(), LIST_BACKUP_CORRUPT);
    }
}

TEST_F(WavList, BackupEmptyPathThatDoesNotFitIsFatal)
{
    strcpy(homeDir, ("C:\\" + std::string(67, 'A') + "\\").c_str());
    writeHostFile("wav.bak", wavListFile(inSlot(3, entryLines(" LONGNAME.WAV", "", "x"))));
    ASSERT_EQ(load("junk"), FATAL_EXIT);
    EXPECT_EQ(fatalStatus(), EXIT_BAD_BACKUP);
    EXPECT_EQ(loadWavList(), LIST_BACKUP_CORRUPT);
}

// ---- Memory running out ------------------------------------------------

TEST_F(WavList, OutOfMemoryEndsWithStatusOne)
{
    struct MemoryCase {
        const char *name;
        std::string wavList;
        std::string wavBak;
        int successes;
    };
    const MemoryCase cases[] = {
        { "first additional entry of wavlist.dat", wavListFile(additionalEntries(5)), backupFile(), 0 },
        { "fourth additional entry of wavlist.dat", wavListFile(additionalEntries(5)), backupFile(), 3 },
        { "an entry of wav.bak", "junk", backupFile(additionalEntries(5)), 2 },
    };
    for (const MemoryCase &c : cases) {
        SCOPED_TRACE(c.name);
        writeHostFile("wav.bak", c.wavBak);
        failAllocationsAfter(c.successes);
        ASSERT_EQ(load(c.wavList), FATAL_EXIT);
        failAllocationsAfter(-1);
        EXPECT_EQ(fatalStatus(), 1);
        expectDatabaseSound();
    }
}

// ---- Saving ------------------------------------------------------------

// The bytes writeWavList writes for the database as databaseText shows it
// (with every mark ' ' or '*'; a path of homeDir + name as an empty line).
std::string expectedFileOf(const std::string &text)
{
    std::string file;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line == "]") {
            file += "]" + CRCRLF;
            continue;
        }
        size_t bar1 = line.find('|');
        size_t bar2 = line.find('|', bar1 + 1);
        std::string markName = line.substr(0, bar1);
        std::string path = line.substr(bar1 + 1, bar2 - bar1 - 1);
        // homeDir + the name is written as the empty path line.
        if (markName.size() > 1 && path == std::string(homeDir) + markName.substr(1))
            path = "";
        file += entryLines(markName, path, line.substr(bar2 + 1));
    }
    return file;
}

TEST_F(WavList, ShippedDataRoundTrip)
{
    writeHostFile("wavlist.dat", sourceFile("data/wavlist.dat"));
    writeHostFile("wav.bak", sourceFile("data/wav.bak"));
    ASSERT_EQ(runReader(loadWavList), LOADED);
    std::string first = databaseText();
    EXPECT_EQ(databaseText(0, 0), "*DSPISTOL.WAV|C:\\DSPISTOL.WAV|DOOM default sound\n]\n");

    ASSERT_TRUE(savedList());
    std::string saved = readHostFile("wavlist.dat");
    EXPECT_EQ(saved, expectedFileOf(first));
    // The defaults keep their empty path lines: the file is written back
    // as it was shipped, so the home can be moved.
    const std::string firstEntry = "*DSPISTOL.WAV\r\r\n\r\r\nDOOM default sound\r\r\n]\r\r\n";
    EXPECT_EQ(saved.substr(0, firstEntry.size()), firstEntry);
    EXPECT_EQ(saved.substr(saved.size() - 4), "]" + CRCRLF);
    EXPECT_EQ(saved, sourceFile("data/wavlist.dat"));

    ASSERT_EQ(runReader(loadWavList), LOADED);
    EXPECT_EQ(databaseText(), first);
    EXPECT_EQ(readHostFile("wav.bak"), sourceFile("data/wav.bak"));  // never written
}

TEST_F(WavList, LongFieldsAndEveryMarkRoundTrip)
{
    std::vector<std::string> extra(slotCount);
    extra[0] = entryLines(" ABCDEFGHIJKLM", P79, D44) + entryLines("*", "C:\\S.WAV", "");
    extra[30] = entryLines("*Z.WAV", "Z.WAV", "current too") + entryLines(" Y.WAV", "", "y");
    extra[60] = entryLines(" LAST.WAV", "\\A\\B\\LAST.WAV", "the last one");
    ASSERT_EQ(load(wavListFile(extra)), LOADED);
    std::string first = databaseText();

    ASSERT_TRUE(savedList());
    EXPECT_EQ(readHostFile("wavlist.dat"), expectedFileOf(first));
    ASSERT_EQ(runReader(loadWavList), LOADED);
    EXPECT_EQ(databaseText(), first);
}

// ---- Slots beyond the 61 -------------------------------------------------

// The default file's entry of a slot beyond the 61 (lump DSN<n>).
std::string defaultEntryOf(int slot)
{
    std::string name = "DSN" + std::to_string(slot + 1) + ".WAV";
    return "*" + name + "|C:\\" + name + "|DOOM default sound\n]\n";
}

TEST_F(WavList, RoundTripAt61And107Slots)
{
    for (int slots : { ORIGINAL_SLOT_COUNT, MAX_SLOT_COUNT }) {
        SCOPED_TRACE(std::to_string(slots) + " slots");
        useSlots(slots);
        std::vector<std::string> extra(slotCount);
        extra[0] = entryLines(" FIRST.WAV", "C:\\F.WAV", "first");
        extra[slots - 1] =
            entryLines("*LAST.WAV", "C:\\L.WAV", "the last slot") + entryLines(" X.WAV", "", "x");
        const std::string file = wavListFile(extra);
        ASSERT_EQ(load(file), LOADED);
        EXPECT_EQ(databaseText(slots - 1, slots - 1),
                  "*DS" + std::to_string(slots - 1) + ".WAV|C:\\DS" + std::to_string(slots - 1) +
                      ".WAV|DOOM default sound\n*LAST.WAV|C:\\L.WAV|the last slot\n X.WAV|C:\\X.WAV|x\n]\n");
        std::string first = databaseText();
        ASSERT_TRUE(savedList());
        EXPECT_EQ(readHostFile("wavlist.dat"), file) << "written back byte for byte";
        ASSERT_EQ(runReader(loadWavList), LOADED);
        EXPECT_EQ(databaseText(), first);
    }
}

// A list of today (61 blocks) beside a sounds.dat of 107 lines is taken:
// the slots it lacks get wav.bak's block where wav.bak has one, else their
// default file's entry; the next save writes every block.
TEST_F(WavList, AListOf61BesideA107LineSoundsDat)
{
    const std::string list = wavListFile(inSlot(3, entryLines(" MINE.WAV", "D:\\MINE.WAV", "mine")));
    const std::string bak61 = backupFile();
    std::string bak = bak61;
    bak += entryLines("*BAK61.WAV", "C:\\BAK61.WAV", "backup") + entryLines(" MORE.WAV", "", "more") + "]" +
           CRCRLF;
    bak += entryLines("*BAK62.WAV", "C:\\BAK62.WAV", "backup") + "]" + CRCRLF;
    writeHostFile("wav.bak", bak);
    useSlots(MAX_SLOT_COUNT);
    ASSERT_EQ(load(list), LOADED);
    expectDatabaseSound();
    EXPECT_EQ(databaseText(3, 3),
              "*DS3.WAV|C:\\DS3.WAV|DOOM default sound\n MINE.WAV|D:\\MINE.WAV|mine\n]\n");
    EXPECT_EQ(databaseText(61, 62),
              "*BAK61.WAV|C:\\BAK61.WAV|backup\n MORE.WAV|C:\\MORE.WAV|more\n]\n"
              "*BAK62.WAV|C:\\BAK62.WAV|backup\n]\n");
    EXPECT_EQ(databaseText(63, 63), defaultEntryOf(63));
    EXPECT_EQ(databaseText(106, 106), defaultEntryOf(106));
    EXPECT_EQ(readHostFile("wavlist.dat"), list) << "read as it is, not rewritten";
    std::string first = databaseText();
    ASSERT_TRUE(savedList());
    std::string saved = readHostFile("wavlist.dat");
    EXPECT_EQ(saved.substr(0, list.size()), list);
    EXPECT_EQ(std::count(saved.begin(), saved.end(), ']'), MAX_SLOT_COUNT);
    ASSERT_EQ(runReader(loadWavList), LOADED);
    EXPECT_EQ(databaseText(), first);

    // Without wav.bak, or with one of 61 blocks: the default files.
    for (const std::string &backup : { std::string(), bak61 }) {
        if (backup.empty())
            unlink(hostPath("wav.bak").c_str());
        else
            writeHostFile("wav.bak", backup);
        ASSERT_EQ(load(list), LOADED);
        EXPECT_EQ(databaseText(61, 61), defaultEntryOf(61));
    }
}

// A wavlist.dat rejected beside a 107-line sounds.dat: wav.bak of 61
// blocks is read, the other slots get their default file's entry.
TEST_F(WavList, ABackupOf61BesideA107LineSoundsDat)
{
    useSlots(MAX_SLOT_COUNT);
    ASSERT_EQ(load("junk"), FROM_BACKUP);
    expectDatabaseSound();
    EXPECT_EQ(databaseText(60, 60), "*BAK60.WAV|C:\\BAK60.WAV|backup\n]\n");
    EXPECT_EQ(databaseText(61, 61), defaultEntryOf(61));
    // A list that ends before the 61st block is rejected as before.
    ASSERT_EQ(load(wavListFile().substr(0, wavListFile().find("*DS60"))), FROM_BACKUP);
}

// A sounds.dat shorter than the list (61 lines beside a list of 107
// blocks): the blocks of the slots it lacks stay on disk, not shown, and
// every save writes them back unchanged, whatever follows them.
TEST_F(WavList, BlocksBeyondTheSlotsOfSoundsDatAreKept)
{
    useSlots(MAX_SLOT_COUNT);
    std::vector<std::string> extra(slotCount);
    extra[70] = entryLines("*MY70.WAV", "C:\\MY70.WAV", "kept on disk");
    const std::string full = wavListFile(extra) + "\x1a" + "and what a DOS editor left";
    useSlots(ORIGINAL_SLOT_COUNT);
    ASSERT_EQ(load(full), LOADED);
    EXPECT_EQ(slotCount, ORIGINAL_SLOT_COUNT);
    // An added entry in slot 0, saved: the rest of the file as it was.
    WavEntry *added = allocateEntry();
    ASSERT_NE(added, nullptr);
    snprintf(added->markName, sizeof added->markName, " NEW.WAV");
    snprintf(added->path, sizeof added->path, "D:\\NEW.WAV");
    insertEntryAfter(0, 0, added);
    ASSERT_TRUE(savedList());
    const std::string newEntry = entryLines(" NEW.WAV", "D:\\NEW.WAV", "");
    std::string want = full;
    want.insert(want.find("]"), newEntry);
    EXPECT_EQ(readHostFile("wavlist.dat"), want);
    // With its lines back, sounds.dat shows those slots again.
    useSlots(MAX_SLOT_COUNT);
    ASSERT_EQ(load(readHostFile("wavlist.dat")), LOADED);
    EXPECT_EQ(databaseText(70, 70),
              "*DS70.WAV|C:\\DS70.WAV|DOOM default sound\n*MY70.WAV|C:\\MY70.WAV|kept on disk\n]\n");
}

TEST_F(WavList, OddMarkIsWrittenBlankAndCounted)
{
    ASSERT_EQ(load(wavListFile(inSlot(2, entryLines(" A.WAV", "C:\\A.WAV", "a")))), LOADED);
    slotTable[2].next->markName[0] = 'x';
    slotTable[4].markName[0] = '\0';  // an empty first line from wav.bak
    std::string before = databaseText();

    ASSERT_TRUE(savedList());
    EXPECT_EQ(blankedMarkCount(), 2);   // the caller tells of each
    EXPECT_EQ(databaseText(), before);  // nothing in memory changes

    std::string saved = readHostFile("wavlist.dat");
    EXPECT_NE(saved.find("sound\r\r\n A.WAV\r\r\n\r\r\na\r\r\n]"), std::string::npos);  // homeDir + name
    EXPECT_NE(saved.find("]\r\r\n \r\r\nC:\\DS4.WAV\r\r\n"), std::string::npos);
    EXPECT_EQ(saved.find("xA.WAV"), std::string::npos);
    ASSERT_EQ(runReader(loadWavList), LOADED);
    EXPECT_EQ(entryMark(slotTable[2].next), ' ');
}

TEST_F(WavList, SaveGoesToHomeDirWhateverTheCurrentDirectory)
{
    ASSERT_EQ(mkdir(hostPath("doom").c_str(), 0755), 0);
    ASSERT_EQ(load(wavListFile()), LOADED);
    ASSERT_EQ(changeDirectory("DOOM"), 0);
    ASSERT_TRUE(savedList());
    EXPECT_EQ(readHostFile("doom/wavlist.dat"), "<missing>");
    EXPECT_EQ(readHostFile("wavlist.dat"), expectedFileOf(databaseText()));
}

TEST_F(WavList, FailedSaveKeepsTheOldFileAndSaysWhy)
{
    ASSERT_EQ(load(wavListFile()), LOADED);
    slotTable[0].description[0] = 'X';  // a change that must not reach the disk
    const std::string old = readHostFile("wavlist.dat");
    for (int step = 1; step <= 4; step++) {
        SCOPED_TRACE("failing step " + std::to_string(step));
        support::failNextFileOp(support::REPLACE_STEPS[step - 1], step == 2 ? ENOSPC : EACCES);
        char why[160];
        EXPECT_EQ(writeWavList(why, sizeof why), WAV_LIST_NOT_WRITTEN);
        EXPECT_EQ(readHostFile("wavlist.dat"), old);
        EXPECT_NE(std::string(why).find(strerror(step == 2 ? ENOSPC : EACCES)), std::string::npos) << why;

        // Nothing is left behind in the home directory.
        std::vector<std::string> names;
        DIR *dir = opendir(hostDir);
        while (struct dirent *e = readdir(dir)) {
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        }
        closedir(dir);
        EXPECT_EQ(names.size(), 2u);  // wavlist.dat and wav.bak
    }
    EXPECT_TRUE(savedList());
    EXPECT_NE(readHostFile("wavlist.dat"), old);
}

// ---- Hostile files -----------------------------------------------------

// A correct load, or the notice and wav.bak, or the fatal message; never
// a crash or an overrun. A database that loaded survives a save and a
// load unchanged but for odd marks.
void expectSafeOutcome(LoadOutcome outcome, bool fatalAllowed)
{
    if (outcome == FATAL_EXIT) {
        EXPECT_TRUE(fatalAllowed);
        EXPECT_EQ(fatalStatus(), EXIT_BAD_BACKUP);
        return;
    }
    expectDatabaseSound();
    for (int s = 0; s < slotCount; s++) {
        WavEntry *entry = &slotTable[s];
        for (int i = 0; i < entryCount[s]; i++, entry = entry->next) {
            if (entry->markName[0] != ' ' && entry->markName[0] != '*')
                entry->markName[0] = ' ';
        }
    }
    std::string loaded = databaseText();
    ASSERT_TRUE(savedList());
    ASSERT_EQ(runReader(loadWavList), LOADED);
    EXPECT_EQ(databaseText(), loaded);
}

std::vector<std::string> hostileFiles()
{
    std::vector<std::string> files;
    std::mt19937 random(1234);
    for (int i = 0; i < 20; i++) {
        std::string garbage(1 + random() % 5000, '\0');
        for (char &c : garbage)
            c = (char)(random() & 0xFF);
        files.push_back(garbage);
    }
    // Valid structure with hostile bytes inside the fields.
    std::string nuls = wavListFile(
        inSlot(0, entryLines(std::string(" A\0B.WAV", 8), std::string("C:\\\0X", 5), std::string("\0", 1))));
    files.push_back(nuls);
    files.push_back(std::string(100000, '\0'));
    files.push_back(wavListFile(inSlot(0, entryLines(" A.WAV", std::string(100000, 'p'), "d"))));
    files.push_back(wavListFile(inSlot(0, entryLines(" " + std::string(100000, 'n'), "", "d"))));
    files.push_back(wavListFile(inSlot(0, std::string(100000, '\n'))));
    files.push_back(std::string(100000, '*'));
    files.push_back(std::string(100000, ']'));
    std::string bytes;
    for (int c = 0; c < 256; c++)
        bytes += (char)c;
    files.push_back(wavListFile(
        inSlot(9, entryLines(" " + bytes.substr(32, 12), bytes.substr(14, 79), bytes.substr(128, 44)))));
    files.push_back(wavListFile(additionalEntries(10000, 1)));
    files.push_back(wavListFile({}, "\r"));
    return files;
}

TEST_F(WavList, HostileWavList)
{
    for (const std::string &file : hostileFiles()) {
        SCOPED_TRACE(std::to_string(file.size()) + " bytes");
        LoadOutcome outcome = load(file);
        EXPECT_NE(outcome, FATAL_EXIT);
        expectSafeOutcome(outcome, false);
    }
}

TEST_F(WavList, HostileBackup)
{
    for (const std::string &file : hostileFiles()) {
        SCOPED_TRACE(std::to_string(file.size()) + " bytes");
        startScriptedConsole();
        useConsoleBackend(capturingConsole());
        writeHostFile("wav.bak", file);
        LoadOutcome outcome = load("junk");
        EXPECT_NE(outcome, LOADED);
        expectSafeOutcome(outcome, true);
    }
}

// A wavlist.dat the reader rejects is copied aside, byte for byte, before
// any save can replace it with wav.bak's entries; each copy gets a new
// name, so an earlier one is never overwritten.
TEST_F(WavList, RejectedListIsKeptAsideBeforeAnySave)
{
    const std::string good = wavListFile(additionalEntries(3));
    const std::string tabbed = endLineOfSlot(3, "\t]", good);
    const std::string rejected[] = { "\xEF\xBB\xBF" + good, "\r\n" + good, tabbed };
    int n = 0;
    for (const std::string &bytes : rejected) {
        SCOPED_TRACE(n);
        ASSERT_EQ(load(bytes), FROM_BACKUP);
        n++;
        const std::string kept = "wavlist-rejected-" + std::to_string(n) + ".dat";
        EXPECT_EQ(std::string(rejectedListCopy()), "C:\\" + kept);
        EXPECT_STREQ(rejectedListFailure(), "");
        EXPECT_EQ(readHostFile(kept), bytes);
        char why[160];
        ASSERT_EQ(writeWavList(why, sizeof why), WAV_LIST_SAVED) << why;
        EXPECT_EQ(readHostFile(kept), bytes);
    }
    EXPECT_EQ(readHostFile("wavlist-rejected-1.dat"), rejected[0]);
    // A list that reads leaves nothing behind and no notice of a copy.
    ASSERT_EQ(load(good), LOADED);
    EXPECT_STREQ(rejectedListCopy(), "");
    EXPECT_EQ(readHostFile("wavlist-rejected-4.dat"), "<missing>");
}

// What writeWavList would write must read back as the database is; if not,
// nothing is written and the caller hears why.
TEST_F(WavList, SaveRefusesWhatTheReaderWouldNotTakeBack)
{
    ASSERT_EQ(load(wavListFile(additionalEntries(MAX_ADDITIONAL_ENTRIES))), LOADED);
    const std::string before = readHostFile("wavlist.dat");
    char why[160];
    // One entry more than the reader takes.
    WavEntry *extra = allocateEntry();
    ASSERT_NE(extra, nullptr);
    strcpy(extra->markName, " ONE.WAV");
    strcpy(extra->path, "C:\\ONE.WAV");
    insertEntryAfter(60, 0, extra);
    EXPECT_EQ(writeWavList(why, sizeof why), WAV_LIST_UNREADABLE);
    EXPECT_NE(std::string(why).find("900 added sounds"), std::string::npos) << why;
    EXPECT_EQ(readHostFile("wavlist.dat"), before);
    ASSERT_EQ(removeEntry(60, 1), 1);
    // A line end inside a field would split it.
    strcpy(slotTable[7].description, "two\nlines");
    EXPECT_EQ(writeWavList(why, sizeof why), WAV_LIST_UNREADABLE);
    EXPECT_STREQ(why, "sound 08, entry 0 would not read back as it is");
    EXPECT_EQ(readHostFile("wavlist.dat"), before);
    strcpy(slotTable[7].description, "one line");
    EXPECT_EQ(writeWavList(why, sizeof why), WAV_LIST_SAVED) << why;
    ASSERT_EQ(runReader(loadWavList), LOADED);
    EXPECT_STREQ(slotTable[7].description, "one line");
}

// An added entry whose texts the reader would not give back (a line end
// or Ctrl-Z, from a file name reached with a wildcard) is left out of the
// file and counted: it cannot block this save and every later one. Other
// control characters read back, and stay.
TEST_F(WavList, AnEntryTheReaderCannotTakeIsLeftOutNotEverySave)
{
    ASSERT_EQ(load(wavListFile(inSlot(2, entryLines(" A.WAV", "C:\\A.WAV", "a")))), LOADED);
    struct Odd {
        const char *name;
        const char *path;
        const char *description;
    };
    const Odd ODD[] = {
        { " B.WAV", "C:\\B\nC.WAV", "line feed in the path" },
        { " D.WAV", "C:\\D\rE.WAV", "carriage return" },
        { " F.WAV", "C:\\F.WAV", "Ctrl-Z\x1a in the description" },
    };
    for (const Odd &odd : ODD) {
        WavEntry *entry = allocateEntry();
        ASSERT_NE(entry, nullptr);
        strcpy(entry->markName, odd.name);
        strcpy(entry->path, odd.path);
        strcpy(entry->description, odd.description);
        insertEntryAfter(2, 0, entry);
    }
    WavEntry *kept = allocateEntry();
    strcpy(kept->markName, " G.WAV");
    strcpy(kept->path, "C:\\G\x01H.WAV");
    insertEntryAfter(5, 0, kept);
    char why[160];
    EXPECT_EQ(writeWavList(why, sizeof why), WAV_LIST_SAVED) << why;
    EXPECT_EQ(leftOutEntryCount(), 3);
    ASSERT_EQ(runReader(loadWavList), LOADED);
    EXPECT_EQ(entryCount[2], 2);
    EXPECT_STREQ(slotTable[2].next->path, "C:\\A.WAV");
    ASSERT_EQ(entryCount[5], 2);
    EXPECT_STREQ(slotTable[5].next->path, "C:\\G\x01H.WAV");
    EXPECT_EQ(writeWavList(why, sizeof why), WAV_LIST_SAVED) << why;
    EXPECT_EQ(leftOutEntryCount(), 0);
}

}  // namespace
