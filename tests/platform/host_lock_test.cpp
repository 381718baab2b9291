// The lock of a directory for one running program: held by one process at
// a time, the holder named from the lock file, free again the moment its
// holder dies, however it dies.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/host_lock.h"
#include "tests/support/host_files.h"
#include "tests/support/temp_dir.h"

namespace {

const char LOCK_NAME[] = ".tonekiln.lock";

// A child that takes the lock of dir, says so on the pipe, and waits to
// be killed. Its process id, -1 when it could not take the lock.
pid_t holdInChild(const std::string &dir)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        long holder = 0;
        char answer = lockDirectory(dir.c_str(), LOCK_NAME, &holder) == DIRECTORY_LOCKED ? 'y' : 'n';
        if (write(ready[1], &answer, 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char answer = 'n';
    bool told = read(ready[0], &answer, 1) == 1;
    close(ready[0]);
    if (told && answer == 'y')
        return pid;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

TEST(HostLock, OneHolderAtATimeNamedAndFreedByItsDeath)
{
    std::string dir = support::makeTempDir("tk-lock");
    ASSERT_FALSE(dir.empty());
    pid_t first = holdInChild(dir);
    ASSERT_GT(first, 0);
    long holder = 0;
    EXPECT_EQ(lockDirectory(dir.c_str(), LOCK_NAME, &holder), DIRECTORY_IN_USE);
    EXPECT_EQ(holder, (long)first);

    // Killed outright: the lock goes with it, though its file stays.
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    EXPECT_EQ(lockDirectory(dir.c_str(), LOCK_NAME, &holder), DIRECTORY_LOCKED);
    EXPECT_EQ(support::readFileText(dir + "/" + LOCK_NAME), std::to_string(getpid()) + "\n");
    EXPECT_EQ(holdInChild(dir), -1) << "a second holder while we hold it";

    // Another directory is another lock, and taking it lets the first go.
    std::string other = support::makeTempDir("tk-lock-other");
    EXPECT_EQ(lockDirectory(other.c_str(), LOCK_NAME, &holder), DIRECTORY_LOCKED);
    pid_t again = holdInChild(dir);
    EXPECT_GT(again, 0);
    if (again > 0) {
        kill(again, SIGKILL);
        waitpid(again, nullptr, 0);
    }
    support::removeTree(other);
    support::removeTree(dir);
}

TEST(HostLock, AHolderWhoseFileSaysNothingIsStillInUse)
{
    std::string dir = support::makeTempDir("tk-lock");
    ASSERT_FALSE(dir.empty());
    pid_t first = holdInChild(dir);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(support::writeFile(dir + "/" + LOCK_NAME, std::string("not a pid")));
    long holder = -1;
    EXPECT_EQ(lockDirectory(dir.c_str(), LOCK_NAME, &holder), DIRECTORY_IN_USE);
    EXPECT_EQ(holder, 0);
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    // A directory where no lock file can be made cannot be locked.
    EXPECT_EQ(lockDirectory((dir + "/missing").c_str(), LOCK_NAME, &holder), DIRECTORY_UNLOCKABLE);
    support::removeTree(dir);
}

}  // namespace
