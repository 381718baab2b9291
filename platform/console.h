// The PC text screen and keyboard: 80x25 cells of CP437 byte and
// attribute byte (fg | bg << 4), an output window, a cursor, one
// pushed-back key. The model in `console` is the single source of truth;
// a backend (terminal or scripted) presents it and delivers keys.
//
// Coordinates are 1-based, column first. Window-relative operations
// (moveCursor) count from the window's top-left cell as (1, 1).
#ifndef TK_PLATFORM_CONSOLE_H
#define TK_PLATFORM_CONSOLE_H

#include <stddef.h>

// The screen's size in cells.
const int SCREEN_W = 80;
const int SCREEN_H = 25;
const int SCREEN_BYTES = SCREEN_W * SCREEN_H * 2;  // saveRect of the whole screen

// The PC colours in BIOS order.
enum PcColour {
    COLOUR_BLACK = 0,
    COLOUR_BLUE = 1,
    COLOUR_GREEN = 2,
    COLOUR_CYAN = 3,
    COLOUR_RED = 4,
    COLOUR_MAGENTA = 5,
    COLOUR_BROWN = 6,
    COLOUR_LIGHT_GREY = 7,
    COLOUR_DARK_GREY = 8,
    COLOUR_LIGHT_BLUE = 9,
    COLOUR_LIGHT_GREEN = 10,
    COLOUR_LIGHT_CYAN = 11,
    COLOUR_LIGHT_RED = 12,
    COLOUR_LIGHT_MAGENTA = 13,
    COLOUR_YELLOW = 14,
    COLOUR_WHITE = 15,
};

const unsigned char NORMAL_ATTR = 0x07;  // light grey on black

// How the cursor shows (ConsoleState.cursorShape).
enum CursorShape { CURSOR_HIDDEN = 0, CURSOR_NORMAL = 1 };

// One character cell of the screen.
struct Cell {
    unsigned char ch;    // CP437 code
    unsigned char attr;  // PC attribute: fg bits 0-3, bg bits 4-6
};

// The whole console state. Screen coordinates, 1-based.
struct ConsoleState {
    Cell cells[SCREEN_H][SCREEN_W];            // row-major, cells[y-1][x-1]
    int winLeft, winTop, winRight, winBottom;  // output window, inclusive
    int cursorX, cursorY;                      // cursor, screen coordinates
    unsigned char attr;                        // current attribute
    unsigned char normalAttr;                  // attribute at start-up
    int cursorShape;                           // CURSOR_HIDDEN or CURSOR_NORMAL
    int pushedKey;                             // -1 when no key is pushed back
    int pendingScan;                           // scan code owed after a 0, or -1
    int bellCount;                             // bells rung so far (tests read it)
};

// The console model every drawing call changes and a backend presents.
extern ConsoleState console;

// Wrap at the window's right edge moves a row down (and may scroll) when
// on; returns to the same row's left edge when off. On between painters.
extern int scrollOnWrap;

// ---- Backends ----------------------------------------------------------

// Key values a backend delivers: a character 1..255, or KEY_EXTENDED + scan
// code for an extended key. The console splits the latter into 0, scan.
const int KEY_EXTENDED = 0x100;
const int KEY_NONE = -1;    // nothing came within the timeout
const int KEY_CLOSED = -2;  // input is gone (terminal hung up, script ended)
const int KEY_WOKEN = -3;   // a timed wait gave up early: a child program ended

// What presents the model and delivers keys: the calls console.cpp makes.
struct ConsoleBackend {
    bool (*open)(char *why, size_t whySize);  // false: cannot present
    void (*present)(const ConsoleState *state);
    int (*nextKey)(int timeoutMs);  // timeoutMs < 0 waits for ever; KEY_WOKEN only with a timeout
    void (*bell)();
    void (*close)();    // leaves the model's text on the normal screen
    void (*suspend)();  // leaves the screen, the terminal as the shell had it
    void (*resume)();   // takes the terminal back; the next present draws all
};

// The two backends: a POSIX terminal through ncurses, and a script of
// keys with no output (tests, scripted.h).
extern const ConsoleBackend TERMINAL_CONSOLE;
extern const ConsoleBackend SCRIPTED_CONSOLE;

// How a backend shows the model where the terminal falls short of the PC.
// Which rows hold only background and which colours are dark is known to
// the layer that paints the screen, which hands it down at start.
struct ConsoleLook {
    // Rows (1-based) a terminal one row short may leave out while they are
    // plain (every cell the same character in the same attribute, blank or
    // the glyph below, and no visible cursor), in the order they are tried;
    // 0 for none.
    int spareRows[2];
    unsigned char backgroundGlyph;  // a plain row's character besides blank (0: blank only)
    // Without colours, a cell on these backgrounds shows plain, on the
    // others in reverse video (bright text is bold either way).
    bool plainBackground[8];
};

// The look without a hand-down: no row left out, only black shown plain.
const ConsoleLook PLAIN_LOOK = { { 0, 0 }, 0, { true, false, false, false, false, false, false, false } };

// Hand the look down (copied); PLAIN_LOOK until then.
void setConsoleLook(const ConsoleLook *look);

// The look the backend follows.
const ConsoleLook *consoleLook();

// Choose the backend; the default is TERMINAL_CONSOLE. The backend is
// opened on the first operation that needs it (the first present or key
// read), so what the program writes to stderr before stays visible.
void useConsoleBackend(const ConsoleBackend *backend);

// Reset the model to start-up state (blank screen in NORMAL_ATTR, whole
// window, cursor top-left, no pushed key) without touching the backend.
void resetConsole();

// Present the model now (before a child program runs). Opens the backend
// if needed.
void presentConsole();

