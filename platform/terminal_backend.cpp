// The terminal console backend: the record TERMINAL_CONSOLE, the terminal
// opened on its terminfo entry, suspended for a foreground program,
// resumed and closed. The model goes out as frames through the encoder
// (terminal_draw.cpp, terminal_encoder.cpp), which keeps what the terminal
// shows and sends only what changed; keys are read as raw bytes and
// decoded (terminal_input.cpp). The terminal is restored on every way
// out: close, fatal and crash signals, a stop (Ctrl-Z), which
// terminal_signals.cpp handles.
#include "platform/terminal_backend.h"

#include "platform/key_decode.h"
#include "platform/terminal_encoder.h"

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

static bool terminalIsOpen = false;  // setupterm done, the screen ours or lent
static pid_t ownerPid = 0;           // the process that opened it (not a forked child)
static char savedLocale[64] = "";    // LC_CTYPE before the terminal was opened
static bool suspended = false;       // the terminal is lent to a foreground program
static bool screenEntered = false;   // the full-screen mode and the program's modes are on
static struct termios programModes;  // the modes the program reads keys in
static bool haveProgramModes = false;

static void addReset(const char *capability)
{
    char *text = tigetstr(capability);
    if (!text || text == (char *)-1) {
        return;
    }
    addResetSequence(text);
}

// Load the terminfo entry for the session; false (and nothing loaded)
// when there is none or it cannot place the cursor.
static bool loadTerminfo(const char *term, char *why, size_t whySize)
{
    int err = 0;
    if (setupterm(term, STDOUT_FILENO, &err) != OK) {
        snprintf(why, whySize, "tonekiln: no usable terminfo entry for TERM=%s", term);
        return false;
    }
    char *move = tigetstr("cup");
    if (!move || move == (char *)-1) {
        del_curterm(cur_term);
        snprintf(why, whySize, "tonekiln: the terminal type %s cannot place the cursor", term);
        return false;
    }
    return true;
}

// The modes the program wants: every byte as typed (no flow control, no
// CR translation, no literal-next), signals from Ctrl-C and Ctrl-Z kept;
// output as it is sent (the encoder's line feed goes down a row and no
// more, and the kernel need not look at every byte).
static void setProgramModes()
{
    struct termios mode;
    if (tcgetattr(STDIN_FILENO, &mode) != 0) {
        return;
    }
    mode.c_iflag &= ~(tcflag_t)(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
    mode.c_lflag &= ~(tcflag_t)(ICANON | ECHO | IEXTEN);
    mode.c_lflag |= ISIG;
    mode.c_oflag &= ~(tcflag_t)OPOST;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    programModes = mode;
    haveProgramModes = true;
}

static void giveTerminalBack()
{
    encodeLeave();
    sendEncoded();
    restoreShellModes();
}

void leaveScreen()
{
    if (!screenEntered) {
        return;
    }
    withTtouBlocked(giveTerminalBack);
    screenEntered = false;
}

void enterScreen()
{
    if (!terminalIsOpen || suspended) {
        return;
    }
    if (haveProgramModes) {
        tcsetattr(STDIN_FILENO, TCSANOW, &programModes);
    }
    encodeEnter();
    sendEncoded();
    screenEntered = true;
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
    if (!loadTerminfo(term, why, whySize)) {
        return false;
    }
    if (pipe(selfPipe) != 0) {
        del_curterm(cur_term);
        snprintf(why, whySize, "tonekiln: cannot open the terminal: %s", strerror(errno));
        return false;
    }
    for (int fd : selfPipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // The character type follows the user's locale only while the terminal
    // is open: the glyphs are written in UTF-8 only where it is UTF-8.
    const char *locale = setlocale(LC_CTYPE, 0);
    snprintf(savedLocale, sizeof savedLocale, "%s", locale ? locale : "C");
    setlocale(LC_CTYPE, "");
    bool utf8Locale = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    keepShellModes();
    installSignals();
    ownerPid = getpid();
    terminalIsOpen = true;
    suspended = false;
    setTerminalSize(tigetnum("lines") > 0 ? tigetnum("lines") : SCREEN_H,
                    tigetnum("cols") > 0 ? tigetnum("cols") : SCREEN_W);
    startDrawing(utf8Locale);
    setProgramModes();
    addReset("sgr0");
    addReset("cnorm");
    addReset("rmcup");
    enterScreen();

    setKeyDecodeUtf8(utf8Locale);
    setKeyDecodeLinuxConsole(strncmp(term, "linux", 5) == 0);
    startInput();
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
    if (terminalIsOpen && !suspended && (encodeCapability("bel") || encodeCapability("flash"))) {
        sendEncoded();
    }
}

// Leave the screen as a stop does, the terminal in the shell's modes, so
// that a foreground program can have it.
static void terminalSuspend()
{
    if (!terminalIsOpen || suspended || getpid() != ownerPid) {
        return;
    }
    leaveScreen();
    fflush(stdout);
    suspended = true;
    terminalLent = 1;
}

// Take the terminal back: the program may have changed its size (the
// resize signal went to it) and drawn anything, so the size is read again
// and the next present draws every cell.
static void terminalResume()
{
    if (!terminalIsOpen || !suspended) {
        return;
    }
    suspended = false;
    terminalLent = 0;
    enterScreen();
    askFullRepaint();
}

static void terminalClose()
{
    if (!terminalIsOpen || getpid() != ownerPid) {
        return;  // a forked child leaves its parent's terminal alone
    }
    leaveScreen();
    fflush(stdout);
    if (!inputEnded() && !endedBySignal) {
        printModel();
    }
    del_curterm(cur_term);
    terminalIsOpen = false;
    screenEntered = false;
    haveProgramModes = false;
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
