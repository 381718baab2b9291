// The names both programs agree on: the file DOOM's sounds are written
// into, as the DOOM directory and a Tonekiln home hold it, and the words
// tkins uses when another program holds that file's lock, which Tonekiln
// looks for in what tkins writes.
#ifndef TK_PLATFORM_DOOM_NAMES_H
#define TK_PLATFORM_DOOM_NAMES_H

// DOOM's IWAD: Tonekiln looks for it in the DOOM directory and along PATH,
// tkins opens it when no --wad is given and links or copies it into a new
// home under this name. Names are matched without regard to case. A macro,
// so that messages and usage texts are put together from literals
// ("into " DOOM_WAD_NAME " as").
#define DOOM_WAD_NAME "DOOM.WAD"

// In the line tkins writes on stdout (also with -q) once it has waited a
// second for the WAD's lock, and in its error line when it stopped
// waiting. SIGUSR1 while it waits makes it stop waiting (nothing written).
#define WAD_IN_USE "in use by another program"

#endif
