// Into the game: the WADs the home plays with (the IWAD, and SOUNDS.WAD in
// a home that keeps its IWAD: platform/home_record.h), and F9, which runs
// the DOOM engine with them. The engine is TONEKILN_ENGINE when set (a
// program and its arguments, split on blanks, run without a shell), else
// the first of ENGINE_NAMES found along PATH, else in the games
// directories.
// The console leaves the screen as a shell escape does; the engine's
// output goes to engine.log in the home directory; when the engine ends,
// the screen comes back as it was.
#ifndef TK_COMMANDS_ENGINE_H
#define TK_COMMANDS_ENGINE_H

#include <stddef.h>

#include "platform/host_files.h"

// The environment variable that names the engine, and the log's name in
// the home directory.
#define ENGINE_VARIABLE "TONEKILN_ENGINE"
#define ENGINE_LOG_NAME "engine.log"

// The engines looked for when ENGINE_VARIABLE is not set, in this order,
// and how many.
extern const char *const ENGINE_NAMES[];
extern const int ENGINE_NAME_COUNT;
// Searched after PATH, every name along PATH first: where Debian and a
// local install put games (a root shell's PATH has neither).
const char ENGINE_GAMES_DIRS[] = "/usr/games:/usr/local/games";
// Tests: search dirs (':' between them, "" for none) after PATH in place of
// ENGINE_GAMES_DIRS; null brings the default back.
void setEngineGamesDirs(const char *dirs);
// An engine that ends with a non-zero status within this many timer ticks
// (about 2 s) failed at once: its log is shown in a box.
const long ENGINE_QUICK_TICKS = 37;

// The WADs of the home, as the engine loads them.
struct HomeWads {
    bool keepsIwad;             // the DOOM directory holds tkhome.ini: the sounds are in SOUNDS.WAD
    char iwad[HOST_PATH_SIZE];  // the IWAD's host path (the home's DOOM.WAD otherwise)
    char pwad[HOST_PATH_SIZE];  // SOUNDS.WAD's host path when keepsIwad and it exists, else ""
};

// What findHomeWads found.
enum HomeWadsFind {
    HOME_WADS_FOUND,       // wads filled
    HOME_WADS_NO_IWAD,     // the IWAD is not there (why names it); wads->iwad is the path looked for
    HOME_WADS_BAD_RECORD,  // tkhome.ini is there but cannot be used (why)
};

// The WADs of the DOOM directory (the current directory): with tkhome.ini
// its IWAD and SOUNDS.WAD beside it, else DOOM.WAD as the sound inserter
// finds it (here, then along PATH), its links followed so that the engine
// sees the IWAD's own name. why gets one line for the answers other than
// HOME_WADS_FOUND.
HomeWadsFind findHomeWads(HomeWads *wads, char *why, size_t whySize);

// Whether the DOOM directory keeps its IWAD (holds tkhome.ini), so that
// apply and restore change only SOUNDS.WAD.
bool homeKeepsIwad();

// What runDoomEngine did; every answer but ENGINE_PLAYED has been told in
// a box, and the screen is as it was.
enum EngineRun {
    ENGINE_PLAYED,     // the engine ran and ended (a non-zero end after a while: a status note)
    ENGINE_NOT_FOUND,  // no engine found (the box names what was tried)
    ENGINE_NO_WADS,    // the home's WADs cannot be found
    ENGINE_NO_LOG,     // engine.log cannot be written in the home directory
    ENGINE_FAILED,     // could not start, or ended with an error at once (its log shown)
};

// F9: stop a sound that plays, find the engine and the home's WADs, and run
// the engine with "-iwad IWAD" (and "-file SOUNDS.WAD" when the home keeps
// its IWAD and has one), the terminal lent to it, its output in
// homeDir's engine.log; the console takes the terminal back and repaints
// when it has ended.
EngineRun runDoomEngine();

#endif
