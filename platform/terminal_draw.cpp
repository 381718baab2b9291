// The terminal backend's drawing: the model into the curses screen,
// centred, only the rows that changed (curses sends the smallest update);
// a notice in place of the screen when the terminal is too small; and the
// model's text printed on the normal screen on the way out.
#include "platform/terminal_backend.h"

#include "platform/cp437.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>

#include <curses.h>

// PC colour -> ANSI colour: the PC keeps blue in bit 0, ANSI keeps red.
// clang-format off
static const int ANSI_OF_PC[16] = {
    0, 4, 2, 6, 1, 5, 3, 7,
    8, 12, 10, 14, 9, 13, 11, 15,
};
// clang-format on

static const char TOO_SMALL_NOTICE[] = "Tonekiln needs an 80x25 terminal (now %dx%d)";

static bool utf8Locale = true;  // glyphs as Unicode, else ASCII and ACS
static int colourCount = 0;     // 0 (none), 8 (bright = bold) or 16
static short pairOf[16][8];     // colour pair of (ANSI fg, ANSI bg); 0 none yet, -1 none left
static short nextPair = 1;
static wchar_t wideGlyph[256];               // each CP437 code as one column of Unicode
static chtype narrowGlyph[256];              // the same as ASCII or line drawing
static const ConsoleState *shownState = 0;   // the model to repaint from
static Cell shownCells[SCREEN_H][SCREEN_W];  // what the screen shows now
static int shownCursorX, shownCursorY, shownShape;
static bool shownValid = false;    // false: the next present draws everything
static bool tooSmall = false;      // the notice is up in place of the screen
static int shownSkip = -1;         // the model row (0-based) left out on 24 lines, or -1
static int cursorVisibility = -1;  // last curs_set value

bool screenTooSmall() { return tooSmall; }

static short pairFor(int fg, int bg)
{
    short pair = pairOf[fg][bg];
    if (pair != 0) {
        return pair < 0 ? 0 : pair;
    }
    if (nextPair < COLOR_PAIRS && init_pair(nextPair, (short)fg, (short)bg) == OK) {
        pairOf[fg][bg] = nextPair;
        return nextPair++;
    }
    pairOf[fg][bg] = -1;
    return 0;
}

// Curses attributes and colour pair of a PC attribute.
static void cursesAttr(unsigned char attr, attr_t *attrs, short *pair)
{
    int fg = attr & 0x0F;
    int bg = (attr >> 4) & 0x07;
    *attrs = A_NORMAL;
    *pair = 0;
    if (colourCount == 0) {
        // Without colours the backgrounds the look calls plain show plain
        // and the others in reverse video, so that what stands on a light
        // colour stands out from what stands on a dark one.
        if (!consoleLook()->plainBackground[bg]) {
            *attrs |= A_REVERSE;
        }
        if (fg & 8) {
            *attrs |= A_BOLD;
        }
        return;
    }
    int ansiFg = ANSI_OF_PC[fg];
    if (colourCount < 16) {
        if (ansiFg >= 8) {
            *attrs |= A_BOLD;
        }
        ansiFg &= 7;
    }
    *pair = pairFor(ansiFg, ANSI_OF_PC[bg]);
}

static void buildGlyphs()
{
    for (int ch = 0; ch < 256; ch++) {
        wideGlyph[ch] = (wchar_t)CP437_UNICODE[ch];
        if (wcwidth(wideGlyph[ch]) != 1) {
            wideGlyph[ch] = (wchar_t)(unsigned char)cp437Ascii((unsigned char)ch);
        }
        char line = cp437LineDrawing((unsigned char)ch);
        narrowGlyph[ch] = line ? NCURSES_ACS(line) : (chtype)(unsigned char)cp437Ascii((unsigned char)ch);
    }
}

static void setCursorVisibility(int visibility)
{
    if (visibility != cursorVisibility) {
        curs_set(visibility);
        cursorVisibility = visibility;
    }
}

static void drawTooSmall()
{
    char notice[96];
    snprintf(notice, sizeof notice, TOO_SMALL_NOTICE, COLS, LINES);
    werase(stdscr);
    wattrset(stdscr, A_NORMAL);
    mvwaddnstr(stdscr, 0, 0, notice, COLS);
    setCursorVisibility(0);
    wnoutrefresh(stdscr);
    doupdate();
}

