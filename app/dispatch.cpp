// The key dispatcher: reads one key, looks it up in the table of the pane
// that has the keyboard, moves the cursors of the two lists and repaints
// what changed, or runs a command.
#include "app/dispatch.h"

#include "commands/commands.h"
#include "commands/play.h"
#include "db/slots.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "ui/dialogs.h"
#include "ui/geometry.h"
#include "ui/layout.h"
#include "ui/panes.h"

// What a key does in a pane.
enum Action {
    ACT_NONE = 0,
    ACT_TO_WAV_PANE,
    ACT_TO_SOUND_PANE,
    ACT_APPLY,
    ACT_EXIT,
    ACT_HELP,
    ACT_ADD,
    ACT_DELETE,
    ACT_RESTORE_DEFAULTS,
    ACT_FIRST,
    ACT_UP,
    ACT_PAGE_UP,
    ACT_LAST,
    ACT_DOWN,
    ACT_PAGE_DOWN,
    ACT_PLAY,
};

struct KeyBinding {
    int code;         // character code or scan code: one code space
    int soundAction;  // in the sound pane (activePanel 0)
    int wavAction;    // in the wav pane (activePanel 1)
};

// A character and the extended key whose scan code equals it act alike:
// G is Home, P is Down, R is Ins, ';' is F1.
static const KeyBinding KEY_TABLE[] = {
    { 9,   ACT_TO_WAV_PANE,      ACT_TO_SOUND_PANE },    // Tab
    { 32,  ACT_PLAY,             ACT_PLAY },             // Space, Alt+D
    { 13,  ACT_TO_WAV_PANE,      ACT_APPLY },            // Enter
    { 27,  ACT_EXIT,             ACT_EXIT },             // Esc
    { 45,  ACT_EXIT,             ACT_EXIT },             // '-', Alt+X
    { 59,  ACT_HELP,             ACT_HELP },             // ';', F1
    { 65,  ACT_ADD,              ACT_ADD },              // 'A', F7
    { 68,  ACT_DELETE,           ACT_DELETE },           // 'D', F10
    { 71,  ACT_FIRST,            ACT_FIRST },            // 'G', Home
    { 72,  ACT_UP,               ACT_UP },               // 'H', Up
    { 73,  ACT_PAGE_UP,          ACT_PAGE_UP },          // 'I', PgUp
    { 75,  ACT_TO_WAV_PANE,      ACT_TO_SOUND_PANE },    // 'K', Left
    { 76,  ACT_RESTORE_DEFAULTS, ACT_RESTORE_DEFAULTS }, // 'L'
    { 77,  ACT_TO_WAV_PANE,      ACT_TO_SOUND_PANE },    // 'M', Right
    { 79,  ACT_LAST,             ACT_LAST },             // 'O', End
    { 80,  ACT_DOWN,             ACT_DOWN },             // 'P', Down
    { 81,  ACT_PAGE_DOWN,        ACT_PAGE_DOWN },        // 'Q', PgDn
    { 82,  ACT_ADD,              ACT_ADD },              // 'R', Ins
    { 83,  ACT_DELETE,           ACT_DELETE },           // 'S', Del
    { 97,  ACT_ADD,              ACT_ADD },              // 'a', Ctrl+F4
    { 100, ACT_DELETE,           ACT_DELETE },           // 'd', Ctrl+F7
    { 104, ACT_HELP,             ACT_HELP },             // 'h', Alt+F1
    { 108, ACT_RESTORE_DEFAULTS, ACT_RESTORE_DEFAULTS }, // 'l', Alt+F5
    { 113, ACT_EXIT,             ACT_EXIT },             // 'q', Alt+F10
};

// The rows the lists show come from the screen's geometry table.
static const int LAST_SOUND = SLOT_COUNT - 1;
static const int LAST_SOUND_TOP = SLOT_COUNT - LIST_ROWS;

// One key as a single code: an extended key's scan code replaces its 0.
static int readCode()
{
    int code = readKey();
    if (code == 0)
        code = readKey();
    return code;
}

static int actionOf(int code, int panel)
{
    for (const KeyBinding &binding : KEY_TABLE) {
        if (binding.code == code)
            return panel == 0 ? binding.soundAction : binding.wavAction;
    }
    return ACT_NONE;
}

// Keep the selected entry visible after the cursor moved up by one.
static void clampWavTop(int slot, short *wavCursor, short *wavTop)
{
    if (wavCursor[slot] < wavTop[slot])
        wavTop[slot]--;
}

// A move in the sound list. Returns false when it does nothing at all.
static bool moveSound(int action, short *cursor, short *top)
{
    int s = *cursor;
    int t = *top;
    switch (action) {
    case ACT_UP:
        if (s == 0)
            return false;
        s--;
        if (s < t)
            t--;
        break;
    case ACT_DOWN:
        if (s == LAST_SOUND)
            return false;
        s++;
        if (s - t > LIST_LAST_ROW)
            t++;
        break;
    case ACT_PAGE_UP:
        s -= LIST_PAGE;
        t = s;
        if (t < 0) {
            t = 0;
            s = 0;
        }
        break;
    case ACT_PAGE_DOWN:
        s += LIST_PAGE;
        t = s - LIST_LAST_ROW;
        if (t > LAST_SOUND_TOP)
            t = LAST_SOUND_TOP;
        if (s > LAST_SOUND)
            s = LAST_SOUND;
        break;
    case ACT_FIRST:
        s = 0;
        t = 0;
        break;
    case ACT_LAST:
        t = LAST_SOUND_TOP;
        s = LAST_SOUND;
        break;
    default:
        return false;
    }
    *cursor = (short)s;
    *top = (short)t;
    return true;
}

