// The terminal output encoder: what the terminal shows (a shadow of the
// cells of the frame's area, the pen, the character set, the cursor) and
// the bytes that bring it to the next frame: only the cells that changed,
// only the attribute fields that changed (foreground, background, bold,
// reverse, each on its own), and the cheapest cursor move (cup, the
// relative moves, CR, hpa and vpa, writing the cells in between again,
// rep for a run of one glyph). Every byte comes from the terminfo entry
// of the current terminal (setupterm), through tiparm and tputs; nothing
// is written here: the bytes collect in a buffer the caller sends.
// terminal_draw.cpp turns the model into frames.
#ifndef TK_PLATFORM_TERMINAL_ENCODER_H
#define TK_PLATFORM_TERMINAL_ENCODER_H

#include <stddef.h>

const int FRAME_W = 80;      // the model's columns
const int FRAME_H = 25;      // the model's rows; a frame may show fewer
const int BLANK_GLYPH = 32;  // the glyph of a blank cell (what clear leaves)
const int PEN_DEFAULT = -1;  // a colour: the terminal's own (after sgr0)

// The attributes a cell is written with: colours as the terminal numbers
// them for setaf and setab (ANSI order; PEN_DEFAULT without colours).
struct TermPen {
    signed char fg;  // foreground, PEN_DEFAULT or 0..15
    signed char bg;  // background, PEN_DEFAULT or 0..7
    bool bold;       // bold (bright text on a terminal of 8 colours)
    bool reverse;    // reverse video
};

// One cell as the terminal shows it: two indices, so that a frame and
// the shadow are small and compared as bytes.
struct TermCell {
    unsigned char glyph;  // into the glyph table
    unsigned char pen;    // into the pen table
};

// How one glyph goes out to the terminal.
struct TermGlyph {
    char bytes[4];         // UTF-8, ASCII or the line-drawing character (no NUL)
    unsigned char length;  // bytes used, 1..4
    bool lineDrawing;      // written in the alternate character set (smacs)
};

// Read the capabilities of the current terminfo entry and forget what the
// terminal shows. glyphs (256 entries, kept, not copied) says how each
// glyph index is written; entry BLANK_GLYPH must be a single blank.
void loadTerminalEncoder(const TermGlyph *glyphs);

// The pen of each pen index (256 entries, kept, not copied); the shadow
// is forgotten, since its indices may mean other pens now. Until then
// every index is the terminal's own colours.
void setEncoderPens(const TermPen *pens);

// The colours the terminal has for us: 0 (none: setaf/setab or setf/setb
// missing, or fewer than 8), 8 or 16.
int terminalColourCount();

// The terminal's line-drawing character for the VT100 one (acsc), or 0
// when the terminal has no alternate character set or lacks it.
char terminalLineDrawing(char vt100);

// The terminal's size, rows by columns. A change forgets what it shows.
void resizeEncoder(int rows, int cols);

// Where the frame is on the terminal: its row 0 column 0 at (top, left),
// rows of it shown (FRAME_H, or one less on a terminal one row short). A
// change forgets what the terminal shows.
void placeFrame(int top, int left, int rows);

// What the terminal shows can no longer be trusted (a resize, a resume, a
// failed write): the next frame clears the screen and paints every cell.
void forgetShadow();

// Append the bytes that turn the shadow into frame (rows 0..rows-1 of
// placeFrame) and leave the cursor at (cursorRow, cursorCol) of the frame
// shown, or hidden when cursorRow < 0; the shadow becomes frame.
void encodeFrame(const TermCell frame[][FRAME_W], int cursorRow, int cursorCol);

// Append the too-small notice: the screen cleared in the terminal's own
// colours, text on its top row cut at the terminal's width, the cursor
// hidden. The shadow is forgotten.
void encodeNotice(const char *text);

// Append what ends the full-screen mode: attributes off, the cursor shown
// on the bottom row's first column, rmcup. The shadow is forgotten.
void encodeLeave();

// Append what starts it again: smcup, enacs. The shadow is forgotten.
void encodeEnter();

// Append the pen of text written outside the frame (the model's rows left
// on the normal screen on the way out): sgr0, then what pen adds (bold,
// reverse, foreground, background), each from the terminfo entry.
void encodeTextPen(TermPen pen);
// Append length bytes of text as they are (glyphs already encoded).
void encodeText(const char *bytes, size_t length);

// Append the capability name of the terminfo entry (no parameters), as
// bel; false when the entry lacks it.
bool encodeCapability(const char *name);

// The bytes appended since the last clearEncoded, and their count.
const char *encodedBytes(size_t *length);
void clearEncoded();

#endif
