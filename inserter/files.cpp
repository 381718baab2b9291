// Files written beside their place and renamed over it; see files.h.
#include "inserter/files.h"

#include "platform/file_ops.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

static const size_t MAX_READ_SIZE = (size_t)1 << 30;  // far above any data file tkins reads

// The temporary name beside path: path + ".tkins-PID-XXXXXX", Xs not yet
// filled; the process id lets a later run tell a dead run's leftovers.
static bool tempNameFor(const char *path, StagedFile *staged, char *why, size_t whySize)
{
    snprintf(staged->path, sizeof staged->path, "%s", path);
    int n = snprintf(staged->temp, sizeof staged->temp, "%s%s%ld-XXXXXX", path, TEMP_MARK, (long)getpid());
    if (n < 0 || (size_t)n >= sizeof staged->temp || strlen(path) >= sizeof staged->path) {
        snprintf(why, whySize, "path too long");
        staged->temp[0] = '\0';
        return false;
    }
    return true;
}

bool stageFile(const char *path, const void *data, size_t size, StagedFile *staged,
               char *why, size_t whySize)
{
    if (!tempNameFor(path, staged, why, whySize))
        return false;
    int fd = mkstemp(staged->temp);
    if (fd < 0) {
        snprintf(why, whySize, "cannot create: %s", strerror(errno));
        staged->temp[0] = '\0';
        return false;
    }
    mode_t mask = umask(0);
    umask(mask);
    const unsigned char *p = (const unsigned char *)data;
    size_t done = 0;
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    while (ok && done < size) {
        ssize_t w = write(fd, p + done, size - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (w == 0)
                errno = ENOSPC;
            ok = false;
            break;
        }
        countFileOp(FILE_OP_WRITE);
        done += (size_t)w;
    }
    if (ok && fsync(fd) != 0)
        ok = false;
    else if (ok)
        countFileOp(FILE_OP_SYNC_FILE);
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        snprintf(why, whySize, "cannot write: %s", strerror(err));
        unlink(staged->temp);
        staged->temp[0] = '\0';
    }
    return ok;
}

