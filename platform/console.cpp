// The PC text screen and keyboard as an in-memory model. Every operation
// acts on `console` the way the PC's console library did; a backend only
// presents the model (when the program waits for input) and delivers keys.
#include "platform/console.h"

#include "platform/dos.h"
#include "platform/keys.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

ConsoleState console;
int scrollOnWrap = 1;

static const ConsoleBackend *backend = &TERMINAL_CONSOLE;
static bool backendOpen = false;
static bool backendSuspended = false;  // suspendConsole gave the terminal away
static ConsoleLook look = PLAIN_LOOK;
static bool closeRegistered = false;
static int bellsOwed = 0;          // bells rung before the backend opened
static int waitingKey = KEY_NONE;  // a key keyWaiting took from the backend
static bool wokenByChild = false;  // the last timed wait ended for a child's end
static void (*inputClosedHandler)() = 0;

// The model at start-up; set up before main so that code reading
// `console` never sees the zero-filled state.
static int consoleReady = (resetConsole(), 1);

void resetConsole()
{
    for (int y = 0; y < SCREEN_H; y++) {
        for (int x = 0; x < SCREEN_W; x++) {
            console.cells[y][x].ch = ' ';
            console.cells[y][x].attr = NORMAL_ATTR;
        }
    }
    console.winLeft = 1;
    console.winTop = 1;
    console.winRight = SCREEN_W;
    console.winBottom = SCREEN_H;
    console.cursorX = 1;
    console.cursorY = 1;
    console.attr = NORMAL_ATTR;
    console.normalAttr = NORMAL_ATTR;
    console.cursorShape = CURSOR_NORMAL;
    console.pushedKey = -1;
    console.pendingScan = -1;
    console.bellCount = 0;
    scrollOnWrap = 1;
    waitingKey = KEY_NONE;
    bellsOwed = 0;
    (void)consoleReady;
}

// ---- Backend -----------------------------------------------------------

void useConsoleBackend(const ConsoleBackend *newBackend)
{
    if (newBackend == backend) {
        return;
    }
    closeConsole();
    backend = newBackend;
    waitingKey = KEY_NONE;
}

// Open the backend on first use. Without a usable terminal the program
// cannot show anything: say why on stderr and end before touching it.
static void ensureBackend()
{
    if (backendOpen) {
        return;
    }
    char why[256] = "";
    if (!backend->open(why, sizeof why)) {
        fprintf(stderr, "%s\n", why[0] ? why : "tonekiln: cannot open the console");
        exit(1);
    }
    backendOpen = true;
    if (!closeRegistered) {
        atexit(closeConsole);
        closeRegistered = true;
    }
    for (; bellsOwed > 0; bellsOwed--) {
        backend->bell();
    }
}

void presentConsole()
{
    if (backendSuspended) {
        return;  // the terminal is lent to a foreground program
    }
    ensureBackend();
    backend->present(&console);
}

void suspendConsole()
{
    if (!backendOpen || backendSuspended) {
        return;
    }
    backend->suspend();
    backendSuspended = true;
}

void resumeConsole()
{
    if (!backendOpen || !backendSuspended) {
        return;
    }
    backendSuspended = false;
    backend->resume();
    backend->present(&console);
}

void closeConsole()
{
    if (!backendOpen) {
        return;
    }
    backendOpen = false;
    backendSuspended = false;
    backend->close();
}

void setConsoleLook(const ConsoleLook *newLook) { look = *newLook; }

const ConsoleLook *consoleLook() { return &look; }

// ---- Output ------------------------------------------------------------

static Cell *cellAt(int x, int y) { return &console.cells[y - 1][x - 1]; }

void setTextMode()
{
    // Selecting the mode blanks the screen and homes the cursor, as the
    // BIOS mode switch does.
    console.winLeft = 1;
    console.winTop = 1;
    console.winRight = SCREEN_W;
    console.winBottom = SCREEN_H;
    console.attr = console.normalAttr;
    for (int y = 1; y <= SCREEN_H; y++) {
        for (int x = 1; x <= SCREEN_W; x++) {
            cellAt(x, y)->ch = ' ';
            cellAt(x, y)->attr = console.normalAttr;
        }
    }
    console.cursorX = 1;
    console.cursorY = 1;
    console.cursorShape = CURSOR_NORMAL;
}

