// The DOS drives over the host file system: the drive table, a current
// directory per drive, and DOS paths (drive letter, '\' or '/', any case,
// 8.3 aliases or long names) resolved to host paths and to their long form.
#include "platform/dos.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/dos_internal.h"
#include "platform/host_files.h"
#include "platform/text.h"

// Longest current directory changeDirectory enters: "C:\" + its long
// form + NUL must fit DOS_PATH_SIZE, so currentPath can always name it.
const size_t DOS_DIR_MAX = DOS_PATH_SIZE - 4;

// One drive letter.
struct Drive {
    char root[HOST_PATH_SIZE];     // absolute host directory, "" for "/"
    char current[HOST_PATH_SIZE];  // below root, host names joined by '/'; "" at the root
};

// Which drives are mounted, apart from the records: a look at every drive
// then touches 26 bytes, not 26 pages of records (208 KB that a program
// which mounts only C: would otherwise fault in at start, tkins once a
// sound in a restore).
static bool driveMounted[DRIVE_COUNT];
static Drive drives[DRIVE_COUNT];
static int activeDrive = -1;      // -1: none current
static bool drivesReady = false;  // false until the first call sets up C:

// ---- Small helpers -----------------------------------------------------

static bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The host directory of drive's root plus rel.
static bool driveHostPath(int drive, const char *rel, char *out, size_t size)
{
    const char *root = drives[drive].root;
    if (rel[0] == '\0')
        return copyText(out, size, root[0] ? root : "/");
    return joinPath(root[0] ? root : "/", rel, out, size);
}

