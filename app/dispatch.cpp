// The key dispatcher: reads one key, looks it up in the table of the pane
// that has the keyboard, moves the cursors of the two lists and repaints
// what changed, or runs a command.
#include "app/dispatch.h"

#include "commands/commands.h"
#include "commands/engine.h"
#include "commands/play.h"
#include "commands/record.h"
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
    ACT_RECORD,
    ACT_START_DOOM,
    ACT_PICK,
};

struct KeyBinding {
    int code;            // character code or scan code: one code space
    Action soundAction;  // in the sound pane (activePanel 0)
    Action wavAction;    // in the wav pane (activePanel 1)
};

// A character and the extended key whose scan code equals it act alike:
// G is Home, P is Down, R is Ins, ';' is F1. Each row names the code by
// its extended key where it has one, its character in the comment.
//
// To add a key: look its code up in platform/keys.h first, since the row
// binds the character and the extended key of that code together (a new
// letter may already be some extended key's row, and the other way
// round); then add the row in code order with what it does in each pane,
// a new Action and its case in handleKey where no action fits, and the
// key to HELP_LINES (ui/dialogs.cpp), the README's key table and
// docs/tonekiln.6. docs/hacking.md has the whole recipe.
// clang-format off
static const KeyBinding KEY_TABLE[] = {
    { KEY_TAB,       ACT_TO_WAV_PANE,      ACT_TO_SOUND_PANE },    // Tab
    { ' ',           ACT_PLAY,             ACT_PLAY },             // Space, Alt+D
    { KEY_ENTER,     ACT_TO_WAV_PANE,      ACT_APPLY },            // Enter
    { KEY_ESC,       ACT_EXIT,             ACT_EXIT },             // Esc
    { SCAN_ALT_X,    ACT_EXIT,             ACT_EXIT },             // '-', Alt+X
    { SCAN_F1,       ACT_HELP,             ACT_HELP },             // ';', F1
    { SCAN_F6,       ACT_RECORD,           ACT_RECORD },           // '@', F6
    { SCAN_F7,       ACT_ADD,              ACT_ADD },              // 'A', F7
    { SCAN_F8,       ACT_PICK,             ACT_PICK },             // 'B', F8
    { SCAN_F9,       ACT_START_DOOM,       ACT_START_DOOM },       // 'C', F9
    { SCAN_F10,      ACT_DELETE,           ACT_DELETE },           // 'D', F10
    { SCAN_HOME,     ACT_FIRST,            ACT_FIRST },            // 'G', Home
    { SCAN_UP,       ACT_UP,               ACT_UP },               // 'H', Up
    { SCAN_PGUP,     ACT_PAGE_UP,          ACT_PAGE_UP },          // 'I', PgUp
    { SCAN_LEFT,     ACT_TO_WAV_PANE,      ACT_TO_SOUND_PANE },    // 'K', Left
    { 'L',           ACT_RESTORE_DEFAULTS, ACT_RESTORE_DEFAULTS }, // 'L'
    { SCAN_RIGHT,    ACT_TO_WAV_PANE,      ACT_TO_SOUND_PANE },    // 'M', Right
    { SCAN_END,      ACT_LAST,             ACT_LAST },             // 'O', End
    { SCAN_DOWN,     ACT_DOWN,             ACT_DOWN },             // 'P', Down
    { SCAN_PGDN,     ACT_PAGE_DOWN,        ACT_PAGE_DOWN },        // 'Q', PgDn
    { SCAN_INS,      ACT_ADD,              ACT_ADD },              // 'R', Ins
    { SCAN_DEL,      ACT_DELETE,           ACT_DELETE },           // 'S', Del
    { SCAN_CTRL_F4,  ACT_ADD,              ACT_ADD },              // 'a', Ctrl+F4
    { SCAN_CTRL_F5,  ACT_PICK,             ACT_PICK },             // 'b', Ctrl+F5
    { SCAN_CTRL_F7,  ACT_DELETE,           ACT_DELETE },           // 'd', Ctrl+F7
    { SCAN_ALT_F1,   ACT_HELP,             ACT_HELP },             // 'h', Alt+F1
    { SCAN_ALT_F5,   ACT_RESTORE_DEFAULTS, ACT_RESTORE_DEFAULTS }, // 'l', Alt+F5
    { SCAN_ALT_F10,  ACT_EXIT,             ACT_EXIT },             // 'q', Alt+F10
};
// clang-format on

// One key as a single code: an extended key's scan code replaces its 0.
static int readCode()
{
    int code = readKey();
    if (code == 0)
        code = readKey();
    return code;
}

static Action actionOf(int code, int pane)
{
    for (const KeyBinding &binding : KEY_TABLE) {
        if (binding.code == code)
            return pane == 0 ? binding.soundAction : binding.wavAction;
    }
    return ACT_NONE;
}

// Keep the selected entry of slot visible after its cursor moved up by one.
static void clampWavTop(ViewState *view, int slot)
{
    if (view->wavCursor[slot] < view->wavTop[slot])
        view->wavTop[slot]--;
}

