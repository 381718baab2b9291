// The terminal console backend (ncursesw). The model is drawn into the
// curses screen, centred, and curses sends the smallest update. Keys are
// read as raw bytes from the terminal and decoded by key_decode, so they
// do not depend on terminfo knowing the keys. The terminal is restored on
// every way out: close, fatal and crash signals, a stop (Ctrl-Z).
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/key_decode.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>

#include <curses.h>
#include <term.h>  // after console.h: it defines short macros of its own

// PC colour -> ANSI colour: the PC keeps blue in bit 0, ANSI keeps red.
// clang-format off
static const int ANSI_OF_PC[16] = {
    0, 4, 2, 6, 1, 5, 3, 7,
    8, 12, 10, 14, 9, 13, 11, 15,
};
// clang-format on

static const char TOO_SMALL_NOTICE[] = "Tonekiln needs an 80x25 terminal (now %dx%d)";

// ---- State -------------------------------------------------------------

static SCREEN *screen = 0;         // null while closed
static pid_t ownerPid = 0;         // the process that opened it (not a forked child)
static bool utf8Locale = true;     // glyphs as Unicode, else ASCII and ACS
static char savedLocale[64] = "";  // LC_CTYPE before the terminal was opened
static int colourCount = 0;        // 0 (none), 8 (bright = bold) or 16
static short pairOf[16][8];        // colour pair of (ANSI fg, ANSI bg); 0 none yet, -1 none left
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

static unsigned char inBuf[256];  // bytes read, not yet decoded
static int inLength = 0;
static long long settleAt = 0;  // when a partial sequence counts as complete
static bool inputGone = false;
static bool endedBySignal = false;  // close leaves nothing of the screen in the shell

// Signals: the self-pipe wakes the poll; flags say what happened.
static int selfPipe[2] = { -1, -1 };
static volatile sig_atomic_t waitingInPoll = 0;  // deferring is safe: we sit in poll
static volatile sig_atomic_t quitSignal = 0;
static volatile sig_atomic_t stopPending = 0;
static volatile sig_atomic_t continued = 0;
static volatile sig_atomic_t resized = 0;
static struct termios shellTermios;  // the terminal as we found it
static bool haveShellTermios = false;
static char resetSequence[256];  // leaves the full-screen mode, async-safe to write
static size_t resetLength = 0;

static long long nowMs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// ---- Signal handlers (async-signal-safe only) --------------------------

static void wakeUp()
{
    int savedErrno = errno;
    char byte = 0;
    ssize_t n = write(selfPipe[1], &byte, 1);
    (void)n;
    errno = savedErrno;
}

// Put the terminal back as the shell had it with nothing but write and
// tcsetattr: the way out when curses itself cannot be trusted.
static void emergencyRestore()
{
    if (haveShellTermios) {
        tcsetattr(STDIN_FILENO, TCSANOW, &shellTermios);
    }
    if (resetLength > 0) {
        ssize_t n = write(STDOUT_FILENO, resetSequence, resetLength);
        (void)n;
    }
}

static void raiseDefault(int sig)
{
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, 0);
    raise(sig);
}

static void onFatalSignal(int sig)
{
    if (waitingInPoll) {
        quitSignal = sig;  // the poll loop closes the console properly
        wakeUp();
        return;
    }
    emergencyRestore();
    raiseDefault(sig);
}

static void onCrashSignal(int sig)
{
    emergencyRestore();
    raiseDefault(sig);
}

static void installHandler(int sig, void (*handler)(int));

static void onStopSignal(int sig)
{
    if (waitingInPoll) {
        stopPending = 1;
        wakeUp();
        return;
    }
    // Busy (a child program runs): restore, stop, and repaint once woken.
    int savedErrno = errno;
    emergencyRestore();
    raiseDefault(sig);
    installHandler(SIGTSTP, onStopSignal);
    continued = 1;
    wakeUp();
    errno = savedErrno;
}

static void onContinueSignal(int)
{
    continued = 1;
    wakeUp();
}

static void onResizeSignal(int)
{
    resized = 1;
    wakeUp();
}