// Leave the screen and give the terminal back as the shell had it, so that
// a foreground program can use it (as a shell escape does). Nothing when
// the backend is not open or is suspended already.
void suspendConsole();

// Take the terminal back after suspendConsole and repaint the whole model,
// whatever the program left on the terminal. Nothing unless suspended.
void resumeConsole();

// Children in process groups of their own do not stop with the program's
// job: relay(SIGSTOP) is called when the terminal backend stops (Ctrl+Z),
// relay(SIGCONT) when it goes on in front again, relay(SIGTERM) when a
// signal ends the program. relay may run in a signal handler: it must be
// async-signal-safe. Null for none (the start).
void setJobSignalRelay(void (*relay)(int sig));

// ---- A change that must not be cut short ------------------------------

// A request to end the program (SIGINT from Ctrl+C, SIGTERM, SIGHUP,
// SIGQUIT, or the terminal gone) that comes between holdQuit and
// releaseQuit is noted, not acted on: meanwhile every key read gives Esc
// at once (notices close, questions answer no, prompts are cancelled), so
// that the caller finishes the step in progress (a sound going into
// DOOM.WAD) and saves what it changed. releaseQuit then ends the program
// as the request would have (the terminal given back, the signal's own
// status); without one it only lifts the hold. Holds do not nest.
void holdQuit();
void releaseQuit();
// Whether a request to end the program came since holdQuit.
bool quitRequested();

// Close the backend if open, leaving the screen's text on the terminal.
// Safe to call more than once and from exit paths.
void closeConsole();

// ---- Output ------------------------------------------------------------

// Window = screen; attribute = normal. Like the BIOS mode switch it also
// blanks the screen, homes the cursor and shows the normal cursor.
void setTextMode();
void setWindow(int left, int top, int right, int bottom);  // invalid: ignored
void setTextColour(int colour);                            // foreground, 4 bits
void setBackground(int colour);                            // background, low 3 bits (15 gives 7)
void restoreNormalAttribute();
void clearWindow();                // blank in current attribute, cursor home
void clearToLineEnd();             // blanks to the window's right edge
void moveCursor(int x, int y);     // window-relative; ignored outside
void putChar(int ch);              // one character with the PC's rules
void writeText(const char *text);  // every byte literally, through putChar
// Writes format, with each "%s" replaced by arg written literally and "%%"
// as '%'; any other '%' is written as it stands.
void writeFormatted(const char *format, const char *arg);
void setCursorShape(int shape);
// Copy cells (l..r, t..b) row by row, 2 bytes each (char, attribute).
// A rectangle not inside the screen copies nothing.
void saveRect(int left, int top, int right, int bottom, unsigned char *buf);
void restoreRect(int left, int top, int right, int bottom, const unsigned char *buf);

// Cursor position relative to the window (1-based), for callers that need it.
int cursorColumn();
int cursorRow();

// ---- Input -------------------------------------------------------------

// Next key code without echo: a character, or 0 followed by the scan code
// on the next call. Presents the model before it waits.
int readKey();
// True when a key (or a pushed-back key, or the scan code owed after a 0)
// waits. When none is buffered it waits on the input at most until the
// next timer tick boundary, so a caller polling it does not spin.
bool keyWaiting();
// keyWaiting that sleeps longer: when no key is buffered it waits on the
// input until a key comes or the tick count reaches tick, and at least to
// the next tick boundary, unless a child program ends first (the terminal
// backend hears of it), so that a caller watching a child looks at once.
// False when the wait ended without a key.
bool keyWaitingUntil(long tick);
// Whether the last timed wait ended because a child program ended (only
// the terminal backend hears of that; the scripted one never tells).
bool consoleWokenByChild();
// readKey with echo of a character key; a pushed-back key comes without echo.
int readKeyEcho();
// The next read returns key. Returns false while one is pushed back.
bool pushBackKey(int key);
// DOS line input from the cursor to the window's right edge: buf[0] is the
// capacity n (at most n - 1 characters are stored from buf[2]); on Enter
// the text gets a NUL and its length goes to buf[1]. Backspace or Left
// erases; other extended keys and every control character (Ctrl-Z would
// end the data of the file the text goes to) are ignored; a letter code
// page 437 lacks (SCAN_UNTYPABLE) is left out and rung for. A text longer
// than the field shows its last characters. Returns buf + 2, or null when
// Esc cancelled the input (buf[2] is then empty).
char *readLine(char *buf);
// readLine with the field holding initial at first (cut to the capacity):
// Enter takes it as it is, Backspace edits it from its end, and the first
// character typed replaces it whole. A null initial is readLine.
char *readLineWithText(char *buf, const char *initial);
// What a path prompt adds to line input: Tab handed to a completer, and
// word of a text that did not fit the field.
struct LineEditing {
    // Called on Tab (null: Tab is ignored) with the text so far (room
    // size bytes), which it may rewrite, and the Tabs typed in a row (1 for
    // the first). It may paint and wait for keys (a list of choices); the
    // window, colours and cursor shape are put back and the field is
    // shown again afterwards.
    void (*tab)(char *text, size_t size, int tabs);
    bool cut;        // set by the input when a character or the initial text did not fit
    bool untypable;  // set by the input when a letter code page 437 lacks was typed
};
// readLineWithText with editing (null: as readLineWithText): Tab calls
// editing->tab, and editing->cut and editing->untypable say afterwards
// whether anything typed or given was left out because the field was full
// or the letter cannot be typed (both are forgotten when the text is
// erased to nothing).
char *readLineEditing(char *buf, const char *initial, LineEditing *editing);

// Called when the backend reports KEY_CLOSED: the terminal is gone. The
// default restores the terminal and ends the process with status 0. A
// handler that returns (tests) makes the read that met the end give Esc;
// null selects the default again.
void setInputClosedHandler(void (*handler)());

#endif
