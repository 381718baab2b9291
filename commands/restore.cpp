// Restore defaults: entry 0, the DOOM default sound, applied in every slot.
#include "commands/commands.h"

#include "commands/engine.h"
#include "commands/inserter_run.h"
#include "db/slots.h"
#include "db/wav_list.h"
#include "platform/console.h"
#include "platform/doom_names.h"
#include "platform/dos_shown.h"
#include "platform/home_record.h"
#include "platform/text.h"
#include "ui/dialogs.h"
#include "ui/layout.h"
#include "ui/saved_screen.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The box that stands while the sounds are restored, and how far it has
// come ("Restoring 12 of 107").
static const Box WAIT_BOX = { 27, 10, 52, 15 };

static void drawWaitBox()
{
    openBox(WAIT_BOX, COLOUR_WHITE, COLOUR_RED, false);
    setColours(COLOUR_YELLOW, COLOUR_RED);
    moveCursor(7, 2);
    writeText(" Loading Doom");
    moveCursor(7, 3);
    writeText("Default Sounds");
    moveCursor(7, 5);
    writeText("Please wait...");
}

// The progress line of the wait box: slot is the one being restored.
static void drawProgress(int slot)
{
    char text[40];
    snprintf(text, sizeof text, "Restoring %d of %d", slot + 1, slotCount);
    char line[48];
    snprintf(line, sizeof line, "%-20s", text);
    selectBox(WAIT_BOX);
    setColours(COLOUR_WHITE, COLOUR_RED);
    moveCursor(4, 4);
    writeText(line);
}

// Whether marks (of count entries) are the defaults' already: entry 0
// current, no other.
static bool defaultMarks(const char *marks, int count)
{
    for (int i = 0; i < count; i++) {
        if ((marks[i] == '*') != (i == 0))
            return false;
    }
    return true;
}

// The marks of a slot whose default just went into DOOM.WAD reach the file
// at once, so that the file says what the WAD holds however the restore
// ends. Quiet: the save after the restore tells of a failure; after one,
// the saves wait for it.
static void saveLandedMarks(bool *saveFailed)
{
    char why[160];
    if (!*saveFailed && writeWavList(why, sizeof why) != WAV_LIST_SAVED)
        *saveFailed = true;
}

void restoreDoomDefaults()
{
    SavedScreen underBox;
    saveBoxArea(&underBox, WAIT_BOX);
    drawWaitBox();

    // Every slot is tried, whatever the ones before it gave; the failures
    // are told once at the end. A WAD that another program keeps locked
    // stops the restore at once (the next run would only wait as long),
    // and so does a request to end the program, after the slot in hand.
    int failures = 0;
    int restored = 0;
    int firstSlot = -1;
    int stoppedAt = -1;
    bool runFailed = false;  // a run failed otherwise than by the WAD's lock
    bool saveFailed = false;
    char firstWhy[INSERTER_REASON_SIZE] = "";
    static char marks[MAX_ADDITIONAL_ENTRIES + 1];
    holdInserterPath(true);
    for (int slot = 0; slot < slotCount && !quitRequested(); slot++) {
        drawProgress(slot);
        copyMarks(slot, marks);
        setDefaultMarks(slot);
        SavedScreen duringRun;
        saveArea(&duringRun, WHOLE_SCREEN);
        char why[INSERTER_REASON_SIZE];
        InserterRun run = insertSound(slot, slotTable[slot].path, true, why, sizeof why);
        restoreArea(&duringRun);
        if (run == INSERTER_DONE) {
            restored++;
            if (!defaultMarks(marks, entryCount[slot]))
                saveLandedMarks(&saveFailed);
            continue;
        }
        // DOOM.WAD still holds what it held: the marks stay as they were.
        restoreMarks(slot, marks, entryCount[slot]);
        runFailed = runFailed || run == INSERTER_FAILED;
        if (failures == 0) {
            firstSlot = slot;
            copyText(firstWhy, sizeof firstWhy, why);
        }
        failures++;
        if (run == INSERTER_WAD_IN_USE || run == INSERTER_GAVE_UP) {
            stoppedAt = slot;
            firstSlot = slot;
            copyText(firstWhy, sizeof firstWhy, why);
            break;
        }
    }
    holdInserterPath(false);
    restoreArea(&underBox);

    // A program that is to end says nothing more: it saves and goes.
    if (failures > 0 && !quitRequested()) {
        // The first that failed (or the one it stopped at), as the sound
        // list names it, then its reason.
        char summary[INSERTER_REASON_SIZE];
        if (stoppedAt >= 0) {
            char number[SLOT_NUMBER_SIZE];
            formatSoundNumber(stoppedAt, number);
            snprintf(summary, sizeof summary, "ERROR: the restore stopped at sound %s:", number);
        } else {
            snprintf(summary, sizeof summary,
                     "ERROR: %d of %d sounds were not restored; the first:", failures, slotCount);
        }
        char named[2 * INSERTER_REASON_SIZE];
        formatSoundName(firstSlot, named, sizeof named);
        appendText(named, sizeof named, ": ");
        // The file as the host names it, not in its DOS form.
        char reason[INSERTER_REASON_SIZE];
        hostFormsInText(firstWhy, getenv("HOME"), reason, sizeof reason);
        appendText(named, sizeof named, reason);
        char first[INSERTER_REASON_SIZE];
        char second[INSERTER_REASON_SIZE];
        splitReason(named, first, second);
        showMessage(summary, first, second);
    }
    char note[INSERTER_REASON_SIZE];
    if (homeKeepsIwad())
        snprintf(note, sizeof note,
                 "Restored: %d of %d DOOM default sounds, out of " HOME_PWAD_NAME "; the IWAD as it is",
                 restored, slotCount);
    else
        snprintf(note, sizeof note, "Restored: %d of %d DOOM default sounds are back in " DOOM_WAD_NAME,
                 restored, slotCount);
    showStatusNote(note);
    // A run that failed may have got further than it says: the WAD is
    // asked once what every slot holds (its note, if any, in place of
    // this one).
    if (runFailed && !quitRequested())
        correctMarks(-1);
}
