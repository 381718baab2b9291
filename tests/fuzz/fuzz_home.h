// The temporary directory a fuzz target works in, and libFuzzer's entry.
// The directory is made once, in memory where it can be (the writers
// fsync on every save, which is slow on a disk), and removed when the
// target ends. The console is the scripted one and a wait for a key that
// is not scripted is a finding.
#ifndef TK_TESTS_FUZZ_FUZZ_HOME_H
#define TK_TESTS_FUZZ_FUZZ_HOME_H

#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/scripted.h"

inline char hostDir[64];
inline char startCwd[4096];  // libFuzzer's own directory, for its relative paths

inline int removeTreeEntry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

inline void removeHome()
{
    if (chdir("/") != 0)
        return;
    nftw(hostDir, removeTreeEntry, 8, FTW_DEPTH | FTW_PHYS);
}

// Nothing the targets run may wait for a key: a wait is a finding.
inline void unexpectedKeyWait() { abort(); }

// Make the directory tk-NAME-XXXXXX (in /dev/shm, else /tmp) and note
// libFuzzer's directory; both go back when the target ends.
inline void makeFuzzHome(const char *name)
{
    setInputClosedHandler(unexpectedKeyWait);
    if (getcwd(startCwd, sizeof startCwd) == nullptr)
        abort();
    struct stat shm;
    snprintf(hostDir, sizeof hostDir, "%s/tk-%s-XXXXXX",
             stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm" : "/tmp", name);
    if (mkdtemp(hostDir) == nullptr)
        abort();
    atexit(removeHome);
}

// The host path of relative in the home.
inline void hostPathOf(const char *relative, char *path, size_t size)
{
    if ((size_t)snprintf(path, size, "%s/%s", hostDir, relative) >= size)
        abort();
}

inline void writeHostFile(const char *relative, const uint8_t *data, size_t size)
{
    char path[256];
    hostPathOf(relative, path, sizeof path);
    FILE *f = fopen(path, "wb");
    if (f == nullptr)
        abort();
    if (size > 0 && fwrite(data, 1, size, f) != size)
        abort();
    fclose(f);
}

inline void removeHostFile(const char *relative)
{
    char path[256];
    hostPathOf(relative, path, sizeof path);
    remove(path);
}

// What each target defines: setUpHome makes its home (makeFuzzHome and
// what the home holds) before the first input, runOneInput runs one.
static void setUpHome();
static void runOneInput(const uint8_t *data, size_t size);

// libFuzzer's entry: the home made once, then each input run from
// libFuzzer's own directory, where the next one starts too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        setUpHome();
        ready = true;
    }
    runOneInput(data, size);
    if (chdir(startCwd) != 0)
        abort();
    return 0;
}

#endif