// A move in a list of n rows (n >= 1) shown LIST_ROWS at a time, with its
// cursor and first shown row. The sound list is the list of slotCount
// slots, a wav list that of its slot's entries. Returns false when the
// move does nothing at all.
static bool moveInList(Action action, int n, short *cursor, short *top)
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
static void deleteSelected(ViewState *view)
{
    int s = view->soundCursor;
    // DOOM.WAD holds the current sound: without its entry the list could
    // not say what the slot plays. Another sound is applied first.
    if (view->wavCursor[s] > 0 && entryMark(entryAt(s, view->wavCursor[s])) == '*') {
        showErrorNotice("ERROR: Can't delete the current sound!", "Apply another first.  Press any key");
        return;
    }
    if (!confirmDelete(s, view->wavCursor[s]))
        return;
    forgetPlayingEntry(entryAt(s, view->wavCursor[s]));
    RemoveResult removed = removeEntry(s, view->wavCursor[s]);
    if (removed == REMOVE_DONE)
        view->wavCursor[s]--;
    else if (removed == REMOVE_REFUSED_DEFAULT)
        showCannotDeleteDefault();
    clampWavTop(view, s);
    refreshWavPane(s, view->wavTop, view->wavCursor);
    saveWavList();
}

// Apply and restore change DOOM.WAD and then the marks that say what it
// holds: a request to end the program (Ctrl+C, SIGTERM, a closed terminal)
// waits until the sound in hand has landed and the marks are saved, so
// that the file never says what the WAD does not hold.
static void restoreDefaults(ViewState *view)
{
    if (!confirmLoadDefaults())
        return;
    holdQuit();
    restoreDoomDefaults();
    for (int slot = 0; slot < slotCount; slot++) {
        view->wavCursor[slot] = 0;
        view->wavTop[slot] = 0;
    }
    refreshWavPane(view->soundCursor, view->wavTop, view->wavCursor);
    // The marks now say what DOOM.WAD holds: saved at once, so a restart
    // shows the same.
    saveWavList();
    releaseQuit();
}

static void applySelected(ViewState *view)
{
    int s = view->soundCursor;
    holdQuit();
    applyWavEntry(s, view->wavCursor, view->wavTop);
    drawDescription(s, view->wavCursor[s]);
    clampWavTop(view, s);
    drawWavList(s, view->wavTop[s], view->wavCursor[s]);
    saveWavList();
    releaseQuit();
}

// What code does in the main view: true to go on, false when the program
// is to end.
static bool dispatchCode(ViewState *view, int code)
{
    Action action = actionOf(code, view->activePanel);
    int s = view->soundCursor;
    // A note of the last command stays until the next key.
    clearStatusNote();

    switch (action) {
    case ACT_NONE:
        return true;
    case ACT_TO_WAV_PANE:
        // Nothing is repainted: the marquee moves at its next step.
        view->activePanel = 1;
        return true;
    case ACT_TO_SOUND_PANE:
        view->activePanel = 0;
        return true;
    case ACT_EXIT:
        return !confirmExit();
    case ACT_HELP:
        showHelp();
        return true;
    case ACT_ADD:
    case ACT_PICK:
        // Out of memory: end at once, without repainting or saving.
        if ((action == ACT_ADD ? addWavEntry(s, view->wavCursor[s])
                               : pickWavEntries(s, view->wavCursor[s])) == ADD_OUT_OF_MEMORY)
            return false;
        refreshWavPane(s, view->wavTop, view->wavCursor);
        saveWavList();
        return true;
    case ACT_DELETE:
        deleteSelected(view);
        return true;
    case ACT_RESTORE_DEFAULTS:
        restoreDefaults(view);
        return true;
    case ACT_APPLY:
        applySelected(view);
        return true;
    case ACT_PLAY:
        playWavEntry(s, view->wavCursor);
        return true;
    case ACT_RECORD:
        startRecording(s);
        return true;
    case ACT_START_DOOM:
        // A take still being recorded would hear the game.
        if (recordingActive())
            showStatusNote("Keep the take (Enter) or discard it (Esc) first; then F9 starts DOOM");
        else
            runDoomEngine();  // the screen comes back as it was: nothing to repaint
        return true;
    default:
        break;
    }

    // A move: repainted also when the values did not change, except for
    // the moves that do nothing at all.
    if (view->activePanel == 0) {
        if (!moveInList(action, slotCount, &view->soundCursor, &view->soundTop))
            return true;
        drawSoundList(view->soundTop, view->soundCursor);
        refreshWavPane(view->soundCursor, view->wavTop, view->wavCursor);
    } else {
        if (!moveInList(action, entryCount[s], &view->wavCursor[s], &view->wavTop[s]))
            return true;
        refreshWavPane(s, view->wavTop, view->wavCursor);
    }
    return true;
}

bool handleKey(ViewState *view)
{
    int code = readCode();
    if (!recordingActive())
        return dispatchCode(view, code);
    // While a take is recorded its box takes its keys (Esc among them: it
    // never reaches the exit question); every other key works as ever,
    // under the box.
    if (takeRecordingKey(code))
        return true;
    liftRecordingBox();
    bool goOn = dispatchCode(view, code);
    dropRecordingBox();
    return goOn;
}
