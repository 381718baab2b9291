// The data directory of a new home; see home.h.
#include "inserter/home.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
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
        *slash = '\0';                        // the program's directory
        const char *rest = DATA_DIR_BESIDE_PROGRAM;
        while (strncmp(rest, "../", 3) == 0) {
            slash = strrchr(dir, '/');
            if (slash)
                *slash = '\0';                // "" stands for the root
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
            if (joinPath(dirs[i], name, path, sizeof path) && stat(path, &st) == 0 &&
                S_ISREG(st.st_mode) && access(path, R_OK) == 0)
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
