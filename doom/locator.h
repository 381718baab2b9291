// Finding the DOOM directory (the one holding DOOM.WAD, or the tkhome.ini
// of a home that keeps its IWAD), entering it at start-up, recording it in
// tkl.ini, and returning to the start directory.
// The locator answers and never paints: it says whether the directory was
// found, what the user must be asked, or that the user gave up, and why;
// the program entry asks and shows (app/doom_search.h).
#ifndef TK_DOOM_LOCATOR_H
#define TK_DOOM_LOCATOR_H

#include "platform/dos.h"

// The path buffer of a try and of tkl.ini: 79 characters and a NUL.
const int DOOM_PATH_SIZE = 80;
// tkl.ini's path when the user takes the default (Enter as the first key).
const char DEFAULT_DOOM_PATH[] = "c:\\doom";
const int DEFAULT_DOOM_DRIVE = 2;  // C:

// What a step of the search answers; DoomSearch.reason says why.
enum DoomAnswer {
    DOOM_FOUND,     // the DOOM directory is current
    DOOM_ASK,       // the user must answer a question before the search goes on
    DOOM_GIVEN_UP,  // the user gave up: nothing written, the start directory is where to return
};

// Why the search answered as it did.
enum DoomReason {
    DOOM_SETTINGS_SAVED,     // found: tkl.ini names the directory now
    DOOM_UNSAVED_OLD_RIGHT,  // found, tkl.ini not rewritten (why): the old one still names it
    DOOM_UNSAVED_OLD_KEPT,   // found, tkl.ini not rewritten (why): the old one, naming another place, stays
    DOOM_UNSAVED_NONE,       // found, no tkl.ini could be written (why): the user is asked again next time
    DOOM_PATH_WANTED,        // ask for the directory (answerDoomPath): no tkl.ini, or another try
    DOOM_RETRY_WANTED,       // no DOOM.WAD where path led: ask whether to try again (answerDoomRetry)
    DOOM_CANCELLED,          // given up: Esc in the path prompt
    DOOM_DECLINED,           // given up: no to trying again
};

// One search, from start-up to its last answer. The caller owns it.
struct DoomSearch {
    short startDrive;              // the drive current at start-up
    char startDir[DOS_PATH_SIZE];  // its current directory then, without "X:\" ("" at the root)
    char path[DOOM_PATH_SIZE];     // the path of the last try; the bytes behind its NUL keep what
                                   // longer tries left there, and all 80 go into tkl.ini
    int drive;                     // the drive of the last try, -1 when the path names none
    bool haveSettings;             // tkl.ini could be read at the start
    bool settingsWorked;           // and the directory it named held DOOM.WAD at the first try
    DoomReason reason;             // why the last answer was given
    char why[120];                 // DOOM_UNSAVED_*: why tkl.ini could not be written
};

// True when the current directory is a home that keeps its IWAD (it holds
// HOME_RECORD_NAME, platform/home_record.h) or searchOnPath finds
// DOOM_WAD_NAME. A try of a path takes a directory holding either.
bool doomWadOnPath();

// Start the search: record the start drive and directory, read tkl.ini
// there and try the directory it names. DOOM_FOUND, or DOOM_ASK with
// DOOM_PATH_WANTED (no tkl.ini) or DOOM_RETRY_WANTED (no DOOM.WAD there).
DoomAnswer startDoomSearch(DoomSearch *search);
// The user's answer to DOOM_RETRY_WANTED: again gives DOOM_ASK with
// DOOM_PATH_WANTED, no gives DOOM_GIVEN_UP with DOOM_DECLINED.
DoomAnswer answerDoomRetry(DoomSearch *search, bool again);
// The user's answer to DOOM_PATH_WANTED: the first key pressed and the line
// typed (null when Esc cancelled it: DOOM_GIVEN_UP, DOOM_CANCELLED). Enter
// as the first key takes DEFAULT_DOOM_PATH; otherwise the first key names
// the drive, whatever the line became, and a line starting with '/' is a
// host path, taken as that directory on C: (the host root) and kept in its
// DOS form. The path is tried: DOOM_FOUND, or DOOM_ASK with
// DOOM_RETRY_WANTED.
DoomAnswer answerDoomPath(DoomSearch *search, int firstKey, const char *typed);

// selectDrive(drive), then changeDirectory to "x:\" + dir. False when the
// drive or the directory cannot be entered.
bool changeDriveAndDir(int drive, const char *dir);

#endif
