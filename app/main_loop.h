// The main loop: while no key waits, step the marquee of the active pane
// whenever more than 0.1 s has passed since its last step; hand every key
// to the dispatcher.
#ifndef TK_APP_MAIN_LOOP_H
#define TK_APP_MAIN_LOOP_H

#include "app/view_state.h"

#include <stdint.h>

// One idle pass: if more than 0.1 s (in effect 2 ticks of 18.2 a second)
// has passed since *lastTick, one marquee step and *lastTick = the tick
// count after it.
void idleStep(int activePanel, int32_t *lastTick);

// The tick at which idleStep will next step, given the same *lastTick.
long nextStepTick(int32_t lastTick);

// Run until handleKey(view) returns false. Between keys it sleeps until
// the next marquee step is due. lastTick starts at 0, so the first idle
// pass steps at once when 2 ticks have passed since start-up.
void runMainLoop(ViewState *view);

#endif
