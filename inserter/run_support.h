// What the modes of tkins share: their messages, the paths of the command
// line, the run's WAD and its lumps, the outputs they write and the
// default sounds. Every function that fails has already told the user (one
// line on stderr) when it returns.
#ifndef TK_INSERTER_RUN_SUPPORT_H
#define TK_INSERTER_RUN_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#include "inserter/dmx.h"
#include "inserter/files.h"
#include "inserter/modes.h"
#include "inserter/pwad.h"
#include "inserter/sounds.h"
#include "inserter/wad.h"

const int WHY_SIZE = 512;  // a reason's room

// ---- Messages --------------------------------------------------------------

// One line "tkins: ..." on stdout, unless quiet.
void report(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Whether report prints nothing (-q): what only a report would say need
// not be made.
bool quietReports();
// The line told once when the WAD's lock is long in coming (the WAD layer's
// lock notice, set for every mode), on stdout also with -q: a run that
// stands still says why, and Tonekiln shows it and offers to give up.
void tellLockWait(int waitMs);
// One error line "tkins: ..." on stderr; returns status so callers can return it.
InsertStatus fail(InsertStatus status, const char *format, ...) __attribute__((format(printf, 2, 3)));

// ---- Paths and the run's WAD -----------------------------------------------

// The host path for a path argument: a host path that exists is taken as
// it is; anything else is a DOS path as Tonekiln stores it (drive,
// backslashes, 8.3 aliases, any case, relative to the current directory),
// whose last component need not exist yet. False when it names a drive or
// directory that does not exist.
bool resolveArgument(const char *arg, char *host, size_t size);
// The WAD of this run: the IWAD of a home that keeps it (home_wads.h:
// read it, never write it), else --wad, else DOOM.WAD (any case) in the
// current directory, then along PATH. Reported on failure.
InsertStatus locateWad(const Options *o, char *path, size_t size);
// locateWad for a run that has located its home already (locateHome).
struct HomeWadPaths;
InsertStatus locateWadOfHome(const Options *o, const HomeWadPaths *home, char *path, size_t size);
// The WAD of this run (see locateWad) and the host path out of the file
// or directory that option opt names, to be written. Reported on failure.
InsertStatus locateWadAndOutput(const Options *o, OptionId opt, char *wadPath, size_t wadSize, char *out,
                                size_t outSize);
// Open the WAD at path (see openWad). Reported on failure.
InsertStatus openWadOrFail(const char *path, bool forUpdate, Wad *wad);
// The preamble of the modes that only read the WAD: locate it, open it for
// reading and check it. Reported on failure (nothing is then open).
InsertStatus openRunWad(const Options *o, char *wadPath, size_t size, Wad *wad);
// The preamble of the modes that read the WAD and write one file (-e,
// --pwad): the WAD and the output that option opt names located, an output
// that is the WAD refused ("OUT is the WAD itself: " and selfRefusal,
// INSERT_BAD_USAGE), the output checked (see checkOutput), the temporaries
// dead runs left beside it cleared, then the WAD opened for reading.
// Reported on failure (nothing is then open).
InsertStatus openRunWadForOutput(const Options *o, OptionId opt, const char *selfRefusal, char *wadPath,
                                 size_t wadSize, char *out, size_t outSize, Wad *wad);
// The host path of the sound file -s names. INSERT_BAD_SOUND (reported)
// when there is none.
InsertStatus locateSource(const Options *o, char *source, size_t size);

// ---- Making the lump (modes_insert.cpp) ------------------------------------

// What a conversion said beyond the lump: the clipped samples and the peak.
struct LumpNotes {
    uint32_t clipped;
    uint32_t count;
    double peak;
};

// Make the lump that -x writes for the sound file at host path source
// (sourceArg as the user named it), shaped as o asks (-r, --gain, ...):
// the original lump again for a WAV that tkins extracted and nobody
// changed since, else the converted sound. A marked WAV that was changed
// since gives its samples without the pads it was extracted with (the lump
// gets new ones). The same file and options always give the same bytes.
// *lump is malloc'd; how says how it was made. Reported on failure.
InsertStatus makeLump(const Options *o, const char *sourceArg, const char *source, unsigned char **lump,
                      uint32_t *lumpSize, char *how, size_t howSize, LumpNotes *notes);

// ---- Outputs ---------------------------------------------------------------

// An output about to be replaced must not be the WAD (by any name: the
// same file) nor anything but a regular file. Reported on failure.
InsertStatus checkOutput(const char *out, const char *outArg, const char *wadPath);
// Write size bytes of data as the file out (outArg as the user named it)
// through a staged temporary, then sync its directory. Reported on failure
// (nothing is then left behind).
InsertStatus writeOutputFile(const char *out, const char *outArg, const void *data, size_t size);
// Write the count lumps as a PWAD, the file out (see writeOutputFile);
// *size gets the PWAD's size. Reported on failure.
InsertStatus writePwadFile(const char *out, const char *outArg, const PwadLump *lumps, int count,
                           size_t *size);
// Make directory dir (dirArg as the user named it) if it is missing (*made
// says so) and clear the temporaries an earlier run left in it. Reported
// on failure.
InsertStatus prepareDirectory(const char *dir, const char *dirArg, bool *made);

// ---- The sounds of the WAD -------------------------------------------------

// The sound the command line names, for messages: "DSPISTOL (01 Pistol)",
// or the lump name alone for a lump that is none of the 61.
void describeSound(const Options *o, char *text, size_t size);
// The lump named lump of the open WAD (at wadPath): its index and its
// bytes, malloc'd. Reported on failure (INSERT_BAD_WAD).
InsertStatus readTargetLump(const Wad *wad, const char *wadPath, const char *lump, int *index,
                            unsigned char **data, uint32_t *size);
// The columns -l gives a lump's sound; "-" where it is not known.
struct SoundColumns {
    char rate[16];     // Hz
    char count[16];    // samples
    char seconds[16];  // its length, two decimals
};
// The columns of the DMX sound in lump (size bytes) into *columns; false,
// the columns left as they were, when lump is not a DMX sound.
bool fillSoundColumns(const unsigned char *lump, uint32_t size, SoundColumns *columns);
// What data (size bytes) is against the lump named lump of wad as it was
// before tkins first changed it: "original" when it is that lump,
// "changed" when it differs, "new" when the original has no such lump.
const char *stateAgainstOriginal(const Wad *wad, const char *lump, const unsigned char *data, uint32_t size);
// The marked WAV of the lump named lump: malloc'd bytes, and in *info the
// lump's rate and counts (its pointers are null). INSERT_BAD_WAD (reported)
// when the WAD lacks it or it is not a DMX sound.
InsertStatus extractWav(const Wad *wad, const char *wadPath, const char *lump, unsigned char **wav,
                        size_t *wavSize, DmxSound *info);

// ---- The default sounds ----------------------------------------------------

// Whether the WAD holds sound index i of the table: every one of the first
// ORIGINAL_SOUND_COUNT must be there (a WAD without one is refused); of the
// others, those whose lump its directory has.
bool wadHoldsSound(const Wad *wad, int i);
// The default file of a sound from its lump's bytes: the marked WAV, or
// the stand-in of a lump that is no DMX sound (see dmx.h). INSERT_BAD_WAD
// (reported, naming lump in wadPath) when it cannot be made.
InsertStatus makeDefaultWav(const char *wadPath, const char *lump, const unsigned char *data, uint32_t size,
                            unsigned char **wav, size_t *wavSize);
// The default files of the table's sounds that the WAD at wadPath holds
// (see wadHoldsSound), every one read and made; wavs[i] is null for a
// sound it does not hold. On failure (reported: INSERT_BAD_WAD or the
// open's status) nothing is left allocated.
InsertStatus extractDefaults(const char *wadPath, unsigned char *wavs[SOUND_COUNT],
                             size_t sizes[SOUND_COUNT]);
// The same as extractDefaults from the WAD as it was before tkins first
// changed it (tkins keeps that directory and those bytes for --revert): a
// home's defaults are DOOM's own sounds, never the user's replacements. A
// WAD that another program rebuilt since is refused.
InsertStatus readOriginalDefaults(const char *wadPath, unsigned char *wavs[SOUND_COUNT],
                                  size_t sizes[SOUND_COUNT]);
// Free what extractDefaults gave.
void freeDefaults(unsigned char *wavs[SOUND_COUNT]);
// How many of wavs are there.
int countDefaults(unsigned char *const wavs[SOUND_COUNT]);
// The name of sound i's default file, DSxxxx.WAV.
void defaultSoundName(int i, char *name, size_t size);
// Every DIR/DSxxxx.WAV of a sound that wavs holds that exists is a regular
// file and not the WAD. Reported on failure.
InsertStatus checkDefaultsPlaces(const char *dir, const char *wadPath,
                                 unsigned char *const wavs[SOUND_COUNT]);
// The sounds wavs holds as DIR/DSxxxx.WAV, staged under temporary names.
// On failure (reported, INSERT_WRITE_FAILED) none is left.
InsertStatus stageDefaults(const char *dir, unsigned char *wavs[SOUND_COUNT], const size_t sizes[SOUND_COUNT],
                           TrustedFile staged[SOUND_COUNT]);
// Rename count staged files into place, in order (those with nothing
// staged are skipped); after a failure (reported) the rest are discarded.
InsertStatus commitAll(TrustedFile staged[], int count);

// ---- A home ---------------------------------------------------------------

// Take the exclusive lock of the existing directory dir (flock on the
// directory itself, so it dies with its holder), waiting a while for
// another --init or --extend that holds it. The lock's descriptor in *fd.
// Reported on failure.
InsertStatus lockHomeDirectory(const char *dir, const char *dirArg, int *fd);

#endif
