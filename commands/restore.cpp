// Restore defaults: entry 0, the DOOM default sound, applied in every slot.
#include "commands/commands.h"

#include "commands/inserter_run.h"
#include "db/slots.h"
#include "platform/console.h"
#include "platform/doom_names.h"
#include "platform/text.h"
#include "ui/dialogs.h"
#include "ui/layout.h"
#include "ui/saved_screen.h"

#include <stdio.h>
#include <string.h>

// The box that stands while the sounds are restored.
static const Box WAIT_BOX = { 30, 10, 48, 14 };

static void drawWaitBox()
{
    openBox(WAIT_BOX, COLOUR_WHITE, COLOUR_RED, false);
    setColours(COLOUR_YELLOW, COLOUR_RED);
    moveCursor(3, 2);
    writeText(" Loading Doom");
    moveCursor(3, 3);
    writeText("Default Sounds");
    moveCursor(3, 4);
    writeText("Please wait...");
}

void restoreDoomDefaults()
{
    SavedScreen underBox;
    saveBoxArea(&underBox, WAIT_BOX);
    drawWaitBox();

    // Every slot is tried, whatever the ones before it gave; the failures
    // are told once at the end.
    int failures = 0;
    int firstSlot = -1;
    char firstWhy[INSERTER_REASON_SIZE] = "";
    static char marks[MAX_ADDITIONAL_ENTRIES + 1];
    for (int slot = 0; slot < SLOT_COUNT; slot++) {
        copyMarks(slot, marks);
        setDefaultMarks(slot);
        SavedScreen duringRun;
        saveArea(&duringRun, WHOLE_SCREEN);
        char why[INSERTER_REASON_SIZE];
        bool restored = runInserter(slot, slotTable[slot].path, true, why, sizeof why);
        restoreArea(&duringRun);
        if (!restored) {
            // DOOM.WAD still holds what it held: the marks stay as they were.
            restoreMarks(slot, marks, entryCount[slot]);
            if (failures == 0) {
                firstSlot = slot;
                copyText(firstWhy, sizeof firstWhy, why);
            }
            failures++;
        }
    }
    restoreArea(&underBox);

    if (failures > 0) {
        char number[SLOT_NUMBER_SIZE];
        formatSlotNumber(firstSlot + 1, number);
        char summary[INSERTER_REASON_SIZE];
        snprintf(summary, sizeof summary,
                 "ERROR: %d of %d sounds were not restored; the first, sound %s:", failures, SLOT_COUNT,
                 number);
        char first[INSERTER_REASON_SIZE];
        char second[INSERTER_REASON_SIZE];
        splitReason(firstWhy, first, second);
        showMessage(summary, first, second);
    }
    char note[80];
    snprintf(note, sizeof note, "Restored: %d of %d DOOM default sounds are back in " DOOM_WAD_NAME,
             SLOT_COUNT - failures, SLOT_COUNT);
    showStatusNote(note);
}
