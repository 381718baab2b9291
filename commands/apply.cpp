// Apply: make the selected candidate the slot's current sound and have the
// sound inserter write it into DOOM.WAD.
#include "commands/commands.h"

#include "commands/engine.h"
#include "commands/inserter_run.h"
#include "commands/play.h"
#include "db/data_files.h"
#include "db/slots.h"
#include "platform/console.h"
#include "platform/doom_names.h"
#include "platform/dos.h"
#include "platform/dos_shown.h"
#include "platform/home_record.h"
#include "platform/host_files.h"
#include "platform/process.h"
#include "platform/text.h"
#include "ui/dialogs.h"
#include "ui/layout.h"
#include "ui/panes.h"
#include "ui/saved_screen.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void formatSoundNumber(int slot, char *text)
{
    // Sound numbers are 1..999 (db/data_files.h); taken modulo 1000 so
    // that the format is seen to fit.
    snprintf(text, SLOT_NUMBER_SIZE, "%02u", (unsigned)slotSoundNumber(slot) % 1000u);
}

// The description line, where the cursor rests while the inserter runs.
static void selectDescriptionLine()
{
    selectBox(DESCRIPTION_LINE);
    setBackground(COLOUR_BLACK);
}

// The sound's name from its sounds.dat line ("01. Pistol    DSPISTOL").
static void soundNameOf(int slot, char *name, size_t size)
{
    const char *line = soundNames[slot];
    size_t prefix = (size_t)soundNumberPrefix(line);
    const char *start = strlen(line) > prefix ? line + prefix : line;
    const char *end = strstr(start, "  ");
    size_t length = end ? (size_t)(end - start) : strlen(start);
    if (length >= size)
        length = size - 1;
    memcpy(name, start, length);
    name[length] = '\0';
}

void formatSoundName(int slot, char *text, size_t size)
{
    char number[SLOT_NUMBER_SIZE];
    char name[SOUND_NAME_SIZE];
    formatSoundNumber(slot, number);
    soundNameOf(slot, name, sizeof name);
    snprintf(text, size, "%s. %s", number, name);
}

// The status bar says what DOOM.WAD (or SOUNDS.WAD) now holds, until the
// next key. The file goes by the long name the host gives it (its 8.3
// name when it has none), cut in the middle where the line is too short.
static void tellApplied(int slot, const WavEntry *entry)
{
    char name[SCREEN_W];
    soundNameOf(slot, name, sizeof name);
    char number[SLOT_NUMBER_SIZE];
    formatSoundNumber(slot, number);
    char file[HOST_PATH_SIZE];
    if (!hostNameOf(entry->path, file, sizeof file))
        copyText(file, sizeof file, entryName(entry));
    static const char APPLIED[] = "Applied: ";
    char rest[SCREEN_W * 2];
    if (!homeKeepsIwad()) {
        snprintf(rest, sizeof rest, " is now sound %s (%s) in " DOOM_WAD_NAME, number, name);
    } else {
        // The note says which file changed, and that the IWAD did not; the
        // sound's name goes where the line is too short for it.
        snprintf(rest, sizeof rest, " is sound %s (%s) in " HOME_PWAD_NAME "; the IWAD stays as it is",
                 number, name);
        if (strlen(APPLIED) + strlen(file) + strlen(rest) >= (size_t)SCREEN_W)
            snprintf(rest, sizeof rest, " is sound %s in " HOME_PWAD_NAME "; the IWAD stays as it is",
                     number);
    }
    int room = SCREEN_W - 1 - (int)strlen(APPLIED) - (int)strlen(rest);
    char shown[SCREEN_W + 1];
    shortenMiddle(file, room > 12 ? room : 12, shown);
    char note[SCREEN_W * 4];
    snprintf(note, sizeof note, "%s%s%s", APPLIED, shown, rest);
    showStatusNote(note);
}