// Every signal the open terminal handles and its handler: the fatal ones
// first, then the crashes, then the events.
struct SignalHandler {
    int signal;            // the signal number
    void (*handler)(int);  // installed while the terminal is open
};

// clang-format off
static const SignalHandler HANDLED_SIGNALS[] = {
    { SIGINT, onFatalSignal }, { SIGTERM, onFatalSignal },
    { SIGHUP, onFatalSignal }, { SIGQUIT, onFatalSignal },
    { SIGSEGV, onCrashSignal }, { SIGBUS, onCrashSignal }, { SIGFPE, onCrashSignal },
    { SIGABRT, onCrashSignal }, { SIGILL, onCrashSignal },
    { SIGTSTP, onStopSignal }, { SIGCONT, onContinueSignal }, { SIGWINCH, onResizeSignal },
};
// clang-format on
static const int HANDLED_COUNT = (int)(sizeof HANDLED_SIGNALS / sizeof HANDLED_SIGNALS[0]);
static struct sigaction previousActions[HANDLED_COUNT];  // what the caller had installed
static bool installed[HANDLED_COUNT];                    // whether ours replaced it

static void installHandler(int sig, void (*handler)(int))
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, 0);
}

static void installSignals()
{
    for (int i = 0; i < HANDLED_COUNT; i++) {
        int sig = HANDLED_SIGNALS[i].signal;
        installed[i] = false;
        if (sigaction(sig, 0, &previousActions[i]) != 0) {
            continue;
        }
        // A signal the caller ignores (nohup, a job without job control)
        // stays ignored.
        if (previousActions[i].sa_handler == SIG_IGN) {
            continue;
        }
        installHandler(sig, HANDLED_SIGNALS[i].handler);
        installed[i] = true;
    }
}

static void restoreSignals()
{
    for (int i = 0; i < HANDLED_COUNT; i++) {
        if (installed[i]) {
            sigaction(HANDLED_SIGNALS[i].signal, &previousActions[i], 0);
            installed[i] = false;
        }
    }
}

