// The main view as the program paints it, for the tests of app/: the
// screen, the two pane frames, the sound list and the wav pane of a view
// state, so a test can compare what a key leaves with what was there.
#ifndef TK_TESTS_APP_MAIN_VIEW_H
#define TK_TESTS_APP_MAIN_VIEW_H

#include "app/view_state.h"
#include "ui/layout.h"
#include "ui/panes.h"

// Paint the main view of state on the console.
inline void paintMainView(const ViewState &state)
{
    drawMainScreen();
    drawPanelFrames();
    drawSoundList(state.soundTop, state.soundCursor);
    refreshWavPane(state.soundCursor, state.wavTop, state.wavCursor);
}

#endif
