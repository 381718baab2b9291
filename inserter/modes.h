// The modes of tkins, each a function that takes the parsed command line
// and returns the run's outcome, so that tests can run them in-process. A
// mode reports on stdout (one line per step, unless quiet) and on stderr
// (one line per error); on any error nothing has been changed.
#ifndef TK_INSERTER_MODES_H
#define TK_INSERTER_MODES_H

#include "inserter/wad.h"

enum Mode {
    MODE_NONE,
    MODE_INSERT,    // NN or -n, -s FILE
    MODE_EXTRACT,   // NN or -n, -e OUT.wav
    MODE_PLAY,      // NN or -n, -p: the WAD's own sound
    MODE_LIST,      // -l
    MODE_DEFAULTS,  // --defaults DIR
    MODE_INIT,      // --init DIR
    MODE_PWAD,      // --pwad OUT.wad
    MODE_REVERT,    // --revert
    MODE_RECORD,    // [NN] --record OUT.WAV (inserter/record.cpp)
    MODE_HELP,      // --help
    MODE_VERSION,   // --version
};

enum OptionId {
    OPT_SOUND_NAME,
    OPT_SOURCE,
    OPT_WRITE,
    OPT_QUIET,
    OPT_RATE,
    OPT_EXTRACT,
    OPT_LIST,
    OPT_DEFAULTS,
    OPT_INIT,
    OPT_PWAD,
    OPT_REVERT,
    OPT_WAD,
    OPT_HELP,
    OPT_VERSION,
    OPT_GAIN,
    OPT_NORMALIZE,
    OPT_PLAY,
    OPT_COPY,
    OPT_RECORD,
    OPT_TRIM,
    OPT_MATCH,
    OPT_COUNT
};

// The parsed command line.
struct Options {
    Mode mode;                     // what the run does
    int sound;                     // index 0..60 when the sound came as NN or is one of the 61, else -1
    char lump[LUMP_NAME_SIZE];     // the lump, upper case; empty when none was named
    const char *value[OPT_COUNT];  // the value of each option given (the option text for a flag)
    bool write;                    // -x
    bool quiet;                    // -q
    bool play;                     // -p
    unsigned rate;                 // -r, 0 for the automatic choice
    double gainDb;                 // --gain, 0 for none
    bool normalize;                // --normalize
    bool trim;                     // --trim
    bool match;                    // --match
};

// Options for mode with nothing given: no sound, no values, every flag off.
void clearOptions(Options *o, Mode mode);
// -q: the modes report nothing on stdout (errors still go to stderr).
void setQuietReports(bool quiet);

// NN -s FILE (or -n DSNAME): convert FILE and, with -x, write it into the
// WAD; -p plays it (without -x the WAD is not needed).
InsertStatus runInsert(const Options *o);
// NN -e OUT.WAV: the sound as a marked WAV.
InsertStatus runExtract(const Options *o);
// NN -p: play what the WAD holds for the sound.
InsertStatus runPlayWad(const Options *o);
// -l: the table of the 61 sounds and their state.
InsertStatus runList(const Options *o);
// --defaults DIR: the 61 sounds as DIR/DSxxxx.WAV.
InsertStatus runDefaults(const Options *o);
// --init DIR: a Tonekiln home (inserter/init.cpp).
InsertStatus runInit(const Options *o);
// --pwad OUT.WAD: the changed sounds as a PWAD.
InsertStatus runPwad(const Options *o);
// --revert: the original WAD again.
InsertStatus runRevert(const Options *o);
// The mode o names (help and version aside, which are the command line's):
// quiet set from o, then the mode's function. INSERT_BAD_USAGE for none.
InsertStatus runMode(const Options *o);

#endif
