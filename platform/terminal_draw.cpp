// The terminal backend's drawing: the model turned into frames of cells
// as the terminal shows them (glyphs, colours or the reverse-video
// mapping, the row a 24-row terminal leaves out), centred, and handed to
// the encoder, which sends only what changed; a notice in place of the
// screen when the terminal is too small; and the model's text printed on
// the normal screen on the way out.
#include "platform/terminal_backend.h"

#include "platform/cp437.h"
#include "platform/terminal_encoder.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>

static_assert(FRAME_W == SCREEN_W && FRAME_H == SCREEN_H, "a frame is the model's screen");

// PC colour -> ANSI colour: the PC keeps blue in bit 0, ANSI keeps red.
// clang-format off
static const int ANSI_OF_PC[16] = {
    0, 4, 2, 6, 1, 5, 3, 7,
    8, 12, 10, 14, 9, 13, 11, 15,
};
// clang-format on

static const char TOO_SMALL_NOTICE[] = "Tonekiln needs an 80x25 terminal (now %dx%d)";

static bool utf8Locale = true;               // glyphs as Unicode, else ASCII and line drawing
static int colourCount = 0;                  // 0 (none), 8 (bright = bold) or 16
static TermGlyph glyphs[256];                // how each CP437 code goes out
static unsigned char glyphOf[256];           // the first code that goes out the same (a blank: 32)
static TermCell frame[SCREEN_H][SCREEN_W];   // the model as the terminal shows it
static const ConsoleState *shownState = 0;   // the model to repaint from
static Cell shownCells[SCREEN_H][SCREEN_W];  // the model last drawn
static int shownCursorX, shownCursorY, shownShape;
static bool shownValid = false;                       // false: the next present compares nothing
static bool tooSmall = false;                         // the notice is up in place of the screen
static int shownSkip = -1;                            // the model row (0-based) left out on 24 lines, or -1
static int termRows = SCREEN_H, termCols = SCREEN_W;  // the terminal's size
static TermPen pens[256];                             // the pen of each PC attribute
static unsigned char penOfAttr[256];                  // the first attribute with the same pen
static bool pensLook[8];                              // the look's plain backgrounds they follow
static bool pensValid = false;                        // false: pens to be worked out again

bool screenTooSmall() { return tooSmall; }

void setTerminalSize(int rows, int cols)
{
    termRows = rows;
    termCols = cols;
    resizeEncoder(rows, cols);
}

// ---- Sending --------------------------------------------------------------

void sendEncoded()
{
    size_t length = 0;
    const char *bytes = encodedBytes(&length);
    fflush(stdout);
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(STDOUT_FILENO, bytes + done, length - done);
        if (n > 0) {
            done += (size_t)n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            struct pollfd out = { STDOUT_FILENO, POLLOUT, 0 };
            poll(&out, 1, 100);
        } else {
            // Part of the update is lost: what the terminal shows is not known.
            forgetShadow();
            break;
        }
    }
    clearEncoded();
}

// ---- Cells ----------------------------------------------------------------

// The pen of a PC attribute.
static TermPen penOf(unsigned char attr)
{
    int fg = attr & 0x0F;
    int bg = (attr >> 4) & 0x07;
    TermPen pen = { PEN_DEFAULT, PEN_DEFAULT, false, false };
    if (colourCount == 0) {
        // Without colours the backgrounds the look calls plain show plain
        // and the others in reverse video, so that what stands on a light
        // colour stands out from what stands on a dark one.
        pen.reverse = !consoleLook()->plainBackground[bg];
        pen.bold = (fg & 8) != 0;
        return pen;
    }
    int ansiFg = ANSI_OF_PC[fg];
    if (colourCount < 16) {
        pen.bold = ansiFg >= 8;
        ansiFg &= 7;
    }
    pen.fg = (signed char)ansiFg;
    pen.bg = (signed char)ANSI_OF_PC[bg];
    return pen;
}

static void setGlyph(TermGlyph *g, unsigned long codePoint, bool lineDrawing)
{
    memset(g, 0, sizeof *g);
    g->length = (unsigned char)encodeUtf8(codePoint, g->bytes);
    g->lineDrawing = lineDrawing;
}