void setWindow(int left, int top, int right, int bottom)
{
    if (left < 1 || top < 1 || right > SCREEN_W || bottom > SCREEN_H || left > right || top > bottom) {
        return;
    }
    console.winLeft = left;
    console.winTop = top;
    console.winRight = right;
    console.winBottom = bottom;
    console.cursorX = left;
    console.cursorY = top;
}

void setTextColour(int colour) { console.attr = (unsigned char)((console.attr & 0x70) | (colour & 0x0F)); }

void setBackground(int colour)
{
    console.attr = (unsigned char)((console.attr & 0x0F) | ((colour & 0x07) << 4));
}

void restoreNormalAttribute() { console.attr = console.normalAttr; }

static void blankCells(int left, int right, int y)
{
    for (int x = left; x <= right; x++) {
        cellAt(x, y)->ch = ' ';
        cellAt(x, y)->attr = console.attr;
    }
}

void clearWindow()
{
    for (int y = console.winTop; y <= console.winBottom; y++) {
        blankCells(console.winLeft, console.winRight, y);
    }
    console.cursorX = console.winLeft;
    console.cursorY = console.winTop;
}

void clearToLineEnd() { blankCells(console.cursorX, console.winRight, console.cursorY); }

void moveCursor(int x, int y)
{
    int width = console.winRight - console.winLeft + 1;
    int height = console.winBottom - console.winTop + 1;
    if (x < 1 || y < 1 || x > width || y > height) {
        return;
    }
    console.cursorX = console.winLeft + x - 1;
    console.cursorY = console.winTop + y - 1;
}

int cursorColumn() { return console.cursorX - console.winLeft + 1; }

int cursorRow() { return console.cursorY - console.winTop + 1; }

// Move the window's rows up by one; the new bottom row is blank in the
// current attribute.
static void scrollWindowUp()
{
    int count = console.winRight - console.winLeft + 1;
    for (int y = console.winTop; y < console.winBottom; y++) {
        memmove(cellAt(console.winLeft, y), cellAt(console.winLeft, y + 1), (size_t)count * sizeof(Cell));
    }
    blankCells(console.winLeft, console.winRight, console.winBottom);
}

// The cursor went one row down: past the bottom row the window scrolls.
static void lineDown()
{
    if (console.cursorY < console.winBottom) {
        console.cursorY++;
    } else {
        scrollWindowUp();
    }
}

void putChar(int ch)
{
    ch &= 0xFF;
    switch (ch) {
    case 7:
        console.bellCount++;
        if (backendOpen) {
            backend->bell();
        } else {
            bellsOwed++;
        }
        break;
    case 8:
        if (console.cursorX > console.winLeft) {
            console.cursorX--;
        }
        break;
    case 10:
        lineDown();
        break;
    case 13:
        console.cursorX = console.winLeft;
        break;
    default:
        cellAt(console.cursorX, console.cursorY)->ch = (unsigned char)ch;
        cellAt(console.cursorX, console.cursorY)->attr = console.attr;
        console.cursorX++;
        if (console.cursorX > console.winRight) {
            console.cursorX = console.winLeft;
            if (scrollOnWrap) {
                lineDown();
            }
        }
        break;
    }
}

void writeText(const char *text)
{
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        putChar(*p);
    }
}

void writeFormatted(const char *format, const char *arg)
{
    for (const char *p = format; *p; p++) {
        if (p[0] == '%' && p[1] == 's') {
            if (arg) {
                writeText(arg);
            }
            p++;
        } else if (p[0] == '%' && p[1] == '%') {
            putChar('%');
            p++;
        } else {
            putChar((unsigned char)*p);
        }
    }
}

void setCursorShape(int shape)
{
    console.cursorShape = shape == CURSOR_HIDDEN ? CURSOR_HIDDEN : CURSOR_NORMAL;
}

