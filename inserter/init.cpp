// --init DIR: a Tonekiln home made in one step (see home.h for what it
// holds). Everything is read and checked first; then the whole home is
// built in a work directory of its own and moved into place: a DIR that
// does not exist yet is the work directory renamed (never over a directory
// that appeared meanwhile); into an existing DIR, locked so that two runs
// never mix, each file moves in only where nothing of its name is,
// wavlist.dat last. No file of DIR is ever written over, and a run that
// fails (or is interrupted) leaves nothing of its own.
#include "inserter/modes.h"
#include "inserter/run_support.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "inserter/dmx.h"
#include "inserter/home.h"
#include "inserter/home_lists.h"
#include "platform/cp437.h"
#include "platform/doom_names.h"
#include "platform/home_record.h"

// The data directories tried, for the message when none has the files.
static void listDataDirectories(const char dirs[][HOST_PATH_SIZE], int count, char *text, size_t size)
{
    text[0] = '\0';
    size_t used = 0;
    for (int i = 0; i < count; i++) {
        if (!dirs[i][0])
            continue;
        int n = snprintf(text + used, size - used, "%s%s", used ? ", " : "", dirs[i]);
        if (n < 0 || (size_t)n >= size - used)
            break;
        used += (size_t)n;
    }
}

// What a new home is made of, all read and checked before anything is
// written.
struct HomeSource {
    char program[HOST_PATH_SIZE];          // this program's real path, the link's target
    char dataDir[HOST_PATH_SIZE];          // where the data files come from
    unsigned char *data[DATA_FILE_COUNT];  // sounds.dat, wavlist.dat, wav.bak, a slot each sound (malloc'd)
    size_t dataSizes[DATA_FILE_COUNT];
    unsigned char *wavs[SOUND_COUNT];  // the WAD's original sounds as marked WAVs, null for none (malloc'd)
    size_t wavSizes[SOUND_COUNT];
    int slots;                          // the slots of the home's lists
    bool keepProgram;                   // the home holds a program file named tkins: it stays
    bool keepIwad;                      // --keep-iwad: tkhome.ini in place of DOOM.WAD, the WAD only read
    char record[HOST_PATH_SIZE + 512];  // tkhome.ini's text then
    HomeWadAction wadAction;            // what the home's DOOM.WAD becomes
    char wadTarget[HOST_PATH_SIZE];     // the WAD's real path
    unsigned char *wadCopy;             // its bytes for --copy (malloc'd)
    size_t wadCopySize;
};

static void freeHomeSource(HomeSource *src)
{
    for (unsigned char *d : src->data)
        free(d);
    free(src->wadCopy);
    freeDefaults(src->wavs);
}

// This program's path, the data files from the first data directory that
// has all three, the WAD's original sounds, and the data files given a
// slot for each of them. Reported on failure.
static InsertStatus readHomeSource(const char *wadPath, HomeSource *src)
{
    memset(src, 0, sizeof *src);
    char why[WHY_SIZE];
    if (!runningProgramPath(src->program, sizeof src->program, why, sizeof why))
        return fail(INSERT_WRITE_FAILED, "%s", why);
    char dataDirs[DATA_DIR_CANDIDATES][HOST_PATH_SIZE];
    dataDirectoryCandidates(TK_DATA_DIR_INSTALLED, src->program, TK_DATA_DIR_SOURCE, dataDirs);
    int found = findDataDirectory(dataDirs, DATA_DIR_CANDIDATES);
    if (found < 0) {
        char tried[WHY_SIZE];
        listDataDirectories(dataDirs, DATA_DIR_CANDIDATES, tried, sizeof tried);
        return fail(INSERT_BAD_WAD,
                    "no data directory holds sounds.dat, wavlist.dat and wav.bak "
                    "(looked in %s): Tonekiln is not completely installed",
                    tried);
    }
    snprintf(src->dataDir, sizeof src->dataDir, "%s", dataDirs[found]);
    for (int i = 0; i < DATA_FILE_COUNT; i++) {
        char path[HOST_PATH_SIZE];
        if (!joinPath(src->dataDir, DATA_FILE_NAMES[i], path, sizeof path))
            return fail(INSERT_BAD_WAD, "%s: path too long", src->dataDir);
        if (!readWholeFile(path, &src->data[i], &src->dataSizes[i], why, sizeof why))
            return fail(INSERT_BAD_WAD, "%s: %s", path, why);
    }
    InsertStatus status = readOriginalDefaults(wadPath, src->wavs, src->wavSizes);
    if (status != INSERT_OK)
        return status;
    bool wanted[SOUND_COUNT];
    for (int i = 0; i < SOUND_COUNT; i++)
        wanted[i] = src->wavs[i] != nullptr;
    unsigned char *lists[DATA_FILE_COUNT];
    size_t listSizes[DATA_FILE_COUNT];
    int added = 0;
    bool backupKept = false;
    if (!extendHomeLists(src->data, src->dataSizes, wanted, lists, listSizes, &src->slots, &added,
                         &backupKept, why, sizeof why))
        return fail(INSERT_BAD_WAD, "%s: %s", src->dataDir, why);
    for (int i = 0; i < DATA_FILE_COUNT; i++) {
        free(src->data[i]);
        src->data[i] = lists[i];
        src->dataSizes[i] = listSizes[i];
    }
    return INSERT_OK;
}

