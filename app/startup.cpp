// Start-up: the data files loaded, and the notices and fatal messages of
// what the database answered.
#include "app/startup.h"

#include "db/data_files.h"
#include "db/wav_list.h"
#include "platform/console.h"
#include "ui/dialogs.h"

#include <stdio.h>

// Shown before wav.bak is taken in place of a rejected wavlist.dat.
static void showCorruptionNotice()
{
    showErrorNotice("ERROR: WAVLIST.DAT FILE CORRUPTED", "Loading wav.bak    Press any key");
}

// After the corruption notice: where the rejected wavlist.dat was kept,
// or that it could not be kept (saves then leave it in place).
static void tellRejectedList()
{
    if (rejectedListCopy()[0] != '\0')
        showMessage("The unreadable wavlist.dat was kept as", rejectedListCopy(),
                    "\"man tonekiln\" tells how to get its sounds back.");
    else if (rejectedListFailure()[0] != '\0')
        showMessage("The unreadable wavlist.dat could not be copied:", rejectedListFailure(),
                    "It stays as it is; changes made now are not saved.");
}

// No memory for an additional entry: the whole screen cleared, the
// message at its top-left.
static void tellOutOfMemory()
{
    setWindow(1, 1, SCREEN_W, SCREEN_H);
    clearWindow();
    writeText("Insufficient memory for name");
}

// Tell the user how the wav list was taken. A fatal message is written at
// the cursor, where the screen stands then.
static void tellWavListLoad(WavListLoad load)
{
    switch (load) {
    case LIST_TAKEN:
        break;
    case LIST_FROM_BACKUP:
        showCorruptionNotice();
        tellRejectedList();
        break;
    case LIST_OUT_OF_MEMORY:
        tellOutOfMemory();
        break;
    case LIST_BACKUP_MISSING:
        writeText("Fatal Error! WAV.BAK not found!");
        break;
    case LIST_BACKUP_CORRUPT:
        showCorruptionNotice();
        writeText("Fatal Error! WAV.BAK is corrupted!!!");
        break;
    case LIST_BACKUP_OUT_OF_MEMORY:
        showCorruptionNotice();
        tellOutOfMemory();
        break;
    }
}

bool loadStartupData(int *exitStatus)
{
    switch (loadDataFiles()) {
    case DATA_FILES_LOADED:
        break;
    case DATA_FILES_HOME_TOO_LONG:
        fputs("\nThe home directory's path is too long!  Now Exiting.\n", stderr);
        *exitStatus = EXIT_PATH_TOO_LONG;
        return false;
    case DATA_FILES_NO_SOUNDS:
        fputs("\nCannot find sounds.dat!  Now Exiting.\n", stderr);
        *exitStatus = EXIT_MISSING_DATA;
        return false;
    case DATA_FILES_NO_WAV_LIST:
        fputs("\nCannot find wavlist.dat!  Now Exiting.\n", stderr);
        *exitStatus = EXIT_MISSING_DATA;
        return false;
    case DATA_FILES_SOUNDS_NOT_A_FILE:
        fputs("\nsounds.dat is not a regular file!  Now Exiting.\n", stderr);
        *exitStatus = EXIT_MISSING_DATA;
        return false;
    case DATA_FILES_WAV_LIST_NOT_A_FILE:
        fputs("\nwavlist.dat is not a regular file!  Now Exiting.\n", stderr);
        *exitStatus = EXIT_MISSING_DATA;
        return false;
    }
    WavListLoad load = loadWavList();
    tellWavListLoad(load);
    *exitStatus = wavListExitStatus(load);
    if (*exitStatus == 0)
        return true;
    // The fatal message stays on the terminal after the program.
    presentConsole();
    closeConsole();
    return false;
}
