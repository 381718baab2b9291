// Running the sound inserter and telling why a run failed.
#include "commands/inserter_run.h"

#include "commands/commands.h"
#include "db/data_files.h"
#include "platform/process.h"
#include "platform/text.h"

#include <stdio.h>
#include <string.h>

bool formatInserterPath(char *path, size_t size)
{
    return copyText(path, size, homeDir) && appendText(path, size, "tkins.exe");
}

bool runInserter(int slot, const char *path, bool quiet, char *why, size_t whySize)
{
    char number[SLOT_NUMBER_SIZE];
    formatSoundNumber(slot, number);
    char program[INSERTER_PATH_SIZE];
    formatInserterPath(program, sizeof program);
    const char *args[5] = { number, "-s", path, "-x", "-q" };
    int status = runProgramAndWait(program, args, quiet ? 5 : 4);
    if (status == 0) {
        why[0] = '\0';
        return true;
    }
    const char *error = lastProgramError();
    if (error[0] != '\0')
        snprintf(why, whySize, "%s", error);
    else if (status < 0)
        snprintf(why, whySize, "tkins could not be started");
    else
        snprintf(why, whySize, "tkins ended with status %d", status);
    return false;
}

void splitReason(const char *why, char *first, char *second)
{
    size_t length = strlen(why);
    if (length <= (size_t)MESSAGE_LINE_WIDTH) {
        copyText(first, INSERTER_REASON_SIZE, why);
        second[0] = '\0';
        return;
    }
    size_t cut = MESSAGE_LINE_WIDTH;
    while (cut > 0 && why[cut] != ' ')
        cut--;
    size_t rest = cut + 1;
    if (cut == 0) {
        cut = MESSAGE_LINE_WIDTH;
        rest = cut;
    }
    memcpy(first, why, cut);
    first[cut] = '\0';
    copyText(second, INSERTER_REASON_SIZE, why + rest);
}
