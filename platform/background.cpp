// A child program that runs while the caller goes on: started by
// startChildProgram in a group of its own, its stderr through a
// non-blocking pipe read at each poll (so a chatty child never blocks on a
// full pipe), reaped with WNOHANG.
#include "platform/background.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/process.h"

static const int STOP_WAIT_MS = 500;
static const int STOP_STEP_MS = 5;
static const int GROUPS_MAX = 8;

// The process groups of the children that run, 0 in a free place: what
// signalBackgroundPrograms reaches, from a signal handler too.
static volatile sig_atomic_t runningGroups[GROUPS_MAX];

static void noteGroup(pid_t group)
{
    // Paused and continued with the program's job, ended with it.
    setJobSignalRelay(signalBackgroundPrograms);
    for (int i = 0; i < GROUPS_MAX; i++) {
        if (runningGroups[i] == 0) {
            runningGroups[i] = group;
            return;
        }
    }
}

static void forgetGroup(pid_t group)
{
    for (int i = 0; i < GROUPS_MAX; i++) {
        if (runningGroups[i] == group)
            runningGroups[i] = 0;
    }
}

const char *backgroundError(const BackgroundProgram *bg) { return bg->error; }

// Keep the first line of what came on stderr; drop the rest.
static void readChildError(BackgroundProgram *bg)
{
    if (bg->errRead < 0)
        return;
    char chunk[1024];
    for (;;) {
        ssize_t n = read(bg->errRead, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) {
            close(bg->errRead);
            bg->errRead = -1;
        }
        if (n <= 0)
            return;
        keepFirstLine(chunk, (size_t)n, bg->error, sizeof bg->error, &bg->errorLength, &bg->errorLineDone);
    }
}

static void closeErrorPipe(BackgroundProgram *bg)
{
    if (bg->errRead >= 0)
        close(bg->errRead);
    bg->errRead = -1;
}

static void setError(BackgroundProgram *bg, const char *program, int err)
{
    snprintf(bg->error, sizeof bg->error, "cannot run %s: %s", program, strerror(err));
    bg->errorLength = strlen(bg->error);
    bg->errorLineDone = true;
}

// A pipe whose ends are closed on exec; the read end non-blocking when
// asked. False with errno.
static bool makePipe(int fds[2], bool nonBlockingRead)
{
    if (pipe(fds) != 0)
        return false;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    if (nonBlockingRead)
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
    return true;
}

static void closePipe(int fds[2])
{
    close(fds[0]);
    close(fds[1]);
}

// Start the child with stdinFd and stdoutFd as its 0 and 1 (-1 for
// /dev/null) and its stderr captured.
static bool startWith(BackgroundProgram *bg, const char *program, const char *const *args, int argCount,
                      int stdinFd, int stdoutFd);

bool startBackgroundProgram(BackgroundProgram *bg, const char *program, const char *const *args, int argCount)
{
    return startWith(bg, program, args, argCount, -1, -1);
}

bool startBackgroundProgramWithPipes(BackgroundProgram *bg, const char *program, const char *const *args,
                                     int argCount, int *toChild, int *fromChild)
{
    *toChild = -1;
    *fromChild = -1;
    int in[2];
    int out[2];
    if (!makePipe(in, false)) {
        setError(bg, program, errno);
        return false;
    }
    if (!makePipe(out, true)) {
        setError(bg, program, errno);
        closePipe(in);
        return false;
    }
    bool started = startWith(bg, program, args, argCount, in[0], out[1]);
    close(in[0]);
    close(out[1]);
    if (!started) {
        close(in[1]);
        close(out[0]);
        return false;
    }
    *toChild = in[1];
    *fromChild = out[0];
    return true;
}

static bool startWith(BackgroundProgram *bg, const char *program, const char *const *args, int argCount,
                      int stdinFd, int stdoutFd)
{
    stopBackgroundProgram(bg);
    bg->error[0] = '\0';
    bg->errorLength = 0;
    bg->errorLineDone = false;
    ChildArgv argv;
    int err = makeChildArgv(program, args, argCount, &argv);
    if (err != 0) {
        setError(bg, program, err);
        return false;
    }

    flushAllStreams();
    int fds[2];
    if (!makePipe(fds, true)) {
        setError(bg, program, errno);
        return false;
    }
    int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullFd < 0) {
        setError(bg, program, errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    ChildSetup setup = { argv.argv,
                         stdinFd >= 0 ? stdinFd : nullFd,
                         stdoutFd >= 0 ? stdoutFd : nullFd,
                         fds[1],
                         -1,
                         true,
                         false,
                         true };
    pid_t pid = startChildProgram(&setup);
    int forkErr = errno;
    close(nullFd);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        setError(bg, program, forkErr);
        return false;
    }
    bg->pid = pid;
    bg->errRead = fds[0];
    noteGroup(pid);
    return true;
}

// The exit status of a wait status: 128 + signal for a signal.
static int exitCode(int status)
{
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

BackgroundState pollBackgroundProgram(BackgroundProgram *bg, int *status)
{
    if (bg->pid < 0)
        return BACKGROUND_NONE;
    readChildError(bg);
    int st = 0;
    pid_t got = waitpid(bg->pid, &st, WNOHANG);
    if (got == 0 || (got < 0 && errno == EINTR))
        return BACKGROUND_RUNNING;
    // Ended (or lost to someone else's wait): what it wrote last is kept.
    readChildError(bg);
    closeErrorPipe(bg);
    forgetGroup(bg->pid);
    bg->pid = -1;
    *status = got == -1 ? -1 : exitCode(st);
    return BACKGROUND_ENDED;
}

bool backgroundProgramRunning(const BackgroundProgram *bg) { return bg->pid >= 0; }

static void sleepMs(int ms)
{
    struct timespec t = { 0, (long)ms * 1000000L };
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

void stopBackgroundProgram(BackgroundProgram *bg)
{
    pid_t child = bg->pid;
    if (child < 0)
        return;
    // The whole group: a wrapper script that runs the program without exec
    // has it as a child of its own. A paused group is continued, so that
    // it can act on the signal.
    kill(-child, SIGTERM);
    kill(-child, SIGCONT);
    int st = 0;
    bool reaped = false;
    bool groupGone = false;
    for (int waited = 0; waited < STOP_WAIT_MS && !groupGone; waited += STOP_STEP_MS) {
        if (!reaped) {
            pid_t got = waitpid(child, &st, WNOHANG);
            reaped = got == child || (got < 0 && errno != EINTR);
        }
        // What else the group holds ends on the signal too. (A member that
        // has ended but that nobody reaps still counts: the wait is bounded.)
        groupGone = reaped && kill(-child, 0) != 0;
        if (!groupGone)
            sleepMs(STOP_STEP_MS);
    }
    if (!groupGone) {
        kill(-child, SIGKILL);
        while (!reaped && waitpid(child, &st, 0) < 0 && errno == EINTR) {
        }
    }
    forgetGroup(child);
    closeErrorPipe(bg);
    bg->pid = -1;
}

void signalBackgroundPrograms(int sig)
{
    for (int i = 0; i < GROUPS_MAX; i++) {
        pid_t group = runningGroups[i];
        if (group > 0)
            kill(-group, sig);
    }
}
