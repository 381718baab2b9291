// Running a child program and waiting for it.
#ifndef TK_PLATFORM_PROCESS_H
#define TK_PLATFORM_PROCESS_H

#include <stddef.h>

const int PROGRAM_OUTPUT_SIZE = 4096;  // captured output kept for reports

// Run the program at the DOS path program (no search; "X.EXE" that does
// not exist falls back to "X") with argCount arguments, as an argv vector,
// no shell. The command tail (each argument behind one blank) must fit 126
// characters. stdin is /dev/null; stdout and stderr are captured. Presents
// the console and flushes streams first. Returns the exit status, or -1
// when the program could not be started (lastProgramError says why).
int runProgramAndWait(const char *program, const char *const *args, int argCount);

// The host file of the DOS path program: "X.EXE" that does not exist
// falls back to "X", the name the host program has. False when neither
// exists.
bool resolveProgram(const char *program, char *host, size_t size);

// Add len bytes a child wrote on stderr to line (room size, *length used
// so far, NUL-terminated) while its first line lasts: CRs are dropped,
// what does not fit is cut, *done once the line has ended.
void keepFirstLine(const char *data, size_t len, char *line, size_t size, size_t *length, bool *done);

// What the last run wrote on stdout and stderr (cut to PROGRAM_OUTPUT_SIZE).
const char *lastProgramOutput();
// The first line the last run wrote on stderr, or why it could not start;
// empty after a clean run.
const char *lastProgramError();

#endif
