// Running the sound inserter, the box that stands while it waits for
// DOOM.WAD, and telling why a run failed.
#include "commands/inserter_run.h"

#include "commands/commands.h"
#include "commands/engine.h"
#include "db/data_files.h"
#include "platform/console.h"
#include "platform/doom_names.h"
#include "platform/home_record.h"
#include "platform/keys.h"
#include "platform/process.h"
#include "platform/text.h"
#include "ui/layout.h"
#include "ui/saved_screen.h"

#include <stdio.h>
#include <string.h>

// The box that says the run waits for another program, under the
// restore's box, and what it covers while it stands.
static const Box LOCK_WAIT_BOX = { 12, 16, 68, 19 };
static SavedScreen underWaitBox;
static bool waitShown = false;
static bool gaveUp = false;  // Esc (or the end of the program) while it stood

static void showWaitBox()
{
    saveBoxArea(&underWaitBox, LOCK_WAIT_BOX);
    openBox(LOCK_WAIT_BOX, COLOUR_WHITE, COLOUR_RED, false);
    setColours(COLOUR_YELLOW, COLOUR_RED);
    moveCursor(3, 2);
    writeText(homeKeepsIwad() ? "Waiting for another program to let go of " HOME_PWAD_NAME "..."
                              : "Waiting for another program to let go of " DOOM_WAD_NAME "...");
    setColours(COLOUR_WHITE, COLOUR_RED);
    moveCursor(3, 3);
    writeText("Esc gives up");
    presentConsole();
}

// The run's watch: once tkins says it waits for the WAD's lock the box
// stands and the keyboard is read (Esc gives up; a program that is to end
// reads Esc too); before that keys are left for the main loop.
static RunWatch watchInserter(const char *output)
{
    if (!waitShown && strstr(output, WAD_IN_USE) != nullptr) {
        showWaitBox();
        waitShown = true;
    }
    if (!waitShown || !keyWaiting())
        return RUN_GO_ON;
    int code = readKey();
    if (code == 0) {
        readKey();
        return RUN_GO_ON;
    }
    if (code != KEY_ESC)
        return RUN_GO_ON;
    gaveUp = true;
    return RUN_GIVE_UP;
}

bool formatInserterPath(char *path, size_t size)
{
    return copyText(path, size, homeDir) && appendText(path, size, "tkins.exe");
}

// The inserter's host file while its path is held; "" until found.
static bool pathHeld = false;
static char heldHost[PATH_MAX] = "";

void holdInserterPath(bool hold)
{
    pathHeld = hold;
    heldHost[0] = '\0';
}

int runInserterWatched(const char *const *args, int argCount)
{
    char program[INSERTER_PATH_SIZE];
    formatInserterPath(program, sizeof program);
    waitShown = false;
    gaveUp = false;
    // One not found is looked for again by the run, which then says so.
    if (pathHeld && heldHost[0] == '\0' && !resolveProgram(program, heldHost, sizeof heldHost))
        heldHost[0] = '\0';
    const char *host = pathHeld && heldHost[0] != '\0' ? heldHost : nullptr;
    int status = runProgramWatchedAt(program, host, args, argCount, watchInserter);
    if (waitShown)
        restoreArea(&underWaitBox);
    return status;
}

InserterRun insertSound(int slot, const char *path, bool quiet, char *why, size_t whySize)
{
    char number[SLOT_NUMBER_SIZE];
    formatSoundNumber(slot, number);
    const char *args[5] = { number, "-s", path, "-x", "-q" };
    int status = runInserterWatched(args, quiet ? 5 : 4);
    // Given up or not, a run that ended well wrote its sound (the lock
    // came as Esc was pressed: tkins then finishes).
    if (status == 0) {
        why[0] = '\0';
        return INSERTER_DONE;
    }
    const char *error = lastProgramError();
    if (gaveUp) {
        snprintf(why, whySize, "gave up waiting for another program to let go of %s",
                 homeKeepsIwad() ? HOME_PWAD_NAME : DOOM_WAD_NAME);
        return INSERTER_GAVE_UP;
    }
    if (error[0] != '\0')
        snprintf(why, whySize, "%s", error);
    else if (status < 0)
        snprintf(why, whySize, "tkins could not be started");
    else
        snprintf(why, whySize, "tkins ended with status %d", status);
    return strstr(error, WAD_IN_USE) != nullptr ? INSERTER_WAD_IN_USE : INSERTER_FAILED;
}

void splitReason(const char *why, char *first, char *second)
{
    size_t length = strlen(why);
    if (length <= (size_t)MESSAGE_LINE_WIDTH) {
        copyText(first, INSERTER_REASON_SIZE, why);
        second[0] = '\0';
        return;
    }
    size_t cut = MESSAGE_LINE_WIDTH;
    while (cut > 0 && why[cut] != ' ')
        cut--;
    size_t rest = cut + 1;
    if (cut == 0) {
        cut = MESSAGE_LINE_WIDTH;
        rest = cut;
    }
    memcpy(first, why, cut);
    first[cut] = '\0';
    copyText(second, INSERTER_REASON_SIZE, why + rest);
}
