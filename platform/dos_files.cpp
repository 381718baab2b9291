// Files on DOS paths: findFile with wildcards over 8.3 names, searchOnPath
// over the current directory and PATH, opening a file, replacing it as a
// trusted file, keeping a copy aside, flushing streams.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/dos_internal.h"
#include "platform/host_files.h"
#include "platform/text.h"
#include "platform/trusted_file.h"

const int FCB_NAME_SIZE = 11;  // 8 name and 3 extension characters, blank-padded

static bool isHiddenName(const char *name) { return name[0] == '.'; }

static bool hasWildcard(const char *name) { return strpbrk(name, "*?") != nullptr; }

// One field of an FCB name: up to width characters, upper case, '*'
// filling the rest with '?', blanks behind. Returns where the field ended.
static const char *fcbField(const char *p, char *out, int width, bool stopAtDot)
{
    int i = 0;
    for (; *p && !(stopAtDot && *p == '.'); p++) {
        if (*p == '*') {
            while (i < width)
                out[i++] = '?';
        } else if (i < width) {
            out[i++] = asciiUpper(*p);
        }
    }
    while (i < width)
        out[i++] = ' ';
    return p;
}

// name as the 11 characters of an FCB: the name part before the first dot,
// the extension after it.
static void toFcbName(const char *name, char *out)
{
    const char *p = fcbField(name, out, 8, true);
    if (*p == '.')
        p++;
    fcbField(p, out + 8, 3, false);
}

// DOS wildcard rules: name and extension compared separately, '?' matches
// any character or the padding, '*' the rest of its field.
static bool matchesPattern(const char *pattern, const char *shortName)
{
    char pat[FCB_NAME_SIZE];
    char name[FCB_NAME_SIZE];
    toFcbName(pattern, pat);
    toFcbName(shortName, name);
    for (int i = 0; i < FCB_NAME_SIZE; i++)
        if (pat[i] != '?' && pat[i] != name[i])
            return false;
    return true;
}

