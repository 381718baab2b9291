// The saved screen: the cells a dialog or a child program's run covers,
// kept in one record and put back when it is over. A dialog saves the area
// of its box with the drop shadow openBox paints beside it.
#ifndef TK_UI_SAVED_SCREEN_H
#define TK_UI_SAVED_SCREEN_H

#include "platform/console.h"
#include "ui/geometry.h"

// The whole screen, for what may paint anywhere (a child program's run).
constexpr Box WHOLE_SCREEN = { 1, 1, SCREEN_W, SCREEN_H };

// The cells under box and under its drop shadow (two columns to the right,
// one row below), cut at the screen's edges.
constexpr Box shadowedArea(const Box &box)
{
    return { box.left, box.top, (short)(box.right + 2 < SCREEN_W ? box.right + 2 : SCREEN_W),
             (short)(box.bottom + 1 < SCREEN_H ? box.bottom + 1 : SCREEN_H) };
}

// Cells of the screen as they were when saved.
struct SavedScreen {
    Box area;                           // the rectangle saved, inside the screen
    unsigned char cells[SCREEN_BYTES];  // its cells row by row, character then attribute
};

// Save the cells of area (inside the screen) into saved.
void saveArea(SavedScreen *saved, const Box &area);
// Save what box and its drop shadow are about to cover: shadowedArea(box).
void saveBoxArea(SavedScreen *saved, const Box &box);
// Put the saved cells back where they were; the window, cursor and
// colours stay as they are.
void restoreArea(const SavedScreen *saved);

#endif
