// The key dispatcher: one key, in the pane that has the keyboard.
#ifndef TK_APP_DISPATCH_H
#define TK_APP_DISPATCH_H

#include "app/view_state.h"

// Read one key and act on it in the pane of view->activePanel, moving the
// cursors in view. True to go on, false when the program is to end (the
// exit question answered yes, or no memory for an added sound).
bool handleKey(ViewState *view);

#endif
