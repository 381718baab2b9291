// The terminal console backend (ncursesw): the record TERMINAL_CONSOLE,
// the terminal opened, suspended for a foreground program, resumed and
// closed. The model is drawn into the curses screen (terminal_draw.cpp);
// keys are read as raw bytes and decoded (terminal_input.cpp). The
// terminal is restored on every way out: close, fatal and crash signals, a
// stop (Ctrl-Z), which terminal_signals.cpp handles.
#include "platform/terminal_backend.h"

#include "platform/key_decode.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <curses.h>
#include <term.h>  // after console.h: it defines short macros of its own

static SCREEN *screen = 0;         // null while closed
static pid_t ownerPid = 0;         // the process that opened it (not a forked child)
static char savedLocale[64] = "";  // LC_CTYPE before the terminal was opened
static bool suspended = false;     // the terminal is lent to a foreground program

static void addReset(const char *capability)
{
    char *text = tigetstr(capability);
    if (!text || text == (char *)-1) {
        return;
    }
    addResetSequence(text);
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
    bool utf8Locale = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    keepShellModes();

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

    int colourCount = 0;
    if (has_colors() && start_color() == OK) {
        colourCount = COLORS >= 16 ? 16 : 8;
    }
    addReset("sgr0");
    addReset("cnorm");
    addReset("rmcup");

    startDrawing(utf8Locale, colourCount);
    setKeyDecodeUtf8(utf8Locale);
    setKeyDecodeLinuxConsole(strncmp(term, "linux", 5) == 0);
    startInput();
    suspended = false;
    return true;
}

static void terminalPresent(const ConsoleState *state)
{
    if (suspended) {
        return;
    }
    if (eventsPending()) {
        drainPipe();
        handleEvents();
    }
    drawModel(state);
}

static int terminalNextKey(int timeoutMs) { return nextTerminalKey(timeoutMs); }

static void terminalBell()
{
    if (screen) {
        beep();
    }
}

// Leave the screen as a stop does, the terminal in the shell's modes, so
// that a foreground program can have it.
static void terminalSuspend()
{
    if (!screen || suspended || getpid() != ownerPid) {
        return;
    }
    leaveScreen();
    suspended = true;
    terminalLent = 1;
}

// Take the terminal back: the program may have changed its size (the
// resize signal went to it) and drawn anything, so the size is read again
// and the next present draws every cell.
static void terminalResume()
{
    if (!screen || !suspended) {
        return;
    }
    suspended = false;
    terminalLent = 0;
    askFullRepaint();
}

static void terminalClose()
{
    if (!screen || getpid() != ownerPid) {
        return;  // a forked child leaves its parent's terminal alone
    }
    endwin();
    fflush(stdout);
    if (!inputEnded() && !endedBySignal) {
        printModel();
    }
    delscreen(screen);
    screen = 0;
    restoreSignals();
    close(selfPipe[0]);
    close(selfPipe[1]);
    selfPipe[0] = selfPipe[1] = -1;
    forgetShellModes();
    suspended = false;
    terminalLent = 0;
    setlocale(LC_CTYPE, savedLocale);
}

const ConsoleBackend TERMINAL_CONSOLE = {
    terminalOpen,  terminalPresent, terminalNextKey, terminalBell,
    terminalClose, terminalSuspend, terminalResume,
};
