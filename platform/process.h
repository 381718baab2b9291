// Child programs: the one way a child is started (an argv vector and no
// shell, its descriptors, its process group, its signals), a run that
// captures the output and waits, and a run that lends the child the
// terminal.
#ifndef TK_PLATFORM_PROCESS_H
#define TK_PLATFORM_PROCESS_H

#include <limits.h>
#include <stddef.h>
#include <sys/types.h>

const int PROGRAM_OUTPUT_SIZE = 8192;             // captured output kept for reports
const int COMMAND_TAIL_MAX = 126;                 // what fits the DOS command tail
const int CHILD_ARGV_MAX = COMMAND_TAIL_MAX + 2;  // program, one blank per argument at most, null

// The argv vector of a child: the host file of the program, then the
// arguments as they are, then null.
struct ChildArgv {
    char host[PATH_MAX];         // the program's host file
    char *argv[CHILD_ARGV_MAX];  // host, the arguments, null
};

// Resolve the DOS path program (as resolveProgram does) and fill out with
// it and the argCount arguments (which must outlive out). Returns 0, or
// ENOENT when the program does not exist, E2BIG when the arguments do
// not fit.
int makeChildArgv(const char *program, const char *const *args, int argCount, ChildArgv *out);

// How startChildProgram sets a child up between fork and exec.
struct ChildSetup {
    char *const *argv;  // argv[0] is the host file; null-terminated
    int stdinFd;        // becomes the child's 0; -1 keeps ours
    int stdoutFd;       // becomes its 1; -1 keeps ours
    int stderrFd;       // becomes its 2; -1 keeps ours
    int execErrorFd;    // a failed exec writes its errno here; -1: a line on the child's stderr
    // A process group of its own, so keys the terminal turns into signals
    // are not the child's, and every signal goes back to its default (a
    // child in the caller's group keeps what the caller ignores, SIGPIPE
    // excepted, as a shell's command does).
    bool ownGroup;
    bool foreground;     // its group becomes the terminal's foreground (with ownGroup)
    bool dieWithParent;  // on Linux SIGTERM reaches it when the caller dies
};

// Fork and exec as setup says, with every signal blocked in the caller
// until the child has put its own back. Returns the child's process id
// (its group's too with ownGroup), or -1 with errno when it cannot fork.
// A failed exec ends the child with status 127.
pid_t startChildProgram(const ChildSetup *setup);

// Run the program at the DOS path program (no search; "X.EXE" that does
// not exist falls back to "X") with argCount arguments, as an argv vector,
// no shell. The command tail (each argument behind one blank) must fit 126
// characters. stdin is /dev/null; stdout and stderr are captured. The child
// is in a process group of its own, so the keys the terminal turns into
// signals (Ctrl+C) do not cut it short: a program that writes the user's
// files finishes what it does. Presents the console and flushes streams
// first. Returns the exit status (128 + signal when a signal ended it), or
// -1 when the program could not be started (lastProgramError says why).
int runProgramAndWait(const char *program, const char *const *args, int argCount);

// What a watch of a run answers each time it is asked.
enum RunWatch {
    RUN_GO_ON,    // let the child go on
    RUN_GIVE_UP,  // SIGUSR1 to its group: tkins stops waiting for a lock (else ignores it)
    RUN_STOP,     // end it: SIGTERM to its group (SIGKILL when it lingers)
};

// How often a run's watch is asked while the child runs, in ms.
const int RUN_WATCH_MS = 50;

// runProgramAndWait, asking watch(output) about every RUN_WATCH_MS while
// the child runs, with what it has written so far (stdout and stderr as
// they came, as lastProgramOutput). RUN_GIVE_UP sends SIGUSR1 and goes on
// waiting; RUN_STOP ends the child, and the run then answers as for a
// child that a signal ended. A null watch is never asked.
int runProgramWatched(const char *program, const char *const *args, int argCount,
                      RunWatch (*watch)(const char *output));

// runProgramWatched for a program whose host file was found already
// (resolveProgram gave host): nothing is looked up; errors name program.
int runProgramWatchedAt(const char *program, const char *host, const char *const *args, int argCount,
                        RunWatch (*watch)(const char *output));

// Run the program (found as runProgramAndWait finds it, same arguments)
// with the terminal: the console is suspended, the child gets our stdin,
// stdout and stderr and the terminal's foreground, and when it has ended
// the console takes the terminal back and repaints. A stop of the child
// (Ctrl+Z) stops us with it; fg continues both. Returns the exit status
// (128 + signal when a signal ended it), or -1 when it could not start
// (lastProgramError says why).
int runProgramWithTerminal(const char *program, const char *const *args, int argCount);

// Run the program argv[0] (a host file, found already: findProgram)
// with the arguments argv[1..] as they are, null-terminated, with the
// terminal as runProgramWithTerminal does, its stdout and stderr going to
// outputFd (-1 keeps ours). No command tail limit: nothing of it passes
// through DOS. Returns the exit status (128 + signal), or -1 when it could
// not start (lastProgramError says why).
int runHostProgramWithTerminal(char *const *argv, int outputFd);

// The program name as a shell finds it along dirs (PATH's value, or a list
// like it: ':' between directories; null for none): a name with a '/' is
// taken as it stands, any other is looked for in each directory in turn;
// an empty element is passed over, never taken as the current directory.
// True with the host path of the first regular file we may execute in host.
bool findProgram(const char *name, const char *dirs, char *host, size_t size);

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
