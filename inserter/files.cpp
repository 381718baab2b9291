// Files written beside their place and renamed over it; see files.h.
#include "inserter/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// Replacing a file takes two steps: a stage function builds the new file or link under a temporary
// name beside its place, and a commit function renames it there, so the old file stays whole until
// the rename. The TrustedFile that staging fills carries the state from one step to the other.
// Failures come back as false with a one-line reason in why. The remaining helpers read a file
// whole, make a directory and look names up regardless of case.
static const size_t MAX_READ_SIZE = (size_t)1 << 30;  // far above any data file tkins reads

// Start staging for path: staged empty, and false with a reason when the
// temporary name (path + ".tkins-PID-XXXXXX.tmp") would not fit a host
// path.
static bool startStaging(const char *path, TrustedFile *staged, char *why, size_t whySize)
{
    staged->temp[0] = '\0';
    staged->fd = -1;
    char probe[HOST_PATH_SIZE];
    // Only the length matters here: snprintf returns the length the full name needs, so a result
    // equal to the buffer size is already too long, the closing NUL having no room.
    int n = snprintf(probe, sizeof probe, "%s%s%ld-XXXXXX%s", path, TEMP_MARK, (long)getpid(), TEMP_END);
    if (n < 0 || (size_t)n >= sizeof probe) {
        snprintf(why, whySize, "path too long");
        return false;
    }
    return true;
}

bool stageFile(const char *path, const void *data, size_t size, TrustedFile *staged, char *why,
               size_t whySize)
{
    if (!startStaging(path, staged, why, whySize))
        return false;
    if (!createTrustedFile(staged, path, TEMP_FORM_TKINS, -1)) {
        snprintf(why, whySize, "cannot create: %s", strerror(errno));
        return false;
    }
    if (!writeTrustedFile(staged, data, size) || !flushTrustedFile(staged)) {
        // The reason is composed before the rollback, whose own system calls could overwrite
        // errno.
        snprintf(why, whySize, "cannot write: %s", strerror(errno));
        rollbackTrustedFile(staged);
        return false;
    }
    return true;
}

bool stageLink(const char *path, const char *target, TrustedFile *staged, char *why, size_t whySize)
{
    if (!startStaging(path, staged, why, whySize))
        return false;
    // A link has no contents, so nothing is written or flushed as in stageFile.
    if (!createTrustedLink(staged, path, TEMP_FORM_TKINS, target)) {
        snprintf(why, whySize, "cannot make the link: %s", strerror(errno));
        return false;
    }
    return true;
}

bool commitStaged(TrustedFile *staged, char *why, size_t whySize)
{
    if (!renameTrustedFile(staged)) {
        snprintf(why, whySize, "cannot rename into place: %s", strerror(errno));
        rollbackTrustedFile(staged);
        return false;
    }
    return true;
}

bool commitStagedNew(TrustedFile *staged, bool *existed, char *why, size_t whySize)
{
    if (renameTrustedFileNew(staged, existed))
        return true;
    if (*existed)
        snprintf(why, whySize, "already exists");
    else
        snprintf(why, whySize, "cannot rename into place: %s", strerror(errno));
    rollbackTrustedFile(staged);
    return false;
}

bool ensureDirectory(const char *dir, bool *made, char *why, size_t whySize)
{
    *made = false;
    struct stat st;
    // stat follows symbolic links, so a link to a directory passes as one. Any stat failure leads
    // to mkdir, whose errno then gives the reason.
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

bool readWholeFile(const char *path, unsigned char **data, size_t *size, char *why, size_t whySize)
{
    *data = nullptr;
    *size = 0;
    struct stat st;
    int fd = openRegularFile(path, O_RDONLY, &st);
    if (fd == -1) {
        snprintf(why, whySize, "cannot open: %s", strerror(errno));
        return false;
    }
    // A negative fd other than -1 means a refused file, with nothing to close. The test of fd
    // comes first, so st is read only for an open file.
    if (fd < 0 || (uint64_t)st.st_size > MAX_READ_SIZE) {
        snprintf(why, whySize, "not a regular file of a sane size");
        if (fd >= 0)
            close(fd);
        return false;
    }
    size_t total = (size_t)st.st_size;
    // malloc(0) may return null, which would pass for out of memory on an empty file.
    unsigned char *buffer = (unsigned char *)malloc(total ? total : 1);
    size_t done = 0;
    bool ok = buffer != nullptr;
    if (!ok)
        snprintf(why, whySize, "out of memory");
    // read may return less than asked: 10 bytes can arrive as 6 and then 4. The size from the
    // opening bounds the loop, so bytes appended later are ignored, while a file that shrank ends
    // in r == 0 and fails.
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
        // With several spellings present, the first in readdir's order wins, which need not be
        // alphabetical.
        if (strcasecmp(e->d_name, name) == 0) {
            snprintf(found, foundSize, "%s", e->d_name);
            hit = true;
            break;
        }
    }
    closedir(d);
    return hit;
}

void removeStaleTempsBeside(const char *path)
{
    char dir[HOST_PATH_SIZE];
    if (directoryOf(path, dir, sizeof dir))
        removeStaleTemps(dir, TEMP_FORM_TKINS, nullptr);
}
