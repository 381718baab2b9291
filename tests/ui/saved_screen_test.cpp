// The saved screen: a box's area with its drop shadow comes back cell for
// cell, cut at the screen's edges, and nothing outside it is touched.
#include "ui/saved_screen.h"

#include "tests/ui/screen_picture.h"
#include "ui/layout.h"

namespace {

class SavedScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startTestConsole();
        patternScreen();
    }
};

// Every cell openBox paints is inside shadowedArea: restoring it gives the
// screen before the box, for boxes inside the screen and at its edges.
TEST_F(SavedScreenTest, WhatABoxAndItsShadowCoverComesBack)
{
    const Box BOXES[] = {
        { 31, 11, 51, 14 },  // a question in the middle
        { 6, 7, 74, 21 },    // the help box
        { 70, 20, 79, 24 },  // shadow cut at the right edge and the bottom
        { 1, 1, 80, 25 },    // the whole screen: no shadow fits
    };
    for (const Box &box : BOXES) {
        SCOPED_TRACE(testing::Message()
                     << box.left << "," << box.top << "-" << box.right << "," << box.bottom);
        patternScreen();
        ScreenCopy before = copyScreen();
        SavedScreen saved;
        saveBoxArea(&saved, box);
        openBox(box, COLOUR_WHITE, COLOUR_RED, true);
        ASSERT_FALSE(sameScreen(before, copyScreen()));
        restoreArea(&saved);
        EXPECT_TRUE(sameScreen(before, copyScreen()));
    }
}

// Cells outside the area saved keep what was painted after the save.
TEST_F(SavedScreenTest, OnlyTheAreaSavedIsPutBack)
{
    ScreenCopy before = copyScreen();
    SavedScreen saved;
    saveBoxArea(&saved, { 10, 5, 20, 8 });
    EXPECT_EQ(saved.area.right, 22);
    EXPECT_EQ(saved.area.bottom, 9);
    poison(1, 1, SCREEN_W, SCREEN_H, 'x', 0x4F);
    ScreenCopy painted = copyScreen();
    restoreArea(&saved);
    ScreenCopy after = copyScreen();
    for (int y = 1; y <= SCREEN_H; y++) {
        for (int x = 1; x <= SCREEN_W; x++) {
            bool inside = x >= 10 && x <= 22 && y >= 5 && y <= 9;
            const ScreenCopy &expected = inside ? before : painted;
            EXPECT_EQ(memcmp(&after.cells[y - 1][x - 1], &expected.cells[y - 1][x - 1], sizeof(Cell)), 0)
                << x << "," << y << (inside ? " inside" : " outside");
        }
    }
}

}  // namespace
