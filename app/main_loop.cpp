// The main loop and its idle timer.
#include "app/main_loop.h"

#include "app/dispatch.h"
#include "commands/play.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "ui/marquee.h"

// A marquee step must follow the last one by more than 0.1 s, counted at
// 18.2 ticks a second.
static const double MARQUEE_SECONDS = 0.1;
static const double TICKS_A_SECOND = 18.2;

void idleStep(int activePanel, int32_t *lastTick)
{
    int32_t since = (int32_t)((uint32_t)elapsedTicks() - (uint32_t)*lastTick);
    if ((double)since / TICKS_A_SECOND > MARQUEE_SECONDS) {
        animateMarquee(activePanel);
        *lastTick = (int32_t)elapsedTicks();
    }
}

void runMainLoop(short *activePanel, short *soundCursor, short *wavCursor,
                 short *soundTop, short *wavTop)
{
    int32_t lastTick = 0;
    // keyWaiting waits on the terminal up to the next tick boundary, so
    // this loop sleeps between ticks instead of spinning.
    for (;;) {
        while (!keyWaiting()) {
            idleStep(*activePanel, &lastTick);
            checkPlayback();
        }
        if (handleKey(activePanel, soundCursor, wavCursor, soundTop, wavTop) != 0)
            return;
    }
}
