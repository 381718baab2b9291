// Test fixture for the sound commands: C: mounted at a temporary directory
// with the home directory C:\HOME\ and the DOOM directory C:\DOOM (current),
// 61 slots of one default entry each (useSlotsBeyond61 gives more), and a
// test double for the sound
// inserter: C:\HOME\tkins, a shell script that logs "cwd|arguments" a line
// and fails (stderr line, status 2) for the sound numbers listed in
// tkins.fail, or for all of them when it lists "all"; for --marks it
// prints tkins.marks (nothing when there is none).
#ifndef TK_TESTS_COMMANDS_COMMAND_FIXTURE_H
#define TK_TESTS_COMMANDS_COMMAND_FIXTURE_H

#include "commands/commands.h"
#include "db/data_files.h"
#include "db/slots.h"
#include "tests/support/temp_drives.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

class Commands : public TempDrives {
protected:
    short wavCursor[MAX_SLOT_COUNT] = {};  // the wav list cursors a command is lent
    short wavTop[MAX_SLOT_COUNT] = {};     // and the first rows shown

    void SetUp() override
    {
        TempDrives::SetUp();
        mount('C', "c");
        makeDir("c/HOME");
        makeDir("c/DOOM");
        enter('C', "\\DOOM");
        strcpy(homeDir, "C:\\HOME\\");
        releaseAdditionalEntries();
        failAllocationsAfter(-1);
        for (int s = 0; s < slotCount; s++) {
            WavEntry &entry = slotTable[s];
            snprintf(entry.markName, sizeof entry.markName, "*DS%02d.WAV", s + 1);
            snprintf(entry.path, sizeof entry.path, "C:\\HOME\\DS%02d.WAV", s + 1);
            snprintf(entry.description, sizeof entry.description, "DOOM default sound");
            entry.next = nullptr;
            entryCount[s] = 1;
        }
        writeTkins();
    }

    void TearDown() override
    {
        slotCount = ORIGINAL_SLOT_COUNT;
        releaseAdditionalEntries();
        failAllocationsAfter(-1);
        TempDrives::TearDown();
    }

    void writeTkins()
    {
        std::string log = host("tkins.log");
        std::string fail = host("tkins.fail");
        std::string marks = host("tkins.marks");
        writeFile("c/HOME/tkins",
                  "#!/bin/sh\n"
                  "echo \"$(pwd -P)|$*\" >> '" +
                      log +
                      "'\n"
                      "if [ -f '" +
                      fail + "' ] && grep -qxF -e \"$1\" -e all '" + fail +
                      "'; then\n"
                      "  echo \"tkins: $3: not a sound file: made to fail\" >&2\n"
                      "  echo \"a second line\" >&2\n"
                      "  exit 2\n"
                      "fi\n"
                      "if [ \"$1\" = --marks ]; then\n"
                      "  [ ! -f '" +
                      marks + "' ] || cat '" + marks +
                      "'\n"
                      "  exit 0\n"
                      "fi\n"
                      "exit 0\n");
        chmod(host("c/HOME/tkins").c_str(), 0755);
    }

    // A home whose sounds.dat has these lines after the 61 ("69. Cyber
    // ... DSCYBSIT"), read by loadDataFiles: the new slots have their
    // default entries as the other slots do (C:\HOME\DSxxxx.WAV).
    void useSlotsBeyond61(const std::vector<std::string> &lines)
    {
        std::string dat;
        for (int s = 1; s <= ORIGINAL_SLOT_COUNT; s++)
            dat += (s < 10 ? "0" : "") + std::to_string(s) + ". Sound " + std::to_string(s) + "\r\n";
        for (const std::string &line : lines)
            dat += line + "\r\n";
        writeFile("c/DOOM/sounds.dat", dat);
        writeFile("c/DOOM/wavlist.dat", "");
        ASSERT_EQ(loadDataFiles(), DATA_FILES_LOADED);
        ASSERT_EQ(slotCount, ORIGINAL_SLOT_COUNT + (int)lines.size());
        std::filesystem::remove(host("c/DOOM/sounds.dat"));
        std::filesystem::remove(host("c/DOOM/wavlist.dat"));
        strcpy(homeDir, "C:\\HOME\\");
        for (int s = ORIGINAL_SLOT_COUNT; s < slotCount; s++) {
            WavEntry &entry = slotTable[s];
            char name[MARK_NAME_SIZE];
            slotDefaultName(s, name);
            entry.markName[0] = '*';
            strcpy(entry.markName + 1, name);
            snprintf(entry.path, sizeof entry.path, "C:\\HOME\\%s", name);
            snprintf(entry.description, sizeof entry.description, "DOOM default sound");
            entry.next = nullptr;
            entryCount[s] = 1;
        }
    }

    void removeTkins() { std::filesystem::remove(host("c/HOME/tkins")); }

    // The inserter fails for these sound numbers ("05"), or "all".
    void failSounds(const std::string &lines) { writeFile("tkins.fail", lines); }
    // What the inserter answers to --marks: a line a slot ("05 1 A.WAV").
    void answerMarks(const std::string &lines) { writeFile("tkins.marks", lines); }

    // The runs of the inserter so far, "cwd|arguments" each.
    std::vector<std::string> runs() const
    {
        std::vector<std::string> lines;
        std::istringstream in(readFile("tkins.log"));
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
        return lines;
    }

    std::string doomDirRun(const std::string &args) const { return host("c/DOOM") + "|" + args; }

    // Append an entry to the slot.
    WavEntry *addEntry(int slot, const char *markName, const char *path)
    {
        WavEntry *entry = allocateEntry();
        snprintf(entry->markName, sizeof entry->markName, "%s", markName);
        snprintf(entry->path, sizeof entry->path, "%s", path);
        insertEntryAfter(slot, entryCount[slot] - 1, entry);
        return entry;
    }

    // The status bar's text (row 25).
    static std::string statusBar()
    {
        std::string text;
        for (int x = 0; x < SCREEN_W; x++)
            text += (char)console.cells[SCREEN_H - 1][x].ch;
        return text;
    }

    // The marks of the slot's entries in list order, e.g. " * ".
    static std::string marks(int slot)
    {
        std::string text;
        for (int i = 0; i < entryCount[slot]; i++)
            text += entryMark(entryAt(slot, i));
        return text;
    }
};

#endif
