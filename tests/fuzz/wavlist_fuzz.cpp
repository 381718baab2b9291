// libFuzzer target: the wav list reader on arbitrary bytes.
//
// The first byte splits the rest into wavlist.dat and wav.bak (or leaves
// wav.bak out), in a temporary home mounted as C:. Every input must end in
// one of loadWavList's answers without touching the console: a load of
// wavlist.dat, a load of wav.bak, or a fatal answer. A database that
// loaded is saved and read back, and must come back the same (a mark other
// than ' ' or '*' is written as ' ').
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "db/data_files.h"
#include "db/slots.h"
#include "db/wav_list.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/scripted.h"
#include "tests/fuzz/fuzz_home.h"

// The home is C:.
static void setUpHome()
{
    makeFuzzHome("fuzz");
    if (!mountDrive(2, hostDir))
        abort();
    selectDrive(2);
}

// Every input starts in an empty home. A rejected wavlist.dat is kept
// aside as wavlist-rejected-N.dat with the first free N: left to pile up,
// the copies made each load look at more names than the one before.
static void emptyHome()
{
    DIR *dir = opendir(hostDir);
    if (dir == nullptr)
        abort();
    while (const struct dirent *entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            removeHostFile(entry->d_name);
    }
    closedir(dir);
}

// One byte per field, with each text cut at its record and every mark
// as the writer puts it.
static size_t pictureOfDatabase(char *out, size_t size)
{
    size_t used = 0;
    for (int s = 0; s < slotCount; s++) {
        const WavEntry *entry = &slotTable[s];
        for (int i = 0; i < entryCount[s]; i++, entry = entry->next) {
            char mark = entryMark(entry) == '*' ? '*' : ' ';
            const char *name = entryMark(entry) != '\0' ? entryName(entry) : "";
            int n = snprintf(out + used, size - used, "%c%s|%s|%s\n", mark, name, entry->path,
                             entry->description);
            if (n < 0 || (size_t)n >= size - used)
                abort();
            used += (size_t)n;
        }
        if (used + 3 > size)
            abort();
        used += (size_t)snprintf(out + used, size - used, "]\n");
    }
    return used;
}

// Check the invariants the readers promise; abort (a finding) otherwise.
static void checkDatabase()
{
    int additional = 0;
    for (int s = 0; s < slotCount; s++) {
        if (entryCount[s] < 1)
            abort();
        const WavEntry *entry = &slotTable[s];
        for (int i = 1; i < entryCount[s]; i++) {
            entry = entry->next;
            if (entry == nullptr)
                abort();
        }
        if (entry->next != nullptr)
            abort();
        additional += entryCount[s] - 1;
    }
    if (additional > MAX_ADDITIONAL_ENTRIES)
        abort();
}

static char before[1 << 20];
static char after[1 << 20];

static void runOneInput(const uint8_t *data, size_t size)
{
    selectDrive(2);
    startScriptedConsole();
    strcpy(homeDir, "C:\\");
    failAllocationsAfter(-1);
    emptyHome();

    // The first byte: 255 leaves wav.bak out; otherwise it sets where the
    // rest splits into wavlist.dat and wav.bak.
    size_t rest = size > 0 ? size - 1 : 0;
    const uint8_t *body = size > 0 ? data + 1 : data;
    int selector = size > 0 ? data[0] : 0;
    size_t split = selector == 255 ? rest : rest * (size_t)selector / 254;
    writeHostFile("wavlist.dat", body, split);
    if (selector != 255)
        writeHostFile("wav.bak", body + split, rest - split);

    WavListLoad load = loadWavList();
    if (load != LIST_TAKEN && load != LIST_FROM_BACKUP) {
        if (wavListExitStatus(load) == 0)
            abort();
        return;
    }
    checkDatabase();

    size_t beforeSize = pictureOfDatabase(before, sizeof before);
    char why[160];
    if (writeWavList(why, sizeof why) != WAV_LIST_SAVED)
        abort();
    // What was saved must load as it is.
    if (loadWavList() != LIST_TAKEN)
        abort();
    checkDatabase();
    size_t afterSize = pictureOfDatabase(after, sizeof after);
    if (afterSize != beforeSize || memcmp(before, after, beforeSize) != 0)
        abort();
}
