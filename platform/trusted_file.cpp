// Trusted files: written beside their place and renamed over it; see
// trusted_file.h.
#include "platform/trusted_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text.h"

int (*fileOpSeam)(FileOp op) = nullptr;

// Whether op may be made: the seam's answer, false with errno set when a
// test makes it fail.
static bool opAllowed(FileOp op)
{
    int err = fileOpSeam ? fileOpSeam(op) : 0;
    if (err != 0)
        errno = err;
    return err == 0;
}

static ssize_t writeOp(int fd, const void *data, size_t size, uint64_t offset)
{
    if (!opAllowed(FILE_OP_WRITE))
        return -1;
    return pwrite(fd, data, size, (off_t)offset);
}

static int syncOp(int fd, FileOp op)
{
    if (!opAllowed(op))
        return -1;
    return fsync(fd);
}

static int syncDataOp(int fd)
{
    if (!opAllowed(FILE_OP_SYNC_DATA))
        return -1;
    return fdatasync(fd);
}

static int renameOp(const char *from, const char *to)
{
    if (!opAllowed(FILE_OP_RENAME))
        return -1;
    return rename(from, to);
}

static int linkOp(const char *from, const char *to)
{
    if (!opAllowed(FILE_OP_RENAME))
        return -1;
    return link(from, to);
}