static bool sameGlyph(const TermGlyph &a, const TermGlyph &b)
{
    return a.length == b.length && a.lineDrawing == b.lineDrawing && memcmp(a.bytes, b.bytes, a.length) == 0;
}

static void buildGlyphs()
{
    for (int ch = 0; ch < 256; ch++) {
        unsigned char code = (unsigned char)ch;
        unsigned char ascii = (unsigned char)cp437Ascii(code);
        if (utf8Locale) {
            wchar_t wide = (wchar_t)CP437_UNICODE[ch];
            setGlyph(&glyphs[ch], wcwidth(wide) == 1 ? (unsigned long)wide : ascii, false);
            continue;
        }
        char line = cp437LineDrawing(code);
        char shown = line ? terminalLineDrawing(line) : 0;
        setGlyph(&glyphs[ch], shown ? (unsigned char)shown : ascii, shown != 0);
    }
    // Codes that go out the same are the same glyph to the encoder, and
    // every blank is the one the cleared screen holds.
    for (int ch = 0; ch < 256; ch++) {
        glyphOf[ch] = (unsigned char)ch;
        if (sameGlyph(glyphs[ch], glyphs[BLANK_GLYPH])) {
            glyphOf[ch] = BLANK_GLYPH;
            continue;
        }
        for (int first = 0; first < ch; first++) {
            if (sameGlyph(glyphs[first], glyphs[ch])) {
                glyphOf[ch] = (unsigned char)first;
                break;
            }
        }
    }
}

static bool samePen(const TermPen &a, const TermPen &b)
{
    return a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.reverse == b.reverse;
}

// The pen of every attribute, as the look has it now; attributes that
// look the same are one pen to the encoder, so that a change between them
// sends nothing (the marquee's two colours on a terminal without colours).
static void buildPens()
{
    for (int attr = 0; attr < 256; attr++) {
        pens[attr] = penOf((unsigned char)attr);
        penOfAttr[attr] = (unsigned char)attr;
        for (int first = 0; first < attr; first++) {
            if (samePen(pens[first], pens[attr])) {
                penOfAttr[attr] = (unsigned char)first;
                break;
            }
        }
    }
    memcpy(pensLook, consoleLook()->plainBackground, sizeof pensLook);
    pensValid = true;
    setEncoderPens(pens);
}

static void drawTooSmall()
{
    char notice[96];
    snprintf(notice, sizeof notice, TOO_SMALL_NOTICE, termCols, termRows);
    encodeNotice(notice);
    sendEncoded();
}

// Whether model row y (0-based) holds nothing worth showing: every cell
// the same character (the look's background glyph or blank) in the same
// attribute, and no visible cursor on it.
static bool rowIsPlain(const ConsoleState *state, int y)
{
    const Cell &first = state->cells[y][0];
    unsigned char glyph = consoleLook()->backgroundGlyph;
    if ((glyph == 0 || first.ch != glyph) && first.ch != ' ' && first.ch != 0) {
        return false;
    }
    for (int x = 1; x < SCREEN_W; x++) {
        const Cell &cell = state->cells[y][x];
        if (cell.ch != first.ch || cell.attr != first.attr) {
            return false;
        }
    }
    return state->cursorShape == CURSOR_HIDDEN || state->cursorY != y + 1;
}

// The row (0-based) to leave out on a terminal one row short: one of the
// look's spare rows that is plain, the one left out before first, so the
// picture does not jump; -1 when none is.
static int rowToSkip(const ConsoleState *state)
{
    if (shownSkip >= 0 && rowIsPlain(state, shownSkip)) {
        return shownSkip;
    }
    for (int row : consoleLook()->spareRows) {
        if (row >= 1 && row <= SCREEN_H && rowIsPlain(state, row - 1)) {
            return row - 1;
        }
    }
    return -1;
}

static int clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

