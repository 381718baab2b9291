// The sounds tkins knows by number: 01-61, the replaceable sounds of the
// first DOOM release in the order of the shipped sounds.dat, and 62-107,
// the other sounds of DOOM II's engine in the order of its sound table
// (the sounds that only DOOM II-type IWADs hold, and the six that
// Freedoom's DOOM-type IWAD adds). A number names the same lump whatever
// the WAD; a home's sounds.dat starts its line of a sound with the number.
#ifndef TK_INSERTER_SOUNDS_H
#define TK_INSERTER_SOUNDS_H

// Every sound of the table, numbered 01..SOUND_COUNT. Tonekiln's
// MAX_SLOT_COUNT (db/slots.h) must agree.
const int SOUND_COUNT = 107;
// The sounds of the first DOOM release, 01..61: the shipped data files
// hold one line or block each, and every home has at least these.
const int ORIGINAL_SOUND_COUNT = 61;
// The room a sounds.dat line of the table takes, its NUL included.
const int SOUNDS_DAT_LINE_SIZE = 40;

// One sound of DOOM's (a sound file's length and rate are a SoundInfo,
// platform/sound_info.h).
struct DoomSound {
    int number;        // 1..SOUND_COUNT
    const char *name;  // display name, at most 22 characters (21 from sound 100 on)
    const char *lump;  // lump name, upper case, at most 8 characters
};

// The sounds by number: SOUNDS[n - 1] is sound n.
extern const DoomSound SOUNDS[SOUND_COUNT];

// Index (0..SOUND_COUNT - 1) of the sound whose lump name is lump,
// case-insensitive; -1 when no sound has it.
int findSoundByLump(const char *lump);

// Index of the sound numbered text: one to three digits naming 1..
// SOUND_COUNT ("01", "7", "107"); -1 for anything else.
int parseSoundNumber(const char *text);

// The sounds.dat line of sound index i, laid out as the shipped file's:
// "NN. " and the name padded to 23 characters, or "NNN. " and the name
// padded to 22 from sound 100 on, so that the lump name always starts in
// column 28. line holds at least SOUNDS_DAT_LINE_SIZE bytes.
void formatSoundsDatLine(int i, char *line, int size);

#endif
