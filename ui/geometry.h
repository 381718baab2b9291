// The main screen's geometry in one table: where each box stands, the text
// windows inside the list boxes, how many rows a list shows, and the boxes
// of the modal notices. Painters, the dispatcher and the commands all take
// their coordinates from here.
#ifndef TK_UI_GEOMETRY_H
#define TK_UI_GEOMETRY_H

// A rectangle of the screen, 1-based inclusive screen coordinates.
struct Box {
    short left, top, right, bottom;
};

// Inner width and height of a framed box (the cells between its edges).
constexpr int insideWidth(const Box &box) { return box.right - box.left - 1; }
constexpr int insideHeight(const Box &box) { return box.bottom - box.top - 1; }

// ---- The main screen ---------------------------------------------------

// The bars at the top and bottom and the pattern between them.
constexpr Box TITLE_BAR = { 1, 1, 80, 1 };
constexpr Box BACKGROUND_AREA = { 1, 2, 80, 24 };  // the patterned background
constexpr Box STATUS_BAR = { 1, 25, 80, 25 };

// The three framed boxes of the main view and the windows inside them.
constexpr Box SOUND_BOX = { 7, 3, 46, 17 };
constexpr Box WAV_BOX = { 57, 3, 72, 17 };
constexpr Box DESCRIPTION_BOX = { 3, 20, 76, 22 };
constexpr Box SOUND_WINDOW = { 9, 4, 45, 16 };       // the sound names
constexpr Box WAV_WINDOW = { 59, 4, 71, 16 };        // the wav names of a slot
constexpr Box DESCRIPTION_LINE = { 5, 21, 74, 21 };  // description, file facts

// Both lists show LIST_ROWS rows; a move down past the last row scrolls,
// and a page moves by LIST_PAGE.
const int LIST_ROWS = 13;
const int LIST_LAST_ROW = LIST_ROWS - 1;  // the last visible row, counted from the top one
const int LIST_PAGE = 12;

// ---- Notices over the main screen -----------------------------------------

constexpr Box MESSAGE_BOX = { 6, 9, 74, 15 };  // showMessage: three lines and "Press any key"
constexpr int MESSAGE_LINE_WIDTH = MESSAGE_BOX.right - MESSAGE_BOX.left - 2;  // 66 from column 3
constexpr Box ERROR_NOTICE_BOX = { 18, 10, 61, 13 };                          // two-line refusals
constexpr Box HELP_BOX = { 6, 6, 74, 22 };

#endif