static void draw(const ConsoleState *state)
{
    int skip = -1;
    if (termRows == SCREEN_H - 1 && termCols >= SCREEN_W) {
        skip = rowToSkip(state);
    }
    if ((termRows < SCREEN_H && skip < 0) || termCols < SCREEN_W) {
        if (!tooSmall || !shownValid) {
            drawTooSmall();
        }
        tooSmall = true;
        shownValid = true;
        return;
    }
    if (tooSmall || skip != shownSkip) {
        tooSmall = false;
        shownValid = false;
        shownSkip = skip;
    }
    if (shownValid && state->cursorX == shownCursorX && state->cursorY == shownCursorY &&
        state->cursorShape == shownShape && memcmp(state->cells, shownCells, sizeof shownCells) == 0) {
        return;
    }
    int shownRows = skip < 0 ? SCREEN_H : SCREEN_H - 1;
    placeFrame((termRows - shownRows) / 2, (termCols - SCREEN_W) / 2, shownRows);
    bool allRows = !shownValid;
    if (!pensValid || memcmp(pensLook, consoleLook()->plainBackground, sizeof pensLook) != 0) {
        buildPens();
        allRows = true;
    }
    // The rows below the one left out move up one line, and so does the
    // cursor. Only the model's rows that changed are looked at again.
    for (int row = 0; row < shownRows; row++) {
        int y = skip >= 0 && row >= skip ? row + 1 : row;
        if (!allRows && memcmp(state->cells[y], shownCells[y], sizeof shownCells[y]) == 0) {
            continue;
        }
        for (int x = 0; x < SCREEN_W; x++) {
            const Cell &cell = state->cells[y][x];
            if (!allRows && cell.ch == shownCells[y][x].ch && cell.attr == shownCells[y][x].attr) {
                continue;
            }
            frame[row][x].glyph = glyphOf[cell.ch];
            frame[row][x].pen = penOfAttr[cell.attr];
        }
    }
    int cursorRow = -1, cursorCol = 0;
    if (state->cursorShape != CURSOR_HIDDEN) {
        cursorRow = state->cursorY - 1;
        if (skip >= 0 && cursorRow > skip) {
            cursorRow--;
        }
        cursorRow = clamp(cursorRow, 0, shownRows - 1);
        cursorCol = clamp(state->cursorX - 1, 0, SCREEN_W - 1);
    }
    encodeFrame(frame, cursorRow, cursorCol);
    sendEncoded();
    memcpy(shownCells, state->cells, sizeof shownCells);
    shownCursorX = state->cursorX;
    shownCursorY = state->cursorY;
    shownShape = state->cursorShape;
    shownValid = true;
}

// Draw everything again, as after a resize or a return from a stop.
void repaintAll()
{
    forgetShadow();
    shownValid = false;
    if (shownState) {
        draw(shownState);
    }
}

void startDrawing(bool utf8)
{
    utf8Locale = utf8;
    loadTerminalEncoder(glyphs);
    resizeEncoder(termRows, termCols);
    colourCount = terminalColourCount();
    pensValid = false;
    buildGlyphs();
    shownValid = false;
    tooSmall = false;
    shownSkip = -1;
    shownState = 0;
}

void drawModel(const ConsoleState *state)
{
    shownState = state;
    draw(state);
}

// ---- Leaving: the model's text stays on the normal screen --------------

static void printGlyph(unsigned char ch)
{
    char bytes[5] = { 0 };
    int length = encodeUtf8(utf8Locale ? CP437_UNICODE[ch] : (unsigned char)cp437Ascii(ch), bytes);
    encodeText(bytes, (size_t)length);
}

// The pen of a PC attribute on the normal screen: the normal attribute is
// the terminal's own. Nothing without colours.
static void printPen(unsigned char attr)
{
    if (colourCount == 0) {
        return;
    }
    const TermPen OWN = { PEN_DEFAULT, PEN_DEFAULT, false, false };
    encodeTextPen(attr == NORMAL_ATTR ? OWN : penOf(attr));
}

void printModel()
{
    clearEncoded();
    for (int y = 0; y < console.cursorY && y < SCREEN_H; y++) {
        int end = SCREEN_W;
        while (end > 0 && (console.cells[y][end - 1].ch == ' ' || console.cells[y][end - 1].ch == 0)) {
            end--;
        }
        int attr = -1;
        for (int x = 0; x < end; x++) {
            const Cell &cell = console.cells[y][x];
            if (cell.attr != attr) {
                printPen(cell.attr);
                attr = cell.attr;
            }
            printGlyph(cell.ch);
        }
        if (attr >= 0 && attr != NORMAL_ATTR) {
            printPen(NORMAL_ATTR);
        }
        encodeText("\n", 1);
    }
    sendEncoded();
}
