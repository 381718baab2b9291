// The main screen (title bar, patterned background, status bar, the three
// framed boxes) and the painters of framed boxes with drop shadows.
#ifndef TK_UI_LAYOUT_H
#define TK_UI_LAYOUT_H

#include "ui/geometry.h"

// The box being painted. Every box painter stores its box here before it
// makes it the console window.
extern Box currentBox;

// Store (left, top, right, bottom) in currentBox.
void setCurrentBox(int left, int top, int right, int bottom);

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
// Double-line frame with a blank interior in the current attribute. The
// window must already be the box; only right-left and bottom-top are used.
void drawFrame(int left, int top, int right, int bottom);
// Drop shadow of the box in 0xB0 or blanks, dark grey on black. On return
// the window is the box again, cursor top-left, scrollOnWrap on.
void drawShadeShadow(int left, int top, int right, int bottom);
void drawBlankShadow(int left, int top, int right, int bottom);
// Write ch count times at the cursor; nothing when count <= 0.
void repeatChar(int count, int ch);

// Dialog opening in one call: store the box, make it the window, set the
// frame colours, drawFrame, drawBlankShadow (or drawShadeShadow when shade).
void openBox(int left, int top, int right, int bottom, int fg, int bg, bool shade);
// Set foreground and background together.
void setColours(int fg, int bg);

#endif
