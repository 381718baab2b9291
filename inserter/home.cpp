// The data directory of a new home; see home.h.
#include "inserter/home.h"

#include "inserter/sounds.h"
#include "platform/dos.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

const char *const DATA_FILE_NAMES[DATA_FILE_COUNT] = { "sounds.dat", "wavlist.dat", "wav.bak" };

void dataDirectoryCandidates(const char *installed, const char *programPath, const char *source,
                             char dirs[DATA_DIR_CANDIDATES][HOST_PATH_SIZE])
{
    for (int i = 0; i < DATA_DIR_CANDIDATES; i++)
        dirs[i][0] = '\0';
    if (installed)
        snprintf(dirs[0], HOST_PATH_SIZE, "%s", installed);
    if (programPath && programPath[0] == '/') {
        // <prefix>/games/tkins -> <prefix>/games/../share/games/tonekiln,
        // written out as <prefix>/share/games/tonekiln.
        char dir[HOST_PATH_SIZE];
        snprintf(dir, sizeof dir, "%s", programPath);
        char *slash = strrchr(dir, '/');
        *slash = '\0';  // the program's directory
        const char *rest = DATA_DIR_BESIDE_PROGRAM;
        while (strncmp(rest, "../", 3) == 0) {
            slash = strrchr(dir, '/');
            if (slash)
                *slash = '\0';  // "" stands for the root
            rest += 3;
        }
        int n = snprintf(dirs[1], HOST_PATH_SIZE, "%s/%s", dir, rest);
        if (n < 0 || n >= HOST_PATH_SIZE)
            dirs[1][0] = '\0';
    }
    if (source)
        snprintf(dirs[2], HOST_PATH_SIZE, "%s", source);
}

int findDataDirectory(const char dirs[][HOST_PATH_SIZE], int count)
{
    for (int i = 0; i < count; i++) {
        if (!dirs[i][0])
            continue;
        int present = 0;
        for (const char *name : DATA_FILE_NAMES) {
            char path[HOST_PATH_SIZE];
            struct stat st;
            if (joinPath(dirs[i], name, path, sizeof path) && stat(path, &st) == 0 && S_ISREG(st.st_mode) &&
                access(path, R_OK) == 0)
                present++;
        }
        if (present == DATA_FILE_COUNT)
            return i;
    }
    return -1;
}

bool runningProgramPath(char *path, size_t size, char *why, size_t whySize)
{
    ssize_t n = readlink("/proc/self/exe", path, size - 1);
    if (n < 0) {
        snprintf(why, whySize, "cannot tell where the tkins program is: %s", strerror(errno));
        return false;
    }
    if ((size_t)n >= size - 1) {
        snprintf(why, whySize, "the path of the tkins program is too long");
        return false;
    }
    path[n] = '\0';
    return true;
}

int longestHomeFileName()
{
    int longest = 0;
    for (const char *name : DATA_FILE_NAMES)
        if ((int)strlen(name) > longest)
            longest = (int)strlen(name);
    for (const DoomSound &sound : SOUNDS)
        if ((int)strlen(sound.lump) + 4 > longest)
            longest = (int)strlen(sound.lump) + 4;  // ".WAV"
    return longest;
}

int homeDosPathLimit()
{
    // homeDir is the DOS path and one backslash; a file's path adds its name.
    return 79 - 1 - longestHomeFileName();
}

// The real absolute path of dir, or of its parent and its last name when
// dir does not exist yet.
static bool absoluteHostPath(const char *dir, char *out, size_t size)
{
    char real[PATH_MAX];
    if (realpath(dir, real)) {
        int n = snprintf(out, size, "%s", real);
        return n >= 0 && (size_t)n < size;
    }
    char copy[HOST_PATH_SIZE];
    int n = snprintf(copy, sizeof copy, "%s", dir);
    if (n < 0 || (size_t)n >= sizeof copy)
        return false;
    while (n > 1 && copy[n - 1] == '/')
        copy[--n] = '\0';
    char *slash = strrchr(copy, '/');
    const char *name = slash ? slash + 1 : copy;
    const char *parent = slash ? (slash == copy ? "/" : copy) : ".";
    if (slash)
        *slash = '\0';
    if (!realpath(parent, real))
        return false;
    n = snprintf(out, size, "%s%s%s", real, strcmp(real, "/") == 0 ? "" : "/", name);
    return n >= 0 && (size_t)n < size;
}

