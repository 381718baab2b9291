// The modes of tkins, each a function that takes the parsed command line
// and returns the run's outcome, so that tests can run them in-process. A
// mode reports on stdout (one line per step, unless quiet) and on stderr
// (one line per error); on any error nothing has been changed.
//
// runMode dispatches through the table of modes in modes.cpp; each group of
// modes has its file (named below each entry), what they share is in
// run_support.h.
#ifndef TK_INSERTER_MODES_H
#define TK_INSERTER_MODES_H

#include "inserter/wad.h"

// What a run does: the mode its options select.
enum Mode {
    MODE_NONE,       // none selected yet
    MODE_INSERT,     // NN or -n, -s FILE
    MODE_EXTRACT,    // NN or -n, -e OUT.wav
    MODE_PLAY,       // NN or -n, -p: the WAD's own sound
    MODE_LIST,       // -l
    MODE_DEFAULTS,   // --defaults DIR
    MODE_INIT,       // --init DIR
    MODE_EXTEND,     // --extend DIR
    MODE_PWAD,       // --pwad OUT.wad
    MODE_REVERT,     // --revert
    MODE_RECORD,     // [NN] --record OUT.WAV (inserter/record.cpp)
    MODE_KEEP_IWAD,  // --keep-iwad DIR
    MODE_MARKS,      // [NN] --marks DIR
    MODE_HELP,       // --help
    MODE_VERSION,    // --version
};

// The options of the command line, as Options.value holds them (the
// option table of main.cpp gives each its text).
enum OptionId {
    OPT_SOUND_NAME,  // -n DSNAME
    OPT_SOURCE,      // -s FILE
    OPT_WRITE,       // -x
    OPT_QUIET,       // -q
    OPT_RATE,        // -r RATE
    OPT_EXTRACT,     // -e OUT.WAV
    OPT_LIST,        // -l
    OPT_DEFAULTS,    // --defaults DIR
    OPT_INIT,        // --init DIR
    OPT_EXTEND,      // --extend DIR
    OPT_PWAD,        // --pwad OUT.WAD
    OPT_REVERT,      // --revert
    OPT_WAD,         // --wad PATH
    OPT_HELP,        // --help
    OPT_VERSION,     // --version
    OPT_GAIN,        // --gain DB
    OPT_NORMALIZE,   // --normalize
    OPT_PLAY,        // -p
    OPT_COPY,        // --copy
    OPT_RECORD,      // --record OUT.WAV
    OPT_TRIM,        // --trim
    OPT_MATCH,       // --match
    OPT_KEEP_IWAD,   // --keep-iwad (DIR, or with --init alone)
    OPT_MARKS,       // --marks DIR
    OPT_COUNT        // (how many there are)
};

// The parsed command line.
struct Options {
    Mode mode;                     // what the run does
    int sound;                     // index into SOUNDS when the sound came as NN or is of the table, else -1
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
// run_support.cpp.
void setQuietReports(bool quiet);

// NN -s FILE (or -n DSNAME): convert FILE and, with -x, write it into the
// WAD; -p plays it (without -x the WAD is not needed). modes_insert.cpp.
InsertStatus runInsert(const Options *o);
// NN -p: play what the WAD holds for the sound. modes_insert.cpp.
InsertStatus runPlayWad(const Options *o);
// -l: every sound of the WAD and its state. modes_list.cpp.
InsertStatus runList(const Options *o);
// NN -e OUT.WAV: the sound as a marked WAV. modes_list.cpp.
InsertStatus runExtract(const Options *o);
// --defaults DIR: the table's sounds the WAD holds as DIR/DSxxxx.WAV.
// modes_list.cpp.
InsertStatus runDefaults(const Options *o);
// --pwad OUT.WAD: the changed sounds as a PWAD. modes_wad.cpp.
InsertStatus runPwad(const Options *o);
// --revert: the original WAD again. modes_wad.cpp.
InsertStatus runRevert(const Options *o);
// --init DIR: a Tonekiln home (with --keep-iwad one that keeps its IWAD).
// init.cpp.
InsertStatus runInit(const Options *o);
// --extend DIR: the home's slots for the WAD's other sounds. extend.cpp.
InsertStatus runExtend(const Options *o);
// --keep-iwad DIR: the home DIR, whose sounds went into its WAD, keeps the
// WAD from now on: its changed sounds move into DIR/SOUNDS.WAD, the WAD is
// given back its original bytes, tkhome.ini names it. Refused, nothing
// changed, when the WAD cannot be given back. modes_home.cpp.
InsertStatus runKeepIwad(const Options *o);
// [NN] --marks DIR: for each slot of the home in DIR (only sound NN's
// with NN) one line: its sound's number, then the index and the name of
// the entry whose file -x (as Tonekiln applies it) makes the lump the WAD
// holds now (0 for DOOM's original), "changed" when it is none of them, or
// "unknown" when that cannot be told (the WAD lacks the lump, an entry's
// file cannot be read). Only reads. modes_marks.cpp.
InsertStatus runMarks(const Options *o);
// ([NN] --record OUT.WAV is runRecord, declared in record.h.)
// The mode o names (help and version aside, which are the command line's):
// quiet set from o, then the mode's function from the table of modes.
// INSERT_BAD_USAGE for none.
InsertStatus runMode(const Options *o);

#endif