// ---- Drawing -----------------------------------------------------------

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
        // Without colours the dark backgrounds (black, blue, magenta: the
        // panes, the description, the input fields) show plain and the
        // light ones in reverse video, so a list's selected row (red or
        // cyan) stands out from its other rows, as do the bars and boxes.
        if (bg != 0 && bg != 1 && bg != 5) {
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
// the same character (background pattern or blank) in the same attribute,
// and no visible cursor on it.
static bool rowIsPlain(const ConsoleState *state, int y)
{
    const Cell &first = state->cells[y][0];
    if (first.ch != 0xB0 && first.ch != ' ' && first.ch != 0) {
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

// The row to leave out on a terminal one row short: row 24 or row 2 of the
// screen when it is plain background, the one left out before first, so
// the picture does not jump; -1 when neither is.
static int rowToSkip(const ConsoleState *state)
{
    const int CANDIDATES[2] = { SCREEN_H - 2, 1 };  // rows 24 and 2
    if (shownSkip >= 0 && rowIsPlain(state, shownSkip)) {
        return shownSkip;
    }
    for (int y : CANDIDATES) {
        if (rowIsPlain(state, y)) {
            return y;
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
static void repaintAll()
{
    clearok(curscr, TRUE);
    werase(stdscr);
    shownValid = false;
    cursorVisibility = -1;
    if (shownState) {
        draw(shownState);
    }
}

// ---- Events that signals left for the poll loop ------------------------

static void drainPipe()
{
    char bytes[64];
    while (read(selfPipe[0], bytes, sizeof bytes) > 0) {
    }
}

static void handleEvents()
{
    if (quitSignal) {
        int sig = quitSignal;
        endedBySignal = true;
        closeConsole();
        raiseDefault(sig);
        _exit(128 + sig);
    }
    bool repaint = false;
    if (stopPending) {
        stopPending = 0;
        endwin();
        fflush(stdout);
        raiseDefault(SIGTSTP);
        // Woken by SIGCONT: the handler again, then curses comes back.
        installHandler(SIGTSTP, onStopSignal);
        repaint = true;
    }
    if (continued) {
        continued = 0;
        if (!isendwin()) {
            endwin();  // the shell had the terminal: take it back cleanly
        }
        repaint = true;
    }
    if (resized) {
        resized = 0;
        struct winsize size;
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
            resizeterm(size.ws_row, size.ws_col);
        }
        repaint = true;
    }
    if (repaint) {
        repaintAll();
    }
}

// ---- Backend functions -------------------------------------------------

static void addReset(const char *capability)
{
    char *text = tigetstr(capability);
    if (!text || text == (char *)-1) {
        return;
    }
    size_t length = strlen(text);
    if (resetLength + length < sizeof resetSequence) {
        memcpy(resetSequence + resetLength, text, length);
        resetLength += length;
    }
}

static bool usableTerminfo(const char *term, char *why, size_t whySize)
{
    int err = 0;
    if (setupterm(term, STDOUT_FILENO, &err) != OK) {
        snprintf(why, whySize, "tonekiln: no usable terminfo entry for TERM=%s", term);
        return false;
    }
    char *move = tigetstr("cup");
    bool ok = move && move != (char *)-1;
    del_curterm(cur_term);
    if (!ok) {
        snprintf(why, whySize, "tonekiln: the terminal type %s cannot place the cursor", term);
    }
    return ok;
}

// Input as the program wants it: every byte as typed (no flow control,
// no CR translation, no literal-next), signals from Ctrl-C and Ctrl-Z kept.
static void setInputMode()
{
    struct termios mode;
    if (tcgetattr(STDIN_FILENO, &mode) != 0) {
        return;
    }
    mode.c_iflag &= ~(tcflag_t)(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
    mode.c_lflag &= ~(tcflag_t)(ICANON | ECHO | IEXTEN);
    mode.c_lflag |= ISIG;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

static bool terminalOpen(char *why, size_t whySize)
{
    if (!isatty(STDIN_FILENO)) {
        snprintf(why, whySize, "tonekiln: needs a terminal, and standard input is not one");
        return false;
    }
    if (!isatty(STDOUT_FILENO)) {
        snprintf(why, whySize, "tonekiln: needs a terminal, and standard output is not one");
        return false;
    }
    const char *term = getenv("TERM");
    if (!term || !*term) {
        snprintf(why, whySize, "tonekiln: needs a terminal, and TERM is not set");
        return false;
    }
    if (!usableTerminfo(term, why, whySize)) {
        return false;
    }
    if (pipe(selfPipe) != 0) {
        snprintf(why, whySize, "tonekiln: cannot open the terminal: %s", strerror(errno));
        return false;
    }
    for (int fd : selfPipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // The character type follows the user's locale only while the terminal
    // is open: curses needs it to write Unicode.
    const char *locale = setlocale(LC_CTYPE, 0);
    snprintf(savedLocale, sizeof savedLocale, "%s", locale ? locale : "C");
    setlocale(LC_CTYPE, "");
    utf8Locale = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    haveShellTermios = tcgetattr(STDIN_FILENO, &shellTermios) == 0;

    // Our handlers go in first, so curses does not install its own.
    installSignals();
    screen = newterm(term, stdout, stdin);
    if (!screen) {
        restoreSignals();
        close(selfPipe[0]);
        close(selfPipe[1]);
        selfPipe[0] = selfPipe[1] = -1;
        setlocale(LC_CTYPE, savedLocale);
        snprintf(why, whySize, "tonekiln: cannot start the terminal TERM=%s", term);
        return false;
    }
    set_term(screen);
    // Leaving and entering curses once before the first update makes
    // ncurses 6 buffer its output, so that every update reaches the
    // terminal in one write instead of one per cursor jump.
    endwin();
    refresh();
    ownerPid = getpid();
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);
    typeahead(-1);  // never cut an update short because keys wait
    setInputMode();
    def_prog_mode();

    colourCount = 0;
    if (has_colors() && start_color() == OK) {
        colourCount = COLORS >= 16 ? 16 : 8;
    }
    memset(pairOf, 0, sizeof pairOf);
    nextPair = 1;

    resetLength = 0;
    addReset("sgr0");
    addReset("cnorm");
    addReset("rmcup");

    buildGlyphs();
    setKeyDecodeUtf8(utf8Locale);
    setKeyDecodeLinuxConsole(strncmp(term, "linux", 5) == 0);
    inLength = 0;
    inputGone = false;
    shownValid = false;
    tooSmall = false;
    shownSkip = -1;
    endedBySignal = false;
    cursorVisibility = -1;
    shownState = 0;
    quitSignal = stopPending = continued = 0;
    resized = 1;  // pick up the size as it is now
    return true;
}

static void terminalPresent(const ConsoleState *state)
{
    shownState = state;
    if (resized || continued || stopPending || quitSignal) {
        drainPipe();
        handleEvents();
    }
    draw(state);
}

static int terminalNextKey(int timeoutMs)
{
    if (inputGone) {
        return KEY_CLOSED;
    }
    long long deadline = timeoutMs >= 0 ? nowMs() + timeoutMs : -1;
    for (;;) {
        handleEvents();
        if (inLength > 0) {
            bool settle = nowMs() >= settleAt || inLength == (int)sizeof inBuf;
            int key = 0, used = 0;
            KeyDecodeAnswer answer = decodeKey(inBuf, inLength, settle, &key, &used);
            if (answer != DECODE_PARTIAL) {
                inLength -= used;
                memmove(inBuf, inBuf + used, (size_t)inLength);
                // Keys typed while the screen cannot be shown are dropped.
                if (answer == DECODE_KEY && !tooSmall) {
                    return key;
                }
                continue;
            }
        }
        long long now = nowMs();
        int wait = -1;
        if (inLength > 0) {
            wait = settleAt > now ? (int)(settleAt - now) : 0;
        }
        if (deadline >= 0) {
            int left = deadline > now ? (int)(deadline - now) : 0;
            wait = wait < 0 || left < wait ? left : wait;
        }
        struct pollfd fds[2];
        fds[0].fd = STDIN_FILENO;
        fds[0].events = POLLIN;
        fds[0].revents = 0;
        fds[1].fd = selfPipe[0];
        fds[1].events = POLLIN;
        fds[1].revents = 0;
        waitingInPoll = 1;
        int ready = poll(fds, 2, wait);
        waitingInPoll = 0;
        if (ready < 0 && errno != EINTR) {
            inputGone = true;
            return KEY_CLOSED;
        }
        if (ready > 0 && fds[1].revents) {
            drainPipe();
        }
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            ssize_t n = read(STDIN_FILENO, inBuf + inLength, sizeof inBuf - (size_t)inLength);
            if (n > 0) {
                inLength += (int)n;
                settleAt = nowMs() + ESC_DELAY_MS;
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                inputGone = true;
                return KEY_CLOSED;
            }
        } else if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            inputGone = true;
            return KEY_CLOSED;
        }
        now = nowMs();
        if (deadline >= 0 && now >= deadline && !(inLength > 0 && now >= settleAt)) {
            handleEvents();
            return KEY_NONE;
        }
    }
}

static void terminalBell()
{
    if (screen) {
        beep();
    }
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

static void printModel()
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

static void terminalClose()
{
    if (!screen || getpid() != ownerPid) {
        return;  // a forked child leaves its parent's terminal alone
    }
    endwin();
    fflush(stdout);
    if (!inputGone && !endedBySignal) {
        printModel();
    }
    delscreen(screen);
    screen = 0;
    restoreSignals();
    close(selfPipe[0]);
    close(selfPipe[1]);
    selfPipe[0] = selfPipe[1] = -1;
    resetLength = 0;
    haveShellTermios = false;
    setlocale(LC_CTYPE, savedLocale);
}

const ConsoleBackend TERMINAL_CONSOLE = {
    terminalOpen, terminalPresent, terminalNextKey, terminalBell, terminalClose,
};
