// Child programs: one start for every child (fork, its descriptors, group
// and signals, exec with an argv vector and no shell); a run with stdin
// from /dev/null and stdout and stderr captured through pipes so nothing
// reaches the screen; a run that lends the child the terminal; and a
// report of why a run failed.
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/text.h"

extern char **environ;

const int PROGRAM_ERROR_SIZE = 256;

static char programOutput[PROGRAM_OUTPUT_SIZE];  // stdout and stderr as they came
static size_t outputLength = 0;
static char programError[PROGRAM_ERROR_SIZE];  // first stderr line, or why it did not run
static size_t errorLength = 0;
static bool errorLineDone = false;  // the first stderr line has ended

// The pipes and descriptors of one run, -1 when closed.
struct RunFds {
    int outRead, outWrite;    // child's stdout
    int errRead, errWrite;    // child's stderr
    int execRead, execWrite;  // errno of a failed exec, closed by a good one
    int devNull;
};

const char *lastProgramOutput() { return programOutput; }

const char *lastProgramError() { return programError; }

static bool endsWithExe(const char *name)
{
    size_t len = strlen(name);
    if (len < 4)
        return false;
    const char *ext = name + len - 4;
    return ext[0] == '.' && (ext[1] == 'E' || ext[1] == 'e') && (ext[2] == 'X' || ext[2] == 'x') &&
           (ext[3] == 'E' || ext[3] == 'e');
}

static bool hostEntryExists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

bool resolveProgram(const char *program, char *host, size_t size)
{
    if (dosPathToHost(program, host, size) && hostEntryExists(host))
        return true;
    if (endsWithExe(program)) {
        char bare[PATH_MAX];
        size_t len = strlen(program) - 4;
        if (len > 0 && len < sizeof bare) {
            memcpy(bare, program, len);
            bare[len] = '\0';
            if (dosPathToHost(bare, host, size) && hostEntryExists(host))
                return true;
        }
    }
    return false;
}

static bool openPipe(int *readEnd, int *writeEnd)
{
    // Both ends close on exec from the start (one call, not three: a
    // restore opens three pipes a sound).
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    *readEnd = fds[0];
    *writeEnd = fds[1];
    return true;
}

static void closeFd(int *fd)
{
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

static void closeAll(RunFds *fds)
{
    closeFd(&fds->outRead);
    closeFd(&fds->outWrite);
    closeFd(&fds->errRead);
    closeFd(&fds->errWrite);
    closeFd(&fds->execRead);
    closeFd(&fds->execWrite);
    closeFd(&fds->devNull);
}

// The standard signals, 1 to 31: the program's handlers are all among
// them (terminal_signals.cpp), none is on a real-time signal, so those
// need no look in the child (half the system calls a run makes before its
// exec, the parent stopped meanwhile: a restore runs once a sound).
static const int FIRST_REALTIME_SIGNAL = 32;

static void resetChildSignals(bool all)
{
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < FIRST_REALTIME_SIGNAL && sig < NSIG; sig++) {
        if (sig == SIGKILL || sig == SIGSTOP)
            continue;
        // All back to their defaults needs no look at what they were.
        if (all) {
            sigaction(sig, &dfl, nullptr);
            continue;
        }
        // Handlers are reset by exec anyway; a parent that ignores SIGPIPE
        // must not pass that on.
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_DFL &&
            (old.sa_handler != SIG_IGN || sig == SIGPIPE))
            sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

static bool moveFd(int fd, int target) { return fd < 0 || dup2(fd, target) >= 0; }

// In the child between fork and exec, every signal still blocked: only
// async-signal-safe calls.
static void execChild(const ChildSetup *setup)
{
#ifdef __linux__
    // A parent that dies without stopping us (killed) takes us along.
    if (setup->dieWithParent)
        prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
    if (setup->ownGroup) {
        setpgid(0, 0);
        // Blocked, SIGTTOU cannot stop a child that is not yet in front.
        if (setup->foreground)
            tcsetpgrp(STDIN_FILENO, getpid());
    }
    resetChildSignals(setup->ownGroup);
    if (moveFd(setup->stdinFd, 0) && moveFd(setup->stdoutFd, 1) && moveFd(setup->stderrFd, 2))
        execve(setup->argv[0], setup->argv, environ);
    int err = errno;
    if (setup->execErrorFd >= 0) {
        ssize_t written = write(setup->execErrorFd, &err, sizeof err);
        (void)written;
    } else {
        const char msg[] = "cannot start the program\n";
        ssize_t written = write(2, msg, sizeof msg - 1);
        (void)written;
    }
    _exit(127);
}

// vfork where it is safe: the child borrows our memory until its exec
// instead of copying our page tables (fork cost Tonekiln a millisecond and
// more a run, and the writes after it as many copy-on-write faults; a
// restore of the defaults runs the inserter once a sound). Between vfork
// and exec the child only makes system calls and writes its own locals:
// its descriptors, signal handlers and mask are its own even then, every
// signal is blocked until it has put the handlers back, and it ends in
// execve or _exit. Under AddressSanitizer the child's calls would mark our
// stack in the shadow memory we share: fork there.
#if defined(__SANITIZE_ADDRESS__)
#define TK_CHILD_FORK fork
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TK_CHILD_FORK fork
#endif
#endif
#ifndef TK_CHILD_FORK
#define TK_CHILD_FORK vfork
#endif

pid_t startChildProgram(const ChildSetup *setup)
{
    // Signals stay blocked until the child has put its handlers back.
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &saved);
    pid_t pid = TK_CHILD_FORK();
    if (pid == 0)
        execChild(setup);
    int forkErr = errno;
    if (pid > 0 && setup->ownGroup) {
        // Also here, so that the group exists before we return (a signal to
        // the group right away must not miss).
        setpgid(pid, pid);
        if (setup->foreground)
            tcsetpgrp(STDIN_FILENO, pid);
    }
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    errno = forkErr;
    return pid;
}

