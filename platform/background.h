// A child program that runs while the caller goes on (a sound playing).
// The caller owns a BackgroundProgram record for each child it keeps (one
// at a time in each record): started with an argv vector and no shell,
// stdin and stdout on /dev/null and stderr captured, so nothing it prints
// reaches the screen. It is stopped when the caller asks, when the record
// starts another, and (on Linux) when the caller dies.
#ifndef TK_PLATFORM_BACKGROUND_H
#define TK_PLATFORM_BACKGROUND_H

#include <stddef.h>
#include <sys/types.h>

// Room for a child's first stderr line, or why it could not start.
const int BACKGROUND_ERROR_SIZE = 256;

// One background child and what it wrote on stderr. Start every record
// as BACKGROUND_IDLE.
struct BackgroundProgram {
    pid_t pid;                          // the child (and its group), -1 when none runs
    int errRead;                        // its stderr, non-blocking; -1 when closed
    char error[BACKGROUND_ERROR_SIZE];  // its first stderr line, or why it could not start
    size_t errorLength;                 // bytes of error used
    bool errorLineDone;                 // the first stderr line has ended
};

// A record with no child and nothing written.
const BackgroundProgram BACKGROUND_IDLE = { -1, -1, "", 0, false };

// What pollBackgroundProgram found.
enum BackgroundState {
    BACKGROUND_NONE,     // nothing started, or its end was told already
    BACKGROUND_RUNNING,  // still running
    BACKGROUND_ENDED,    // it ended by itself since the last poll: told once
};

// Start the program at the DOS path program (resolved as runProgramAndWait
// does) with argCount arguments in bg, stopping the one bg runs first. True
// when it runs; false with a one-line reason in backgroundError(bg).
bool startBackgroundProgram(BackgroundProgram *bg, const char *program, const char *const *args,
                            int argCount);

// The same with the child's stdin and stdout on pipes instead of
// /dev/null, for a child that talks (a recording): *toChild writes to its
// stdin, *fromChild reads its stdout without blocking. Both are the
// caller's to close (closing *toChild ends the child's input); -1 when it
// does not run.
bool startBackgroundProgramWithPipes(BackgroundProgram *bg, const char *program, const char *const *args,
                                     int argCount, int *toChild, int *fromChild);

// Look at bg's child without waiting; an ended one is reaped, its exit
// status (128 + signal when a signal ended it) in *status.
BackgroundState pollBackgroundProgram(BackgroundProgram *bg, int *status);

// Whether bg's child runs now (reaping one that has ended is left to poll).
bool backgroundProgramRunning(const BackgroundProgram *bg);

// Stop bg's child and everything in its process group (a wrapper script's
// own children too): SIGTERM, then SIGKILL when they have not gone within
// half a second; the child is reaped and its end is not told by poll.
// Nothing when none runs.
void stopBackgroundProgram(BackgroundProgram *bg);

// Send sig to the process group of every background child that runs, of
// whatever record: SIGSTOP and SIGCONT pause and continue them with the
// program's own job control, SIGTERM takes them along when it ends by a
// signal. Async-signal-safe.
void signalBackgroundPrograms(int sig);

// The first line bg's last child wrote on stderr, or why it could not
// start; empty when there is none.
const char *backgroundError(const BackgroundProgram *bg);

#endif
