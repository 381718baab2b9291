// Running a child program and waiting for it: an argv vector and no
// shell, stdin from /dev/null, stdout and stderr captured through pipes so
// nothing reaches the screen, and a report of why a run failed.
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/dos.h"

extern char **environ;

const int COMMAND_TAIL_MAX = 126;  // what fits the DOS command tail
const int PROGRAM_ERROR_SIZE = 256;
const int ARGV_MAX = COMMAND_TAIL_MAX + 2;  // program, one blank per argument at most, null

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

static void setCloseOnExec(int fd)
{
    if (fd >= 0)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
}

static bool openPipe(int *readEnd, int *writeEnd)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    setCloseOnExec(fds[0]);
    setCloseOnExec(fds[1]);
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

// In the child between fork and exec: only async-signal-safe calls.
static void runChild(const RunFds *fds, char *const *argv)
{
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; sig++) {
        struct sigaction old;
        if (sig == SIGKILL || sig == SIGSTOP || sigaction(sig, nullptr, &old) != 0)
            continue;
        // Handlers are reset by exec anyway; a parent that ignores SIGPIPE
        // must not pass that on.
        if (old.sa_handler != SIG_DFL && (old.sa_handler != SIG_IGN || sig == SIGPIPE))
            sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (dup2(fds->devNull, 0) >= 0 && dup2(fds->outWrite, 1) >= 0 && dup2(fds->errWrite, 2) >= 0)
        execve(argv[0], argv, environ);
    int err = errno;
    ssize_t written = write(fds->execWrite, &err, sizeof err);
    (void)written;
    _exit(127);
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

// Read both pipes until the child has closed them, so a child that writes
// much never blocks on a full pipe.
static void drainOutput(RunFds *fds)
{
    char chunk[4096];
    while (fds->outRead >= 0 || fds->errRead >= 0) {
        struct pollfd polls[2];
        int count = 0;
        if (fds->outRead >= 0)
            polls[count++] = { fds->outRead, POLLIN, 0 };
        if (fds->errRead >= 0)
            polls[count++] = { fds->errRead, POLLIN, 0 };
        if (poll(polls, (nfds_t)count, -1) < 0) {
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

int runProgramAndWait(const char *program, const char *const *args, int argCount)
{
    resetReport();
    if (!program || argCount < 0 || (argCount > 0 && !args)) {
        setStartError(program ? program : "", EINVAL);
        return -1;
    }
    int tail = 0;
    for (int i = 0; i < argCount; i++) {
        tail += 1 + (int)strlen(args[i]);
        if (tail > COMMAND_TAIL_MAX) {
            snprintf(programError, sizeof programError, "command line too long");
            return -1;
        }
    }
    char host[PATH_MAX];
    if (!resolveProgram(program, host, sizeof host)) {
        setStartError(program, ENOENT);
        return -1;
    }
    char *argv[ARGV_MAX];
    argv[0] = host;
    for (int i = 0; i < argCount; i++)
        argv[i + 1] = const_cast<char *>(args[i]);
    argv[argCount + 1] = nullptr;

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
        // Signals stay blocked until the child has put its handlers back.
        sigset_t all;
        sigset_t saved;
        sigfillset(&all);
        sigprocmask(SIG_SETMASK, &all, &saved);
        pid = fork();
        if (pid == 0)
            runChild(&fds, argv);
        if (pid < 0)
            startErr = errno;
        sigprocmask(SIG_SETMASK, &saved, nullptr);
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
    if (!execErr)
        drainOutput(&fds);
    closeAll(&fds);
    int status = waitForChild(pid);
    if (execErr || status < 0) {
        resetReport();
        setStartError(program, execErr ? execErr : errno);
        return -1;
    }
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