static bool validRect(int left, int top, int right, int bottom)
{
    return left >= 1 && top >= 1 && right <= SCREEN_W && bottom <= SCREEN_H && left <= right && top <= bottom;
}

void saveRect(int left, int top, int right, int bottom, unsigned char *buf)
{
    if (!validRect(left, top, right, bottom)) {
        return;
    }
    for (int y = top; y <= bottom; y++) {
        for (int x = left; x <= right; x++) {
            *buf++ = cellAt(x, y)->ch;
            *buf++ = cellAt(x, y)->attr;
        }
    }
}

void restoreRect(int left, int top, int right, int bottom, const unsigned char *buf)
{
    if (!validRect(left, top, right, bottom)) {
        return;
    }
    for (int y = top; y <= bottom; y++) {
        for (int x = left; x <= right; x++) {
            cellAt(x, y)->ch = *buf++;
            cellAt(x, y)->attr = *buf++;
        }
    }
}

// ---- Input -------------------------------------------------------------

static void closeAndExit()
{
    closeConsole();
    exit(0);
}

void setInputClosedHandler(void (*handler)()) { inputClosedHandler = handler; }

// The input is gone. When the handler comes back instead of ending the
// process, the program gets Esc, the key that backs out of everything.
static int inputClosed()
{
    if (inputClosedHandler) {
        inputClosedHandler();
    } else {
        closeAndExit();
    }
    return KEY_ESC;
}

// Turn a backend key into the PC's code: an extended key gives 0 now and
// its scan code on the next read.
static int splitKey(int key)
{
    if (key >= KEY_EXTENDED) {
        console.pendingScan = (key - KEY_EXTENDED) & 0xFF;
        return 0;
    }
    return key & 0xFF;
}

int readKey()
{
    if (console.pushedKey >= 0) {
        int key = console.pushedKey;
        console.pushedKey = -1;
        return key;
    }
    if (console.pendingScan >= 0) {
        int scan = console.pendingScan;
        console.pendingScan = -1;
        return scan;
    }
    if (waitingKey != KEY_NONE) {
        int key = waitingKey;
        waitingKey = KEY_NONE;
        return splitKey(key);
    }
    presentConsole();
    // The program is to end once the work in hand is done: nothing waits.
    if (quitRequested()) {
        return KEY_ESC;
    }
    for (;;) {
        int key = backend->nextKey(-1);
        if (key == KEY_CLOSED) {
            return inputClosed();
        }
        if (key >= 0) {
            return splitKey(key);
        }
    }
}

bool keyWaiting() { return keyWaitingUntil(0); }

bool consoleWokenByChild() { return wokenByChild; }

bool keyWaitingUntil(long tick)
{
    wokenByChild = false;
    if (console.pushedKey >= 0 || console.pendingScan >= 0 || waitingKey != KEY_NONE) {
        return true;
    }
    presentConsole();
    if (quitRequested()) {
        waitingKey = KEY_ESC;
        return true;
    }
    long now = elapsedTicks();
    if (tick <= now) {
        tick = now + 1;
    }
    // A backend may come back before the time is up without a key (a
    // resize, a partial sequence settled into nothing): wait again.
    do {
        int key = backend->nextKey(msUntilTick(tick));
        if (key == KEY_CLOSED) {
            waitingKey = inputClosed();
            return true;
        }
        if (key >= 0) {
            waitingKey = key;
            return true;
        }
        if (key == KEY_WOKEN) {
            wokenByChild = true;
            return false;
        }
    } while (elapsedTicks() < tick);
    return false;
}

int readKeyEcho()
{
    if (console.pushedKey >= 0) {
        return readKey();
    }
    bool scanOwed = console.pendingScan >= 0;
    int key = readKey();
    if (key != 0 && !scanOwed) {
        putChar(key);
    }
    return key;
}

bool pushBackKey(int key)
{
    if (console.pushedKey >= 0) {
        return false;
    }
    console.pushedKey = key & 0xFF;
    return true;
}

