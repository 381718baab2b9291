// Host files: paths, the same-file test, the open that cannot block, the
// stderr mute; see host_files.h.
#include "platform/host_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

// Joins and splits host paths, compares and opens files, and points descriptor 2 at /dev/null for
// a while. The descriptor muteStderr returns belongs to the caller until unmuteStderr restores and
// closes it.
bool joinPath(const char *dir, const char *name, char *path, size_t size)
{
    size_t length = strlen(dir);
    // An empty dir gets the slash too, so "a" would become "/a".
    const char *slash = length > 0 && dir[length - 1] == '/' ? "" : "/";
    int n = snprintf(path, size, "%s%s%s", dir, slash, name);
    return n >= 0 && (size_t)n < size;
}

bool directoryOf(const char *path, char *dir, size_t size)
{
    const char *slash = strrchr(path, '/');
    if (!slash)
        return snprintf(dir, size, ".") == 1;
    // The root keeps its slash: "/a" gives "/", while "/a/b" gives "/a".
    size_t length = slash == path ? 1 : (size_t)(slash - path);
    if (length >= size)
        return false;
    memcpy(dir, path, length);
    dir[length] = '\0';
    return true;
}

bool sameFile(const char *a, const char *b)
{
    struct stat sa;
    struct stat sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int openRegularFile(const char *path, int flags, struct stat *st)
{
    // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer. The type is checked
    // on the open descriptor, so a path replaced meanwhile cannot mislead it.
    int fd = open(path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    if (fstat(fd, st) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    if (!S_ISREG(st->st_mode)) {
        close(fd);
        return NOT_A_REGULAR_FILE;
    }
    int fileFlags = fcntl(fd, F_GETFL);
    if (fileFlags >= 0)
        fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK);
    return fd;
}

int muteStderr()
{
    fflush(stderr);
    int saved = fcntl(2, F_DUPFD_CLOEXEC, 0);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved < 0 || null < 0 || dup2(null, 2) < 0) {
        if (saved >= 0)
            close(saved);
        saved = -1;
    }
    if (null >= 0)
        close(null);
    return saved;
}

void unmuteStderr(int saved)
{
    if (saved < 0)
        return;
    // Text buffered while muted must go to /dev/null before the real stderr returns.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
}