bool writeAllAt(int fd, const void *data, uint64_t size, uint64_t offset)
{
    const unsigned char *p = (const unsigned char *)data;
    while (size > 0) {
        size_t part = size > (1u << 30) ? (1u << 30) : (size_t)size;
        ssize_t n = writeOp(fd, p, part, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        p += n;
        size -= (uint64_t)n;
        offset += (uint64_t)n;
    }
    return true;
}

static mode_t currentUmask()
{
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

bool syncFileData(int fd)
{
    while (syncDataOp(fd) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// The last component of path.
static const char *baseOf(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Start file for path: path copied, nothing to undo yet. False (errno
// ENAMETOOLONG) when path does not fit.
static bool beginTrustedFile(TrustedFile *file, const char *path)
{
    file->temp[0] = '\0';
    file->fd = -1;
    file->size = 0;
    int n = snprintf(file->path, sizeof file->path, "%s", path);
    if (n < 0 || (size_t)n >= sizeof file->path) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

// Create a free temporary name in form beside file->path and open it
// exclusively with mode (before the umask). The descriptor, -1 with errno set.
static int openTempBeside(TrustedFile *file, TempForm form, mode_t mode)
{
    if (form == TEMP_FORM_TKINS) {
        int n =
            snprintf(file->temp, sizeof file->temp, "%s%s%ld-XXXXXX", file->path, TEMP_MARK, (long)getpid());
        if (n < 0 || (size_t)n >= sizeof file->temp) {
            file->temp[0] = '\0';
            errno = ENAMETOOLONG;
            return -1;
        }
        // mkstemp fills the Xs and creates with 0600; the mode follows.
        int fd = mkstemp(file->temp);
        if (fd >= 0 && fchmod(fd, mode & ~currentUmask()) != 0) {
            int err = errno;
            close(fd);
            unlink(file->temp);
            errno = err;
            fd = -1;
        }
        if (fd < 0)
            file->temp[0] = '\0';
        return fd;
    }
    static unsigned serial = 0;
    char dir[HOST_PATH_SIZE];
    if (!directoryOf(file->path, dir, sizeof dir)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (int attempt = 0; attempt < 100; attempt++) {
        char name[HOST_PATH_SIZE];
        int n = snprintf(name, sizeof name, ".%s.%ld.%u.tmp", baseOf(file->path), (long)getpid(), serial++);
        if (n < 0 || (size_t)n >= sizeof name || !joinPath(dir, name, file->temp, sizeof file->temp)) {
            file->temp[0] = '\0';
            errno = ENAMETOOLONG;
            return -1;
        }
        int fd = open(file->temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    file->temp[0] = '\0';
    return -1;
}

bool createTrustedFile(TrustedFile *file, const char *path, TempForm form, int mode)
{
    if (!beginTrustedFile(file, path) || !opAllowed(FILE_OP_CREATE))
        return false;
    mode_t bits = mode < 0 ? 0666 : (mode_t)mode;
    file->fd = openTempBeside(file, form, bits);
    if (file->fd < 0)
        return false;
    // open and mkstemp leave the umask's mark; kept bits are put back exactly.
    if (mode >= 0 && fchmod(file->fd, bits) != 0) {
        // The data matter more than the bits.
    }
    return true;
}

bool createTrustedLink(TrustedFile *file, const char *path, TempForm form, const char *target)
{
    if (!beginTrustedFile(file, path) || !opAllowed(FILE_OP_CREATE))
        return false;
    // A free name is taken by creating a file; the link takes it at once.
    for (int attempt = 0; attempt < 100; attempt++) {
        int fd = openTempBeside(file, form, 0600);
        if (fd < 0)
            return false;
        close(fd);
        unlink(file->temp);
        if (symlink(target, file->temp) == 0)
            return true;
        int err = errno;
        file->temp[0] = '\0';
        errno = err;
        if (err != EEXIST)
            return false;
    }
    return false;
}

bool writeTrustedFile(TrustedFile *file, const void *data, size_t size)
{
    if (file->fd < 0) {
        errno = EBADF;
        return false;
    }
    if (!writeAllAt(file->fd, data, size, file->size))
        return false;
    file->size += size;
    return true;
}

bool flushTrustedFile(TrustedFile *file)
{
    if (file->fd < 0)
        return true;  // a link, or flushed already
    int fd = file->fd;
    file->fd = -1;
    if (syncOp(fd, FILE_OP_SYNC_FILE) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return false;
    }
    return close(fd) == 0;
}

bool renameTrustedFile(TrustedFile *file)
{
    if (file->fd >= 0 || !file->temp[0]) {
        errno = EINVAL;  // never flushed, or nothing staged
        return false;
    }
    if (renameOp(file->temp, file->path) != 0)
        return false;
    file->temp[0] = '\0';
    return true;
}

bool renameTrustedFileNew(TrustedFile *file, bool *existed)
{
    *existed = false;
    if (file->fd >= 0 || !file->temp[0]) {
        errno = EINVAL;
        return false;
    }
    if (linkOp(file->temp, file->path) == 0) {
        rollbackTrustedFile(file);  // the temporary name only
        return true;
    }
    if (errno == EEXIST) {
        *existed = true;
        return false;
    }
    // A file system without hard links: look, then rename.
    struct stat st;
    if (lstat(file->path, &st) == 0) {
        *existed = true;
        errno = EEXIST;
        return false;
    }
    return renameTrustedFile(file);
}

bool commitTrustedFile(TrustedFile *file)
{
    if (!flushTrustedFile(file) || !renameTrustedFile(file))
        return false;
    syncDirectoryOf(file->path);
    return true;
}

void rollbackTrustedFile(TrustedFile *file)
{
    if (!file->temp[0])
        return;  // nothing was made (the descriptor is open only while a temporary file is)
    if (file->fd >= 0)
        close(file->fd);
    file->fd = -1;
    if (file->temp[0])
        unlink(file->temp);
    file->temp[0] = '\0';
}

void syncDirectory(const char *dir)
{
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    syncOp(fd, FILE_OP_SYNC_DIR);
    close(fd);
}

void syncDirectoryOf(const char *path)
{
    char dir[HOST_PATH_SIZE];
    if (directoryOf(path, dir, sizeof dir))
        syncDirectory(dir);
}

// The process id in "NAME.tkins-PID-XXXXXX", 0 when entry is none.
static long tkinsTempOwner(const char *entry, const char *name)
{
    const char *mark = strstr(entry, TEMP_MARK);
    if (!mark || mark == entry)
        return 0;
    if (name && ((size_t)(mark - entry) != strlen(name) || strncmp(entry, name, strlen(name)) != 0))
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

// The process id in ".NAME.PID.N.tmp" (NAME given), 0 when entry is none.
static long hiddenTempOwner(const char *entry, const char *name)
{
    if (!name)
        return 0;  // the dots of a name make the form ambiguous without it
    size_t nameLen = strlen(name);
    if (entry[0] != '.' || strncmp(entry + 1, name, nameLen) != 0 || entry[1 + nameLen] != '.')
        return 0;
    const char *p = entry + 2 + nameLen;
    char *end;
    long pid = strtol(p, &end, 10);
    if (end == p || *end != '.' || pid <= 0)
        return 0;
    p = end + 1;
    strtoul(p, &end, 10);
    if (end == p || strcmp(end, ".tmp") != 0)
        return 0;
    return pid;
}

int removeStaleTemps(const char *dir, TempForm form, const char *name)
{
    DIR *d = opendir(dir);
    if (!d)
        return 0;
    int removed = 0;
    while (struct dirent *e = readdir(d)) {
        long pid =
            form == TEMP_FORM_TKINS ? tkinsTempOwner(e->d_name, name) : hiddenTempOwner(e->d_name, name);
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

// The file a link at path finally names (path itself when it is no link):
// a file is replaced where it lives, so the link stays a link.
static bool followLinks(char *path, size_t size)
{
    for (int depth = 0; depth < 40; depth++) {
        struct stat st;
        if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        char target[HOST_PATH_SIZE];
        ssize_t n = readlink(path, target, sizeof target - 1);
        if (n < 0)
            return false;
        target[n] = '\0';
        char dir[HOST_PATH_SIZE];
        char joined[HOST_PATH_SIZE];
        if (target[0] == '/') {
            if (!copyText(path, size, target))
                return false;
        } else if (!directoryOf(path, dir, sizeof dir) || !joinPath(dir, target, joined, sizeof joined) ||
                   !copyText(path, size, joined)) {
            errno = ENAMETOOLONG;
            return false;
        }
    }
    errno = ELOOP;
    return false;
}

bool replaceFileAtomically(const char *path, const void *data, size_t size)
{
    char host[HOST_PATH_SIZE];
    char dir[HOST_PATH_SIZE];
    if (!copyText(host, sizeof host, path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (!followLinks(host, sizeof host))
        return false;
    const char *base = baseOf(host);
    if (base[0] == '\0') {
        errno = EISDIR;
        return false;
    }
    if (!directoryOf(host, dir, sizeof dir)) {
        errno = ENAMETOOLONG;
        return false;
    }
    removeStaleTemps(dir, TEMP_FORM_HIDDEN, base);

    // The temporary file gets the old file's permissions.
    TrustedFile file;
    struct stat old;
    bool hadOld = stat(host, &old) == 0 && S_ISREG(old.st_mode);
    if (!createTrustedFile(&file, host, TEMP_FORM_HIDDEN, hadOld ? (int)(old.st_mode & 07777) : -1))
        return false;
    if (!writeTrustedFile(&file, data, size) || !flushTrustedFile(&file) || !renameTrustedFile(&file)) {
        int err = errno;
        rollbackTrustedFile(&file);
        errno = err;
        return false;
    }
    syncDirectory(dir);
    return true;
}
