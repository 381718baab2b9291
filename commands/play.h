// Play: hear the selected candidate as DOOM will play it. The sound
// inserter plays it (`tkins NN -s PATH -p`) as a child that Tonekiln does
// not wait for, so the screen and every key go on working; the next play,
// Space again, or the end of the program stops it.
#ifndef TK_COMMANDS_PLAY_H
#define TK_COMMANDS_PLAY_H

#include "db/slots.h"
#include "platform/background.h"

// Space: on the entry that plays, stop it; otherwise stop any sound that
// plays and play the selected entry of the slot. A missing file or one
// that is not a sound gets an error box and nothing plays.
void playWavEntry(int slot, const short *wavCursor);

// The entry is about to leave the list: when it plays, its sound stops,
// and it is forgotten (a new entry may come to stand where it was).
void forgetPlayingEntry(const WavEntry *entry);

// Once per idle pass: reap a sound that has ended; when it ended with an
// error (no audio) its one line shows on the status line for a few
// seconds, then the status line comes back.
void checkPlayback();

// The tick by which checkPlayback wants its next call: a second after its
// last look while a sound plays (to drain its stderr, and to find an end
// nothing told of: the end itself wakes the console's timed wait, see
// consoleWokenByChild), the end of the notice while one shows, else
// LONG_MAX; the tick now when the count went round at midnight.
long playbackDueTick();

// Stop the sound playing and put the status line back; at the end of the
// program.
void stopPlayback();

// The child that plays (for tests: whether it runs, its process id).
const BackgroundProgram *playbackProgram();

#endif
