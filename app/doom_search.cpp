// The DOOM directory at start-up: the locator asks, this module puts the
// question to the user and hands the answer back, until the locator has
// found the directory or the user gave up; then a home whose IWAD is gone
// is told.
#include "app/doom_search.h"

#include "commands/engine.h"
#include "commands/inserter_run.h"
#include "doom/locator.h"
#include "platform/console.h"
#include "platform/dos_complete.h"
#include "platform/dos_shown.h"
#include "platform/home_record.h"
#include "platform/host_files.h"
#include "platform/keys.h"
#include "platform/text.h"
#include "ui/dialogs.h"
#include "ui/layout.h"
#include "ui/saved_screen.h"

#include <stdlib.h>

static const char PROMPT[] = "Enter complete path of doom.  (Default = C:\\Doom)\n\r";
// The prompt's box and the input line inside it.
static const Box PROMPT_BOX = { 10, 12, 70, 15 };
static const Box PROMPT_INPUT = { 12, 14, 68, 14 };

// The typed path with "~" expanded; askDoomPath returns it.
static char expanded[DOOM_PATH_SIZE];

const char *askDoomPath(int *firstKey, char *input)
{
    SavedScreen saved;
    saveBoxArea(&saved, PROMPT_BOX);

    openBox(PROMPT_BOX, COLOUR_BLACK, COLOUR_CYAN, true);
    setColours(COLOUR_YELLOW, COLOUR_CYAN);
    moveCursor(3, 2);
    writeText(PROMPT);

    selectBox(PROMPT_INPUT);
    setColours(COLOUR_WHITE, COLOUR_BLUE);
    moveCursor(1, 1);
    clearToLineEnd();

    const char *typed = "";
    for (;;) {
        // The first key is echoed by the line input it is handed to.
        *firstKey = readKey();
        if (*firstKey == KEY_ENTER)
            break;
        moveCursor(1, 1);
        pushBackKey(*firstKey);
        input[0] = (char)DOOM_PATH_SIZE;
        LineEditing editing = { completePathOnTab, false, false };
        typed = readLineEditing(input, nullptr, &editing);
        // "~" and "~/" stand for the home directory, as in a shell; a path
        // the field cut, one "~" makes too long, or one a letter was left
        // out of, is not tried.
        bool whole = !editing.cut && !editing.untypable;
        if (typed && whole && expandHome(typed, getenv("HOME"), expanded, sizeof expanded)) {
            typed = expanded;
            break;
        }
        if (!typed)
            break;
        if (editing.untypable)
            tellUntypableLetter();
        else
            showMessage("The path is longer than the field can take.", "Nothing was tried.",
                        "Use a shorter path, ~/ for your home, or Tab to complete a name.");
        selectBox(PROMPT_INPUT);
        setColours(COLOUR_WHITE, COLOUR_BLUE);
        setCursorShape(CURSOR_NORMAL);
        moveCursor(1, 1);
        clearToLineEnd();
    }
    restoreArea(&saved);
    return typed;
}

// A directory found whose tkl.ini could not be written: told once, and
// what that costs.
static void tellSettingsNotSaved(const DoomSearch &search)
{
    const char *cost = nullptr;
    switch (search.reason) {
    case DOOM_UNSAVED_OLD_RIGHT:
        cost = "The old tkl.ini still names it; nothing is lost.";
        break;
    case DOOM_UNSAVED_OLD_KEPT:
        cost = "The old tkl.ini was kept; you will be asked again next time.";
        break;
    case DOOM_UNSAVED_NONE:
        cost = "You will be asked for it again next time.";
        break;
    default:
        return;
    }
    showMessage("Could not save the DOOM directory in tkl.ini:", search.why, cost);
}

bool enterDoomDirectory(short *startDrive, char *startDir)
{
    DoomSearch search;
    DoomAnswer answer = startDoomSearch(&search);
    *startDrive = search.startDrive;
    copyText(startDir, DOS_PATH_SIZE, search.startDir);
    // The path the user typed last, as typed ("" when none was: tkl.ini's,
    // or the default taken with Enter).
    char typedPath[DOOM_PATH_SIZE] = "";
    while (answer == DOOM_ASK) {
        if (search.reason == DOOM_RETRY_WANTED) {
            // What was typed, else the path tried in its host form.
            char shown[HOST_PATH_SIZE];
            if (typedPath[0] != '\0')
                copyText(shown, sizeof shown, typedPath);
            else
                hostFormOf(search.path, getenv("HOME"), shown, sizeof shown);
            answer = answerDoomRetry(&search, askRetryDoomWad(shown));
            continue;
        }
        int firstKey = 0;
        char input[DOOM_PATH_SIZE + 2];
        const char *typed = askDoomPath(&firstKey, input);
        copyText(typedPath, sizeof typedPath, typed != nullptr && firstKey != KEY_ENTER ? input + 2 : "");
        answer = answerDoomPath(&search, firstKey, typed);
    }
    if (answer != DOOM_FOUND)
        return false;
    tellSettingsNotSaved(search);
    return true;
}

bool tellHomeIwadProblem()
{
    HomeWads wads;
    char why[INSERTER_REASON_SIZE];
    HomeWadsFind found = findHomeWads(&wads, why, sizeof why);
    // A DOOM.WAD the locator found is there; only a home's record can fail.
    if (found == HOME_WADS_FOUND || (found == HOME_WADS_NO_IWAD && !wads.keepsIwad))
        return false;
    char first[INSERTER_REASON_SIZE];
    char second[INSERTER_REASON_SIZE];
    splitReason(why, first, second);
    showMessage(first, second[0] ? second : "Applies and F9 fail until it is mended:",
                found == HOME_WADS_BAD_RECORD ? "make " HOME_RECORD_NAME " name the IWAD (iwad=/path/to/it)."
                                              : "put the IWAD back, or name another in " HOME_RECORD_NAME
                                                ".");
    return true;
}
