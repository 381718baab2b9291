// The terminal backend's signals: handlers that restore the terminal on
// every way out (fatal and crash signals), that leave a stop (Ctrl-Z), a
// continue, a resize and a child's end to the poll loop through a
// self-pipe, and the loop's handling of what they left.
#include "platform/terminal_backend.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

int selfPipe[2] = { -1, -1 };
volatile sig_atomic_t waitingInPoll = 0;  // deferring is safe: we sit in poll
bool endedBySignal = false;
volatile sig_atomic_t terminalLent = 0;
static void (*volatile jobRelay)(int) = 0;  // setJobSignalRelay's

static volatile sig_atomic_t quitSignal = 0;
static volatile sig_atomic_t quitHeld = 0;  // holdQuit: a quit is noted, not acted on
static volatile sig_atomic_t stopPending = 0;
static volatile sig_atomic_t continued = 0;
static volatile sig_atomic_t resized = 0;
static volatile sig_atomic_t childEnded = 0;
static struct termios shellTermios;  // the terminal as we found it
static bool haveShellTermios = false;
static char resetSequence[256];  // leaves the full-screen mode, async-safe to write
static size_t resetLength = 0;

bool eventsPending() { return resized || continued || stopPending || (quitSignal && !quitHeld); }

void keepShellModes()
{
    haveShellTermios = tcgetattr(STDIN_FILENO, &shellTermios) == 0;
    resetLength = 0;
    quitSignal = stopPending = continued = 0;
    resized = 1;  // pick up the size as it is now
    endedBySignal = false;
}

void addResetSequence(const char *text)
{
    size_t length = strlen(text);
    if (resetLength + length < sizeof resetSequence) {
        memcpy(resetSequence + resetLength, text, length);
        resetLength += length;
    }
}

void restoreShellModes()
{
    if (haveShellTermios) {
        tcsetattr(STDIN_FILENO, TCSANOW, &shellTermios);
    }
}

void forgetShellModes()
{
    resetLength = 0;
    haveShellTermios = false;
}

void setJobSignalRelay(void (*relay)(int sig)) { jobRelay = relay; }

// The size may have changed meanwhile: read it as after a resize, which
// repaints everything.
void askFullRepaint() { resized = 1; }

// ---- Signal handlers (async-signal-safe only) --------------------------

static void wakeUp()
{
    int savedErrno = errno;
    char byte = 0;
    ssize_t n = write(selfPipe[1], &byte, 1);
    (void)n;
    errno = savedErrno;
}

// The children that do not stop with our job (groups of their own) are
// told of our stops, continues and end.
static void relayToChildren(int sig)
{
    void (*relay)(int) = jobRelay;
    if (relay) {
        relay(sig);
    }
}

// Block SIGTTOU, the mask before in *saved. While it is blocked a call
// that changes the terminal succeeds from behind too: a shell that took
// the terminal first (it stopped before us) cannot stop us halfway
// through giving it back.
static void blockTtou(sigset_t *saved)
{
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, saved);
}

// Put the terminal back as the shell had it with nothing but write and
// tcsetattr: the way out when nothing else can be trusted. A terminal
// lent to a foreground program is the shell's already.
static void emergencyRestore()
{
    if (terminalLent) {
        return;
    }
    sigset_t saved;
    blockTtou(&saved);
    if (haveShellTermios) {
        tcsetattr(STDIN_FILENO, TCSANOW, &shellTermios);
    }
    if (resetLength > 0) {
        ssize_t n = write(STDOUT_FILENO, resetSequence, resetLength);
        (void)n;
    }
    sigprocmask(SIG_SETMASK, &saved, 0);
}

