// The main screen (title bar, patterned background, status bar, the three
// framed boxes) and the painters of framed boxes with drop shadows.
#ifndef TK_UI_LAYOUT_H
#define TK_UI_LAYOUT_H

#include "ui/geometry.h"

// The CP437 glyphs of the double-line frames.
const int FRAME_TOP_LEFT = 0xC9;
const int FRAME_TOP_RIGHT = 0xBB;
const int FRAME_BOTTOM_LEFT = 0xC8;
const int FRAME_BOTTOM_RIGHT = 0xBC;
const int FRAME_HORIZONTAL = 0xCD;
const int FRAME_VERTICAL = 0xBA;
const int LIGHT_SHADE = 0xB0;  // the background pattern and the shade shadow

// Hand the console the main screen's look: the background's top and
// bottom rows may be left out on a terminal one row short, and without
// colours the dark backgrounds of the panes show plain. Once at start.
void useMainScreenLook();

// Make box the console window (cursor at its top-left).
void selectBox(const Box &box);

// Paint title bar, background and status bar over the whole screen.
void drawMainScreen();
// The status bar (row 25) with its credit and keys.
void drawStatusLine();
// A note in the status bar in place of the status line (yellow on blue,
// cut at 79 characters), until clearStatusNote puts the line back.
void showStatusNote(const char *note);
// Put the status line back when a note is shown; nothing otherwise.
void clearStatusNote();
// Paint the frames and shadows of the sound list, wav list and description boxes.
void drawPanelFrames();
// Double-line frame of box in the current attribute, the window already
// the box. With fill the inside is blanked; without, it is left as it is.
void drawFrame(const Box &box, bool fill);
// Write ch count times at the cursor; nothing when count <= 0.
void repeatChar(int count, int ch);

// Dialog opening in one call: make the box the window, set the frame
// colours, draw the frame with a blank inside and the drop shadow, in
// LIGHT_SHADE when shade, else in blanks (dark grey on black). On return
// the window is the box again, cursor top-left, scrollOnWrap on.
void openBox(const Box &box, int fg, int bg, bool shade);
// Set foreground and background together.
void setColours(int fg, int bg);

#endif
