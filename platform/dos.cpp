// The DOS drives over the host file system: the drive table, a current
// directory per drive, DOS paths resolved to host paths, the 8.3 names DOS
// sees, opening files and replacing them atomically.
#include "platform/dos.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/dos_internal.h"
#include "platform/text.h"
#include "platform/trusted_file.h"

// Longest current directory changeDirectory enters: "C:\" + its long
// form + NUL must fit DOS_PATH_SIZE, so currentPath can always name it.
const size_t DOS_DIR_MAX = DOS_PATH_SIZE - 4;

// One drive letter.
struct Drive {
    bool mounted;
    char root[HOST_PATH_SIZE];     // absolute host directory, "" for "/"
    char current[HOST_PATH_SIZE];  // below root, host names joined by '/'; "" at the root
};

static Drive drives[DRIVE_COUNT];
static int activeDrive = -1;      // -1: none current
static bool drivesReady = false;  // false until the first call sets up C:

static int injectedStep = 0;  // next writeFileAtomically fails here (0: never)
static int injectedErrno = 0;
static void (*writeStepHook)(int step) = nullptr;  // tests only: called before each step

// Characters a DOS short name may hold besides letters and digits.
static const char DOS_NAME_SPECIALS[] = "!#$%&'()-@^_`{}~";

// ---- Small helpers -----------------------------------------------------

static bool isSeparator(char c) { return c == '\\' || c == '/'; }

static char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }

static bool asciiEqualNoCase(const char *a, const char *b)
{
    while (*a && asciiUpper(*a) == asciiUpper(*b)) {
        a++;
        b++;
    }
    return *a == '\0' && *b == '\0';
}

static bool isDosNameChar(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return c != 0 && strchr(DOS_NAME_SPECIALS, c) != nullptr;
}

// dir + '/' + name, without doubling the slash after "/".
static bool joinHostPath(char *out, size_t size, const char *dir, const char *name)
{
    size_t dirLen = strlen(dir);
    bool slash = dirLen == 0 || dir[dirLen - 1] != '/';
    size_t need = dirLen + (slash ? 1 : 0) + strlen(name) + 1;
    if (need > size)
        return false;
    memmove(out, dir, dirLen);
    size_t pos = dirLen;
    if (slash)
        out[pos++] = '/';
    strcpy(out + pos, name);
    return true;
}