void withTtouBlocked(void (*action)())
{
    sigset_t saved;
    blockTtou(&saved);
    action();
    sigprocmask(SIG_SETMASK, &saved, 0);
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

static void sleepMs(long ms)
{
    struct timespec t = { 0, ms * 1000000L };
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

static bool inFront()
{
    pid_t front = tcgetpgrp(STDIN_FILENO);
    return front < 0 || front == getpgrp();  // no terminal: the next read meets that
}

// Continued behind (bg: the shell keeps the terminal), stop again before
// touching the terminal, as often as it takes. A group that has lost its
// shell is not stopped by SIGTTOU: it looks again a little later.
// Async-signal-safe.
static void waitUntilInFront()
{
    while (!inFront()) {
        raiseDefault(SIGTTOU);
        if (!inFront()) {
            sleepMs(50);
        }
    }
}

// The end by a signal: the children go first, then the signal's default.
static void endBySignal(int sig)
{
    relayToChildren(SIGTERM);
    relayToChildren(SIGCONT);
    raiseDefault(sig);
}

static void onFatalSignal(int sig)
{
    if (waitingInPoll || quitHeld) {
        quitSignal = sig;  // the poll loop closes the console properly
        wakeUp();
        return;
    }
    emergencyRestore();
    endBySignal(sig);
}

static void onCrashSignal(int sig)
{
    emergencyRestore();
    endBySignal(sig);
}

static void installHandler(int sig, void (*handler)(int));

static void onStopSignal(int sig)
{
    if (waitingInPoll) {
        continued = 0;  // a continue from now on means fg (or bg) came before we stopped
        stopPending = 1;
        wakeUp();
        return;
    }
    // Busy (a child program runs): restore, stop, and repaint once woken
    // and in front. A child in our group stops and goes on with us.
    int savedErrno = errno;
    relayToChildren(SIGSTOP);
    emergencyRestore();
    raiseDefault(sig);
    installHandler(SIGTSTP, onStopSignal);
    waitUntilInFront();
    relayToChildren(SIGCONT);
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

// A child ended (a sound that played, a program run in the foreground):
// a timed wait gives up, so its caller looks at once.
static void onChildSignal(int)
{
    childEnded = 1;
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
    { SIGCHLD, onChildSignal },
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
    if (sig == SIGCHLD) {
        action.sa_flags |= SA_NOCLDSTOP;  // a child that stops has not ended
    }
    sigaction(sig, &action, 0);
}

void installSignals()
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

void restoreSignals()
{
    for (int i = 0; i < HANDLED_COUNT; i++) {
        if (installed[i]) {
            sigaction(HANDLED_SIGNALS[i].signal, &previousActions[i], 0);
            installed[i] = false;
        }
    }
}

// ---- Events that signals left for the poll loop ------------------------

void drainPipe()
{
    char bytes[64];
    while (read(selfPipe[0], bytes, sizeof bytes) > 0) {
    }
}

// Stop with the job (Ctrl+Z): the children outside our group pause, the
// terminal goes back to the shell, and we stop, unless a continue came
// first (a shell that started us stopped before us, and fg or bg was
// typed before we got here). Once continued we stop again while behind,
// then the children go on; the caller repaints everything.
static void stopWithTheJob()
{
    relayToChildren(SIGSTOP);
    leaveScreen();
    if (!continued) {
        raiseDefault(SIGTSTP);
    }
    installHandler(SIGTSTP, onStopSignal);
    waitUntilInFront();
    relayToChildren(SIGCONT);
}

// The end by a quit signal noted earlier: the console closed properly,
// then the children and the signal's default.
static void endByNotedSignal(int sig)
{
    endedBySignal = true;
    closeConsole();
    endBySignal(sig);
    _exit(128 + sig);
}

void holdQuit() { quitHeld = 1; }

bool quitRequested() { return quitHeld && quitSignal; }

void releaseQuit()
{
    quitHeld = 0;
    if (quitSignal)
        endByNotedSignal(quitSignal);
}

bool noteHangUpWhileHeld()
{
    if (!quitHeld)
        return false;
    if (!quitSignal)
        quitSignal = SIGHUP;
    return true;
}

bool takeChildEnded()
{
    if (!childEnded) {
        return false;
    }
    childEnded = 0;
    return true;
}

void handleEvents()
{
    if (quitSignal && !quitHeld) {
        endByNotedSignal(quitSignal);
    }
    bool repaint = false;
    bool reenter = false;
    // Back from a stop the size is read again: a resize meanwhile was
    // signalled to the shell that had the terminal, not to us.
    if (stopPending) {
        stopPending = 0;
        stopWithTheJob();
        resized = 1;
        reenter = true;
    }
    if (continued) {
        continued = 0;
        resized = 1;
        reenter = true;  // the shell had the terminal: take it back cleanly
    }
    if (resized) {
        resized = 0;
        struct winsize size;
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
            setTerminalSize(size.ws_row, size.ws_col);
        }
        repaint = true;
    }
    if (reenter) {
        enterScreen();
    }
    if (repaint) {
        repaintAll();
    }
}
