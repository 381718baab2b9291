// The marks against DOOM.WAD: the inserter tells, for each slot, which of
// its entries the WAD holds (tkins --marks, which reads the home's lists
// itself: the entries' paths would not fit a DOS command line), and the
// current marks are made to say so.
#include "commands/commands.h"

#include "commands/engine.h"
#include "commands/inserter_run.h"
#include "db/data_files.h"
#include "db/slots.h"
#include "platform/doom_names.h"
#include "platform/process.h"
#include "ui/layout.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// What one line of "tkins --marks" says the WAD holds for a slot.
enum WadHolds {
    HOLDS_ENTRY,    // the entry of that index and name
    HOLDS_OTHER,    // a sound none of the slot's entries gives ("changed")
    HOLDS_UNKNOWN,  // the inserter could not tell ("unknown")
};

// One line of "tkins --marks": the sound number at its start, what the WAD
// holds, and for an entry its index and its name (nameSize bytes). False
// for a line that is none of a slot.
static bool readMarksRow(const char *line, size_t length, int *number, WadHolds *holds, int *index,
                         char *name, size_t nameSize)
{
    // Two digits ("01") or, from sound 100 on, three, then a blank.
    size_t at = 0;
    *number = 0;
    for (; at < 3 && at < length && line[at] >= '0' && line[at] <= '9'; at++)
        *number = *number * 10 + (line[at] - '0');
    if (at < 2 || at + 1 >= length || line[at] != ' ')
        return false;
    const char *rest = line + at + 1;
    size_t restLength = length - at - 1;
    while (restLength > 0 && rest[restLength - 1] == '\r')
        restLength--;
    if (restLength == 7 && strncmp(rest, "changed", 7) == 0) {
        *holds = HOLDS_OTHER;
        return true;
    }
    if (restLength == 7 && strncmp(rest, "unknown", 7) == 0) {
        *holds = HOLDS_UNKNOWN;
        return true;
    }
    size_t digits = 0;
    *index = 0;
    for (; digits < 4 && digits < restLength && rest[digits] >= '0' && rest[digits] <= '9'; digits++)
        *index = *index * 10 + (rest[digits] - '0');
    if (digits == 0 || digits + 1 >= restLength || rest[digits] != ' ' || restLength - digits - 1 >= nameSize)
        return false;
    memcpy(name, rest + digits + 1, restLength - digits - 1);
    name[restLength - digits - 1] = '\0';
    *holds = HOLDS_ENTRY;
    return true;
}

// Whether the entry at index of slot is the one named name: the list
// keeps the first NAME_LENGTH characters of a longer name.
static bool entryNamed(int slot, int index, const char *name)
{
    if (index < 0 || index >= entryCount[slot])
        return false;
    const char *own = entryName(entryAt(slot, index));
    size_t length = strlen(name) < (size_t)NAME_LENGTH ? strlen(name) : (size_t)NAME_LENGTH;
    return strlen(own) == length && strncmp(own, name, length) == 0;
}

// Make the entry at index (-1: none) the slot's only current one. False
// when the marks said so already.
static bool markOnly(int slot, int index)
{
    bool right = true;
    for (int i = 0; i < entryCount[slot]; i++)
        right = right && (entryMark(entryAt(slot, i)) == '*') == (i == index);
    if (right)
        return false;
    clearMarks(slot);
    if (index >= 0)
        entryAt(slot, index)->markName[0] = '*';
    return true;
}

// The note of corrected marks, toOriginal of them to entry 0, in the
// status bar until the next key.
static void tellCorrected(int corrected, int toOriginal)
{
    const char *where = homeKeepsIwad() ? "this home" : DOOM_WAD_NAME;
    const char *plural = corrected == 1 ? "" : "s";
    char note[80];
    if (toOriginal == corrected)
        snprintf(note, sizeof note, "%d sound%s of %s %s DOOM's own again: marked so.", corrected, plural,
                 where, corrected == 1 ? "is" : "are");
    else
        snprintf(note, sizeof note, "%d sound%s of %s %s not as marked: marked so.", corrected, plural, where,
                 corrected == 1 ? "was" : "were");
    showStatusNote(note);
}

int correctMarks(int slot)
{
    char program[INSERTER_PATH_SIZE];
    if (!formatInserterPath(program, sizeof program))
        return -1;
    // A WAD another program holds is waited for with a word, and Esc.
    char number[SLOT_NUMBER_SIZE];
    const char *args[3] = { "--marks", homeDir, number };
    if (slot >= 0)
        formatSoundNumber(slot, number);
    if (runInserterWatched(args, slot >= 0 ? 3 : 2) != 0)
        return -1;
    int corrected = 0;
    int toOriginal = 0;
    const char *line = lastProgramOutput();
    while (*line) {
        size_t length = strcspn(line, "\n");
        int sound = 0;
        WadHolds holds = HOLDS_UNKNOWN;
        int index = -1;
        char name[32];
        int s = -1;
        // An entry whose name is not the one tkins read in wavlist.dat (a
        // list not saved as it is here) is left as it is.
        if (readMarksRow(line, length, &sound, &holds, &index, name, sizeof name) &&
            (s = findSlotOfSound(sound)) >= 0 && (slot < 0 || s == slot) && holds != HOLDS_UNKNOWN &&
            (holds == HOLDS_OTHER || entryNamed(s, index, name)) &&
            markOnly(s, holds == HOLDS_ENTRY ? index : -1)) {
            corrected++;
            toOriginal += holds == HOLDS_ENTRY && index == 0;
        }
        line += length;
        if (*line == '\n')
            line++;
    }
    if (corrected > 0 && saveWavList())
        tellCorrected(corrected, toOriginal);
    return corrected;
}
