// The key dispatcher: one key, in the pane that has the keyboard.
#ifndef TK_APP_DISPATCH_H
#define TK_APP_DISPATCH_H

#include "db/slots.h"

// Read one key and act on it. 0 go on, nonzero end the program.
int handleKey(short *activePanel, short *soundCursor, short *wavCursor,
              short *soundTop, short *wavTop);

#endif