bool homeDosPath(const char *dir, char *dosPath, size_t size, char *why, size_t whySize)
{
    char host[HOST_PATH_SIZE];
    if (!absoluteHostPath(dir, host, sizeof host)) {
        snprintf(why, whySize, "cannot tell its absolute path: %s", strerror(errno));
        return false;
    }
    // The long form Tonekiln's current path gives: one CP437 character for
    // each letter, however many bytes UTF-8 spends on it.
    if (!longDosPath(host, dosPath, size)) {
        snprintf(why, whySize, "its DOS path is too long");
        return false;
    }
    return true;
}

bool wadWritable(const char *path, char *why, size_t whySize)
{
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        snprintf(why, whySize, "%s", strerror(errno));
        return false;
    }
    close(fd);
    return true;
}

HomeWadAction planHomeWad(const char *dir, const char *wadPath, bool copy, char *target, size_t targetSize,
                          char *found, size_t foundSize)
{
    char real[PATH_MAX];
    if (realpath(wadPath, real))
        snprintf(target, targetSize, "%s", real);
    else
        snprintf(target, targetSize, "%s", wadPath);
    found[0] = '\0';
    if (findNameInAnyCase(dir, HOME_WAD_NAME, found, foundSize)) {
        char path[HOST_PATH_SIZE];
        if (joinPath(dir, found, path, sizeof path) && sameFile(path, wadPath))
            return HOME_WAD_PRESENT;
        return HOME_WAD_CLASH;
    }
    return copy ? HOME_WAD_COPY : HOME_WAD_LINK;
}

// ---- WADs the system's packages hold ------------------------------------

// The directories Debian's DOOM WAD packages install into, then the
// folders under which games keep their data: each of their subfolders is
// looked at too (one level), so that a WAD of another game-data package
// is found without reading the package manager's own files.
static const char *const PACKAGED_WAD_DIRS[] = { "/usr/share/games/doom", "/usr/share/doom",
                                                 "/usr/local/share/games/doom" };
static const char *const GAME_DATA_ROOTS[] = { "/usr/share/games", "/usr/local/share/games" };

static bool sameInode(const char *path, const struct stat *wad)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == wad->st_dev &&
           st.st_ino == wad->st_ino;
}

// A file of dir that is the WAD, into packaged.
static bool findInDirectory(const char *dir, const struct stat *wad, char *packaged, size_t size)
{
    DIR *d = opendir(dir);
    if (!d)
        return false;
    bool hit = false;
    while (struct dirent *e = readdir(d)) {
        char path[HOST_PATH_SIZE];
        if (e->d_name[0] != '.' && joinPath(dir, e->d_name, path, sizeof path) && sameInode(path, wad)) {
            hit = snprintf(packaged, size, "%s", path) > 0;
            break;
        }
    }
    closedir(d);
    return hit;
}

// A file in one of the subfolders of root that is the WAD, into packaged.
static bool findInSubdirectories(const char *root, const struct stat *wad, char *packaged, size_t size)
{
    DIR *d = opendir(root);
    if (!d)
        return false;
    bool hit = false;
    while (!hit) {
        struct dirent *e = readdir(d);
        if (!e)
            break;
        char path[HOST_PATH_SIZE];
        struct stat st;
        if (e->d_name[0] != '.' && joinPath(root, e->d_name, path, sizeof path) && stat(path, &st) == 0 &&
            S_ISDIR(st.st_mode))
            hit = findInDirectory(path, wad, packaged, size);
    }
    closedir(d);
    return hit;
}

bool packagedWadLink(const char *wadPath, char *packaged, size_t size)
{
    struct stat wad;
    if (stat(wadPath, &wad) != 0 || !S_ISREG(wad.st_mode) || wad.st_nlink <= 1)
        return false;
    for (const char *dir : PACKAGED_WAD_DIRS)
        if (findInDirectory(dir, &wad, packaged, size))
            return true;
    for (const char *root : GAME_DATA_ROOTS)
        if (findInSubdirectories(root, &wad, packaged, size))
            return true;
    return false;
}