int makeChildArgv(const char *program, const char *const *args, int argCount, ChildArgv *out)
{
    if (argCount < 0 || argCount > CHILD_ARGV_MAX - 2)
        return E2BIG;
    if (!resolveProgram(program, out->host, sizeof out->host))
        return ENOENT;
    out->argv[0] = out->host;
    for (int i = 0; i < argCount; i++)
        out->argv[i + 1] = const_cast<char *>(args[i]);
    out->argv[argCount + 1] = nullptr;
    return 0;
}

void keepFirstLine(const char *data, size_t len, char *line, size_t size, size_t *length, bool *done)
{
    for (size_t i = 0; i < len && !*done; i++) {
        if (data[i] == '\n')
            *done = true;
        else if (data[i] != '\r' && *length + 1 < size)
            line[(*length)++] = data[i];
    }
    line[*length] = '\0';
}

// Keep what came from the child; the first stderr line also on its own.
static void keepOutput(const char *data, size_t len, bool fromStderr)
{
    size_t room = sizeof programOutput - 1 - outputLength;
    size_t take = len < room ? len : room;
    memcpy(programOutput + outputLength, data, take);
    outputLength += take;
    programOutput[outputLength] = '\0';
    if (fromStderr)
        keepFirstLine(data, len, programError, sizeof programError, &errorLength, &errorLineDone);
}

// How long a child told to stop may take before it is killed.
static const int STOP_GRACE_MS = 2000;

// What a watched run does with its child: asks the watch, and ends the
// child's group when the watch says so.
struct RunStop {
    RunWatch (*watch)(const char *output);  // null: the run is not watched
    pid_t group;                            // the child's process group
    long lastLookMs;                        // when the watch was last asked
    long stoppedMs;                         // when the child was told to stop, -1 before
};

// Milliseconds on the monotonic clock.
static long monotonicMs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long)now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// Ask the watch when RUN_WATCH_MS have passed since it was last asked; a
// child told to stop that has not gone within STOP_GRACE_MS is killed.
static void watchRun(RunStop *stop)
{
    long now = monotonicMs();
    if (stop->stoppedMs >= 0) {
        if (now - stop->stoppedMs >= STOP_GRACE_MS)
            kill(-stop->group, SIGKILL);
        return;
    }
    if (now - stop->lastLookMs < RUN_WATCH_MS)
        return;
    stop->lastLookMs = now;
    RunWatch answer = stop->watch(programOutput);
    if (answer == RUN_GIVE_UP) {
        kill(-stop->group, SIGUSR1);
    } else if (answer == RUN_STOP) {
        kill(-stop->group, SIGTERM);
        stop->stoppedMs = now;
    }
}