// The inserter says on stdout when the sound it wrote clips, with the
// options that avoid it: a clipping sound is written all the same, so the
// line and its remedy go to the user in a box.
static void tellClipping(int slot, const char *output)
{
    const char *line = strstr(output, "warning: ");
    if (!line || !strstr(line, "clip"))
        return;
    line += strlen("warning: ");
    char text[INSERTER_REASON_SIZE];
    size_t length = strcspn(line, "\r\n");
    if (length >= sizeof text)
        length = sizeof text - 1;
    memcpy(text, line, length);
    text[length] = '\0';
    char first[INSERTER_REASON_SIZE];
    char second[INSERTER_REASON_SIZE];
    splitReason(text, first, second);
    char number[SLOT_NUMBER_SIZE];
    formatSoundNumber(slot, number);
    char remedy[INSERTER_REASON_SIZE];
    snprintf(remedy, sizeof remedy, "Run tkins %s -s FILE -x with that option, or make it quieter.", number);
    // MESSAGE_BOX has a fourth row above its footer.
    const char *lines[4] = { homeKeepsIwad() ? "The sound is in " HOME_PWAD_NAME ", but it clips:"
                                             : "The sound is in " DOOM_WAD_NAME ", but it clips:",
                             first, second[0] ? second : nullptr, remedy };
    showNotice(MESSAGE_BOX, lines, 4, "Press any key");
}

// The box of a sound that was not put into DOOM.WAD: the reason, or the
// path and what it is when it is no file, over two lines where it is long.
static void tellNotPut(const char *why, const char *kind)
{
    char given[INSERTER_REASON_SIZE];
    if (kind != nullptr)
        snprintf(given, sizeof given, "%s: %s, not a sound file", why, kind);
    else
        copyText(given, sizeof given, why);
    // The file as the host names it, not in its DOS form.
    char reason[INSERTER_REASON_SIZE];
    hostFormsInText(given, getenv("HOME"), reason, sizeof reason);
    char first[INSERTER_REASON_SIZE];
    char second[INSERTER_REASON_SIZE];
    splitReason(reason, first, second);
    showMessage(homeKeepsIwad() ? "ERROR: the sound was not put into " HOME_PWAD_NAME "."
                                : "ERROR: the sound was not put into " DOOM_WAD_NAME ".",
                first, second);
}

void applyWavEntry(int slot, short *wavCursor, short *wavTop)
{
    static char marks[MAX_ADDITIONAL_ENTRIES + 1];
    WavEntry *entry = entryAt(slot, wavCursor[slot]);
    int index = wavCursor[slot];

    // The marks say what DOOM.WAD holds: they change only when the new
    // sound is in it. A failed apply puts them back as they were.
    int count = entryCount[slot];
    copyMarks(slot, marks);
    clearMarks(slot);

    char foundName[DOS_NAME_SIZE];
    if (findFile(entry->path, foundName) != 0) {
        // Something that is no file (a FIFO, a directory) is not missing.
        const char *kind = specialFileKind(entry->path);
        if (kind != nullptr) {
            restoreMarks(slot, marks, count);
            tellNotPut(entry->path, kind);
            return;
        }
        RemoveResult removed = REMOVE_NO_ENTRY;
        if (askRemoveMissing()) {
            forgetPlayingEntry(entry);
            removed = removeEntry(slot, index);
        }
        if (removed == REMOVE_DONE) {
            // The other entries keep their marks.
            memmove(marks + index, marks + index + 1, (size_t)(count - index - 1));
            count--;
            wavCursor[slot]--;
        } else if (removed == REMOVE_REFUSED_DEFAULT) {
            showCannotDeleteDefault();
        }
        restoreMarks(slot, marks, count);
        return;
    }

    entry->markName[0] = '*';
    drawWavList(slot, wavTop[slot], wavCursor[slot]);

    selectDescriptionLine();
    SavedScreen saved;
    saveArea(&saved, WHOLE_SCREEN);
    flushAllStreams();
    char why[INSERTER_REASON_SIZE];
    InserterRun run = insertSound(slot, entry->path, false, why, sizeof why);
    restoreArea(&saved);

    // A sound that never reached DOOM.WAD must not show as current.
    if (run != INSERTER_DONE) {
        restoreMarks(slot, marks, count);
        drawWavList(slot, wavTop[slot], wavCursor[slot]);
        tellNotPut(why, nullptr);
        // A run that failed may have got further than it says: the WAD is
        // asked what it holds (not after a wait for its lock given up,
        // which would only wait again).
        if (run == INSERTER_FAILED)
            correctMarks(slot);
        selectDescriptionLine();
    } else {
        tellApplied(slot, entry);
        tellClipping(slot, lastProgramOutput());
        selectDescriptionLine();
    }

    moveCursor(1, 1);
    clearToLineEnd();
}
