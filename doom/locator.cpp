// Finding the DOOM directory at start-up: along PATH, from tkl.ini, or from
// the user's answers; entering it for the run and returning to the start
// directory.
#include "doom/locator.h"

#include "doom/settings.h"
#include "platform/doom_names.h"
#include "platform/dos.h"
#include "platform/home_record.h"
#include "platform/keys.h"

#include <stdio.h>
#include <string.h>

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

// A directory holding tkhome.ini is a home that keeps its IWAD elsewhere:
// it is a DOOM directory without a DOOM.WAD of its own.
static bool homeRecordHere()
{
    char foundName[DOS_NAME_SIZE];
    return findFile(HOME_RECORD_NAME, foundName) == 0;
}

bool doomWadOnPath()
{
    char fullPath[1024];
    return homeRecordHere() || searchOnPath(DOOM_WAD_NAME, fullPath, sizeof fullPath);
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
    return findFile(DOOM_WAD_NAME, foundName) == 0 || homeRecordHere();
}

// The search's answer, with its reason recorded.
static DoomAnswer answerWith(DoomSearch *search, DoomAnswer answer, DoomReason reason)
{
    search->reason = reason;
    return answer;
}

// The DOOM directory is current: remember it by its long path, which names
// it whatever appears beside it (an alias typed could come to name a
// sibling; the bytes behind its NUL stay as the tries left them), and write
// tkl.ini in the start directory by its full path, since the DOOM
// directory is current now. A failure costs only the memory of the path
// for the next run.
static DoomAnswer recordFound(DoomSearch *search)
{
    char longForm[DOS_PATH_SIZE];
    if (currentPath(longForm, sizeof longForm) == 0)
        setDoomPath(search->path, longForm);
    char settingsPath[SETTINGS_PATH_SIZE];
    buildSettingsPath(search->startDrive, search->startDir, settingsPath);
    if (writeSettings(settingsPath, search->path, search->why, sizeof search->why)) {
        search->why[0] = '\0';
        return answerWith(search, DOOM_FOUND, DOOM_SETTINGS_SAVED);
    }
    return answerWith(search, DOOM_FOUND,
                      search->settingsWorked ? DOOM_UNSAVED_OLD_RIGHT
                      : search->haveSettings ? DOOM_UNSAVED_OLD_KEPT
                                             : DOOM_UNSAVED_NONE);
}

// Try the search's drive and path: found, or a question whether to try again.
static DoomAnswer tryCurrentPath(DoomSearch *search)
{
    if (tryDoomPath(search->drive, search->path))
        return recordFound(search);
    search->settingsWorked = false;
    return answerWith(search, DOOM_ASK, DOOM_RETRY_WANTED);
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

DoomAnswer startDoomSearch(DoomSearch *search)
{
    memset(search->path, ' ', sizeof search->path);
    search->drive = -1;
    search->why[0] = '\0';
    // tkl.ini is read from the start directory, before anything changes.
    char line[DOOM_PATH_SIZE];
    search->haveSettings = readSettingsLine(SETTINGS_NAME, line);
    search->settingsWorked = search->haveSettings;
    search->startDrive = (short)currentDrive();
    currentDirectory(search->startDir);
    if (!search->haveSettings)
        return answerWith(search, DOOM_ASK, DOOM_PATH_WANTED);
    // A host path written by hand is taken as a typed one is.
    if (line[0] == '/' && hostToDosPath(line, search->path)) {
        search->drive = DEFAULT_DOOM_DRIVE;
    } else {
        search->drive = driveOfChar((unsigned char)line[0]);
        setDoomPath(search->path, line);
    }
    return tryCurrentPath(search);
}

DoomAnswer answerDoomRetry(DoomSearch *search, bool again)
{
    if (!again)
        return answerWith(search, DOOM_GIVEN_UP, DOOM_DECLINED);
    return answerWith(search, DOOM_ASK, DOOM_PATH_WANTED);
}

DoomAnswer answerDoomPath(DoomSearch *search, int firstKey, const char *typed)
{
    if (firstKey == KEY_ENTER) {
        setDoomPath(search->path, DEFAULT_DOOM_PATH);
        search->drive = DEFAULT_DOOM_DRIVE;
    } else if (typed == nullptr) {
        return answerWith(search, DOOM_GIVEN_UP, DOOM_CANCELLED);
    } else if (typed[0] == '/') {
        // A host path: the directory of that name on C:.
        if (hostToDosPath(typed, search->path)) {
            search->drive = DEFAULT_DOOM_DRIVE;
        } else {
            setDoomPath(search->path, typed);
            search->drive = -1;  // too long to be named: the try fails
        }
    } else {
        setDoomPath(search->path, typed);
        search->drive = driveOfChar(firstKey);
    }
    return tryCurrentPath(search);
}

bool changeDriveAndDir(int drive, const char *dir)
{
    if (drive < 0 || drive >= DRIVE_COUNT)
        return false;
    selectDrive(drive);
    char path[DOS_PATH_SIZE + 3];
    snprintf(path, sizeof path, "%c:\\%s", 'a' + drive, dir);
    return changeDirectory(path) == 0;
}
