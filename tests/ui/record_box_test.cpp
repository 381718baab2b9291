// The recording box: the meter's bar for a table of levels, and the box as
// the user sees it while a take is recorded (the level as bar and number,
// clipping, the match switch) and once it is being saved.
#include "ui/record_box.h"

#include "tests/ui/screen_picture.h"

#include <math.h>

TEST(RecordBox, MeterCellsFollowTheLevel)
{
    struct Case {
        double db;
        int cells;
    } cases[] = {
        { -99.9, 0 }, { -60.0, 0 }, { -59.0, 1 }, { -30.0, 15 }, { -6.0, 27 },
        { -1.0, 30 }, { 0.0, 30 },  { 3.0, 30 },  { NAN, 0 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(meterCells(c.db), c.cells) << c.db;
}

TEST(RecordBox, WhatItShows)
{
    startSnapshotConsole();
    RecordBoxView view = {};
    snprintf(view.title, sizeof view.title, "01. Pistol DSPISTOL");
    view.seconds = 12.34;
    view.maxSeconds = 30;
    view.peakDb = -6.0;
    view.clipping = true;
    view.match = true;
    drawRecordBox(&view);
    const Box &b = RECORD_BOX;
    EXPECT_EQ(screenPicture(b.left, b.top, b.right, b.bottom),
              rows({
                  "╔═════════════════════════════════════════════════════╗",
                  "║ Recording a new sound for 01. Pistol DSPISTOL       ║",
                  "║ <FE> REC  12.3 s of 30 s                               ║",
                  "║ Level "
                  "<DB><DB><DB><DB><DB><DB><DB><DB><DB><DB><DB><DB><DB><DB><DB><DB><DB><DB><DB><DB><DB><DB><"
                  "DB><DB><DB><DB><DB><FA><FA><FA>  -6.0 dB CLIP  ║",
                  "║                                                     ║",
                  "║ m: match the level of DOOM's sound   [ on  ]        ║",
                  "║ Enter/Space: stop and keep    Esc: discard          ║",
                  "╚═════════════════════════════════════════════════════╝",
              }));
    // The bar's colours: green, yellow from -12 dB, red above -3 dB; CLIP white on red.
    int y = b.top + 3;
    EXPECT_EQ(cellAttr(b.left + 8, y), 0x0A);
    EXPECT_EQ(cellAttr(b.left + 8 + 24, y), 0x0E);
    EXPECT_EQ(cellAttr(b.left + 8 + 27, y), 0x08) << "an unlit cell";
    EXPECT_EQ(cellAttr(b.left + 8 + 30 + 10, y), 0x4F);

    // Silence, no clip, match off, and stopped: saving.
    view.peakDb = -99.9;
    view.clipping = false;
    view.match = false;
    view.saving = true;
    drawRecordBox(&view);
    std::string shown = screenPicture(b.left, b.top + 2, b.right, b.top + 5);
    EXPECT_NE(shown.find("Saving the take ..."), std::string::npos) << shown;
    EXPECT_NE(shown.find("-inf dB     "), std::string::npos) << shown;
    EXPECT_EQ(shown.find("CLIP"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[ off ]"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("<DB>"), std::string::npos) << "a lit cell in silence";
}