static void drawRow(const ConsoleState *state, int y, int top, int left)
{
    if (utf8Locale) {
        cchar_t row[SCREEN_W];
        for (int x = 0; x < SCREEN_W; x++) {
            const Cell &cell = state->cells[y][x];
            attr_t attrs;
            short pair;
            cursesAttr(cell.attr, &attrs, &pair);
            wchar_t text[2] = { wideGlyph[cell.ch], 0 };
            setcchar(&row[x], text, attrs, pair, 0);
        }
        mvwadd_wchnstr(stdscr, top + y, left, row, SCREEN_W);
    } else {
        chtype row[SCREEN_W + 1];
        for (int x = 0; x < SCREEN_W; x++) {
            const Cell &cell = state->cells[y][x];
            attr_t attrs;
            short pair;
            cursesAttr(cell.attr, &attrs, &pair);
            row[x] = narrowGlyph[cell.ch] | attrs | COLOR_PAIR(pair);
        }
        row[SCREEN_W] = 0;
        mvwaddchnstr(stdscr, top + y, left, row, SCREEN_W);
    }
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

static void draw(const ConsoleState *state)
{
    int skip = -1;
    if (LINES == SCREEN_H - 1 && COLS >= SCREEN_W) {
        skip = rowToSkip(state);
    }
    if ((LINES < SCREEN_H && skip < 0) || COLS < SCREEN_W) {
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
        werase(stdscr);
    }
    if (shownValid && state->cursorX == shownCursorX && state->cursorY == shownCursorY &&
        state->cursorShape == shownShape && memcmp(state->cells, shownCells, sizeof shownCells) == 0) {
        return;
    }
    int shownRows = skip < 0 ? SCREEN_H : SCREEN_H - 1;
    int top = (LINES - shownRows) / 2;
    int left = (COLS - SCREEN_W) / 2;
    for (int y = 0; y < SCREEN_H; y++) {
        if (y == skip) {
            continue;
        }
        if (!shownValid || memcmp(state->cells[y], shownCells[y], sizeof shownCells[y]) != 0) {
            drawRow(state, y, skip >= 0 && y > skip ? top - 1 : top, left);
        }
    }
    memcpy(shownCells, state->cells, sizeof shownCells);
    shownCursorX = state->cursorX;
    shownCursorY = state->cursorY;
    shownShape = state->cursorShape;
    shownValid = true;
    if (state->cursorShape == CURSOR_HIDDEN) {
        setCursorVisibility(0);
        leaveok(stdscr, TRUE);
    } else {
        leaveok(stdscr, FALSE);
        int cursorTop = skip >= 0 && state->cursorY - 1 > skip ? top - 1 : top;
        wmove(stdscr, cursorTop + state->cursorY - 1, left + state->cursorX - 1);
        setCursorVisibility(1);
    }
    wnoutrefresh(stdscr);
    doupdate();
}

// Draw everything again, as after a resize or a return from a stop.
void repaintAll()
{
    clearok(curscr, TRUE);
    werase(stdscr);
    shownValid = false;
    cursorVisibility = -1;
    if (shownState) {
        draw(shownState);
    }
}

void startDrawing(bool utf8, int colours)
{
    utf8Locale = utf8;
    colourCount = colours;
    memset(pairOf, 0, sizeof pairOf);
    nextPair = 1;
    buildGlyphs();
    shownValid = false;
    tooSmall = false;
    shownSkip = -1;
    cursorVisibility = -1;
    shownState = 0;
}

void drawModel(const ConsoleState *state)
{
    shownState = state;
    draw(state);
}

// ---- Leaving: the model's text stays on the normal screen --------------

static void appendText(char *out, size_t size, size_t *length, const char *text)
{
    size_t n = strlen(text);
    if (*length + n < size) {
        memcpy(out + *length, text, n);
        *length += n;
    }
}

static void appendGlyph(char *out, size_t size, size_t *length, unsigned char ch)
{
    char bytes[5] = { 0 };
    encodeUtf8(utf8Locale ? CP437_UNICODE[ch] : (unsigned char)cp437Ascii(ch), bytes);
    appendText(out, size, length, bytes);
}

// SGR for a PC attribute; the normal attribute is the terminal's own.
static void appendColour(char *out, size_t size, size_t *length, unsigned char attr)
{
    if (colourCount == 0) {
        return;
    }
    if (attr == NORMAL_ATTR) {
        appendText(out, size, length, "\033[0m");
        return;
    }
    int fg = ANSI_OF_PC[attr & 0x0F];
    int bg = ANSI_OF_PC[(attr >> 4) & 0x07];
    char sgr[32];
    if (fg >= 8 && colourCount >= 16) {
        snprintf(sgr, sizeof sgr, "\033[0;%d;%dm", 90 + fg - 8, 40 + bg);
    } else if (fg >= 8) {
        snprintf(sgr, sizeof sgr, "\033[0;1;%d;%dm", 30 + fg - 8, 40 + bg);
    } else {
        snprintf(sgr, sizeof sgr, "\033[0;%d;%dm", 30 + fg, 40 + bg);
    }
    appendText(out, size, length, sgr);
}

void printModel()
{
    static char out[SCREEN_H * SCREEN_W * 24];
    size_t length = 0;
    for (int y = 0; y < console.cursorY && y < SCREEN_H; y++) {
        int end = SCREEN_W;
        while (end > 0 && (console.cells[y][end - 1].ch == ' ' || console.cells[y][end - 1].ch == 0)) {
            end--;
        }
        int attr = -1;
        for (int x = 0; x < end; x++) {
            const Cell &cell = console.cells[y][x];
            if (cell.attr != attr) {
                appendColour(out, sizeof out, &length, cell.attr);
                attr = cell.attr;
            }
            appendGlyph(out, sizeof out, &length, cell.ch);
        }
        if (attr >= 0 && attr != NORMAL_ATTR && colourCount > 0) {
            appendText(out, sizeof out, &length, "\033[0m");
        }
        appendText(out, sizeof out, &length, "\n");
    }
    fflush(stdout);
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(STDOUT_FILENO, out + done, length - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        done += (size_t)n;
    }
}