static bool isHostDirectory(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

static void ensureDrives()
{
    if (!drivesReady)
        resetDrives();
}

// ---- Components and long forms ----------------------------------------

bool resolveComponent(const char *hostDir, const char *component, char *hostName, size_t size)
{
    char path[HOST_PATH_SIZE];
    struct stat st;
    if (joinPath(hostDir, component, path, sizeof path) && lstat(path, &st) == 0)
        return copyText(hostName, size, component);
    char utf8[NAME_MAX + 1];
    if (hasHighBytes(component) && cp437ToUtf8(component, utf8, sizeof utf8) &&
        joinPath(hostDir, utf8, path, sizeof path) && lstat(path, &st) == 0)
        return copyText(hostName, size, utf8);
    DirListing listing;
    if (!readDirListing(hostDir, &listing))
        return false;
    int i = findDirEntry(&listing, component);
    bool ok = i >= 0 && copyText(hostName, size, listing.entries[i].name);
    freeDirListing(&listing);
    return ok;
}

// The long name DOS shows for a host name: the name in code page 437, or
// its bytes as they are when CP437 cannot show it (they still name it).
static void longNameOf(const char *name, char *out, size_t size)
{
    if (!utf8ToCp437(name, out, size))
        copyText(out, size, name);
}

// The long form of rel (host names below the drive's root joined by '/'):
// the same names joined by '\', in code page 437. Long names never
// depend on a directory's other entries, unlike 8.3 aliases.
static bool longFormOf(const char *rel, char *out, size_t size)
{
    char name[NAME_MAX + 1];
    char shown[NAME_MAX + 1];
    size_t pos = 0;
    if (size == 0)
        return false;
    out[0] = '\0';
    const char *p = rel;
    while (*p) {
        const char *end = strchr(p, '/');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        if (len == 0 || len > NAME_MAX)
            return false;
        memcpy(name, p, len);
        name[len] = '\0';
        longNameOf(name, shown, sizeof shown);
        size_t need = pos + (pos ? 1 : 0) + strlen(shown) + 1;
        if (need > size)
            return false;
        if (pos)
            out[pos++] = '\\';
        strcpy(out + pos, shown);
        pos += strlen(shown);
        p += len;
        if (*p == '/')
            p++;
    }
    return true;
}

// ---- Resolving DOS paths -----------------------------------------------

size_t lastComponentOffset(const char *path)
{
    size_t start = 0;
    if (((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':')
        start = 2;
    for (size_t i = start; path[i]; i++)
        if (isSeparator(path[i]))
            start = i + 1;
    return start;
}

// Resolve path to a drive and a directory below its root (host names in
// rel). A missing last component is kept as given when lastMayBeMissing.
static bool resolveDosPath(const char *path, bool lastMayBeMissing, int *driveOut, char *rel, size_t relSize)
{
    int drive = activeDrive;
    const char *p = path;
    if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') {
        drive = asciiUpper(p[0]) - 'A';
        p += 2;
    }
    if (drive < 0 || drive >= DRIVE_COUNT || !driveMounted[drive])
        return false;
    if (isSeparator(*p))
        rel[0] = '\0';
    else if (!copyText(rel, relSize, drives[drive].current))
        return false;
    char component[NAME_MAX + 1];
    char name[NAME_MAX + 1];
    char dir[HOST_PATH_SIZE];
    while (*p) {
        while (isSeparator(*p))
            p++;
        if (*p == '\0')
            break;
        size_t len = 0;
        while (p[len] && !isSeparator(p[len]))
            len++;
        if (len > NAME_MAX)
            return false;
        memcpy(component, p, len);
        component[len] = '\0';
        p += len;
        const char *rest = p;
        while (isSeparator(*rest))
            rest++;
        bool last = *rest == '\0';
        if (strcmp(component, ".") == 0)
            continue;
        if (strcmp(component, "..") == 0) {
            if (rel[0] == '\0')
                return false;  // the root has no parent
            char *slash = strrchr(rel, '/');
            if (slash)
                *slash = '\0';
            else
                rel[0] = '\0';
            continue;
        }
        if (!driveHostPath(drive, rel, dir, sizeof dir))
            return false;
        if (resolveComponent(dir, component, name, sizeof name)) {
            char full[HOST_PATH_SIZE];
            if (!last && (!joinPath(dir, name, full, sizeof full) || !isHostDirectory(full)))
                return false;
        } else if (last && lastMayBeMissing) {
            strcpy(name, component);
        } else {
            return false;
        }
        size_t relLen = strlen(rel);
        if (relLen + 1 + strlen(name) + 1 > relSize)
            return false;
        if (relLen)
            rel[relLen++] = '/';
        strcpy(rel + relLen, name);
    }
    *driveOut = drive;
    return true;
}

bool dosPathToHost(const char *dosPath, char *hostPath, size_t size)
{
    ensureDrives();
    if (size > 0)
        hostPath[0] = '\0';
    if (!dosPath || size == 0)
        return false;
    if (dosPath[0] == '/')
        return copyText(hostPath, size, dosPath);
    int drive;
    char rel[HOST_PATH_SIZE];
    if (!resolveDosPath(dosPath, true, &drive, rel, sizeof rel))
        return false;
    if (!driveHostPath(drive, rel, hostPath, size)) {
        hostPath[0] = '\0';
        return false;
    }
    return true;
}

bool longDosPath(const char *dosPath, char *longPath, size_t size)
{
    ensureDrives();
    if (size > 0)
        longPath[0] = '\0';
    if (!dosPath || size < 4)
        return false;
    if (dosPath[0] == '/') {
        // A host path: the drive whose root holds it, else the path itself.
        for (int d = 0; d < DRIVE_COUNT; d++) {
            if (!driveMounted[d])
                continue;
            size_t rootLen = strlen(drives[d].root);
            if (strncmp(dosPath, drives[d].root, rootLen) != 0 ||
                (dosPath[rootLen] != '/' && dosPath[rootLen] != '\0'))
                continue;
            char rel[HOST_PATH_SIZE];
            const char *tail = dosPath + rootLen;
            while (*tail == '/')
                tail++;
            if (!copyText(rel, sizeof rel, tail))
                return false;
            size_t n = strlen(rel);
            while (n > 0 && rel[n - 1] == '/')
                rel[--n] = '\0';
            longPath[0] = (char)('A' + d);
            longPath[1] = ':';
            longPath[2] = '\\';
            return longFormOf(rel, longPath + 3, size - 3);
        }
        return copyText(longPath, size, dosPath);
    }
    int drive;
    char rel[HOST_PATH_SIZE];
    if (!resolveDosPath(dosPath, false, &drive, rel, sizeof rel))
        return false;
    longPath[0] = (char)('A' + drive);
    longPath[1] = ':';
    longPath[2] = '\\';
    if (!longFormOf(rel, longPath + 3, size - 3)) {
        longPath[0] = '\0';
        return false;
    }
    return true;
}

// ---- Drives ------------------------------------------------------------

bool mountDrive(int drive, const char *hostDir)
{
    ensureDrives();
    if (drive < 0 || drive >= DRIVE_COUNT || !hostDir)
        return false;
    char real[HOST_PATH_SIZE];
    if (!realpath(hostDir, real) || !isHostDirectory(real))
        return false;
    Drive *d = &drives[drive];
    copyText(d->root, sizeof d->root, strcmp(real, "/") == 0 ? "" : real);
    d->current[0] = '\0';
    driveMounted[drive] = true;
    if (drive == activeDrive && chdir(real) != 0)
        return false;
    return true;
}

void unmountAllDrives()
{
    drivesReady = true;
    for (int i = 0; i < DRIVE_COUNT; i++) {
        if (!driveMounted[i])
            continue;  // never written since it was last cleared
        driveMounted[i] = false;
        drives[i].root[0] = '\0';
        drives[i].current[0] = '\0';
    }
    activeDrive = -1;
}

void resetDrives()
{
    unmountAllDrives();
    const int driveC = 2;
    mountDrive(driveC, "/");
    char cwd[HOST_PATH_SIZE];
    if (getcwd(cwd, sizeof cwd) && cwd[0] == '/')
        copyText(drives[driveC].current, sizeof drives[driveC].current, cwd + 1);
    activeDrive = driveC;
}

int currentDrive()
{
    ensureDrives();
    return activeDrive;
}

void selectDrive(int drive)
{
    ensureDrives();
    if (drive < 0 || drive >= DRIVE_COUNT || !driveMounted[drive])
        return;
    char host[HOST_PATH_SIZE];
    if (!driveHostPath(drive, drives[drive].current, host, sizeof host) || chdir(host) != 0) {
        // Its directory is gone: the drive is entered at its root.
        if (!driveHostPath(drive, "", host, sizeof host) || chdir(host) != 0)
            return;
        drives[drive].current[0] = '\0';
    }
    activeDrive = drive;
}

char *currentDirectory(char *buf)
{
    ensureDrives();
    buf[0] = '\0';
    char form[HOST_PATH_SIZE];
    if (activeDrive < 0 || !longFormOf(drives[activeDrive].current, form, sizeof form))
        return nullptr;
    if (!copyText(buf, DOS_PATH_SIZE, form)) {
        buf[0] = '\0';
        return nullptr;
    }
    return buf;
}

int currentPath(char *buf, int size)
{
    ensureDrives();
    if (size <= 0)
        return -1;
    buf[0] = '\0';
    char form[HOST_PATH_SIZE];
    if (activeDrive < 0 || !longFormOf(drives[activeDrive].current, form, sizeof form))
        return -1;
    if (strlen(form) + 4 > (size_t)size)
        return -1;
    buf[0] = (char)('A' + activeDrive);
    buf[1] = ':';
    buf[2] = '\\';
    strcpy(buf + 3, form);
    return 0;
}

int changeDirectory(const char *path)
{
    ensureDrives();
    if (!path || path[0] == '\0')
        return -1;
    int drive;
    char rel[HOST_PATH_SIZE];
    char host[HOST_PATH_SIZE];
    char form[HOST_PATH_SIZE];
    if (!resolveDosPath(path, false, &drive, rel, sizeof rel))
        return -1;
    if (!driveHostPath(drive, rel, host, sizeof host) || !isHostDirectory(host))
        return -1;
    if (!longFormOf(rel, form, sizeof form) || strlen(form) > DOS_DIR_MAX)
        return -1;
    if (drive == activeDrive && chdir(host) != 0)
        return -1;
    copyText(drives[drive].current, sizeof drives[drive].current, rel);
    return 0;
}
