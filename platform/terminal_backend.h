// The terminal console backend's parts, for its own files only: the
// backend record, its open and close and the full-screen mode
// (terminal_backend.cpp), the signals and the events they leave for the
// poll loop (terminal_signals.cpp), the model turned into frames for the
// encoder (terminal_draw.cpp, terminal_encoder.h), the key reading
// (terminal_input.cpp). Everything else reaches the terminal through
// TERMINAL_CONSOLE.
#ifndef TK_PLATFORM_TERMINAL_BACKEND_H
#define TK_PLATFORM_TERMINAL_BACKEND_H

#include "platform/console.h"

#include <signal.h>
#include <stddef.h>
#include <termios.h>

// ---- The full-screen mode (terminal_backend.cpp) ------------------------

// Give the terminal back as the shell had it: attributes off, the cursor
// shown on the bottom row, the normal screen, the shell's modes, with
// SIGTTOU blocked so that a shell that has taken the terminal already
// cannot stop us halfway. Nothing when it is given back already.
void leaveScreen();
// Take it again (after leaveScreen, or a stop the program did not see
// coming): the program's modes and the full-screen mode; the next draw
// paints every cell. Nothing while it is lent to a foreground program.
void enterScreen();

// ---- Signals (terminal_signals.cpp) -------------------------------------

// The self-pipe that wakes the poll: a handler writes a byte to [1].
extern int selfPipe[2];
// Set while the input waits in poll: a handler may then leave its work to
// the poll loop instead of doing it at once.
extern volatile sig_atomic_t waitingInPoll;
// Set when something happened that handleEvents must deal with.
bool eventsPending();
// Set by the fatal signal that ended the program: close leaves nothing of
// the screen in the shell then.
extern bool endedBySignal;

// Set while the terminal is lent to a foreground program: it is the
// shell's then, and nothing restores it.
extern volatile sig_atomic_t terminalLent;
// Run action with SIGTTOU blocked: a call that changes the terminal
// succeeds from behind too.
void withTtouBlocked(void (*action)());

// Keep what emergencyRestore needs: the terminal's modes as we found them
// (the shell's) and the capability that ends full-screen mode, appended
// by addResetSequence.
void keepShellModes();
void addResetSequence(const char *text);
void forgetShellModes();
// Put the shell's modes back on the terminal.
void restoreShellModes();
// Install the handlers (a signal the caller ignores stays ignored), and
// put the caller's back.
void installSignals();
void restoreSignals();
// The input has ended while holdQuit holds: noted as a hang-up (the
// terminal is gone) and true; false when nothing holds, and the end is the
// caller's to report.
bool noteHangUpWhileHeld();
// Empty the self-pipe.
void drainPipe();
// Whether a child program has ended since the last call (SIGCHLD).
bool takeChildEnded();
// Deal with what the handlers left: a quit ends the program (and the
// children outside our group), a stop gives the terminal back and stops
// with the job, pausing those children, a continue or resize repaints.
void handleEvents();
// The next handleEvents repaints everything (after a resume).
void askFullRepaint();

// ---- Drawing (terminal_draw.cpp) ----------------------------------------

// Start drawing on a newly opened terminal (setupterm done): glyphs as
// Unicode (utf8) or ASCII and line drawing, the colours the terminfo
// entry has; nothing shown yet.
void startDrawing(bool utf8);
// The terminal's size, as the window size tells it.
void setTerminalSize(int rows, int cols);
// Draw the model: only what changed, or the notice when the terminal is
// too small.
void drawModel(const ConsoleState *state);
// Write what the encoder collected to the terminal, all of it; a failed
// write makes the next frame paint everything.
void sendEncoded();
// Draw everything again (after a resize, a stop, a resume).
void repaintAll();
// Whether the too-small notice stands in place of the screen.
bool screenTooSmall();
// Print the model's rows through the cursor's on the normal screen, in
// their colours (on the way out).
void printModel();

// ---- Input (terminal_input.cpp) -----------------------------------------

// Nothing read yet, the input open.
void startInput();
// Whether the input has ended (hang-up, end of file).
bool inputEnded();
// The next key from the terminal within timeoutMs (< 0: for ever): a key
// code, KEY_NONE, KEY_CLOSED when the input has ended, or (timeoutMs >= 0
// only) KEY_WOKEN when a child program ended first.
int nextTerminalKey(int timeoutMs);

#endif
