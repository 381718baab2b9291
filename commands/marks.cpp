// The marks against DOOM.WAD: the inserter lists what each lump is, and a
// slot whose lump is the original sound gets its entry 0 as current.
#include "commands/commands.h"

#include "commands/inserter_run.h"
#include "db/data_files.h"
#include "db/slots.h"
#include "platform/process.h"

#include <stdlib.h>
#include <string.h>

// The state word at the end of one line of "tkins -l" ("original",
// "changed", ...) and the sound number at its start; false for a line that
// is no sound's row.
static bool readListRow(const char *line, size_t length, int *number, char *state, size_t stateSize)
{
    // Two digits ("01") or, from sound 100 on, three, then a blank.
    size_t digits = 0;
    *number = 0;
    for (; digits < 3 && digits < length && line[digits] >= '0' && line[digits] <= '9'; digits++)
        *number = *number * 10 + (line[digits] - '0');
    if (digits < 2 || length < digits + 2 || line[digits] != ' ')
        return false;
    size_t end = length;
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\r'))
        end--;
    size_t start = end;
    while (start > 0 && line[start - 1] != ' ')
        start--;
    if (end - start + 1 > stateSize)
        return false;
    memcpy(state, line + start, end - start);
    state[end - start] = '\0';
    return true;
}

int markOriginalSoundsCurrent()
{
    char program[INSERTER_PATH_SIZE];
    if (!formatInserterPath(program, sizeof program))
        return -1;
    // A WAD another program holds is waited for with a word, and Esc.
    const char *args[1] = { "-l" };
    if (runInserterWatched(args, 1) != 0)
        return -1;
    int corrected = 0;
    const char *line = lastProgramOutput();
    while (*line) {
        size_t length = strcspn(line, "\n");
        int number = 0;
        char state[16];
        int slot = -1;
        if (readListRow(line, length, &number, state, sizeof state) &&
            (slot = findSlotOfSound(number)) >= 0 && strcmp(state, "original") == 0) {
            if (entryMark(entryAt(slot, 0)) != '*') {
                setDefaultMarks(slot);
                corrected++;
            }
        }
        line += length;
        if (*line == '\n')
            line++;
    }
    return corrected;
}
