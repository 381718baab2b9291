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
char soundNames[SLOT_COUNT][SOUND_NAME_SIZE];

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
    for (int s = 0; s < SLOT_COUNT; s++)
        readDataLine(&names, soundNames[s], SOUND_NAME_CAPACITY);
    fclose(sounds);
    return DATA_FILES_LOADED;
}