static bool isRegularFile(const char *dir, const char *name)
{
    char path[HOST_PATH_SIZE];
    struct stat st;
    return joinPath(dir, name, path, sizeof path) && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The entry of a normal file in listing that pattern names, or -1.
static int findNormalFile(const char *dir, const DirListing *listing, const char *pattern)
{
    if (hasWildcard(pattern)) {
        for (int i = 0; i < listing->count; i++) {
            const DirEntry *e = &listing->entries[i];
            if (!isHiddenName(e->name) && matchesPattern(pattern, e->shortName) &&
                isRegularFile(dir, e->name))
                return i;
        }
        return -1;
    }
    int found = -1;
    for (int i = 0; i < listing->count && found < 0; i++)
        if (strcmp(listing->entries[i].name, pattern) == 0)
            found = i;
    if (found < 0)
        found = findDirEntry(listing, pattern);
    if (found < 0 || isHiddenName(listing->entries[found].name) ||
        !isRegularFile(dir, listing->entries[found].name))
        return -1;
    return found;
}

int findFile(const char *name, char *foundName) { return findFileLong(name, foundName, nullptr, 0); }

const char *specialFileKind(const char *dosPath)
{
    char host[PATH_MAX];
    struct stat st;
    if (!dosPathToHost(dosPath, host, sizeof host) || stat(host, &st) != 0 || S_ISREG(st.st_mode))
        return nullptr;
    if (S_ISDIR(st.st_mode))
        return "a directory";
    if (S_ISFIFO(st.st_mode))
        return "a named pipe (FIFO)";
    if (S_ISSOCK(st.st_mode))
        return "a socket";
    return "a device";
}

int findFileLong(const char *name, char *foundName, char *longPath, size_t longSize)
{
    if (longPath && longSize > 0)
        longPath[0] = '\0';
    if (foundName)
        foundName[0] = '\0';
    if (!name || name[0] == '\0')
        return -1;
    size_t offset = lastComponentOffset(name);
    const char *pattern = name + offset;
    if (pattern[0] == '\0')
        return -1;
    char dirPart[PATH_MAX];
    char dir[PATH_MAX];
    if (offset >= sizeof dirPart)
        return -1;
    memcpy(dirPart, name, offset);
    dirPart[offset] = '\0';
    if (!dosPathToHost(dirPart, dir, sizeof dir))
        return -1;
    DirListing listing;
    if (!readDirListing(dir, &listing))
        return -1;
    int i = findNormalFile(dir, &listing, pattern);
    if (i >= 0 && foundName)
        copyText(foundName, DOS_NAME_SIZE, listing.entries[i].shortName);
    bool named = true;
    if (i >= 0 && longPath) {
        // The directory part as typed and the file's own host name: the
        // long form of that names this file, also when a wildcard or an
        // alias found it.
        char exact[PATH_MAX];
        int n = snprintf(exact, sizeof exact, "%s%s", dirPart, listing.entries[i].name);
        named = n > 0 && (size_t)n < sizeof exact && longDosPath(exact, longPath, longSize);
    }
    freeDirListing(&listing);
    if (i >= 0 && !named)
        return -2;
    return i >= 0 ? 0 : -1;
}

// name in the host directory dir, matched without regard to case.
static bool findInDirectory(const char *dir, const char *name, char *fullPath, size_t size)
{
    char hostName[NAME_MAX + 1];
    if (!resolveComponent(dir, name, hostName, sizeof hostName) || isHiddenName(hostName))
        return false;
    if (!isRegularFile(dir, hostName))
        return false;
    if (!joinPath(dir, hostName, fullPath, size)) {
        fullPath[0] = '\0';
        return false;
    }
    return true;
}

bool searchOnPath(const char *name, char *fullPath, size_t size)
{
    if (size == 0)
        return false;
    fullPath[0] = '\0';
    if (!name || name[0] == '\0' || hasWildcard(name))
        return false;
    char dir[PATH_MAX];
    if (lastComponentOffset(name) > 0) {
        // A name with a directory or drive is looked for there only.
        struct stat st;
        if (!dosPathToHost(name, dir, sizeof dir) || stat(dir, &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        return copyText(fullPath, size, dir);
    }
    if (dosPathToHost("", dir, sizeof dir) && findInDirectory(dir, name, fullPath, size))
        return true;
    const char *path = getenv("PATH");
    while (path && *path) {
        const char *end = strchr(path, ':');
        size_t len = end ? (size_t)(end - path) : strlen(path);
        // An empty element is the current directory, already searched.
        if (len > 0 && len < sizeof dir) {
            memcpy(dir, path, len);
            dir[len] = '\0';
            if (findInDirectory(dir, name, fullPath, size))
                return true;
        }
        path += len;
        if (*path == ':')
            path++;
    }
    return false;
}

void flushAllStreams() { fflush(nullptr); }

// ---- Opening and replacing files -------------------------------------

FILE *openDosFile(const char *dosPath, const char *mode)
{
    char host[HOST_PATH_SIZE];
    char binaryMode[8];
    if (!mode || strlen(mode) + 2 > sizeof binaryMode) {
        errno = EINVAL;
        return nullptr;
    }
    if (!dosPathToHost(dosPath, host, sizeof host)) {
        errno = ENOENT;
        return nullptr;
    }
    strcpy(binaryMode, mode);
    if (!strchr(binaryMode, 'b'))
        strcat(binaryMode, "b");
    if (mode[0] == 'r' && !strchr(mode, '+')) {
        // A file to read is opened so that it cannot block: a FIFO or a
        // device (a link to /dev/zero) is refused before anything is read.
        struct stat st;
        int fd = openRegularFile(host, O_RDONLY, &st);
        if (fd == NOT_A_REGULAR_FILE) {
            errno = stat(host, &st) == 0 && S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
            return nullptr;
        }
        FILE *file = fd >= 0 ? fdopen(fd, binaryMode) : nullptr;
        if (!file && fd >= 0)
            close(fd);
        return file;
    }
    FILE *file = fopen(host, binaryMode);
    struct stat st;
    if (file && fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
        // DOS opens no directory as a file.
        fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

bool writeFileAtomically(const char *dosPath, const void *data, size_t size, char *why, size_t whySize)
{
    if (whySize > 0)
        why[0] = '\0';
    char host[HOST_PATH_SIZE];
    char reason[HOST_PATH_SIZE];
    if (!dosPathToHost(dosPath, host, sizeof host))
        copyText(reason, sizeof reason, strerror(ENOENT));
    else if (replaceFileAtomically(host, data, size, reason, sizeof reason))
        return true;
    if (whySize > 0)
        snprintf(why, whySize, "cannot write %s: %s", dosPath ? dosPath : "", reason);
    return false;
}

bool keepFileAside(const char *dosPath, const char *stem, const char *extension, uint64_t maxSize,
                   char *keptPath, size_t keptSize, char *why, size_t whySize)
{
    if (keptSize > 0)
        keptPath[0] = '\0';
    if (whySize > 0)
        why[0] = '\0';
    char host[HOST_PATH_SIZE];
    int err = 0;
    errno = 0;
    FILE *in = dosPathToHost(dosPath, host, sizeof host) ? openDosFile(dosPath, "rb") : nullptr;
    if (!in)
        err = errno ? errno : ENOENT;
    size_t dirEnd = lastComponentOffset(dosPath);
    int fd = -1;
    char kept[HOST_PATH_SIZE];
    char keptHost[HOST_PATH_SIZE];
    for (int n = 1; !err && n <= 9999; n++) {
        int len = snprintf(kept, sizeof kept, "%.*s%s%d%s", (int)dirEnd, dosPath, stem, n, extension);
        if (len < 0 || (size_t)len >= sizeof kept || !dosPathToHost(kept, keptHost, sizeof keptHost)) {
            err = ENAMETOOLONG;
            break;
        }
        // Exclusive: an earlier copy is never overwritten.
        fd = open(keptHost, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            break;
        if (errno != EEXIST)
            err = errno;
    }
    if (!err && fd < 0)
        err = EEXIST;
    char buffer[8192];
    uint64_t written = 0;
    while (!err && written < maxSize) {
        size_t want = maxSize - written < sizeof buffer ? (size_t)(maxSize - written) : sizeof buffer;
        size_t got = fread(buffer, 1, want, in);
        if (got > 0 && !writeAllAt(fd, buffer, got, written))
            err = errno;
        written += got;
        if (got < want) {
            if (ferror(in))
                err = EIO;
            break;
        }
    }
    if (!err && fsync(fd) != 0)
        err = errno;
    if (fd >= 0 && close(fd) != 0 && !err)
        err = errno;
    if (in)
        fclose(in);
    if (err) {
        if (fd >= 0)
            unlink(keptHost);
        if (whySize > 0)
            snprintf(why, whySize, "cannot keep a copy of %s: %s", dosPath,
                     err == ENODEV ? "not a regular file" : strerror(err));
        return false;
    }
    copyText(keptPath, keptSize, kept);
    return true;
}
