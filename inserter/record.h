// tkins --record, and the --trim and --match of every conversion.
//
// --record: a take from the capture device (SDL2, loaded to record
// as it is to play), opened as signed 16-bit mono at 44100 Hz (SDL
// converts from what the hardware gives), trimmed (trim.h), level-matched
// on request (loudness.h) and written as a 16-bit mono WAV.
//
// The run talks on its standard streams, so that Tonekiln can run it as a
// child and never wait on the audio device itself:
//   stdout, at least ten times a second while it records:
//     level PEAK CLIP SECONDS   the peak since the last line in dBFS (one
//                               decimal, -99.9 for silence), 1 when a
//                               sample reached full scale else 0, and the
//                               length of the take so far
//   stdout, last: saved PATH    the take's file (or nothing when none is kept)
//   stdin: a line stops the take: "discard" keeps nothing, "match" keeps it
//     level-matched to the sound named on the command line, any other line
//     keeps it (matched when --match was given). SIGTERM, SIGINT and
//     RECORD_MAX_SECONDS stop it as a line does; the end of stdin does not.
#ifndef TK_INSERTER_RECORD_H
#define TK_INSERTER_RECORD_H

#include <stddef.h>
#include <stdint.h>

#include "inserter/audio.h"
#include "inserter/modes.h"

const unsigned RECORD_RATE = 44100;     // Hz, the take's rate
const int RECORD_MAX_SECONDS = 30;      // a take stops by itself at this length
const int RECORD_LEVEL_MS = 50;         // a level line this often
const unsigned TAKE_MAX_NUMBER = 9999;  // REC0001.WAV .. REC9999.WAV
const char TAKE_NAME_FORM[] = "REC%04u.WAV";

// The bytes of a 16-bit mono PCM WAV of n samples at rate, malloc'd into
// *wav and *size. False when it would be too large for a WAV.
bool makeWav16(const int16_t *samples, uint32_t n, unsigned rate, unsigned char **wav, size_t *size);

// The loudness --match brings a sound to: that of the sound o->lump
// replaces, from the WAD's original lump when the WAD still holds it,
// else from the home's default sound (DSxxxx.WAV in the current
// directory, as --init writes it). from tells which. Reported on failure:
// INSERT_BAD_SOUND when the loudness meter (libebur128) cannot be loaded.
InsertStatus findMatchTarget(const Options *o, double *lufs, char *from, size_t fromSize);

// Convert input (the source sourceArg) for its lump as o says: as
// convertSoundWithGain does, or trimmed and levelled with --trim and
// --match. shaped gets what they did ("; trimmed ..."), empty without
// them. Reported on failure: INSERT_BAD_SOUND, INSERT_SILENT_TAKE (the
// trim found nothing), or findMatchTarget's status.
InsertStatus convertForLump(const Options *o, const char *sourceArg, SoundInput *input, ConvertedSound *sound,
                            char *shaped, size_t shapedSize);

// [NN] --record OUT: record a take and write it to OUT, a file that must
// not exist yet, or into the directory OUT as the first free RECnnnn.WAV.
// INSERT_NO_AUDIO without a capture device, INSERT_SILENT_TAKE when the
// take holds nothing (a muted microphone); nothing is then written.
InsertStatus runRecord(const Options *o);

#endif
