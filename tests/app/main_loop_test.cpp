// The main loop's idle timer: a marquee step needs more than 0.1 s (2 ticks)
// since the last one, the first idle pass may step at once, and queued
// keys hold the marquee still.
#include "app/main_loop.h"

#include "db/data_files.h"
#include "platform/dos.h"
#include "platform/keys.h"
#include "tests/ui/screen_picture.h"
#include "ui/layout.h"
#include "ui/marquee.h"
#include "ui/panes.h"

#include <string.h>

namespace {

class MainLoopTest : public ::testing::Test {
protected:
    ViewState view = {};

    void SetUp() override
    {
        startTestConsole();
        resetDatabase();
        marqueePhase = 0;
        drawMainScreen();
        drawPanelFrames();
        drawSoundList(view.soundTop, view.soundCursor);
        refreshWavPane(view.soundCursor, view.wavTop, view.wavCursor);
    }

    void TearDown() override { clearSlots(); }

    void run() { runMainLoop(&view); }

    // Esc, then Y at the exit question: the loop ends.
    void scriptExit()
    {
        scriptKey(KEY_ESC);
        scriptKey('y');
    }
};

struct IdleCase {
    int ticksSinceStep;  // virtual ticks since the last step
    bool steps;          // whether an idle pass steps the marquee
};

// 1 tick is 0.055 s, 2 ticks 0.11 s: only more than 0.1 s steps.
// clang-format off
const IdleCase IDLE_CASES[] = {
    { 0, false },
    { 1, false },
    { 2, true },
    { 3, true },
};
// clang-format on

TEST_F(MainLoopTest, AStepNeedsTwoTicksSinceTheLast)
{
    for (const IdleCase &c : IDLE_CASES) {
        SCOPED_TRACE(c.ticksSinceStep);
        int32_t lastTick = (int32_t)elapsedTicks();
        advanceTicks(c.ticksSinceStep);
        short phase = marqueePhase;
        EXPECT_EQ(nextStepTick(lastTick) <= elapsedTicks(), c.steps);
        idleStep(0, &lastTick);
        EXPECT_EQ(marqueePhase != phase, c.steps);
        if (c.steps) {
            EXPECT_EQ(lastTick, (int32_t)elapsedTicks());
        }
    }
}

TEST_F(MainLoopTest, TheFirstIdlePassStepsAtOnceAfterTwoTicks)
{
    // lastTick starts at 0, the tick of start-up.
    advanceTicks(2);
    scriptIdleTicks(1);
    scriptExit();
    run();
    EXPECT_EQ(marqueePhase, 1);
    // The step left the sound list's top-left piece white at the even phase.
    EXPECT_EQ(cellAttr(7, 3) & 0x0F, COLOUR_WHITE);
    EXPECT_EQ(cellAttr(9, 3) & 0x0F, COLOUR_DARK_GREY);
}

TEST_F(MainLoopTest, IdleTicksStepEveryOtherTick)
{
    // Ticks 1..9 pass while no key waits: steps at 2, 4, 6 and 8.
    scriptIdleTicks(9);
    scriptExit();
    run();
    EXPECT_EQ(marqueePhase, 4);
}

TEST_F(MainLoopTest, TheLoopWakesOnceAStepNotOnceATick)
{
    // Each wait presents the screen once: the idle ticks add one wait
    // for each of the four steps they hold, not one for each tick.
    scriptExit();
    run();
    int quiet = scriptedPresentCount();
    startTestConsole();
    marqueePhase = 0;
    scriptIdleTicks(8);
    scriptExit();
    run();
    EXPECT_EQ(marqueePhase, 4);
    EXPECT_EQ(scriptedPresentCount() - quiet, 4);
}

TEST_F(MainLoopTest, QueuedKeysHoldTheMarqueeStill)
{
    advanceTicks(10);
    scriptKey(KEY_EXTENDED + SCAN_DOWN);
    scriptKey(KEY_EXTENDED + SCAN_DOWN);
    scriptExit();
    run();
    EXPECT_EQ(marqueePhase, 0);
    EXPECT_EQ(view.soundCursor, 2);
}

TEST_F(MainLoopTest, TheStepFollowsAPaneSwitch)
{
    scriptIdleTicks(2);
    scriptKey(KEY_TAB);
    scriptIdleTicks(2);
    scriptExit();
    run();
    EXPECT_EQ(view.activePanel, 1);
    EXPECT_EQ(marqueePhase, 2);
    // The wav list carries the marquee (odd phase: top-left piece white),
    // the sound list a plain white border.
    EXPECT_EQ(cellAttr(57, 3) & 0x0F, COLOUR_WHITE);
    EXPECT_EQ(cellAttr(59, 3) & 0x0F, COLOUR_DARK_GREY);
    for (int x = 7; x <= 46; x++)
        EXPECT_EQ(cellAttr(x, 3) & 0x0F, COLOUR_WHITE) << x;
}

}  // namespace