// Show the field's text from its start column: the last characters when
// the text is longer than the room, so the cursor stays on its last column
// and never wraps to the next row.
static void showField(const char *text, int length, int startX, int row)
{
    int room = console.winRight - console.winLeft + 1 - (startX - 1);
    int first = room > 1 && length > room - 1 ? length - (room - 1) : 0;
    int savedWrap = scrollOnWrap;
    scrollOnWrap = 0;
    moveCursor(startX, row);
    for (int i = first; i < length; i++)
        putChar((unsigned char)text[i]);
    clearToLineEnd();
    scrollOnWrap = savedWrap;
    moveCursor(startX + (length - first), row);
}

char *readLine(char *buf) { return readLineWithText(buf, nullptr); }

char *readLineWithText(char *buf, const char *initial) { return readLineEditing(buf, initial, nullptr); }

// Hand the field's text to the Tab handler and take back what it left;
// the window, colours and cursor shape it may have changed are restored.
static int completeField(char *text, int capacity, int tabs, LineEditing *editing)
{
    int left = console.winLeft, top = console.winTop, right = console.winRight, bottom = console.winBottom;
    unsigned char attr = console.attr;
    int shape = console.cursorShape;
    editing->tab(text, (size_t)capacity, tabs);
    text[capacity - 1] = '\0';
    setWindow(left, top, right, bottom);
    console.attr = attr;
    console.cursorShape = shape;
    return (int)strlen(text);
}

char *readLineEditing(char *buf, const char *initial, LineEditing *editing)
{
    // Ctrl-Z ends the data of a DOS text file: typed into a line that is
    // saved (a description, a path), it would cut off everything behind it
    // when the file is read again. No control character is taken: they
    // would be written to the files as they are.
    const int FIRST_PRINTABLE = 32;
    int capacity = (unsigned char)buf[0];
    int length = 0;
    int startX = cursorColumn();
    int row = cursorRow();
    bool cancelled = false;
    // The text given stands until the first character replaces it.
    bool given = false;
    if (editing) {
        editing->cut = false;
        editing->untypable = false;
    }
    while (initial && initial[length] && length < capacity - 1) {
        buf[2 + length] = initial[length];
        length++;
    }
    if (editing && initial && initial[length])
        editing->cut = true;
    int tabs = 0;  // Tabs in a row
    if (length > 0) {
        given = true;
        showField(buf + 2, length, startX, row);
    }
    for (;;) {
        int key = readKey();
        bool erase = false;
        if (key == 0) {
            int scan = readKey();
            erase = scan == SCAN_LEFT;
            // A letter code page 437 lacks: left out, rung for, and told.
            if (scan == SCAN_UNTYPABLE) {
                putChar(7);
                if (editing)
                    editing->untypable = true;
            }
        } else if (key == KEY_ENTER) {
            break;
        } else if (key == KEY_ESC) {
            cancelled = true;
            length = 0;
            break;
        } else if (key == KEY_BACKSPACE) {
            erase = true;
        } else if (key == KEY_TAB && editing && editing->tab && capacity > 0) {
            buf[2 + length] = '\0';
            length = completeField(buf + 2, capacity, ++tabs, editing);
            given = false;
            showField(buf + 2, length, startX, row);
            continue;
        } else if (key < FIRST_PRINTABLE) {
            // ignored, like an extended key
        } else if (length < capacity - 1 || given) {
            if (given)
                length = 0;
            buf[2 + length] = (char)key;
            length++;
            showField(buf + 2, length, startX, row);
        } else if (editing) {
            editing->cut = true;
        }
        tabs = 0;
        if (erase || key >= FIRST_PRINTABLE)
            given = false;
        if (erase && length > 0) {
            length--;
            showField(buf + 2, length, startX, row);
            // All of a cut text erased: what is typed now is whole again.
            if (length == 0 && editing) {
                editing->cut = false;
                editing->untypable = false;
            }
        }
    }
    buf[2 + length] = '\0';
    buf[1] = (char)length;
    return cancelled ? nullptr : buf + 2;
}
