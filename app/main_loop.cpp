// The main loop and its idle timer.
#include "app/main_loop.h"

#include "app/dispatch.h"
#include "commands/play.h"
#include "commands/record.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "ui/marquee.h"

// A marquee step must follow the last one by more than 0.1 s, counted at
// 18.2 ticks a second (the PC timer's 18.2065, rounded as the PC programs
// did; for whole ticks both give the same steps).
static const double MARQUEE_SECONDS = 0.1;
static const double TICKS_A_SECOND = 18.2;
// The fewest whole ticks that are more than MARQUEE_SECONDS long.
static const int32_t STEP_TICKS = (int32_t)(MARQUEE_SECONDS * TICKS_A_SECOND) + 1;

void idleStep(int activePanel, int32_t *lastTick)
{
    int32_t since = (int32_t)((uint32_t)elapsedTicks() - (uint32_t)*lastTick);
    if ((double)since / TICKS_A_SECOND > MARQUEE_SECONDS) {
        animateMarquee(activePanel);
        *lastTick = (int32_t)elapsedTicks();
    }
}

long nextStepTick(int32_t lastTick)
{
    long now = elapsedTicks();
    int32_t since = (int32_t)((uint32_t)now - (uint32_t)lastTick);
    return since >= STEP_TICKS ? now : now + (STEP_TICKS - since);
}

// The tick to sleep to: the next marquee step, or sooner when playback
// wants a look (a notice to take down). A sound's end wakes the wait
// without a tick of its own (consoleWokenByChild).
static long nextWakeTick(int32_t lastTick)
{
    long step = nextStepTick(lastTick);
    long play = playbackDueTick();
    long record = recordingDueTick();
    long due = play < step ? play : step;
    return record < due ? record : due;
}

void runMainLoop(ViewState *view)
{
    int32_t lastTick = 0;
    // Sleep until a key comes or the next step is due (at least to the
    // next tick boundary): one wake-up a step, not one a tick, and the
    // steps fall on the same tick boundaries as a wake-up every tick gave.
    for (;;) {
        while (!keyWaitingUntil(nextWakeTick(lastTick))) {
            idleStep(view->activePanel, &lastTick);
            if (consoleWokenByChild() || elapsedTicks() >= playbackDueTick())
                checkPlayback();
            if (!checkRecording(&view->activePanel, view->soundCursor, view->wavCursor, view->wavTop))
                return;
        }
        if (!handleKey(view))
            return;
    }
}
