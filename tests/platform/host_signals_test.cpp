// The signal state a program starts with: what a launcher ignores or
// blocks that the programs rely on is put right; what it ignores on
// purpose stays.
#include "platform/host_signals.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool ignored(int sig)
{
    struct sigaction action;
    sigaction(sig, nullptr, &action);
    return action.sa_handler == SIG_IGN;
}

TEST(HostSignalsTest, ALaunchersIgnoredAndBlockedSignalsArePutRight)
{
    // In a child: the test program's own signals stay as they are.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int IGNORED[] = { SIGCHLD, SIGWINCH, SIGCONT, SIGHUP, SIGINT };
        for (int sig : IGNORED)
            signal(sig, SIG_IGN);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        sigaddset(&blocked, SIGCHLD);
        sigaddset(&blocked, SIGTSTP);
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
        resetInheritedSignals();
        sigset_t now;
        sigprocmask(SIG_BLOCK, nullptr, &now);
        int faults = 0;
        for (int sig = 1; sig < NSIG; sig++)
            faults += sigismember(&now, sig) == 1;
        faults += ignored(SIGCHLD) + ignored(SIGWINCH) + ignored(SIGCONT);
        faults += !ignored(SIGHUP) + !ignored(SIGINT);  // nohup's and a background job's
        // A child can be waited for again.
        pid_t child = fork();
        if (child == 0)
            _exit(7);
        int status = 0;
        faults += waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 7;
        _exit(faults);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "faults found in the child";
}

}  // namespace
