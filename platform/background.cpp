// A child program that runs while the caller goes on: fork and execve with
// an argv vector, its stderr through a non-blocking pipe read at each poll
// (so a chatty child never blocks on a full pipe), reaped with WNOHANG.
#include "platform/background.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "platform/dos.h"
#include "platform/process.h"

extern char **environ;

static const int ARG_MAX_COUNT = 16;
static const int ERROR_SIZE = 256;
static const int STOP_WAIT_MS = 500;
static const int STOP_STEP_MS = 5;

static pid_t child = -1;
static int errRead = -1;  // the child's stderr, non-blocking
static char childError[ERROR_SIZE];
static size_t errorLength = 0;
static bool errorLineDone = false;

const char *backgroundError() { return childError; }

pid_t backgroundProgramId() { return child; }

// Keep the first line of what came on stderr; drop the rest.
static void readChildError()
{
    if (errRead < 0)
        return;
    char chunk[1024];
    for (;;) {
        ssize_t n = read(errRead, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) {
            close(errRead);
            errRead = -1;
        }
        if (n <= 0)
            return;
        keepFirstLine(chunk, (size_t)n, childError, sizeof childError, &errorLength, &errorLineDone);
    }
}

static void closeErrorPipe()
{
    if (errRead >= 0)
        close(errRead);
    errRead = -1;
}

static void setError(const char *format, const char *program, int err)
{
    snprintf(childError, sizeof childError, format, program, strerror(err));
    errorLength = strlen(childError);
    errorLineDone = true;
}

// In the child between fork and exec: only async-signal-safe calls.
static void runChild(int nullFd, int errWrite, char *const *argv)
{
#ifdef __linux__
    // A parent that dies without stopping us (killed) takes us along.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; sig++) {
        if (sig != SIGKILL && sig != SIGSTOP)
            sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Its own process group: keys the terminal turns into signals are the
    // caller's, not the child's.
    setpgid(0, 0);
    if (dup2(nullFd, 0) >= 0 && dup2(nullFd, 1) >= 0 && dup2(errWrite, 2) >= 0)
        execve(argv[0], argv, environ);
    const char msg[] = "cannot start the program\n";
    ssize_t n = write(2, msg, sizeof msg - 1);
    (void)n;
    _exit(127);
}

bool startBackgroundProgram(const char *program, const char *const *args, int argCount)
{
    stopBackgroundProgram();
    childError[0] = '\0';
    errorLength = 0;
    errorLineDone = false;
    if (argCount < 0 || argCount > ARG_MAX_COUNT - 2) {
        setError("cannot run %s: %s", program, E2BIG);
        return false;
    }
    char host[PATH_MAX];
    if (!resolveProgram(program, host, sizeof host)) {
        setError("cannot run %s: %s", program, ENOENT);
        return false;
    }
    char *argv[ARG_MAX_COUNT];
    argv[0] = host;
    for (int i = 0; i < argCount; i++)
        argv[i + 1] = const_cast<char *>(args[i]);
    argv[argCount + 1] = nullptr;

    flushAllStreams();
    int fds[2];
    if (pipe(fds) != 0) {
        setError("cannot run %s: %s", program, errno);
        return false;
    }
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullFd < 0) {
        setError("cannot run %s: %s", program, errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    // Signals stay blocked until the child has put its handlers back.
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &saved);
    pid_t pid = fork();
    if (pid == 0)
        runChild(nullFd, fds[1], argv);
    int forkErr = errno;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    close(nullFd);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        setError("cannot run %s: %s", program, forkErr);
        return false;
    }
    child = pid;
    errRead = fds[0];
    return true;
}

// The exit status of a wait status: 128 + signal for a signal.
static int exitCode(int status)
{
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

BackgroundState pollBackgroundProgram(int *status)
{
    if (child < 0)
        return BACKGROUND_NONE;
    readChildError();
    int st = 0;
    pid_t got = waitpid(child, &st, WNOHANG);
    if (got == 0 || (got < 0 && errno == EINTR))
        return BACKGROUND_RUNNING;
    // Ended (or lost to someone else's wait): what it wrote last is kept.
    readChildError();
    closeErrorPipe();
    child = -1;
    *status = got == -1 ? -1 : exitCode(st);
    return BACKGROUND_ENDED;
}

bool backgroundProgramRunning() { return child >= 0; }

static void sleepMs(int ms)
{
    struct timespec t = { 0, (long)ms * 1000000L };
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

void stopBackgroundProgram()
{
    if (child < 0)
        return;
    kill(child, SIGTERM);
    int st = 0;
    pid_t got = 0;
    for (int waited = 0; waited < STOP_WAIT_MS; waited += STOP_STEP_MS) {
        got = waitpid(child, &st, WNOHANG);
        if (got != 0 && !(got < 0 && errno == EINTR))
            break;
        sleepMs(STOP_STEP_MS);
    }
    if (got == 0) {
        kill(child, SIGKILL);
        while (waitpid(child, &st, 0) < 0 && errno == EINTR) {
        }
    }
    closeErrorPipe();
    child = -1;
}