// Read both pipes until the child has closed them, so a child that writes
// much never blocks on a full pipe; a watched run asks its watch between.
static void drainOutput(RunFds *fds, RunStop *stop)
{
    char chunk[4096];
    while (fds->outRead >= 0 || fds->errRead >= 0) {
        struct pollfd polls[2];
        int count = 0;
        if (fds->outRead >= 0)
            polls[count++] = { fds->outRead, POLLIN, 0 };
        if (fds->errRead >= 0)
            polls[count++] = { fds->errRead, POLLIN, 0 };
        int ready = poll(polls, (nfds_t)count, stop->watch ? RUN_WATCH_MS : -1);
        if (stop->watch)
            watchRun(stop);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < count; i++) {
            if (polls[i].revents == 0)
                continue;
            bool isErr = polls[i].fd == fds->errRead;
            ssize_t n = read(polls[i].fd, chunk, sizeof chunk);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                closeFd(isErr ? &fds->errRead : &fds->outRead);
            else
                keepOutput(chunk, (size_t)n, isErr);
        }
    }
    closeFd(&fds->outRead);
    closeFd(&fds->errRead);
}

// The errno a failed exec sent back, or 0 when the exec went through.
static int readExecError(int fd)
{
    int err = 0;
    ssize_t n;
    do {
        n = read(fd, &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    return n == (ssize_t)sizeof err ? err : 0;
}

static int waitForChild(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

static void setStartError(const char *program, int err)
{
    snprintf(programError, sizeof programError, "cannot run %s: %s", program, strerror(err));
    errorLength = strlen(programError);
}

static void resetReport()
{
    programOutput[0] = '\0';
    outputLength = 0;
    programError[0] = '\0';
    errorLength = 0;
    errorLineDone = false;
}

// The report of a child that ran: killed by a signal, or its exit status
// with the first stderr line (or a line of our own when it wrote none).
static int reportStatus(const char *program, int status)
{
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        snprintf(programError, sizeof programError, "%s was killed by signal %d (%s)", program, sig,
                 strsignal(sig));
        return 128 + sig;
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == 0)
        programError[0] = '\0';
    else if (errorLength == 0)
        snprintf(programError, sizeof programError, "%s exited with status %d", program, code);
    return code;
}

// The arguments of a run: present and counted, resolved into argv.
// False with the reason in the report.
// Check the arguments and make the child's argv: of program's host file,
// found here unless host gives it.
static bool prepareRun(const char *program, const char *host, const char *const *args, int argCount,
                       ChildArgv *argv)
{
    resetReport();
    if (!program || argCount < 0 || (argCount > 0 && !args)) {
        setStartError(program ? program : "", EINVAL);
        return false;
    }
    int tail = 0;
    for (int i = 0; i < argCount; i++) {
        tail += 1 + (int)strlen(args[i]);
        if (tail > COMMAND_TAIL_MAX) {
            snprintf(programError, sizeof programError, "command line too long");
            return false;
        }
    }
    int err = 0;
    if (!host) {
        err = makeChildArgv(program, args, argCount, argv);
    } else if (argCount > CHILD_ARGV_MAX - 2) {
        err = E2BIG;
    } else if (!copyText(argv->host, sizeof argv->host, host)) {
        err = ENAMETOOLONG;
    } else {
        argv->argv[0] = argv->host;
        for (int i = 0; i < argCount; i++)
            argv->argv[i + 1] = const_cast<char *>(args[i]);
        argv->argv[argCount + 1] = nullptr;
    }
    if (err != 0) {
        setStartError(program, err);
        return false;
    }
    return true;
}

int runProgramAndWait(const char *program, const char *const *args, int argCount)
{
    return runProgramWatched(program, args, argCount, nullptr);
}

int runProgramWatched(const char *program, const char *const *args, int argCount,
                      RunWatch (*watch)(const char *output))
{
    return runProgramWatchedAt(program, nullptr, args, argCount, watch);
}

int runProgramWatchedAt(const char *program, const char *host, const char *const *args, int argCount,
                        RunWatch (*watch)(const char *output))
{
    ChildArgv argv;
    if (!prepareRun(program, host, args, argCount, &argv))
        return -1;

    presentConsole();
    flushAllStreams();

    RunFds fds = { -1, -1, -1, -1, -1, -1, -1 };
    int startErr = 0;
    if (!openPipe(&fds.outRead, &fds.outWrite) || !openPipe(&fds.errRead, &fds.errWrite) ||
        !openPipe(&fds.execRead, &fds.execWrite))
        startErr = errno;
    if (!startErr && (fds.devNull = open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0)
        startErr = errno;
    pid_t pid = -1;
    if (!startErr) {
        ChildSetup setup = { argv.argv,     fds.devNull, fds.outWrite, fds.errWrite,
                             fds.execWrite, true,        false,        false };
        pid = startChildProgram(&setup);
        if (pid < 0)
            startErr = errno;
    }
    if (startErr) {
        closeAll(&fds);
        setStartError(program, startErr);
        return -1;
    }
    closeFd(&fds.outWrite);
    closeFd(&fds.errWrite);
    closeFd(&fds.execWrite);
    closeFd(&fds.devNull);
    int execErr = readExecError(fds.execRead);
    RunStop stop = { watch, pid, monotonicMs(), -1 };
    if (!execErr)
        drainOutput(&fds, &stop);
    closeAll(&fds);
    int status = waitForChild(pid);
    if (execErr || status < 0) {
        resetReport();
        setStartError(program, execErr ? execErr : errno);
        return -1;
    }
    return reportStatus(program, status);
}

// Make group the terminal's foreground. SIGTTOU is blocked meanwhile: a
// call from behind would stop us otherwise.
static void giveTerminal(pid_t group)
{
    sigset_t ttou;
    sigset_t saved;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &saved);
    tcsetpgrp(STDIN_FILENO, group);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}

// Wait for a child that has the terminal. When it stops (Ctrl+Z reached
// its group), we take the terminal back and stop as well, the way our own
// Ctrl+Z does; once continued the child gets the terminal and continues.
static int waitInFront(pid_t pid, bool inFront)
{
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, WUNTRACED) < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (!WIFSTOPPED(status))
            return status;
        if (inFront)
            giveTerminal(getpgrp());
        raise(SIGTSTP);
        if (inFront)
            giveTerminal(pid);
        kill(-pid, SIGCONT);
    }
}

