// The key dispatcher: one key, in the pane that has the keyboard.
#ifndef TK_APP_DISPATCH_H
#define TK_APP_DISPATCH_H

#include "app/view_state.h"

// Read one key and act on it in the pane of view->activePanel, moving the
// cursors in view. 0 go on, nonzero end the program.
int handleKey(ViewState *view);

#endif
