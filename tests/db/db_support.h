// Test support for the sound database: a temporary home directory mounted
// as drive C:, the scripted console with a capture of the screen shown at
// each wait for a key, the answers of the wav list reader sorted, and
// pictures of the database as text.
#ifndef TK_TESTS_DB_SUPPORT_H
#define TK_TESTS_DB_SUPPORT_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/data_files.h"
#include "db/slots.h"
#include "db/wav_list.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/scripted.h"
#include "tests/support/file_faults.h"
#include "tests/support/host_files.h"
#include "tests/support/temp_dir.h"

const int DRIVE_C = 2;

// ---- The screen as it was when the program waited for a key -----------

inline std::vector<ConsoleState> &presentedScreens()
{
    static std::vector<ConsoleState> screens;
    return screens;
}

inline void capturePresent(const ConsoleState *state)
{
    presentedScreens().push_back(*state);
    SCRIPTED_CONSOLE.present(state);
}

inline const ConsoleBackend *capturingConsole()
{
    static ConsoleBackend backend;
    backend = SCRIPTED_CONSOLE;
    backend.present = capturePresent;
    return &backend;
}

// The text of row y, columns x1..x2, of a captured screen.
inline std::string capturedRow(const ConsoleState &screen, int y, int x1, int x2)
{
    std::string text;
    for (int x = x1; x <= x2; x++)
        text += (char)screen.cells[y - 1][x - 1].ch;
    return text;
}

inline std::string liveRow(int y, int x1, int x2)
{
    char text[SCREEN_W + 1];
    rowText(y, x1, x2, text);
    return text;
}

// ---- What a load of the wav list gave -----------------------------------

inline int &fatalStatus()
{
    static int status;
    return status;
}

enum LoadOutcome {
    LOADED,       // wavlist.dat taken as it is
    FROM_BACKUP,  // wavlist.dat rejected, wav.bak taken
    FATAL_EXIT,   // the program must end (status in fatalStatus())
};

inline const char *outcomeName(LoadOutcome outcome)
{
    return outcome == LOADED ? "loaded" : outcome == FROM_BACKUP ? "from wav.bak" : "fatal exit";
}

// Run a reader and sort its answer; the database shows nothing, so no
// screen may have been presented meanwhile.
inline LoadOutcome runReader(WavListLoad (*reader)())
{
    const size_t screensBefore = presentedScreens().size();
    WavListLoad load = reader();
    EXPECT_EQ(presentedScreens().size(), screensBefore) << "the database painted";
    fatalStatus() = wavListExitStatus(load);
    if (load == LIST_TAKEN)
        return LOADED;
    if (load == LIST_FROM_BACKUP)
        return FROM_BACKUP;
    return FATAL_EXIT;
}

// writeWavList, true when saved; otherwise the reason is part of the failure.
inline bool savedList()
{
    char why[160];
    WavListSave result = writeWavList(why, sizeof why);
    EXPECT_EQ(result, WAV_LIST_SAVED) << why;
    return result == WAV_LIST_SAVED;
}

// ---- The database as text ----------------------------------------------

// Slot by slot: "markName|path|description" per entry, "]" after each
// slot. A field is shown up to its NUL; one without a NUL inside its
// record shows as "<OVERRUN>".
inline std::string fieldText(const char *field, size_t size)
{
    size_t n = strnlen(field, size);
    return n == size ? std::string("<OVERRUN>") : std::string(field, n);
}

inline std::string databaseText(int firstSlot = 0, int lastSlot = slotCount - 1)
{
    std::string text;
    for (int s = firstSlot; s <= lastSlot; s++) {
        const WavEntry *entry = &slotTable[s];
        for (int i = 0; i < entryCount[s] && entry != nullptr; i++, entry = entry->next) {
            text += fieldText(entry->markName, MARK_NAME_SIZE) + "|" + fieldText(entry->path, PATH_SIZE) +
                    "|" + fieldText(entry->description, DESCRIPTION_SIZE) + "\n";
        }
        text += "]\n";
    }
    return text;
}

