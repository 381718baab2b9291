// A child program that runs while the caller goes on (a sound playing):
// one at a time, started with an argv vector and no shell, stdin and
// stdout on /dev/null and stderr captured, so nothing it prints reaches
// the screen. It is stopped when the caller asks, when another starts, and
// (on Linux) when the caller dies.
#ifndef TK_PLATFORM_BACKGROUND_H
#define TK_PLATFORM_BACKGROUND_H

#include <sys/types.h>

// What pollBackgroundProgram found.
enum BackgroundState {
    BACKGROUND_NONE,     // nothing started, or its end was told already
    BACKGROUND_RUNNING,  // still running
    BACKGROUND_ENDED,    // it ended by itself since the last poll: told once
};

// Start the program at the DOS path program (resolved as runProgramAndWait
// does) with argCount arguments, stopping the one running first. True when
// it runs; false with a one-line reason in backgroundError() otherwise.
bool startBackgroundProgram(const char *program, const char *const *args, int argCount);

// Look at the child without waiting; an ended one is reaped, its exit
// status (128 + signal when a signal ended it) in *status.
BackgroundState pollBackgroundProgram(int *status);

// Whether a child runs now (reaping one that has ended is left to poll).
bool backgroundProgramRunning();

// Stop the child: SIGTERM, then SIGKILL when it has not gone within half a
// second; it is reaped and its end is not told by poll. Nothing when none runs.
void stopBackgroundProgram();

// The first line the last child wrote on stderr, or why it could not
// start; empty when there is none.
const char *backgroundError();

// The process id of the child, -1 when none runs (for tests).
pid_t backgroundProgramId();

#endif
