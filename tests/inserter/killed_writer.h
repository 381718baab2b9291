// Killed writers for the inserter's crash-safety tests: a child process
// writes over and over and tells the parent through a pipe what it starts
// and what it finishes, slowed down a little before every step of its
// files; the parent kills it at a random moment, and the test checks what
// is on the disk against the reports.
#ifndef TK_TESTS_INSERTER_KILLED_WRITER_H
#define TK_TESTS_INSERTER_KILLED_WRITER_H

#include "tests/support/file_faults.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

namespace killed {

// What the child tells the parent.
struct Report {
    int op;        // what was started: a version, an update, a step
    int done;      // 0: started, 1: finished
    unsigned gen;  // the data's generation, where the test has one
};

inline int reportFd = -1;  // the child's end of the pipe

// In the child: tell the parent report; a pipe that fails ends the child.
inline void tell(Report report)
{
    if (write(reportFd, &report, sizeof report) != (ssize_t)sizeof report)
        _exit(2);
}

// Run child(iteration, file) in a process killed after a random wait of up
// to maxWaitUs microseconds; the reports it made. With afterADone the wait
// starts once the child has finished one step, so that a slow machine (a
// sanitizer build under load) still sees kills that come after a complete
// file as well as before. A child that ends by itself fails the test.
inline std::vector<Report> runAndKill(void (*child)(int iteration, const std::string &file), int iteration,
                                      const std::string &file, std::mt19937 &rng, bool afterADone = false,
                                      unsigned maxWaitUs = 5000)
{
    std::vector<Report> reports;
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "no pipe";
        return reports;
    }
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        reportFd = fds[1];
        support::pauseAtRandomSteps((unsigned)iteration * 7919u + 1);
        child(iteration, file);
        _exit(3);
    }
    close(fds[1]);
    Report report;
    while (afterADone) {
        struct pollfd ready = { fds[0], POLLIN, 0 };
        if (poll(&ready, 1, 10000) != 1 || read(fds[0], &report, sizeof report) != (ssize_t)sizeof report)
            break;
        reports.push_back(report);
        afterADone = !report.done;
    }
    struct timespec wait = { 0, (long)(rng() % maxWaitUs) * 1000L };
    nanosleep(&wait, nullptr);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself, status " << WEXITSTATUS(status);
    while (read(fds[0], &report, sizeof report) == (ssize_t)sizeof report)
        reports.push_back(report);
    close(fds[0]);
    return reports;
}

}  // namespace killed

#endif