bool stageLink(const char *path, const char *target, StagedFile *staged, char *why, size_t whySize)
{
    if (!tempNameFor(path, staged, why, whySize))
        return false;
    // mkstemp picks a free name; the link takes it at once.
    for (int attempt = 0; attempt < 100; attempt++) {
        char name[HOST_PATH_SIZE];
        snprintf(name, sizeof name, "%s", staged->temp);
        int fd = mkstemp(name);
        if (fd < 0)
            break;
        close(fd);
        unlink(name);
        if (symlink(target, name) == 0) {
            snprintf(staged->temp, sizeof staged->temp, "%s", name);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    snprintf(why, whySize, "cannot make the link: %s", strerror(errno));
    staged->temp[0] = '\0';
    return false;
}

void discardStaged(StagedFile *staged)
{
    if (staged->temp[0])
        unlink(staged->temp);
    staged->temp[0] = '\0';
}

bool commitStaged(StagedFile *staged, char *why, size_t whySize)
{
    if (rename(staged->temp, staged->path) != 0) {
        snprintf(why, whySize, "cannot rename into place: %s", strerror(errno));
        discardStaged(staged);
        return false;
    }
    staged->temp[0] = '\0';
    countFileOp(FILE_OP_RENAME);
    return true;
}

bool commitStagedNew(StagedFile *staged, bool *existed, char *why, size_t whySize)
{
    *existed = false;
    if (link(staged->temp, staged->path) == 0) {
        countFileOp(FILE_OP_RENAME);
        discardStaged(staged);
        return true;
    }
    int err = errno;
    if (err == EEXIST) {
        *existed = true;
        snprintf(why, whySize, "already exists");
        discardStaged(staged);
        return false;
    }
    // A file system without hard links: look, then rename.
    struct stat st;
    if (lstat(staged->path, &st) == 0) {
        *existed = true;
        snprintf(why, whySize, "already exists");
        discardStaged(staged);
        return false;
    }
    return commitStaged(staged, why, whySize);
}

void syncDirectory(const char *dir)
{
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        if (fsync(fd) == 0)
            countFileOp(FILE_OP_SYNC_DIR);
        close(fd);
    }
}

void syncDirectoryOf(const char *path)
{
    char dir[HOST_PATH_SIZE];
    snprintf(dir, sizeof dir, "%s", path);
    char *slash = strrchr(dir, '/');
    if (!slash)
        snprintf(dir, sizeof dir, ".");
    else
        *(slash == dir ? slash + 1 : slash) = '\0';
    syncDirectory(dir);
}

bool ensureDirectory(const char *dir, bool *made, char *why, size_t whySize)
{
    *made = false;
    struct stat st;
    if (stat(dir, &st) != 0) {
        if (mkdir(dir, 0777) == 0) {
            *made = true;
            return true;
        }
        snprintf(why, whySize, "cannot make the directory: %s", strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        snprintf(why, whySize, "not a directory");
        return false;
    }
    return true;
}

bool joinPath(const char *dir, const char *name, char *path, size_t size)
{
    size_t length = strlen(dir);
    const char *slash = length > 0 && dir[length - 1] == '/' ? "" : "/";
    int n = snprintf(path, size, "%s%s%s", dir, slash, name);
    return n >= 0 && (size_t)n < size;
}

bool readWholeFile(const char *path, unsigned char **data, size_t *size, char *why, size_t whySize)
{
    *data = nullptr;
    *size = 0;
    // Non-blocking, so that a FIFO cannot hang the open.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        snprintf(why, whySize, "cannot open: %s", strerror(errno));
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (uint64_t)st.st_size > MAX_READ_SIZE) {
        snprintf(why, whySize, "not a regular file of a sane size");
        close(fd);
        return false;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    size_t total = (size_t)st.st_size;
    unsigned char *buffer = (unsigned char *)malloc(total ? total : 1);
    size_t done = 0;
    bool ok = buffer != nullptr;
    if (!ok)
        snprintf(why, whySize, "out of memory");
    while (ok && done < total) {
        ssize_t r = read(fd, buffer + done, total - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            if (r == 0)
                snprintf(why, whySize, "cut short while read");
            else
                snprintf(why, whySize, "cannot read: %s", strerror(errno));
            ok = false;
            break;
        }
        done += (size_t)r;
    }
    close(fd);
    if (!ok) {
        free(buffer);
        return false;
    }
    *data = buffer;
    *size = total;
    return true;
}

bool findNameInAnyCase(const char *dir, const char *name, char *found, size_t foundSize)
{
    DIR *d = opendir(dir);
    if (!d)
        return false;
    bool hit = false;
    while (struct dirent *e = readdir(d)) {
        if (strcasecmp(e->d_name, name) == 0) {
            snprintf(found, foundSize, "%s", e->d_name);
            hit = true;
            break;
        }
    }
    closedir(d);
    return hit;
}

// The process id in a temporary name of ours ("NAME.tkins-PID-XXXXXX"), 0
// when name is none.
static long tempOwner(const char *name)
{
    const char *mark = strstr(name, TEMP_MARK);
    if (!mark || mark == name)
        return 0;
    const char *p = mark + strlen(TEMP_MARK);
    long pid = 0;
    const char *digits = p;
    while (*p >= '0' && *p <= '9' && pid < 100000000L)
        pid = pid * 10 + (*p++ - '0');
    if (p == digits || *p != '-' || strlen(p + 1) != 6 || strstr(p + 1, TEMP_MARK))
        return 0;
    return pid;
}

int removeStaleTemps(const char *dir)
{
    DIR *d = opendir(dir);
    if (!d)
        return 0;
    int removed = 0;
    while (struct dirent *e = readdir(d)) {
        long pid = tempOwner(e->d_name);
        if (pid <= 0 || pid == (long)getpid())
            continue;
        if (kill((pid_t)pid, 0) == 0 || errno != ESRCH)
            continue;  // alive, or someone else's we may not look at
        char path[HOST_PATH_SIZE];
        struct stat st;
        if (joinPath(dir, e->d_name, path, sizeof path) && lstat(path, &st) == 0 &&
            (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && unlink(path) == 0)
            removed++;
    }
    closedir(d);
    return removed;
}

void removeStaleTempsBeside(const char *path)
{
    char dir[HOST_PATH_SIZE];
    snprintf(dir, sizeof dir, "%s", path);
    char *slash = strrchr(dir, '/');
    if (!slash)
        snprintf(dir, sizeof dir, ".");
    else
        *(slash == dir ? slash + 1 : slash) = '\0';
    removeStaleTemps(dir);
}