// Lend the terminal to the child argv (argv[0] its host file, named
// program in reports) until it ends; its stdout and stderr go to outputFd
// when that is not -1.
static int runInFront(const char *program, char *const *argv, int outputFd)
{
    int execRead = -1;
    int execWrite = -1;
    if (!openPipe(&execRead, &execWrite)) {
        setStartError(program, errno);
        return -1;
    }
    // A child can have the terminal's foreground only when we have it.
    bool inFront = isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp();
    suspendConsole();
    flushAllStreams();
    ChildSetup setup = { argv, -1, outputFd, outputFd, execWrite, true, inFront, true };
    pid_t pid = startChildProgram(&setup);
    int startErr = pid < 0 ? errno : 0;
    closeFd(&execWrite);
    int status = -1;
    if (pid > 0) {
        startErr = readExecError(execRead);
        status = waitInFront(pid, inFront);
        if (status < 0 && !startErr)
            startErr = errno;
    }
    closeFd(&execRead);
    if (inFront)
        giveTerminal(getpgrp());
    resumeConsole();
    if (startErr) {
        setStartError(program, startErr);
        return -1;
    }
    return reportStatus(program, status);
}

int runProgramWithTerminal(const char *program, const char *const *args, int argCount)
{
    ChildArgv argv;
    if (!prepareRun(program, nullptr, args, argCount, &argv))
        return -1;
    return runInFront(program, argv.argv, -1);
}

int runHostProgramWithTerminal(char *const *argv, int outputFd)
{
    resetReport();
    if (!argv || !argv[0]) {
        setStartError("", EINVAL);
        return -1;
    }
    return runInFront(argv[0], argv, outputFd);
}

// Whether path is a regular file we may execute.
static bool isProgramFile(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

// name in dir (len bytes of it) into host when it is a program there.
static bool findProgramIn(const char *dir, size_t len, const char *name, char *host, size_t size)
{
    if (len == 0)
        return false;  // an empty element would be the current directory: never searched
    int n = snprintf(host, size, "%.*s/%s", (int)len, dir, name);
    return n > 0 && (size_t)n < size && isProgramFile(host);
}

bool findProgram(const char *name, const char *dirs, char *host, size_t size)
{
    if (size == 0 || !name || name[0] == '\0')
        return false;
    host[0] = '\0';
    if (strchr(name, '/')) {
        if (!isProgramFile(name) || strlen(name) >= size)
            return false;
        memcpy(host, name, strlen(name) + 1);
        return true;
    }
    while (dirs && *dirs) {
        const char *end = strchr(dirs, ':');
        size_t len = end ? (size_t)(end - dirs) : strlen(dirs);
        if (findProgramIn(dirs, len, name, host, size))
            return true;
        dirs += len;
        if (*dirs == ':')
            dirs++;
    }
    host[0] = '\0';
    return false;
}