// The host directory of drive's root plus rel.
static bool driveHostPath(int drive, const char *rel, char *out, size_t size)
{
    const char *root = drives[drive].root;
    if (rel[0] == '\0')
        return copyText(out, size, root[0] ? root : "/");
    return joinHostPath(out, size, root[0] ? root : "/", rel);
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

// ---- 8.3 names ---------------------------------------------------------

// The upper-cased name when it already fits 8.3 with DOS characters only.
static bool fitsShortName(const char *name, char *out)
{
    int baseLen = 0;
    int extLen = 0;
    bool dot = false;
    for (const char *p = name; *p; p++) {
        if (*p == '.') {
            if (dot)
                return false;
            dot = true;
        } else if (!isDosNameChar((unsigned char)*p)) {
            return false;
        } else if (dot) {
            extLen++;
        } else {
            baseLen++;
        }
    }
    if (baseLen < 1 || baseLen > 8 || extLen > 3 || (dot && extLen == 0))
        return false;
    size_t i = 0;
    for (; name[i]; i++)
        out[i] = asciiUpper(name[i]);
    out[i] = '\0';
    return true;
}

// The DOS characters of [from, to) for an alias: upper case, blanks and
// dots dropped, other characters (a non-ASCII one counts once) as '_'.
static void aliasChars(const char *from, const char *to, char *out, int max)
{
    int n = 0;
    for (const char *p = from; p < to && n < max; p++) {
        unsigned char c = (unsigned char)*p;
        if (c == ' ' || c == '.')
            continue;
        if (c >= 0x80) {
            if ((c & 0xC0) != 0x80)  // a UTF-8 lead byte; continuations are dropped
                out[n++] = '_';
        } else {
            out[n++] = isDosNameChar(c) ? asciiUpper((char)c) : '_';
        }
    }
    out[n] = '\0';
}

// Alias number k of name: up to six characters of the name (fewer when k
// has more digits), "~k", and up to three characters of the extension.
static void makeAlias(const char *name, int k, char *out)
{
    while (*name == '.')
        name++;
    const char *lastDot = strrchr(name, '.');
    const char *baseEnd = lastDot ? lastDot : name + strlen(name);
    char base[9];
    char ext[4];
    aliasChars(name, baseEnd, base, 8);
    ext[0] = '\0';
    if (lastDot)
        aliasChars(lastDot + 1, name + strlen(name), ext, 3);
    if (base[0] == '\0')
        strcpy(base, "_");
    char tail[12];
    int tailLen = snprintf(tail, sizeof tail, "~%d", k);
    int keep = (int)strlen(base);
    if (keep > 8 - tailLen)
        keep = 8 - tailLen;
    memcpy(out, base, (size_t)keep);
    strcpy(out + keep, tail);
    if (ext[0]) {
        strcat(out, ".");
        strcat(out, ext);
    }
}

// A set of the short names given so far, open addressing.
struct NameSet {
    const char **slots;
    size_t mask;
};

static size_t hashName(const char *s)
{
    size_t h = 2166136261u;
    for (; *s; s++)
        h = (h ^ (unsigned char)*s) * 16777619u;
    return h;
}

static bool nameTaken(const NameSet *set, const char *name)
{
    for (size_t i = hashName(name) & set->mask; set->slots[i]; i = (i + 1) & set->mask)
        if (strcmp(set->slots[i], name) == 0)
            return true;
    return false;
}

static void addName(NameSet *set, const char *name)
{
    size_t i = hashName(name) & set->mask;
    while (set->slots[i])
        i = (i + 1) & set->mask;
    set->slots[i] = name;
}

// Names that fit 8.3 keep them, the first in sorted order when two differ
// only in case; every other name gets the lowest free alias number.
static bool assignShortNames(DirEntry *entries, int count)
{
    size_t cap = 16;
    while (cap < (size_t)count * 2 + 16)
        cap *= 2;
    NameSet set;
    set.slots = (const char **)calloc(cap, sizeof(const char *));
    set.mask = cap - 1;
    if (!set.slots)
        return false;
    for (int i = 0; i < count; i++) {
        char upper[DOS_NAME_SIZE];
        entries[i].shortName[0] = '\0';
        if (fitsShortName(entries[i].name, upper) && !nameTaken(&set, upper)) {
            strcpy(entries[i].shortName, upper);
            addName(&set, entries[i].shortName);
        }
    }
    // Names that share their "~1" alias share every "~k" alias, and the
    // sorted order keeps them together: such a name starts its search where
    // the one before it stopped (every lower k is taken by then), so a
    // directory of many similar long names costs no more than a short one.
    char lastBase[DOS_NAME_SIZE] = "";
    int lastK = 0;
    for (int i = 0; i < count; i++) {
        if (entries[i].shortName[0])
            continue;
        char base[DOS_NAME_SIZE];
        makeAlias(entries[i].name, 1, base);
        int k = strcmp(base, lastBase) == 0 ? lastK + 1 : 1;
        for (; k <= 999999; k++) {
            makeAlias(entries[i].name, k, entries[i].shortName);
            if (!nameTaken(&set, entries[i].shortName))
                break;
        }
        addName(&set, entries[i].shortName);
        strcpy(lastBase, base);
        lastK = k;
    }
    free(set.slots);
    return true;
}

static int compareEntries(const void *a, const void *b)
{
    return strcmp(((const DirEntry *)a)->name, ((const DirEntry *)b)->name);
}

bool readDirListing(const char *hostDir, DirListing *listing)
{
    listing->entries = nullptr;
    listing->count = 0;
    listing->names = nullptr;
    DIR *dir = opendir(hostDir);
    if (!dir)
        return false;
    size_t used = 0;
    size_t cap = 4096;
    char *names = (char *)malloc(cap);
    int count = 0;
    bool ok = names != nullptr;
    struct dirent *e;
    while (ok && (e = readdir(dir)) != nullptr) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        size_t len = strlen(e->d_name) + 1;
        if (used + len > cap) {
            while (used + len > cap)
                cap *= 2;
            char *grown = (char *)realloc(names, cap);
            if (!grown) {
                ok = false;
                break;
            }
            names = grown;
        }
        memcpy(names + used, e->d_name, len);
        used += len;
        count++;
    }
    closedir(dir);
    DirEntry *entries = ok ? (DirEntry *)calloc((size_t)count + 1, sizeof(DirEntry)) : nullptr;
    if (!entries) {
        free(names);
        return false;
    }
    const char *p = names;
    for (int i = 0; i < count; i++) {
        entries[i].name = p;
        p += strlen(p) + 1;
    }
    qsort(entries, (size_t)count, sizeof(DirEntry), compareEntries);
    if (!assignShortNames(entries, count)) {
        free(entries);
        free(names);
        return false;
    }
    listing->entries = entries;
    listing->count = count;
    listing->names = names;
    return true;
}

