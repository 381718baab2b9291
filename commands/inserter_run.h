// Running the sound inserter for one sound, shared by apply and restore.
#ifndef TK_COMMANDS_INSERTER_RUN_H
#define TK_COMMANDS_INSERTER_RUN_H

#include <stddef.h>

#include "ui/geometry.h"

// Room for a reason insertSound gives, and for each half splitReason makes.
const int INSERTER_REASON_SIZE = 128;

// The sound inserter's path, homeDir followed by "tkins.exe", into path
// (size bytes, INSERTER_PATH_SIZE holds every homeDir). False if it was cut.
bool formatInserterPath(char *path, size_t size);

// Run the sound inserter with argCount arguments (args) in the current
// directory and wait for it, watched: while it waits for another program's
// lock on DOOM.WAD a box says so and Esc makes it give up (SIGUSR1: it
// ends without writing). Its exit status, as runProgramAndWait gives it.
int runInserterWatched(const char *const *args, int argCount);

// Between holdInserterPath(true) and holdInserterPath(false) (a restore's
// 61 runs) the inserter's host file is found once, by the first run, not
// again by each: looking it up on the DOS drive lists the home directory.
void holdInserterPath(bool hold);

// How a run of the sound inserter went.
enum InserterRun {
    INSERTER_DONE,        // it ran and exited with status 0: the sound is in DOOM.WAD
    INSERTER_FAILED,      // it failed, or could not start
    INSERTER_WAD_IN_USE,  // another program held DOOM.WAD's lock until tkins stopped waiting
    INSERTER_GAVE_UP,     // the user gave up waiting for that lock (Esc), or the program is to end
};

// Run the sound inserter for slot (0..slotCount - 1) with its sound
// number ("01".."107", formatSoundNumber), "-s", path, "-x" (and "-q" when
// quiet) in the current directory and wait for it. While tkins waits for
// another program's lock on DOOM.WAD, a box says so and Esc gives up (the
// run then ends without writing). Anything but INSERTER_DONE comes with a
// one-line reason in why: the first line the inserter wrote on stderr, or
// why it could not start.
InserterRun insertSound(int slot, const char *path, bool quiet, char *why, size_t whySize);

// Split a reason too long for one message line at the last blank that
// keeps the first part within MESSAGE_LINE_WIDTH (or at the width when
// there is none). first and second hold INSERTER_REASON_SIZE; second is
// empty when the reason fits one line.
void splitReason(const char *why, char *first, char *second);

#endif
