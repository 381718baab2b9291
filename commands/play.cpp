// Play: the sound inserter as a child run in the background, and the
// status line that tells why a sound could not be played.
#include "commands/play.h"

#include "commands/commands.h"
#include "commands/inserter_run.h"
#include "db/slots.h"
#include "platform/background.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/dos_shown.h"
#include "platform/sound_info.h"
#include "ui/dialogs.h"
#include "ui/geometry.h"
#include "ui/layout.h"
#include "ui/saved_screen.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char CANNOT_PLAY[] = "ERROR: the sound cannot be played.";

// The status bar while it tells of a failed play: what it held before,
// and the tick count when the notice goes.
static const int NOTICE_TICKS = 55;  // about 3 s at 18.2 ticks a second
static const int LOOK_TICKS = 18;    // a look at the playing child about once a second
static SavedScreen savedStatus;
static SavedScreen noticeCells;  // the status bar as the notice left it
static bool noticeShown = false;
static long noticeEnds = 0;

// Put back what the notice covered, unless something newer stands on the
// status line by now (an apply's note): that stays.
static void endNotice()
{
    if (!noticeShown)
        return;
    SavedScreen now;
    saveArea(&now, STATUS_BAR);
    if (memcmp(now.cells, noticeCells.cells, (size_t)SCREEN_W * 2) == 0)
        restoreArea(&savedStatus);
    noticeShown = false;
}

// One line on the status line, white on red, cut at its end.
static void showNotice(const char *text)
{
    if (!noticeShown)
        saveArea(&savedStatus, STATUS_BAR);
    noticeShown = true;
    noticeEnds = elapsedTicks() + NOTICE_TICKS;
    char line[SCREEN_W + 1];
    snprintf(line, sizeof line, " %.78s", text);
    scrollOnWrap = 0;
    selectBox(STATUS_BAR);
    setColours(COLOUR_WHITE, COLOUR_RED);
    writeText(line);
    clearToLineEnd();
    scrollOnWrap = 1;
    saveArea(&noticeCells, STATUS_BAR);
    presentConsole();
}

// The error box, the reason split over two lines where it is long.
static void showCannotPlay(const char *why)
{
    char first[INSERTER_REASON_SIZE];
    char second[INSERTER_REASON_SIZE];
    char reason[INSERTER_REASON_SIZE];
    hostFormsInText(why, getenv("HOME"), reason, sizeof reason);  // the file as the host names it
    splitReason(reason, first, second);
    showMessage(CANNOT_PLAY, first, second);
}

// The sound inserter that plays, and the entry it plays, null when none.
// The entry itself is kept, not its place in the list: an add or a delete
// before it moves it, and it still is the one that plays.
static BackgroundProgram player = BACKGROUND_IDLE;
static const WavEntry *playingEntry = nullptr;
static long lastLook = 0;  // the tick of checkPlayback's last look

void playWavEntry(int slot, const short *wavCursor)
{
    // Space on the entry that plays stops it, and that is all; on
    // another entry it stops it and plays that one.
    const WavEntry *entry = entryAt(slot, wavCursor[slot]);
    int status = 0;
    if (pollBackgroundProgram(&player, &status) == BACKGROUND_RUNNING) {
        stopBackgroundProgram(&player);
        if (entry == playingEntry) {
            playingEntry = nullptr;
            return;
        }
    }
    playingEntry = nullptr;
    endNotice();
    char foundName[DOS_NAME_SIZE];
    SoundInfo info;
    char why[INSERTER_REASON_SIZE];
    if (findFile(entry->path, foundName) != 0) {
        const char *kind = specialFileKind(entry->path);
        if (kind != nullptr)
            snprintf(why, sizeof why, "%s: %s, not a sound file", entry->path, kind);
        else
            snprintf(why, sizeof why, "%s: file not found", entry->path);
        showCannotPlay(why);
        return;
    }
    if (!readSoundInfo(entry->path, &info, why, sizeof why)) {
        showCannotPlay(why);
        return;
    }
    // tkins would refuse it after a moment, on the status line: the box
    // says it now, whole.
    if (info.seconds > SOUND_MAX_SECONDS) {
        snprintf(why, sizeof why, "%s: %.1f s long, more than the limit of %d s", entry->path, info.seconds,
                 SOUND_MAX_SECONDS);
        showCannotPlay(why);
        return;
    }
    char number[SLOT_NUMBER_SIZE];
    formatSoundNumber(slot, number);
    char program[INSERTER_PATH_SIZE];
    formatInserterPath(program, sizeof program);
    const char *args[4] = { number, "-s", entry->path, "-p" };
    if (!startBackgroundProgram(&player, program, args, 4)) {
        showCannotPlay(backgroundError(&player));
        return;
    }
    playingEntry = entry;
}

void forgetPlayingEntry(const WavEntry *entry)
{
    if (entry != playingEntry)
        return;
    stopBackgroundProgram(&player);
    playingEntry = nullptr;
}

void checkPlayback()
{
    lastLook = elapsedTicks();
    int status = 0;
    BackgroundState state = pollBackgroundProgram(&player, &status);
    if (state == BACKGROUND_ENDED && status != 0) {
        const char *line = backgroundError(&player);
        char text[SCREEN_W + 1];
        if (line[0])
            snprintf(text, sizeof text, "%s", line);
        else
            snprintf(text, sizeof text, "tkins ended with status %d", status);
        showNotice(text);
        return;
    }
    long now = elapsedTicks();
    // The tick count starts again at midnight.
    if (noticeShown && (now >= noticeEnds || now < noticeEnds - NOTICE_TICKS)) {
        endNotice();
        presentConsole();
    }
}

long playbackDueTick()
{
    long now = elapsedTicks();
    long due = LONG_MAX;
    if (backgroundProgramRunning(&player))
        due = now < lastLook ? now : lastLook + LOOK_TICKS;
    if (noticeShown) {
        long ends = now < noticeEnds - NOTICE_TICKS ? now : noticeEnds;  // the count went round
        due = ends < due ? ends : due;
    }
    return due;
}

void stopPlayback()
{
    stopBackgroundProgram(&player);
    endNotice();
}

const BackgroundProgram *playbackProgram() { return &player; }