void freeDirListing(DirListing *listing)
{
    free(listing->entries);
    free(listing->names);
    listing->entries = nullptr;
    listing->names = nullptr;
    listing->count = 0;
}

bool cp437ToUtf8(const char *text, char *out, size_t size)
{
    size_t n = 0;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        unsigned long c = *p < 0x80 ? *p : CP437_UNICODE[*p];
        char bytes[3];
        size_t len;
        if (c < 0x80) {
            bytes[0] = (char)c;
            len = 1;
        } else if (c < 0x800) {
            bytes[0] = (char)(0xC0 | (c >> 6));
            bytes[1] = (char)(0x80 | (c & 0x3F));
            len = 2;
        } else {
            bytes[0] = (char)(0xE0 | (c >> 12));
            bytes[1] = (char)(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = (char)(0x80 | (c & 0x3F));
            len = 3;
        }
        if (n + len + 1 > size)
            return false;
        memcpy(out + n, bytes, len);
        n += len;
    }
    if (size == 0)
        return false;
    out[n] = '\0';
    return true;
}

// The host name in code page 437, as DOS shows a long name; false (out
// undefined) when it is not UTF-8 or holds a character CP437 lacks.
static bool utf8ToCp437(const char *name, char *out, size_t size)
{
    size_t n = 0;
    const unsigned char *p = (const unsigned char *)name;
    while (*p) {
        unsigned long c;
        int more;
        if (*p < 0x80) {
            c = *p;
            more = 0;
        } else if ((*p & 0xE0) == 0xC0) {
            c = *p & 0x1F;
            more = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            c = *p & 0x0F;
            more = 2;
        } else {
            return false;
        }
        p++;
        for (int i = 0; i < more; i++, p++) {
            if ((*p & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (*p & 0x3F);
        }
        int code = c < 0x80 ? (int)c : cp437FromUnicode(c);
        if (code < 0x20 || n + 2 > size)
            return false;
        out[n++] = (char)code;
    }
    if (size == 0)
        return false;
    out[n] = '\0';
    return true;
}

static bool hasHighBytes(const char *text)
{
    for (; *text; text++)
        if ((unsigned char)*text >= 0x80)
            return true;
    return false;
}

int findDirEntry(const DirListing *listing, const char *component)
{
    for (int i = 0; i < listing->count; i++)
        if (asciiEqualNoCase(listing->entries[i].shortName, component))
            return i;
    for (int i = 0; i < listing->count; i++)
        if (asciiEqualNoCase(listing->entries[i].name, component))
            return i;
    // A long name typed (or stored) in code page 437 names the host's
    // UTF-8 name; accented letters must match exactly, ASCII in any case.
    char utf8[NAME_MAX + 1];
    if (hasHighBytes(component) && cp437ToUtf8(component, utf8, sizeof utf8)) {
        for (int i = 0; i < listing->count; i++)
            if (asciiEqualNoCase(listing->entries[i].name, utf8))
                return i;
    }
    return -1;
}

bool resolveComponent(const char *hostDir, const char *component, char *hostName, size_t size)
{
    char path[HOST_PATH_SIZE];
    struct stat st;
    if (joinHostPath(path, sizeof path, hostDir, component) && lstat(path, &st) == 0)
        return copyText(hostName, size, component);
    char utf8[NAME_MAX + 1];
    if (hasHighBytes(component) && cp437ToUtf8(component, utf8, sizeof utf8) &&
        joinHostPath(path, sizeof path, hostDir, utf8) && lstat(path, &st) == 0)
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
    if (drive < 0 || drive >= DRIVE_COUNT || !drives[drive].mounted)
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
            if (!last && (!joinHostPath(full, sizeof full, dir, name) || !isHostDirectory(full)))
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
            if (!drives[d].mounted)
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
    d->mounted = true;
    if (drive == activeDrive && chdir(real) != 0)
        return false;
    return true;
}

void unmountAllDrives()
{
    drivesReady = true;
    for (int i = 0; i < DRIVE_COUNT; i++) {
        drives[i].mounted = false;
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
    if (drive < 0 || drive >= DRIVE_COUNT || !drives[drive].mounted)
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

// ---- Files -------------------------------------------------------------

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

void injectWriteFailure(int step, int err)
{
    injectedStep = err ? step : 0;
    injectedErrno = err;
}

void setWriteStepHookForTests(void (*hook)(int step)) { writeStepHook = hook; }

static void reachWriteStep(int step)
{
    if (writeStepHook)
        writeStepHook(step);
}

// The file a link at host finally names (host itself when it is no link):
// a file is replaced where it lives, so the link stays a link.
static bool followLinks(char *host, size_t size)
{
    for (int depth = 0; depth < 40; depth++) {
        struct stat st;
        if (lstat(host, &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        char target[HOST_PATH_SIZE];
        ssize_t n = readlink(host, target, sizeof target - 1);
        if (n < 0)
            return false;
        target[n] = '\0';
        if (target[0] == '/') {
            if (!copyText(host, size, target))
                return false;
        } else {
            char *slash = strrchr(host, '/');
            char joined[HOST_PATH_SIZE];
            int dirLen = slash ? (int)(slash - host) : 0;
            int n = snprintf(joined, sizeof joined, "%.*s/%s", dirLen, host, target);
            if (n < 0 || (size_t)n >= sizeof joined || !copyText(host, size, joined))
                return false;
        }
    }
    errno = ELOOP;
    return false;
}

bool writeFileAtomically(const char *dosPath, const void *data, size_t size, char *why, size_t whySize)
{
    int failStep = injectedStep;
    int failErrno = injectedErrno;
    injectedStep = 0;
    injectedErrno = 0;
    if (whySize > 0)
        why[0] = '\0';

    char host[HOST_PATH_SIZE];
    char dir[HOST_PATH_SIZE];
    int err = 0;
    if (!dosPathToHost(dosPath, host, sizeof host))
        err = ENOENT;
    else if (!followLinks(host, sizeof host))
        err = errno;
    const char *slash = err ? nullptr : strrchr(host, '/');
    if (!err && (!slash || slash[1] == '\0'))
        err = EISDIR;
    if (!err) {
        size_t dirLen = slash == host ? 1 : (size_t)(slash - host);
        memcpy(dir, host, dirLen);
        dir[dirLen] = '\0';
        removeStaleTemps(dir, TEMP_FORM_HIDDEN, slash + 1);
    }

    // Step 1: create the temporary file, with the old file's permissions.
    TrustedFile file;
    file.temp[0] = '\0';
    file.fd = -1;
    struct stat old;
    bool hadOld = !err && stat(host, &old) == 0 && S_ISREG(old.st_mode);
    if (!err) {
        reachWriteStep(1);
        if (failStep == 1)
            err = failErrno;
        else if (!createTrustedFile(&file, host, TEMP_FORM_HIDDEN, hadOld ? (int)(old.st_mode & 07777) : -1))
            err = errno;
    }
    // Step 2: write.
    if (!err) {
        reachWriteStep(2);
        if (failStep == 2)
            err = failErrno;
        else if (!writeTrustedFile(&file, data, size))
            err = errno;
    }
    // Step 3: flush to the disk.
    if (!err) {
        reachWriteStep(3);
        if (failStep == 3)
            err = failErrno;
        else if (!flushTrustedFile(&file))
            err = errno;
    }
    // Step 4: put it in the old file's place.
    if (!err) {
        reachWriteStep(4);
        if (failStep == 4)
            err = failErrno;
        else if (!renameTrustedFile(&file))
            err = errno;
    }

    if (err) {
        rollbackTrustedFile(&file);
        if (whySize > 0)
            snprintf(why, whySize, "cannot write %s: %s", dosPath ? dosPath : "", strerror(err));
        return false;
    }
    reachWriteStep(5);
    syncDirectory(dir);
    return true;
}

bool keepFileAside(const char *dosPath, const char *stem, const char *extension, char *keptPath,
                   size_t keptSize, char *why, size_t whySize)
{
    if (keptSize > 0)
        keptPath[0] = '\0';
    if (whySize > 0)
        why[0] = '\0';
    char host[HOST_PATH_SIZE];
    int err = 0;
    FILE *in = dosPathToHost(dosPath, host, sizeof host) ? fopen(host, "rb") : nullptr;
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
    while (!err) {
        size_t got = fread(buffer, 1, sizeof buffer, in);
        if (got > 0 && !writeAllAt(fd, buffer, got, written))
            err = errno;
        written += got;
        if (got < sizeof buffer) {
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
            snprintf(why, whySize, "cannot keep a copy of %s: %s", dosPath, strerror(err));
        return false;
    }
    copyText(keptPath, keptSize, kept);
    return true;
}
