// The sound lists of a home as bytes: sounds.dat split into its lines (one
// a slot), wavlist.dat and wav.bak into their slot blocks, each as
// Tonekiln reads them, and the three given the slots of more sounds.
// --init gives the shipped 61-slot files the slots of the WAD's other
// sounds, --extend does the same to a home's own files: every byte of the
// lines and blocks already there is kept as it was.
//
// A home's slots: the first ORIGINAL_SOUND_COUNT lines are the sounds
// 01-61 by their place; every line after them starts with its sound's
// number ("62. Super shotgun ..."), and they follow in the order of the
// numbers. Tonekiln gives a slot whose block the list lacks wav.bak's
// block, else the entry of its default file; what lies behind the last
// block a slot has stays on disk as it is.
#ifndef TK_INSERTER_HOME_LISTS_H
#define TK_INSERTER_HOME_LISTS_H

#include <stddef.h>

#include "inserter/home.h"
#include "inserter/sounds.h"

// The longest name Tonekiln reads from a sounds.dat line; a longer line
// would be read as two slots.
const int SOUNDS_DAT_LINE_LIMIT = 55;

// Bytes [start, end) of a file.
struct TextSpan {
    size_t start;  // the first byte
    size_t end;    // behind the last one
};

// sounds.dat as slots.
struct SoundsDatLines {
    int count;                   // the slots: the lines, empty ones at the end left out
    TextSpan line[SOUND_COUNT];  // each line, its line end included
    int sound[SOUND_COUNT];      // the index in SOUNDS of each slot's sound
    size_t rest;                 // where what follows the last line begins (empty lines, a Ctrl-Z)
    bool lastLineEnded;          // the last line has its line end
};

// Split sounds.dat's size bytes at data into slots. False with a reason
// in why when Tonekiln would not take it as a home's: fewer lines than
// ORIGINAL_SOUND_COUNT or more than SOUND_COUNT, a line longer than
// SOUNDS_DAT_LINE_LIMIT, a line after the 61st without the number of a
// sound beyond them, a number given twice.
bool splitSoundsDat(const unsigned char *data, size_t size, SoundsDatLines *lines, char *why, size_t whySize);

// Tonekiln's fields of a list's entry lines: the first line (the mark and
// the name), the path line.
const int LIST_FIRST_LINE_FIELD = 19;
const int LIST_PATH_FIELD = 79;

// A list file as slot blocks.
struct ListBlocks {
    int count;                    // the whole blocks read, at most the number asked for
    TextSpan block[SOUND_COUNT];  // each block, its end line's line end included
    size_t rest;                  // where what follows the last block read begins
    bool lastBlockEnded;          // the last block's end line has its line end
};

// Split a list file's size bytes at data into at most wanted slot blocks,
// reading as Tonekiln does (backup: wav.bak's rule, any first character a
// mark). The data may end after any whole block. False with a reason in
// why when Tonekiln would reject what it read: a first line without a
// mark (wavlist.dat), a block that starts with its end line, the data
// ending inside a block, more added entries than Tonekiln takes.
bool splitListBlocks(const unsigned char *data, size_t size, bool backup, int wanted, ListBlocks *blocks,
                     char *why, size_t whySize);

// One entry of a slot block as Tonekiln reads it.
struct ListEntry {
    char mark;                         // ' ', or '*' for the slot's current sound
    char name[LIST_FIRST_LINE_FIELD];  // the first line's name, whole (Tonekiln shows 13 characters)
    char path[LIST_PATH_FIELD + 1];    // the path line; empty for the home directory and the name
};

// The entries of block, a slot block of data (size bytes) as
// splitListBlocks found it, in list order (entry 0 first): at most most of
// them into entries. Returns how many there are.
int readBlockEntries(const unsigned char *data, size_t size, TextSpan block, ListEntry *entries, int most);

// The home's three list files (DATA_FILE_NAMES order) with a slot for each
// sound of wanted (indexes into SOUNDS) they lack, in their places by
// number: new lines as formatSoundsDatLine makes them, new list blocks
// from wav.bak's block of that slot when it has one, else the default
// file's entry; slots the files have without a list block get theirs the
// same way. out holds the new files (malloc'd); *slots the slots in all,
// *added how many are new, *backupKept whether wav.bak could not be read
// as a list and stays as it was. False with a reason in why (nothing
// allocated) when sounds.dat or wavlist.dat cannot be taken (see
// splitSoundsDat and splitListBlocks) or memory runs out.
bool extendHomeLists(const unsigned char *const data[DATA_FILE_COUNT], const size_t sizes[DATA_FILE_COUNT],
                     const bool wanted[SOUND_COUNT], unsigned char *out[DATA_FILE_COUNT],
                     size_t outSizes[DATA_FILE_COUNT], int *slots, int *added, bool *backupKept, char *why,
                     size_t whySize);

#endif