// ---- The home's entries -----------------------------------------------------

// The entries of a home in the order they take their places: wavlist.dat
// last, so a directory holds one only once it is a whole home.
enum {
    ENTRY_SOUNDS_DAT =
        SOUND_COUNT,  // 0..SOUND_COUNT - 1: the default sounds DSxxxx.WAV (when the WAD has it)
    ENTRY_WAV_BAK,
    ENTRY_PROGRAM,  // the link tkins
    ENTRY_WAD,      // DOOM.WAD, a link or a copy
    ENTRY_WAVLIST,
    HOME_ENTRY_COUNT
};

struct HomeEntry {
    char name[LUMP_NAME_SIZE + 4];  // its name in the home ("DSPISTOL.WAV"); empty: the home has none
    const unsigned char *data;      // a file's bytes; null for a link
    size_t size;
    const char *target;  // a link's target; null for a file
    bool present;        // DIR already holds it as the home would (or its own tkins program): nothing to put
    bool moved;          // moved into DIR by this run: removed again when the run fails
    dev_t device;        // of the moved file, so that only this run's file is removed
    ino_t inode;
};

static HomeEntry homeEntries[HOME_ENTRY_COUNT];

// Whether the home has the entry (a sound the WAD lacks has no default).
static bool inHome(const HomeEntry &e) { return e.name[0] != '\0'; }

// The entries for src: every one still to be put in place.
static void listHomeEntries(const HomeSource *src)
{
    memset(homeEntries, 0, sizeof homeEntries);
    for (int i = 0; i < SOUND_COUNT; i++) {
        if (!src->wavs[i])
            continue;
        defaultSoundName(i, homeEntries[i].name, sizeof homeEntries[i].name);
        homeEntries[i].data = src->wavs[i];
        homeEntries[i].size = src->wavSizes[i];
    }
    const int dataIndex[] = { 0, 2 };  // sounds.dat, wav.bak in DATA_FILE_NAMES
    for (int e = ENTRY_SOUNDS_DAT; e <= ENTRY_WAV_BAK; e++) {
        int d = dataIndex[e - ENTRY_SOUNDS_DAT];
        snprintf(homeEntries[e].name, sizeof homeEntries[e].name, "%s", DATA_FILE_NAMES[d]);
        homeEntries[e].data = src->data[d];
        homeEntries[e].size = src->dataSizes[d];
    }
    snprintf(homeEntries[ENTRY_PROGRAM].name, sizeof homeEntries[0].name, "%s", HOME_INSERTER_NAME);
    homeEntries[ENTRY_PROGRAM].target = src->program;
    snprintf(homeEntries[ENTRY_WAD].name, sizeof homeEntries[0].name, "%s", HOME_WAD_NAME);
    homeEntries[ENTRY_WAD].present = src->wadAction == HOME_WAD_PRESENT;
    if (src->keepIwad) {
        // The home keeps the WAD where it is: its record names it.
        snprintf(homeEntries[ENTRY_WAD].name, sizeof homeEntries[0].name, "%s", HOME_RECORD_NAME);
        homeEntries[ENTRY_WAD].present = false;
        homeEntries[ENTRY_WAD].data = (const unsigned char *)src->record;
        homeEntries[ENTRY_WAD].size = strlen(src->record);
    } else if (src->wadAction == HOME_WAD_COPY) {
        homeEntries[ENTRY_WAD].data = src->wadCopy;
        homeEntries[ENTRY_WAD].size = src->wadCopySize;
    } else {
        homeEntries[ENTRY_WAD].target = src->wadTarget;
    }
    snprintf(homeEntries[ENTRY_WAVLIST].name, sizeof homeEntries[0].name, "%s",
             DATA_FILE_NAMES[DATA_WAVLIST]);
    homeEntries[ENTRY_WAVLIST].data = src->data[DATA_WAVLIST];
    homeEntries[ENTRY_WAVLIST].size = src->dataSizes[DATA_WAVLIST];
}

