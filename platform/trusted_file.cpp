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
#include <sys/file.h>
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

static int syncOp(int fd, FileOp op)
{
    if (!opAllowed(op))
        return -1;
    return fsync(fd);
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
    // One operation a call, however many writes it takes (none for no bytes).
    if (!opAllowed(FILE_OP_WRITE))
        return false;
    const unsigned char *p = (const unsigned char *)data;
    while (size > 0) {
        size_t part = size > (1u << 30) ? (1u << 30) : (size_t)size;
        ssize_t n = pwrite(fd, p, part, (off_t)offset);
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

static bool dataSyncOn = true;

void setDataSync(bool on) { dataSyncOn = on; }

bool syncFileData(int fd)
{
    if (!opAllowed(FILE_OP_SYNC_DATA))
        return false;
    while (dataSyncOn && fdatasync(fd) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool truncateFile(int fd, uint64_t size)
{
    if (!opAllowed(FILE_OP_TRUNCATE))
        return false;
    while (ftruncate(fd, (off_t)size) != 0) {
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
    file->lockFd = -1;
    file->size = 0;
    int n = snprintf(file->path, sizeof file->path, "%s", path);
    if (n < 0 || (size_t)n >= sizeof file->path) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

// Hold the lock of the temporary file just created at file->temp as fd,
// the mark of a live writer for every clean-up. False when a clean-up took
// the name between the create and the lock (it removes only what it can
// lock): the caller tries another name. A file system without flock is
// written unlocked.
static bool lockNewTemp(TrustedFile *file, int fd)
{
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return errno != EWOULDBLOCK;
    struct stat mine;
    struct stat named;
    return fstat(fd, &mine) == 0 && lstat(file->temp, &named) == 0 && mine.st_dev == named.st_dev &&
           mine.st_ino == named.st_ino;
}

// Create a free temporary name in form beside file->path and open it
// exclusively with mode (before the umask), locked. The descriptor, -1
// with errno set.
static int openTempBeside(TrustedFile *file, TempForm form, mode_t mode)
{
    static unsigned serial = 0;
    char dir[HOST_PATH_SIZE];
    if (!directoryOf(file->path, dir, sizeof dir)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (int attempt = 0; attempt < 100; attempt++) {
        int fd = -1;
        if (form == TEMP_FORM_TKINS) {
            int n = snprintf(file->temp, sizeof file->temp, "%s%s%ld-XXXXXX%s", file->path, TEMP_MARK,
                             (long)getpid(), TEMP_END);
            if (n < 0 || (size_t)n >= sizeof file->temp) {
                file->temp[0] = '\0';
                errno = ENAMETOOLONG;
                return -1;
            }
            // mkostemps fills the Xs and creates with 0600; the mode follows.
            fd = mkostemps(file->temp, (int)strlen(TEMP_END), O_CLOEXEC);
            if (fd >= 0 && fchmod(fd, mode & ~currentUmask()) != 0) {
                int err = errno;
                close(fd);
                unlink(file->temp);
                errno = err;
                fd = -1;
            }
        } else {
            char name[HOST_PATH_SIZE];
            int n = snprintf(name, sizeof name, ".%s.%ld.%u%s", baseOf(file->path), (long)getpid(), serial++,
                             TEMP_END);
            if (n < 0 || (size_t)n >= sizeof name || !joinPath(dir, name, file->temp, sizeof file->temp)) {
                file->temp[0] = '\0';
                errno = ENAMETOOLONG;
                return -1;
            }
            fd = open(file->temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd < 0 && errno == EEXIST)
                continue;
        }
        if (fd < 0)
            break;
        if (lockNewTemp(file, fd))
            return fd;
        close(fd);  // the clean-up that took it removes it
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
    file->lockFd = file->fd;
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
        unlink(file->temp);
        close(fd);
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
    // The descriptor stays open as lockFd: the lock marks the staged file
    // as a live writer's until it is renamed or removed.
    int fd = file->fd;
    file->fd = -1;
    return syncOp(fd, FILE_OP_SYNC_FILE) == 0;
}

// Close the descriptor that holds the lock, once the temporary name is gone.
static void releaseLock(TrustedFile *file)
{
    if (file->lockFd >= 0)
        close(file->lockFd);
    file->lockFd = -1;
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
    releaseLock(file);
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
    // Removed before it is unlocked, so that no clean-up takes a live name.
    unlink(file->temp);
    file->temp[0] = '\0';
    file->fd = -1;  // the same descriptor as lockFd, while it is open
    releaseLock(file);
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

// The process id written in a temporary name: digits alone, no sign,
// blank or leading zero, as %ld writes a pid. 0 when text is none.
static long pidOf(const char *text, size_t length)
{
    if (length == 0 || length > 9 || text[0] == '0')
        return 0;
    long pid = 0;
    for (size_t i = 0; i < length; i++) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        pid = pid * 10 + (text[i] - '0');
    }
    return pid;
}

static bool endsWith(const char *text, size_t length, const char *end)
{
    size_t endLength = strlen(end);
    return length >= endLength && memcmp(text + length - endLength, end, endLength) == 0;
}

// Whether entry is "NAME.tkins-PID-XXXXXX.tmp" (with name, that NAME),
// the Xs six letters or digits as mkostemps makes them; *pid the writer's.
static bool isTkinsTemp(const char *entry, const char *name, long *pid)
{
    size_t length = strlen(entry);
    if (!endsWith(entry, length, TEMP_END))
        return false;
    length -= strlen(TEMP_END);
    if (length < 7 || entry[length - 7] != '-')
        return false;
    for (size_t i = length - 6; i < length; i++) {
        char c = entry[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    size_t digitsEnd = length - 7;
    size_t digits = digitsEnd;
    while (digits > 0 && entry[digits - 1] >= '0' && entry[digits - 1] <= '9')
        digits--;
    *pid = pidOf(entry + digits, digitsEnd - digits);
    size_t markLength = strlen(TEMP_MARK);
    if (*pid == 0 || digits <= markLength || memcmp(entry + digits - markLength, TEMP_MARK, markLength) != 0)
        return false;
    size_t nameLength = digits - markLength;
    return !name || (strlen(name) == nameLength && memcmp(entry, name, nameLength) == 0);
}

// Whether entry is ".NAME.PID.N.tmp" for name (the dots of a name make the
// form ambiguous without it); *pid the writer's.
static bool isHiddenTemp(const char *entry, const char *name, long *pid)
{
    if (!name)
        return false;
    size_t nameLength = strlen(name);
    size_t length = strlen(entry);
    if (entry[0] != '.' || strncmp(entry + 1, name, nameLength) != 0 || entry[1 + nameLength] != '.' ||
        !endsWith(entry, length, TEMP_END))
        return false;
    const char *p = entry + 2 + nameLength;
    const char *end = entry + length - strlen(TEMP_END);
    const char *dot = p;
    while (dot < end && *dot != '.')
        dot++;
    if (dot >= end)
        return false;
    *pid = pidOf(p, (size_t)(dot - p));
    // The serial: digits, "0" or without a leading zero.
    const char *serial = dot + 1;
    if (serial == end || (serial[0] == '0' && end - serial > 1))
        return false;
    for (const char *q = serial; q < end; q++)
        if (*q < '0' || *q > '9')
            return false;
    return *pid != 0;
}

// Remove the temporary file at path when no live writer holds it: a
// regular file whose lock can be taken (its writer has died, wherever its
// process id was counted), or a link (which holds no lock) whose writer's
// process is gone. True when it was removed.
static bool removeIfStale(const char *path, long pid)
{
    struct stat st;
    if (lstat(path, &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode)) {
        if (pid == (long)getpid() || kill((pid_t)pid, 0) == 0 || errno != ESRCH)
            return false;  // alive, or someone else's we may not look at
        return unlink(path) == 0;
    }
    if (!S_ISREG(st.st_mode))
        return false;
    // Non-blocking and without following a link: only this file is looked at.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = open(path, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened;
    bool removed = false;
    // Unlinked while the lock is held, so a writer that locks its new file
    // afterwards sees it gone and takes another name.
    if (fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino &&
        flock(fd, LOCK_EX | LOCK_NB) == 0)
        removed = unlink(path) == 0;
    close(fd);
    return removed;
}

int removeStaleTemps(const char *dir, TempForm form, const char *name)
{
    DIR *d = opendir(dir);
    if (!d)
        return 0;
    int removed = 0;
    while (struct dirent *e = readdir(d)) {
        long pid = 0;
        bool ours = form == TEMP_FORM_TKINS ? isTkinsTemp(e->d_name, name, &pid)
                                            : isHiddenTemp(e->d_name, name, &pid);
        char path[HOST_PATH_SIZE];
        if (ours && joinPath(dir, e->d_name, path, sizeof path) && removeIfStale(path, pid))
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

// Give the temporary file the owner and group of the file it replaces,
// then its permission bits again (a change of owner may clear set-id
// bits). False with errno set when the owner cannot be kept.
static bool keepOwner(TrustedFile *file, const struct stat *old)
{
    struct stat now;
    if (fstat(file->fd, &now) != 0)
        return false;
    if (now.st_uid == old->st_uid && now.st_gid == old->st_gid)
        return true;
    if (fchown(file->fd, old->st_uid, old->st_gid) != 0)
        return false;
    fchmod(file->fd, old->st_mode & 07777);
    return true;
}

bool replaceFileAtomically(const char *path, const void *data, size_t size, char *why, size_t whySize)
{
    if (whySize > 0)
        why[0] = '\0';
    char host[HOST_PATH_SIZE];
    char dir[HOST_PATH_SIZE];
    if (!copyText(host, sizeof host, path)) {
        snprintf(why, whySize, "%s", strerror(ENAMETOOLONG));
        return false;
    }
    if (!followLinks(host, sizeof host)) {
        snprintf(why, whySize, "%s", strerror(errno));
        return false;
    }
    const char *base = baseOf(host);
    struct stat old;
    bool hadOld = stat(host, &old) == 0;
    if (base[0] == '\0' || (hadOld && S_ISDIR(old.st_mode))) {
        snprintf(why, whySize, "%s", strerror(EISDIR));
        return false;
    }
    // A FIFO or a device is no file to replace (renaming over /dev/zero
    // would put a file in its place).
    if (hadOld && !S_ISREG(old.st_mode)) {
        snprintf(why, whySize, "not a regular file");
        return false;
    }
    if (!directoryOf(host, dir, sizeof dir)) {
        snprintf(why, whySize, "%s", strerror(ENAMETOOLONG));
        return false;
    }
    removeStaleTemps(dir, TEMP_FORM_HIDDEN, base);

    // The temporary file gets the old file's permissions, owner and group:
    // root writing another user's file through a link leaves it theirs.
    TrustedFile file;
    if (!createTrustedFile(&file, host, TEMP_FORM_HIDDEN, hadOld ? (int)(old.st_mode & 07777) : -1)) {
        snprintf(why, whySize, "%s", strerror(errno));
        return false;
    }
    bool written = false;
    if (hadOld && !keepOwner(&file, &old))
        snprintf(why, whySize, "cannot keep its owner (user %ld, group %ld): %s", (long)old.st_uid,
                 (long)old.st_gid, strerror(errno));
    else if (!writeTrustedFile(&file, data, size) || !flushTrustedFile(&file) || !renameTrustedFile(&file))
        snprintf(why, whySize, "%s", strerror(errno));
    else
        written = true;
    if (!written) {
        rollbackTrustedFile(&file);
        return false;
    }
    syncDirectory(dir);
    return true;
}
