// The view state of the main screen: which pane has the keyboard and where
// the cursor and the first shown row of each list stand. The program entry
// owns the one record, all 0 at start-up; the main loop lends it to the key
// dispatcher, the only code that changes it afterwards.
#ifndef TK_APP_VIEW_STATE_H
#define TK_APP_VIEW_STATE_H

#include "db/slots.h"

// The cursors of both lists and the pane that has the keyboard.
struct ViewState {
    short activePanel;                // pane with the keyboard: 0 sound list (left), 1 wav list (right)
    short soundCursor;                // selected sound slot, 0..slotCount - 1; the wav list shows it
    short soundTop;                   // first slot shown in the sound list, 0..slotCount - LIST_ROWS
    short wavCursor[MAX_SLOT_COUNT];  // per slot: selected entry, 0 = the DOOM default sound
    short wavTop[MAX_SLOT_COUNT];     // per slot: first entry shown in the wav list
};

#endif
