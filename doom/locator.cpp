// Finding the DOOM directory at start-up: along PATH, from tkl.ini, or from
// the user; entering it for the run and returning to the start directory.
#include "doom/locator.h"

#include "doom/settings.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/keys.h"
#include "ui/dialogs.h"
#include "ui/layout.h"
#include "ui/saved_screen.h"

#include <stdio.h>
#include <string.h>

static const char PROMPT[] = "Enter complete path of doom.  (Default = C:\\Doom)\n\r";
static const char DEFAULT_DOOM_PATH[] = "c:\\doom";
static const int DEFAULT_DOOM_DRIVE = 2;  // C:

// The drive a path names by its first character: A..Z in either case give
// 0..25, anything else a number no drive has.
static int driveOfChar(int c)
{
    c &= 0xFF;
    return c >= 'a' ? c - 'a' : c - 'A';
}

// Copy text with its NUL into the path buffer; the bytes behind the NUL
// keep what earlier, longer tries left there.
static void setDoomPath(char *doomPath, const char *text)
{
    size_t length = strnlen(text, DOOM_PATH_SIZE - 1);
    memcpy(doomPath, text, length);
    doomPath[length] = '\0';
}

bool doomWadOnPath()
{
    char fullPath[1024];
    return searchOnPath("doom.wad", fullPath, sizeof fullPath);
}

// One try: the drive must take, the directory must be entered on it, and
// DOOM.WAD must be in the current directory of that drive.
static bool tryDoomPath(int doomDrive, const char *doomPath)
{
    selectDrive(doomDrive);
    if (currentDrive() != doomDrive)
        return false;
    // Blanks behind the path are ignored, as DOS ignores them.
    char path[DOOM_PATH_SIZE];
    snprintf(path, sizeof path, "%s", doomPath);
    size_t length = strlen(path);
    while (length > 0 && path[length - 1] == ' ')
        path[--length] = '\0';
    if (changeDirectory(path) != 0)
        return false;
    char foundName[DOS_NAME_SIZE];
    return findFile("doom.wad", foundName) == 0;
}

int locateDoom(short *startDrive, char *startDir)
{
    char doomPath[DOOM_PATH_SIZE];
    memset(doomPath, ' ', sizeof doomPath);
    int doomDrive = -1;

    // tkl.ini is read from the start directory, before anything changes.
    char line[DOOM_PATH_SIZE];
    bool haveSettings = readSettingsLine(SETTINGS_NAME, line);
    *startDrive = (short)currentDrive();
    currentDirectory(startDir);

    if (haveSettings) {
        doomDrive = driveOfChar((unsigned char)line[0]);
        setDoomPath(doomPath, line);
    } else if (promptDoomPath(&doomDrive, doomPath) != 0) {
        return 1;  // Esc: as giving up
    }

    bool settingsWorked = haveSettings;
    while (!tryDoomPath(doomDrive, doomPath)) {
        settingsWorked = false;
        if (askRetryDoomWad(doomPath) == 0)
            return 1;
        if (promptDoomPath(&doomDrive, doomPath) != 0)
            return 1;
    }

    // The directory is remembered by its long path, which names it
    // whatever appears beside it (an alias typed could come to name a
    // sibling). The bytes behind its NUL stay as the tries left them.
    char longForm[DOS_PATH_SIZE];
    if (currentPath(longForm, sizeof longForm) == 0)
        setDoomPath(doomPath, longForm);

    // Written to the start directory by its full path, since the DOOM
    // directory is current now. A failure costs only the memory of the
    // path for the next run: the user is told once and the run goes on.
    char settingsPath[SETTINGS_PATH_SIZE];
    buildSettingsPath(*startDrive, startDir, settingsPath);
    char why[120];
    if (!writeSettings(settingsPath, doomPath, why, sizeof why))
        showMessage("Could not save the DOOM directory in tkl.ini:", why,
                    settingsWorked ? "The old tkl.ini still names it; nothing is lost."
                    : haveSettings ? "The old tkl.ini was kept; you will be asked again next time."
                                   : "You will be asked for it again next time.");
    return 0;
}

// A host path ("/home/me/doom") as the DOS path of the same directory on
// C:, the host root ("c:\home\me\doom"), so tkl.ini holds a path the
// next start can take. False when that does not fit 79 characters.
static bool hostToDosPath(const char *typed, char *dosPath)
{
    if (strlen(typed) + 2 > (size_t)DOOM_PATH_SIZE - 1)
        return false;
    char converted[DOOM_PATH_SIZE];
    snprintf(converted, sizeof converted, "c:%s", typed);
    for (char *c = converted; *c; c++)
        if (*c == '/')
            *c = '\\';
    setDoomPath(dosPath, converted);
    return true;
}

int promptDoomPath(int *doomDrive, char *doomPath)
{
    static const Box PROMPT_BOX = { 10, 12, 70, 15 };
    SavedScreen saved;
    saveBoxArea(&saved, PROMPT_BOX);

    openBox(PROMPT_BOX, COLOUR_BLACK, COLOUR_CYAN, true);
    setColours(COLOUR_YELLOW, COLOUR_CYAN);
    moveCursor(3, 2);
    writeText(PROMPT);

    setWindow(12, 14, 68, 14);
    setColours(COLOUR_WHITE, COLOUR_BLUE);
    moveCursor(1, 1);
    clearToLineEnd();

    // The first key is echoed by the line input it is handed to.
    int key = readKey();
    int cancelled = 0;
    if (key == KEY_ENTER) {
        setDoomPath(doomPath, DEFAULT_DOOM_PATH);
        *doomDrive = DEFAULT_DOOM_DRIVE;
    } else {
        // The drive is the first key pressed, whatever the line becomes.
        moveCursor(1, 1);
        pushBackKey(key);
        char input[DOOM_PATH_SIZE + 2];
        input[0] = (char)DOOM_PATH_SIZE;
        const char *typed = readLine(input);
        if (typed == nullptr) {
            cancelled = 1;
        } else if (typed[0] == '/') {
            // A host path: the directory of that name on C:.
            if (hostToDosPath(typed, doomPath))
                *doomDrive = DEFAULT_DOOM_DRIVE;
            else {
                setDoomPath(doomPath, typed);
                *doomDrive = -1;  // too long to be named: the try fails
            }
        } else {
            setDoomPath(doomPath, typed);
            *doomDrive = driveOfChar(key);
        }
    }

    restoreArea(&saved);
    return cancelled;
}

int changeDriveAndDir(int drive, const char *dir)
{
    if (drive < 0 || drive >= DRIVE_COUNT)
        return -1;
    selectDrive(drive);
    char path[DOS_PATH_SIZE + 3];
    snprintf(path, sizeof path, "%c:\\%s", 'a' + drive, dir);
    return changeDirectory(path);
}
