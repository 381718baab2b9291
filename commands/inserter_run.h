// Running the sound inserter for one sound, shared by apply and restore.
#ifndef TK_COMMANDS_INSERTER_RUN_H
#define TK_COMMANDS_INSERTER_RUN_H

#include <stddef.h>

#include "ui/geometry.h"

// Room for a reason runInserter gives, and for each half splitReason makes.
const int INSERTER_REASON_SIZE = 128;

// The sound inserter's path, homeDir followed by "tkins.exe", into path
// (size bytes, INSERTER_PATH_SIZE holds every homeDir). False if it was cut.
bool formatInserterPath(char *path, size_t size);

// Run the sound inserter for slot (0..slotCount - 1) with its sound
// number ("01".."107", formatSoundNumber), "-s", path, "-x" (and "-q" when quiet) in the
// current directory and wait for it. True when it ran and exited with status 0; otherwise false and a
// one-line reason in why: the first line the inserter wrote on stderr, or
// why it could not start.
bool runInserter(int slot, const char *path, bool quiet, char *why, size_t whySize);

// Split a reason too long for one message line at the last blank that
// keeps the first part within MESSAGE_LINE_WIDTH (or at the width when
// there is none). first and second hold INSERTER_REASON_SIZE; second is
// empty when the reason fits one line.
void splitReason(const char *why, char *first, char *second);

#endif
