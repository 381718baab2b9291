// --extend DIR: see modes.h.
#include "inserter/modes.h"
#include "inserter/run_support.h"

InsertStatus runExtend(const Options *o) { return fail(INSERT_BAD_USAGE, "%s", o->value[OPT_EXTEND]); }