// The invariants every reader leaves: count at least 1, the chain exactly
// that long and closed by a null link, every text terminated in its record.
inline void expectDatabaseSound()
{
    int additional = 0;
    for (int s = 0; s < slotCount; s++) {
        ASSERT_GE(entryCount[s], 1) << "slot " << s;
        const WavEntry *entry = &slotTable[s];
        for (int i = 0; i < entryCount[s]; i++) {
            ASSERT_NE(entry, nullptr) << "slot " << s << " entry " << i;
            EXPECT_LT(strnlen(entry->markName, MARK_NAME_SIZE), (size_t)MARK_NAME_SIZE);
            EXPECT_LT(strnlen(entry->path, PATH_SIZE), (size_t)PATH_SIZE);
            EXPECT_LT(strnlen(entry->description, DESCRIPTION_SIZE), (size_t)DESCRIPTION_SIZE);
            if (i + 1 < entryCount[s])
                entry = entry->next;
        }
        EXPECT_EQ(entry->next, nullptr) << "slot " << s;
        additional += entryCount[s] - 1;
    }
    EXPECT_LE(additional, MAX_ADDITIONAL_ENTRIES);
}

// ---- Building file contents --------------------------------------------

// One entry group and the end line, with the line end the writer uses.
inline std::string entryLines(const std::string &first, const std::string &path,
                              const std::string &description, const char *end = "\r\r\n")
{
    return first + end + path + end + description + end;
}

// 61 slot blocks: slot s gets entry 0 "*DS<s>.WAV" with the given path
// line, then extra[s] if any, then "]".
inline std::string wavListFile(const std::vector<std::string> &extra = {}, const char *end = "\r\r\n",
                               const std::string &path = "")
{
    std::string text;
    for (int s = 0; s < slotCount; s++) {
        text += entryLines("*DS" + std::to_string(s) + ".WAV", path, "DOOM default sound", end);
        if ((size_t)s < extra.size())
            text += extra[s];
        text += std::string("]") + end;
    }
    return text;
}

// A wav.bak that tells itself apart: entry 0 of slot s is "*BAK<s>.WAV"
// with a path of its own, then extra[s] if any, then "]".
inline std::string backupFile(const std::vector<std::string> &extra = {})
{
    std::string text;
    for (int s = 0; s < slotCount; s++) {
        std::string name = "BAK" + std::to_string(s) + ".WAV";
        text += entryLines("*" + name, "C:\\" + name, "backup");
        if ((size_t)s < extra.size())
            text += extra[s];
        text += "]\r\r\n";
    }
    return text;
}

// n additional entries spread over the slots from slot 0, at most per slot.
inline std::vector<std::string> additionalEntries(int n, int perSlot = 20)
{
    std::vector<std::string> extra(slotCount);
    for (int i = 0; i < n; i++) {
        extra[(i / perSlot) % slotCount] +=
            entryLines(" X" + std::to_string(i) + ".WAV", "C:\\X.WAV", "extra");
    }
    return extra;
}

// ---- The temporary home directory ---------------------------------------

// A temporary directory mounted as C:, current, its root the home
// directory "C:\"; the scripted console with the capturing present.
class TempHome : public ::testing::Test {
protected:
    char hostDir[4096];
    char startDir[1024];

    void SetUp() override
    {
        ASSERT_NE(getcwd(startDir, sizeof startDir), nullptr);
        std::string made = support::makeTempDir("tk-db");
        ASSERT_FALSE(made.empty());
        ASSERT_LT(made.size(), sizeof hostDir);
        snprintf(hostDir, sizeof hostDir, "%s", made.c_str());
        ASSERT_TRUE(mountDrive(DRIVE_C, hostDir));
        selectDrive(DRIVE_C);
        ASSERT_EQ(currentDrive(), DRIVE_C);
        startScriptedConsole();
        useConsoleBackend(capturingConsole());
        presentedScreens().clear();
        strcpy(homeDir, "C:\\");
        failAllocationsAfter(-1);
        support::clearFileFaults();
        releaseAdditionalEntries();
    }

    void TearDown() override
    {
        slotCount = ORIGINAL_SLOT_COUNT;
        failAllocationsAfter(-1);
        support::clearFileFaults();
        releaseAdditionalEntries();
        ASSERT_EQ(chdir(startDir), 0);
        resetDrives();
        support::removeTree(hostDir);
    }

    std::string hostPath(const std::string &name) const { return std::string(hostDir) + "/" + name; }

    void writeHostFile(const std::string &name, const std::string &bytes)
    {
        ASSERT_TRUE(support::writeFile(hostPath(name), bytes)) << name;
    }

    // The bytes of the file name in the home directory; "<missing>" when
    // there is none.
    std::string readHostFile(const std::string &name) const { return support::readFileText(hostPath(name)); }
};

// The bytes of a file of the source tree.
inline std::string sourceFile(const std::string &relative)
{
    std::string bytes;
    FILE *f = fopen((std::string(TK_SOURCE_DIR) + "/" + relative).c_str(), "rb");
    if (f == nullptr)
        return "<missing>";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    fclose(f);
    return bytes;
}

#endif
