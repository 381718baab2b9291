// Start-up: the data files loaded, and the notices and fatal messages of
// what the database answered.
#include "app/startup.h"

#include "db/data_files.h"
#include "db/wav_list.h"
#include "platform/console.h"
#include "platform/dos_shown.h"
#include "platform/host_lock.h"
#include "ui/dialogs.h"

#include <stdio.h>
#include <stdlib.h>

// Shown before wav.bak is taken in place of a rejected wavlist.dat.
static void showCorruptionNotice()
{
    showErrorNotice("ERROR: WAVLIST.DAT FILE CORRUPTED", "Loading wav.bak    Press any key");
}

// After the corruption notice: where the rejected wavlist.dat was kept,
// or that it could not be kept (saves then leave it in place).
static void tellRejectedList()
{
    // Why it was rejected first: what to mend in the copy.
    char why[200];
    if (rejectedListReason()[0] != '\0')
        snprintf(why, sizeof why, "wavlist.dat could not be read: %s.", rejectedListReason());
    else
        snprintf(why, sizeof why, "wavlist.dat could not be read.");
    char kept[200];
    if (rejectedListCopy()[0] != '\0') {
        char shown[sizeof kept - sizeof "It was kept as "];
        hostFormOf(rejectedListCopy(), getenv("HOME"), shown, sizeof shown);  // the host's name for it
        snprintf(kept, sizeof kept, "It was kept as %s", shown);
        showMessage(why, kept, "\"man tonekiln\" tells how to get its sounds back.");
    } else if (rejectedListFailure()[0] != '\0') {
        snprintf(kept, sizeof kept, "It could not be copied: %s", rejectedListFailure());
        showMessage(why, kept, "It stays as it is; changes made now are not saved.");
    }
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
    case LIST_BACKUP_NOT_A_FILE:
        writeText("Fatal Error! WAV.BAK is not a regular file!");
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

// What a data-file answer that ends the start says on stderr, and the exit
// status it ends with.
struct DataFilesFailure {
    DataFilesLoad load;   // loadDataFiles's answer
    const char *message;  // on stderr, as it is
    int exitStatus;       // the program's
};

// What a missing data file most often means, and the cure: the line
// after the message.
#define NOT_A_HOME "Start Tonekiln in its home directory; tkins --init DIR --wad PATH/DOOM.WAD makes one.\n"

// clang-format off
static const DataFilesFailure DATA_FILES_FAILURES[] = {
    { DATA_FILES_HOME_TOO_LONG,       "\nThe home directory's path is too long!  Now Exiting.\n", EXIT_PATH_TOO_LONG },
    { DATA_FILES_NO_SOUNDS,           "\nCannot find sounds.dat!  Now Exiting.\n" NOT_A_HOME,     EXIT_MISSING_DATA },
    { DATA_FILES_NO_WAV_LIST,         "\nCannot find wavlist.dat!  Now Exiting.\n" NOT_A_HOME,    EXIT_MISSING_DATA },
    { DATA_FILES_SOUNDS_NOT_A_FILE,   "\nsounds.dat is not a regular file!  Now Exiting.\n",      EXIT_MISSING_DATA },
    { DATA_FILES_WAV_LIST_NOT_A_FILE, "\nwavlist.dat is not a regular file!  Now Exiting.\n",     EXIT_MISSING_DATA },
};
// clang-format on

// Lock the home (the current directory) for this run. False, told on
// stderr, while another Tonekiln runs in it.
static bool lockHome()
{
    long holder = 0;
    if (lockDirectory(".", HOME_LOCK_NAME, &holder) != DIRECTORY_IN_USE)
        return true;
    if (holder > 0)
        fprintf(stderr, "tonekiln: another Tonekiln (process %ld) is running in this home directory.\n",
                holder);
    else
        fputs("tonekiln: another Tonekiln is running in this home directory.\n", stderr);
    fputs("Only one at a time can keep its sounds: leave that one first.\n", stderr);
    return false;
}

bool loadStartupData(int *exitStatus)
{
    DataFilesLoad files = loadDataFiles();
    for (const DataFilesFailure &failure : DATA_FILES_FAILURES) {
        if (failure.load == files) {
            fputs(failure.message, stderr);
            *exitStatus = failure.exitStatus;
            return false;
        }
    }
    if (!lockHome()) {
        *exitStatus = EXIT_HOME_IN_USE;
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