// Whether the existing entry at path (lstat in st) is what the home would
// put there: a file of the same bytes, or a link to the same target.
static bool holdsEntry(const char *path, const struct stat *st, const HomeEntry *e)
{
    if (e->target) {
        char target[HOST_PATH_SIZE];
        ssize_t n = S_ISLNK(st->st_mode) ? readlink(path, target, sizeof target - 1) : -1;
        return n >= 0 && (size_t)n == strlen(e->target) && memcmp(target, e->target, (size_t)n) == 0;
    }
    if (!S_ISREG(st->st_mode) || (uint64_t)st->st_size != (uint64_t)e->size)
        return false;
    unsigned char *bytes = nullptr;
    size_t size = 0;
    char why[WHY_SIZE];
    bool same = readWholeFile(path, &bytes, &size, why, sizeof why) && size == e->size &&
                memcmp(bytes, e->data, size) == 0;
    free(bytes);
    return same;
}

// An existing home is never touched: INSERT_BAD_USAGE (reported) when dir
// (dirArg as the user named it) holds wavlist.dat in any case, as
// Tonekiln opens it.
static InsertStatus refuseExistingHome(const char *dir, const char *dirArg)
{
    char found[HOST_PATH_SIZE];
    if (findNameInAnyCase(dir, DATA_FILE_NAMES[DATA_WAVLIST], found, sizeof found))
        return fail(INSERT_BAD_USAGE,
                    "%s already holds a Tonekiln home (%s): nothing changed; tkins --extend %s gives it the "
                    "WAD's other sounds",
                    dirArg, found, dirArg);
    return INSERT_OK;
}

// Every entry's place in the existing directory dir, its names looked for
// in any case (Tonekiln opens them so): a free place, or what the home
// would put there already (a program file tkins is kept). Anything else is
// refused: a file (exit 1, named), something not a file (exit 4), a
// wavlist.dat (a home already). Sets each entry's present. Reported on
// failure.
static InsertStatus checkHomePlaces(const char *dir, const char *dirArg, HomeSource *src)
{
    InsertStatus status = refuseExistingHome(dir, dirArg);
    if (status != INSERT_OK)
        return status;
    char found[HOST_PATH_SIZE];
    src->keepProgram = false;
    for (int i = 0; i < HOME_ENTRY_COUNT; i++) {
        HomeEntry *e = &homeEntries[i];
        if (!inHome(*e) || (i == ENTRY_WAD && src->wadAction == HOME_WAD_PRESENT && !src->keepIwad))
            continue;  // no such entry, or the WAD itself, as planHomeWad found
        e->present = false;
        char path[HOST_PATH_SIZE];
        struct stat st;
        if (!findNameInAnyCase(dir, e->name, found, sizeof found))
            continue;
        if (!joinPath(dir, found, path, sizeof path))
            return fail(INSERT_WRITE_FAILED, "%s: path too long", dirArg);
        if (lstat(path, &st) != 0)
            continue;  // gone meanwhile
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            return fail(INSERT_WRITE_FAILED, "%s: in the way (not a file); nothing written", path);
        e->present = holdsEntry(path, &st, e);
        if (i == ENTRY_PROGRAM && S_ISREG(st.st_mode))
            e->present = src->keepProgram = true;  // `tkins --init .` beside the program
        if (!e->present)
            return fail(INSERT_BAD_USAGE,
                        "%s already holds %s, and --init writes no file over one that exists: nothing "
                        "written (move it away, or choose another directory)",
                        dirArg, found);
    }
    return INSERT_OK;
}

