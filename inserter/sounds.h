// The 61 replaceable DOOM sounds, in the order of the sound numbers 01-61
// that tkins takes and of the lines of sounds.dat.
#ifndef TK_INSERTER_SOUNDS_H
#define TK_INSERTER_SOUNDS_H

// The number of sounds, numbered 01..61; Tonekiln's SLOT_COUNT
// (db/slots.h) must agree.
const int SOUND_COUNT = 61;

// One of DOOM's replaceable sounds (a sound file's length and rate are a
// SoundInfo, platform/sound_info.h).
struct DoomSound {
    int number;        // 1..61
    const char *name;  // display name, at most 22 characters
    const char *lump;  // lump name, upper case, at most 8 characters
};

// The 61 sounds, index i being sound number i + 1.
extern const DoomSound SOUNDS[SOUND_COUNT];

// Index (0..60) of the sound whose lump name is lump, case-insensitive;
// -1 when no sound has it.
int findSoundByLump(const char *lump);

// Index (0..60) of the sound numbered text: "01".."61" (or "1".."9");
// -1 for anything else.
int parseSoundNumber(const char *text);

// The sounds.dat line of sound index i: "NN. " + name padded to 23 + lump.
// line holds at least 40 bytes.
void formatSoundsDatLine(int i, char *line, int size);

#endif