// A move in the wav list of a slot with n entries. Returns false when it
// does nothing at all.
static bool moveWav(int action, int n, short *cursor, short *top)
{
    int c = *cursor;
    int t = *top;
    switch (action) {
    case ACT_UP:
        if (c == 0)
            return false;
        c--;
        if (c < t)
            t--;
        break;
    case ACT_DOWN:
        if (c == n - 1)
            return false;
        c++;
        if (c - t > LIST_LAST_ROW)
            t++;
        break;
    case ACT_PAGE_UP:
        c -= LIST_PAGE;
        t = c;
        if (t < 0) {
            t = 0;
            c = 0;
        }
        break;
    case ACT_PAGE_DOWN:
        c += LIST_PAGE;
        t = c - LIST_LAST_ROW;
        if (t > n - LIST_ROWS)
            t = n - LIST_ROWS;
        if (c > n - 1)
            c = n - 1;
        if (t < 0)
            t = 0;
        break;
    case ACT_FIRST:
        c = 0;
        t = 0;
        break;
    case ACT_LAST:
        t = n - LIST_ROWS;
        if (t < 0)
            t = 0;
        c = n - 1;
        break;
    default:
        return false;
    }
    *cursor = (short)c;
    *top = (short)t;
    return true;
}

// Delete the selected entry after the question; entry 0 is refused by
// removeEntry and told here, and the list is repainted and saved either
// way. A failed save has told the user; the deletion stays and the next
// save writes it.
static void deleteSelected(int s, short *wavCursor, short *wavTop)
{
    // DOOM.WAD holds the current sound: without its entry the list could
    // not say what the slot plays. Another sound is applied first.
    if (wavCursor[s] > 0 && entryMark(entryAt(s, wavCursor[s])) == '*') {
        showErrorNotice("ERROR: Can't delete the current sound!", "Apply another first.  Press any key");
        return;
    }
    if (confirmDelete(s, wavCursor[s]) != 1)
        return;
    RemoveResult removed = removeEntry(s, wavCursor[s]);
    if (removed == REMOVE_DONE)
        wavCursor[s]--;
    else if (removed == REMOVE_REFUSED_DEFAULT)
        showCannotDeleteDefault();
    clampWavTop(s, wavCursor, wavTop);
    refreshWavPane(s, wavTop, wavCursor);
    saveWavList();
}

static void restoreDefaults(int s, short *wavCursor, short *wavTop)
{
    if (confirmLoadDefaults() != 1)
        return;
    restoreDoomDefaults();
    for (int slot = 0; slot < SLOT_COUNT; slot++) {
        wavCursor[slot] = 0;
        wavTop[slot] = 0;
    }
    refreshWavPane(s, wavTop, wavCursor);
    // The marks now say what DOOM.WAD holds: saved at once, so a restart
    // shows the same.
    saveWavList();
}

static void applySelected(int s, short *wavCursor, short *wavTop)
{
    applyWavEntry(s, wavCursor, wavTop);
    drawDescription(s, wavCursor[s]);
    clampWavTop(s, wavCursor, wavTop);
    drawWavList(s, wavTop[s], wavCursor[s]);
    saveWavList();
}

int handleKey(short *activePanel, short *soundCursor, short *wavCursor,
              short *soundTop, short *wavTop)
{
    int action = actionOf(readCode(), *activePanel);
    int s = *soundCursor;
    // A note of the last command stays until the next key.
    clearStatusNote();

    switch (action) {
    case ACT_NONE:
        return 0;
    case ACT_TO_WAV_PANE:
        // Nothing is repainted: the marquee moves at its next step.
        *activePanel = 1;
        return 0;
    case ACT_TO_SOUND_PANE:
        *activePanel = 0;
        return 0;
    case ACT_EXIT:
        return confirmExit();
    case ACT_HELP:
        showHelp();
        return 0;
    case ACT_ADD:
        // Out of memory: end at once, without repainting or saving.
        if (addWavEntry(s, wavCursor[s]) != 0)
            return 1;
        refreshWavPane(s, wavTop, wavCursor);
        saveWavList();
        return 0;
    case ACT_DELETE:
        deleteSelected(s, wavCursor, wavTop);
        return 0;
    case ACT_RESTORE_DEFAULTS:
        restoreDefaults(s, wavCursor, wavTop);
        return 0;
    case ACT_APPLY:
        applySelected(s, wavCursor, wavTop);
        return 0;
    case ACT_PLAY:
        playWavEntry(s, wavCursor);
        return 0;
    default:
        break;
    }

    // A move: repainted also when the values did not change, except for
    // the moves that do nothing at all.
    if (*activePanel == 0) {
        if (!moveSound(action, soundCursor, soundTop))
            return 0;
        drawSoundList(*soundTop, *soundCursor);
        refreshWavPane(*soundCursor, wavTop, wavCursor);
    } else {
        if (!moveWav(action, entryCount[s], &wavCursor[s], &wavTop[s]))
            return 0;
        refreshWavPane(s, wavTop, wavCursor);
    }
    return 0;
}