// ---- Where the home stands ------------------------------------------------

// The home's DOS path must leave room for its files' paths, which Tonekiln
// builds in 79 characters (code page 437 ones). Reported on failure.
static InsertStatus checkHomeWhere(const char *dir, const char *dirArg)
{
    char dosPath[HOST_PATH_SIZE];
    char why[WHY_SIZE];
    if (!homeDosPath(dir, dosPath, sizeof dosPath, why, sizeof why))
        return fail(INSERT_WRITE_FAILED, "%s: %s", dirArg, why);
    int limit = homeDosPathLimit();
    int length = (int)strlen(dosPath);
    if (length <= limit)
        return INSERT_OK;
    char shown[HOST_PATH_SIZE * 3];
    if (!cp437ToUtf8(dosPath, shown, sizeof shown))
        snprintf(shown, sizeof shown, "%s", dosPath);
    return fail(INSERT_BAD_USAGE,
                "%s: its DOS path %s has %d characters, a home's may have "
                "at most %d (Tonekiln names its files in 79): choose a shorter one; "
                "nothing written",
                dirArg, shown, length, limit);
}

// Files under /usr are the system's, kept by its packages (an upgrade
// overwrites them, a checksum check flags them), so even root may not
// have the sounds written into one. realPath has its links resolved.
static bool systemFile(const char *realPath) { return strncmp(realPath, "/usr/", 5) == 0; }

// A home that keeps its IWAD: the WAD is only read, wherever it is and
// whoever may write it, so it must hold DOOM's own sounds as they are (a
// WAD tkins changed would play its changed sounds wherever SOUNDS.WAD has
// none); tkhome.ini names it by its real path. Reported on failure.
static InsertStatus planKeptIwad(const char *wadPath, HomeSource *src)
{
    char real[HOST_PATH_SIZE];
    if (!realpath(wadPath, real))
        return fail(INSERT_BAD_WAD, "%s: %s", wadPath, strerror(errno));
    Wad wad;
    InsertStatus status = openWadOrFail(real, false, &wad);
    if (status != INSERT_OK)
        return status;
    bool changed = wad.hasOriginal;
    closeWad(&wad);
    if (changed)
        return fail(INSERT_BAD_WAD,
                    "%s holds sounds tkins changed, and a home that keeps its IWAD takes it as it is: "
                    "nothing written; tkins --keep-iwad HOME turns its home into one that keeps it, "
                    "tkins --revert --wad %s gives the original back",
                    wadPath, wadPath);
    char why[WHY_SIZE];
    if (!formatHomeRecord(real, src->record, sizeof src->record, why, sizeof why))
        return fail(INSERT_BAD_WAD, "%s: %s", wadPath, why);
    snprintf(src->wadTarget, sizeof src->wadTarget, "%s", real);
    return INSERT_OK;
}

