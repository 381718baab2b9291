// Save: the database written back to wavlist.dat after every change, and
// the user told when that did not work.
#include "commands/commands.h"

#include "db/wav_list.h"
#include "platform/console.h"
#include "platform/dos_shown.h"
#include "ui/dialogs.h"

#include <stdio.h>
#include <stdlib.h>

bool saveWavList()
{
    char why[160];
    WavListSave result = writeWavList(why, sizeof why);
    // An entry whose mark is neither ' ' nor '*' (wav.bak is trusted for
    // its marks) is written unmarked; each one is told at the cursor.
    for (int i = 0; i < blankedMarkCount(); i++)
        writeText("Error writing wavlist.dat");
    if (result == WAV_LIST_SAVED && leftOutEntryCount() > 0) {
        char count[80];
        snprintf(count, sizeof count, "%d added sound(s) were left out of wavlist.dat:", leftOutEntryCount());
        showMessage(count, "a line break or Ctrl-Z in a path or name cannot be stored.",
                    "They stay in the list until Tonekiln ends.");
    }
    if (result == WAV_LIST_SAVED)
        return true;
    // The file as the host names it, not in its DOS form.
    char reason[sizeof why];
    hostFormsInText(why, getenv("HOME"), reason, sizeof reason);
    showMessage("The sound database could not be saved:", reason, "wavlist.dat was left as it was");
    return false;
}
