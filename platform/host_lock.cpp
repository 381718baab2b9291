// The lock of a directory for one running program: flock on a file in it.
#include "platform/host_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/host_files.h"

static int heldFd = -1;  // the lock file while we hold its lock

// The process id the lock file at fd holds, 0 when it holds none.
static long holderOf(int fd)
{
    char text[32];
    ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    char *end = nullptr;
    long pid = strtol(text, &end, 10);
    return pid > 0 && end != text && (*end == '\n' || *end == '\0') ? pid : 0;
}

DirectoryLock lockDirectory(const char *dir, const char *name, long *holder)
{
    *holder = 0;
    if (heldFd >= 0) {
        close(heldFd);
        heldFd = -1;
    }
    char path[HOST_PATH_SIZE];
    if (!joinPath(dir, name, path, sizeof path))
        return DIRECTORY_UNLOCKABLE;
    // O_NOFOLLOW: a link planted in its place cannot make us write elsewhere.
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
    if (fd < 0)
        fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0)
        return DIRECTORY_UNLOCKABLE;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        DirectoryLock answer = errno == EWOULDBLOCK ? DIRECTORY_IN_USE : DIRECTORY_UNLOCKABLE;
        if (answer == DIRECTORY_IN_USE)
            *holder = holderOf(fd);
        close(fd);
        return answer;
    }
    // Ours: the file says so to the next one (a read-only one says nothing).
    char text[32];
    int length = snprintf(text, sizeof text, "%ld\n", (long)getpid());
    if (ftruncate(fd, 0) == 0) {
        ssize_t written = pwrite(fd, text, (size_t)length, 0);
        (void)written;
    }
    heldFd = fd;
    return DIRECTORY_LOCKED;
}