// What the home's DOOM.WAD becomes: a link to a WAD the user can write, a
// copy with --copy; a WAD the user cannot write, one whose real path is
// under /usr, or a hard link to a packaged WAD is refused, never touched.
// Reported on failure.
static InsertStatus planInitWad(const char *dir, const char *dirArg, const char *wadPath, bool copy,
                                HomeSource *src)
{
    if (src->keepIwad)
        return planKeptIwad(wadPath, src);
    char found[HOST_PATH_SIZE];
    src->wadAction =
        planHomeWad(dir, wadPath, copy, src->wadTarget, sizeof src->wadTarget, found, sizeof found);
    char why[WHY_SIZE];
    switch (src->wadAction) {
    case HOME_WAD_CLASH:
        return fail(INSERT_BAD_USAGE, "%s already holds %s, another WAD than %s: nothing written", dirArg,
                    found, wadPath);
    case HOME_WAD_COPY:
        if (!readWholeFile(wadPath, &src->wadCopy, &src->wadCopySize, why, sizeof why))
            return fail(INSERT_BAD_WAD, "%s: %s", wadPath, why);
        return INSERT_OK;
    default:
        if (!wadWritable(wadPath, why, sizeof why))
            return fail(INSERT_WRITE_FAILED,
                        "%s cannot be written (%s), and Tonekiln writes the "
                        "sounds into it: nothing written; add --copy to work on a copy in %s",
                        wadPath, why, dirArg);
        // Through a link, name the file it leads to.
        char where[HOST_PATH_SIZE + 64] = "lies";
        bool packaged = systemFile(src->wadTarget);
        if (packaged && strcmp(src->wadTarget, wadPath) != 0)
            snprintf(where, sizeof where, "is %s,", src->wadTarget);
        if (!packaged && packagedWadLink(wadPath, found, sizeof found)) {
            packaged = true;
            snprintf(where, sizeof where, "is a hard link to %s, that is", found);
        }
        if (packaged)
            return fail(INSERT_WRITE_FAILED,
                        "%s %s under /usr, which the system's packages own, and Tonekiln writes the "
                        "sounds into it: nothing written; add --copy to work on a copy in %s",
                        wadPath, where, dirArg);
        return INSERT_OK;
    }
}

// The directory holding path (an absolute or relative host path that
// does not end in a slash) and path's last name.
static void splitPath(const char *path, char *parent, size_t parentSize, char *name, size_t nameSize)
{
    char copy[HOST_PATH_SIZE];
    snprintf(copy, sizeof copy, "%s", path);
    size_t n = strlen(copy);
    while (n > 1 && copy[n - 1] == '/')
        copy[--n] = '\0';
    char *slash = strrchr(copy, '/');
    snprintf(name, nameSize, "%s", slash ? slash + 1 : copy);
    if (!slash)
        snprintf(parent, parentSize, ".");
    else if (slash == copy)
        snprintf(parent, parentSize, "/");
    else {
        *slash = '\0';
        snprintf(parent, parentSize, "%s", copy);
    }
}

// ---- Building and placing the home ----------------------------------------

// The work directory, where the whole home is built first: in where (DIR's
// parent for a new DIR, DIR itself when it exists, so it is always on
// DIR's file system), named after DIR in tkins's temporary form.
struct WorkDirectory {
    char path[HOST_PATH_SIZE];  // empty when there is none
    int fd;                     // held open with an flock while it is in use
};

static WorkDirectory work = { "", -1 };

