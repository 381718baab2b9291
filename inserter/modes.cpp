// The table of tkins's modes and the one entry that runs them; see modes.h.
// The modes themselves are in modes_insert.cpp (-s, -p), modes_list.cpp
// (-l, -e, --defaults), modes_wad.cpp (--pwad, --revert), init.cpp
// (--init), extend.cpp (--extend), modes_home.cpp (--keep-iwad, and the
// modes in a home that keeps its IWAD), modes_marks.cpp (--marks) and
// record.cpp (--record); what they share is in run_support.cpp.
#include "inserter/modes.h"

#include <string.h>

#include "inserter/record.h"
#include "inserter/run_support.h"
#include "inserter/wad.h"

// A mode and the function that runs it.
struct ModeRun {
    Mode mode;                             // as the command line set it
    InsertStatus (*run)(const Options *);  // the mode's function (see modes.h)
};

// Every mode runMode runs, one row each. To add a mode: a name in Mode, a
// row here, its function declared in modes.h and defined in the modes_*
// file of its group (or in a module of its own, as runRecord is), the
// option that selects it in OPTION_SPECS of main.cpp (and what it accepts
// besides in optionAllowed), a line of the usage text, of docs/tkins.md
// and of the manual page. Help and version are the command line's own and
// have no row.
// clang-format off
static const ModeRun MODE_RUNS[] = {
    { MODE_INSERT, runInsert },
    { MODE_EXTRACT, runExtract },
    { MODE_PLAY, runPlayWad },
    { MODE_LIST, runList },
    { MODE_DEFAULTS, runDefaults },
    { MODE_INIT, runInit },
    { MODE_EXTEND, runExtend },
    { MODE_PWAD, runPwad },
    { MODE_REVERT, runRevert },
    { MODE_RECORD, runRecord },
    { MODE_KEEP_IWAD, runKeepIwad },
    { MODE_MARKS, runMarks },
};
// clang-format on

void clearOptions(Options *o, Mode mode)
{
    memset(o, 0, sizeof *o);
    o->mode = mode;
    o->sound = -1;
}

InsertStatus runMode(const Options *o)
{
    setQuietReports(o->quiet);
    setWadLockNotice(tellLockWait);
    for (const ModeRun &row : MODE_RUNS) {
        if (row.mode == o->mode)
            return row.run(o);
    }
    return INSERT_BAD_USAGE;
}
