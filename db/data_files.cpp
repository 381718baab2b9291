// Start-up data: the home directory, the sound names of sounds.dat and
// the wav database.
#include "db/data_files.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "db/data_line.h"
#include "platform/dos.h"
#include "platform/text.h"

char homeDir[HOME_DIR_SIZE];
char soundNames[MAX_SLOT_COUNT][SOUND_NAME_SIZE];

// Of each slot after the first 61: the number and the lump its line names.
static int lineNumbers[MAX_SLOT_COUNT];
static char lineLumps[MAX_SLOT_COUNT][SLOT_LUMP_SIZE];

// The highest sound number a line may give (three digits fit the list row).
static const int MOST_SOUND_NUMBER = 999;

static const int SOUND_NAME_CAPACITY = SOUND_NAME_SIZE - 1;

// homeDir = the current path with one closing backslash. At a drive's root
// currentPath already ends in one ("C:\"), which is kept as it is. False
// when the path does not fit homeDir.
static bool recordHomeDir()
{
    char path[DOS_PATH_SIZE];
    homeDir[0] = '\0';
    if (currentPath(path, sizeof path) != 0 || path[0] == '\0')
        return false;
    size_t length = strlen(path);
    bool closed = path[length - 1] == '\\';
    if (length + (closed ? 0 : 1) > (size_t)HOME_DIR_SIZE - 1)
        return false;
    copyText(homeDir, HOME_DIR_SIZE, path);
    if (!closed)
        appendText(homeDir, HOME_DIR_SIZE, "\\");
    return true;
}

// The sound number a line starts with ("62. "), 0 when it has none.
static int lineNumber(const char *line)
{
    int n = 0;
    int digits = 0;
    for (; digits < 3 && line[digits] >= '0' && line[digits] <= '9'; digits++)
        n = n * 10 + (line[digits] - '0');
    return digits > 0 && line[digits] == '.' && line[digits + 1] == ' ' ? n : 0;
}

// The lump name a line ends with, after a blank: "DS" and up to six more
// characters of a lump name. False when it has none.
static bool readLineLump(const char *line, char *lump)
{
    const char *start = strrchr(line, ' ');
    if (start == nullptr)
        return false;
    start++;
    size_t n = strlen(start);
    if (n < 3 || n > (size_t)SLOT_LUMP_SIZE - 1 || start[0] != 'D' || start[1] != 'S')
        return false;
    for (size_t i = 0; i < n; i++) {
        char c = start[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || strchr("[]-_\\", c) != nullptr))
            return false;
    }
    return copyText(lump, SLOT_LUMP_SIZE, start);
}

DataFilesLoad loadDataFiles()
{
    if (!recordHomeDir())
        return DATA_FILES_HOME_TOO_LONG;
    // Opened so that a FIFO or a device cannot hang start-up (openDosFile
    // refuses them, and a directory of either name, as not the file).
    FILE *sounds = openDosFile("sounds.dat", "rb");
    if (sounds == nullptr)
        return errno == ENODEV ? DATA_FILES_SOUNDS_NOT_A_FILE : DATA_FILES_NO_SOUNDS;
    // Only proves that wavlist.dat can be opened; loadWavList reads it.
    FILE *wavList = openDosFile("wavlist.dat", "rb");
    if (wavList == nullptr) {
        bool special = errno == ENODEV;
        fclose(sounds);
        return special ? DATA_FILES_WAV_LIST_NOT_A_FILE : DATA_FILES_NO_WAV_LIST;
    }
    fclose(wavList);

    DataFile names = { sounds, false };
    for (int s = 0; s < ORIGINAL_SLOT_COUNT; s++)
        readDataLine(&names, soundNames[s], SOUND_NAME_CAPACITY);
    slotCount = ORIGINAL_SLOT_COUNT;
    static bool used[MOST_SOUND_NUMBER + 1];
    memset(used, 0, sizeof used);
    while (slotCount < MAX_SLOT_COUNT) {
        char *line = soundNames[slotCount];
        readDataLine(&names, line, SOUND_NAME_CAPACITY);
        int n = lineNumber(line);
        if (n <= ORIGINAL_SLOT_COUNT || used[n] || !readLineLump(line, lineLumps[slotCount]))
            break;
        used[n] = true;
        lineNumbers[slotCount++] = n;
    }
    for (int s = slotCount; s < MAX_SLOT_COUNT; s++)
        soundNames[s][0] = '\0';
    fclose(sounds);
    return DATA_FILES_LOADED;
}

int slotSoundNumber(int slot) { return slot < ORIGINAL_SLOT_COUNT ? slot + 1 : lineNumbers[slot]; }

int findSlotOfSound(int number)
{
    for (int s = 0; s < slotCount; s++) {
        if (slotSoundNumber(s) == number)
            return s;
    }
    return -1;
}

void slotDefaultName(int slot, char *name)
{
    name[0] = '\0';
    if (slot >= ORIGINAL_SLOT_COUNT && slot < slotCount) {
        copyText(name, MARK_NAME_SIZE, lineLumps[slot]);
        appendText(name, MARK_NAME_SIZE, ".WAV");
    }
}

int soundNumberPrefix(const char *line)
{
    int digits = 0;
    while (digits < 3 && line[digits] >= '0' && line[digits] <= '9')
        digits++;
    return digits > 0 && line[digits] == '.' && line[digits + 1] == ' ' ? digits + 2 : SOUND_NUMBER_PREFIX;
}