// Whether name is of the work directory's form for base: base, ".tkins-",
// a process id, "-" and the six characters mkdtemp chose.
static bool workDirectoryName(const char *name, const char *base)
{
    size_t n = strlen(base);
    if (strncmp(name, base, n) != 0 || strncmp(name + n, TEMP_MARK, strlen(TEMP_MARK)) != 0)
        return false;
    const char *p = name + n + strlen(TEMP_MARK);
    const char *digits = p;
    while (*p >= '0' && *p <= '9')
        p++;
    if (p == digits || *p != '-')
        return false;
    size_t tail = strspn(p + 1, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    return tail == 6 && p[1 + tail] == '\0';
}

// Whether name in a work directory is one the home puts there: an
// entry's name, or a file staged for it.
static bool homeFileName(const char *name)
{
    for (const HomeEntry &e : homeEntries) {
        size_t n = strlen(e.name);
        if (inHome(e) && strncmp(name, e.name, n) == 0 &&
            (name[n] == '\0' || strncmp(name + n, TEMP_MARK, strlen(TEMP_MARK)) == 0))
            return true;
    }
    return false;
}

// A work directory older than this whose lock is free was left by a run
// that was killed (a live run holds its lock from just after making it).
static const time_t STALE_WORK_SECONDS = 10;

// Remove from where the work directories for base that killed runs left:
// of the exact form, unlocked, not changed for a while, holding nothing
// but the home's files (anything else keeps the directory).
static void removeStaleWorkDirectories(const char *where, const char *base)
{
    DIR *d = opendir(where);
    if (!d)
        return;
    while (struct dirent *e = readdir(d)) {
        char path[HOST_PATH_SIZE];
        struct stat st;
        if (!workDirectoryName(e->d_name, base) || !joinPath(where, e->d_name, path, sizeof path) ||
            lstat(path, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_mtime > time(nullptr) - STALE_WORK_SECONDS)
            continue;
        int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        int listFd = flock(fd, LOCK_EX | LOCK_NB) == 0 ? dup(fd) : -1;
        DIR *inside = listFd >= 0 ? fdopendir(listFd) : nullptr;
        if (!inside && listFd >= 0)
            close(listFd);
        while (struct dirent *f = inside ? readdir(inside) : nullptr) {
            struct stat fs;
            if (homeFileName(f->d_name) && fstatat(fd, f->d_name, &fs, AT_SYMLINK_NOFOLLOW) == 0 &&
                (S_ISREG(fs.st_mode) || S_ISLNK(fs.st_mode)))
                unlinkat(fd, f->d_name, 0);
        }
        if (inside) {
            closedir(inside);
            rmdir(path);  // only when nothing else is in it
        }
        close(fd);
    }
    closedir(d);
}

// Make the work directory, with the mode a directory made by hand would
// get. Reported on failure.
static InsertStatus makeWorkDirectory(const char *where, const char *base, const char *dirArg)
{
    removeStaleWorkDirectories(where, base);
    char name[HOST_PATH_SIZE];
    int n = snprintf(name, sizeof name, "%s%s%ld-XXXXXX", base, TEMP_MARK, (long)getpid());
    if (n < 0 || (size_t)n >= sizeof name || !joinPath(where, name, work.path, sizeof work.path))
        return fail(INSERT_WRITE_FAILED, "%s: path too long", dirArg);
    if (!mkdtemp(work.path)) {
        int error = errno;
        work.path[0] = '\0';
        return fail(INSERT_WRITE_FAILED, "%s: cannot make the directory: %s", dirArg, strerror(error));
    }
    mode_t mask = umask(0);
    umask(mask);
    chmod(work.path, 0777 & ~mask);
    work.fd = open(work.path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (work.fd >= 0)
        flock(work.fd, LOCK_EX | LOCK_NB);
    return INSERT_OK;
}

// Remove the work directory and whatever of the home is still in it.
static void removeWorkDirectory()
{
    if (work.path[0]) {
        for (const HomeEntry &e : homeEntries) {
            char path[HOST_PATH_SIZE];
            if (inHome(e) && joinPath(work.path, e.name, path, sizeof path))
                unlink(path);
        }
        rmdir(work.path);
    }
    if (work.fd >= 0)
        close(work.fd);
    work.path[0] = '\0';
    work.fd = -1;
}

static TrustedFile staged;

// Every entry not yet present, written into the work directory (each one
// staged, flushed and renamed there). Reported on failure.
static InsertStatus buildHome(const char *dirArg)
{
    char why[WHY_SIZE];
    for (const HomeEntry &e : homeEntries) {
        if (e.present || !inHome(e))
            continue;
        char path[HOST_PATH_SIZE];
        if (!joinPath(work.path, e.name, path, sizeof path))
            return fail(INSERT_WRITE_FAILED, "%s: path too long", dirArg);
        bool made = e.target ? stageLink(path, e.target, &staged, why, sizeof why)
                             : stageFile(path, e.data, e.size, &staged, why, sizeof why);
        if (made)
            made = commitStaged(&staged, why, sizeof why);
        if (!made)
            return fail(INSERT_WRITE_FAILED, "%s/%s: %s", dirArg, e.name, why);
    }
    syncDirectory(work.path);
    return INSERT_OK;
}

// Take back what this run moved into dir (only files that are still the
// ones it moved).
static void undoMoves(const char *dir)
{
    for (HomeEntry &e : homeEntries) {
        char path[HOST_PATH_SIZE];
        struct stat st;
        if (e.moved && joinPath(dir, e.name, path, sizeof path) && lstat(path, &st) == 0 &&
            st.st_dev == e.device && st.st_ino == e.inode)
            unlink(path);
        e.moved = false;
    }
    syncDirectory(dir);
}

// Move every built entry from the work directory into the existing,
// locked dir, in order, each only where nothing of its name is. On
// failure (reported) what was moved is taken back.
static InsertStatus moveHomeIn(const char *dir, const char *dirArg)
{
    char why[WHY_SIZE];
    InsertStatus status = INSERT_OK;
    for (int i = 0; i < HOME_ENTRY_COUNT && status == INSERT_OK; i++) {
        HomeEntry *e = &homeEntries[i];
        if (e->present || !inHome(*e))
            continue;
        if (i == ENTRY_WAVLIST)
            syncDirectory(dir);  // the rest is on disk before the home is whole
        TrustedFile f;
        f.fd = -1;
        struct stat st;
        bool existed = false;
        if (!joinPath(work.path, e->name, f.temp, sizeof f.temp) ||
            !joinPath(dir, e->name, f.path, sizeof f.path))
            status = fail(INSERT_WRITE_FAILED, "%s: path too long", dirArg);
        else if (lstat(f.temp, &st) != 0)
            status = fail(INSERT_WRITE_FAILED, "%s: %s vanished: %s", dirArg, f.temp, strerror(errno));
        else if (commitStagedNew(&f, &existed, why, sizeof why)) {
            e->moved = true;
            e->device = st.st_dev;
            e->inode = st.st_ino;
        } else if (existed)
            status = fail(INSERT_BAD_USAGE,
                          "%s: %s appeared meanwhile, and --init writes no file over one: nothing written",
                          dirArg, e->name);
        else
            status = fail(INSERT_WRITE_FAILED, "%s: %s: %s", dirArg, e->name, why);
    }
    if (status != INSERT_OK)
        undoMoves(dir);
    else
        syncDirectory(dir);
    return status;
}

// The built home takes its place: the work directory renamed as the new
// dir, or, when dir exists (or appears meanwhile), its files moved in
// under dir's lock after the places are checked again. *lockFd holds the
// lock, *made tells that dir was made here. Reported on failure.
static InsertStatus placeHome(const char *dir, const char *dirArg, const char *parent, bool exists,
                              HomeSource *src, int *lockFd, bool *made)
{
    if (!exists) {
        if (renameat2(AT_FDCWD, work.path, AT_FDCWD, dir, RENAME_NOREPLACE) == 0) {
            work.path[0] = '\0';  // it is the home now
            syncDirectory(parent);
            return INSERT_OK;
        }
        if (errno == EINVAL || errno == ENOSYS) {
            // No such rename on this file system: a new directory, filled below.
            if (mkdir(dir, 0777) == 0)
                *made = true;
            else if (errno != EEXIST)
                return fail(INSERT_WRITE_FAILED, "%s: cannot make the directory: %s", dirArg,
                            strerror(errno));
        } else if (errno != EEXIST && errno != ENOTEMPTY) {
            return fail(INSERT_WRITE_FAILED, "%s: cannot rename %s into place: %s", dirArg, work.path,
                        strerror(errno));
        }
        // dir appeared meanwhile (another run's home, perhaps): its places count.
        InsertStatus status = lockHomeDirectory(dir, dirArg, lockFd);
        if (status == INSERT_OK)
            status = checkHomePlaces(dir, dirArg, src);
        if (status != INSERT_OK)
            return status;
    }
    return moveHomeIn(dir, dirArg);
}

// The signals that end a run at the terminal or by a service manager: held
// back while the home is built and placed, so that the run first finishes
// or undoes its work, then ends.
static void holdEndingSignals(bool hold, sigset_t *saved)
{
    if (!hold) {
        sigprocmask(SIG_SETMASK, saved, nullptr);
        return;
    }
    sigset_t set;
    sigemptyset(&set);
    static const int ENDING_SIGNALS[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT };
    for (int sig : ENDING_SIGNALS)
        sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, saved);
}

InsertStatus runInit(const Options *o)
{
    char wadPath[HOST_PATH_SIZE];
    char dir[HOST_PATH_SIZE];
    InsertStatus status = locateWadAndOutput(o, OPT_INIT, wadPath, sizeof wadPath, dir, sizeof dir);
    if (status != INSERT_OK)
        return status;
    const char *dirArg = o->value[OPT_INIT];
    status = refuseExistingHome(dir, dirArg);
    if (status != INSERT_OK)
        return status;
    status = checkHomeWhere(dir, dirArg);
    if (status != INSERT_OK)
        return status;
    struct stat st;
    bool exists = stat(dir, &st) == 0;
    if (exists && !S_ISDIR(st.st_mode))
        return fail(INSERT_WRITE_FAILED, "%s: not a directory", dirArg);
    char parent[HOST_PATH_SIZE];
    char base[HOST_PATH_SIZE];
    splitPath(dir, parent, sizeof parent, base, sizeof base);
    if (!base[0] || strcmp(base, ".") == 0 || strcmp(base, "..") == 0 || strcmp(base, "/") == 0)
        snprintf(base, sizeof base, "home");

    bool keepIwad = o->value[OPT_KEEP_IWAD] != nullptr;
    if (keepIwad && o->value[OPT_COPY])
        return fail(INSERT_BAD_USAGE,
                    "--copy does not go with --keep-iwad: a home that keeps its IWAD only reads it "
                    "(tkins --help shows the usage)");
    HomeSource src;
    status = readHomeSource(wadPath, &src);
    src.keepIwad = keepIwad;
    if (status == INSERT_OK)
        status = planInitWad(dir, dirArg, wadPath, o->value[OPT_COPY] != nullptr, &src);
    if (status == INSERT_OK)
        listHomeEntries(&src);
    int lockFd = -1;
    if (status == INSERT_OK && exists)
        status = lockHomeDirectory(dir, dirArg, &lockFd);
    if (status == INSERT_OK && exists)
        status = checkHomePlaces(dir, dirArg, &src);
    bool made = false;
    sigset_t saved;
    holdEndingSignals(true, &saved);
    if (status == INSERT_OK)
        status = makeWorkDirectory(exists ? dir : parent, base, dirArg);
    if (status == INSERT_OK)
        status = buildHome(dirArg);
    if (status == INSERT_OK)
        status = placeHome(dir, dirArg, parent, exists, &src, &lockFd, &made);
    removeWorkDirectory();
    if (status != INSERT_OK && made)
        rmdir(dir);
    if (lockFd >= 0)
        close(lockFd);
    holdEndingSignals(false, &saved);
    if (status == INSERT_OK) {
        report(
            "made a Tonekiln home in %s: sounds.dat, wavlist.dat and wav.bak from %s, %s, "
            "the %d original sounds of %s, a slot each, and %s",
            dirArg, src.dataDir,
            src.keepProgram                      ? "the tkins program kept as it was"
            : homeEntries[ENTRY_PROGRAM].present ? "the link tkins to this program kept"
                                                 : "a link tkins to this program",
            src.slots, wadPath,
            src.keepIwad ? HOME_RECORD_NAME
                ", which names it: the home keeps it as it is, "
                "and the sounds go into " HOME_PWAD_NAME
            : src.wadAction == HOME_WAD_LINK ? DOOM_WAD_NAME ", a link to it"
            : src.wadAction == HOME_WAD_COPY ? DOOM_WAD_NAME ", a copy of it"
                                             : DOOM_WAD_NAME " as it was");
        report("start Tonekiln there: cd %s && tonekiln", dirArg);
    }
    freeHomeSource(&src);
    return status;
}
