// libFuzzer target: the settings file tkl.ini on arbitrary bytes.
//
// The input is tkl.ini in a temporary start directory mounted as C:,
// which also holds DOOM\DOOM.WAD and a few other directories. First
// readSettingsLine must give exactly the file's first line as DOS text
// (CR ignored, LF or Ctrl-Z ends it, at most 79 characters), terminated
// in its buffer. Then the locator runs on it as at start-up: the path it
// names is tried (drive, directory, DOOM.WAD), and when the try fails the
// question whether to try again is answered no. A successful try must leave a directory
// holding DOOM.WAD current and an 80-byte tkl.ini whose line is that path;
// the way back to the start directory must work either way.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "doom/locator.h"
#include "doom/settings.h"
#include "platform/console.h"
#include "platform/doom_names.h"
#include "platform/dos.h"
#include "platform/scripted.h"
#include "tests/fuzz/fuzz_home.h"

static const int DRIVE_C = 2;

static void makeDir(const char *relative)
{
    char path[256];
    snprintf(path, sizeof path, "%s/%s", hostDir, relative);
    if (mkdir(path, 0755) != 0)
        abort();
}

static size_t readHostFile(const char *relative, char *out, size_t size)
{
    char path[256];
    snprintf(path, sizeof path, "%s/%s", hostDir, relative);
    FILE *f = fopen(path, "rb");
    if (f == nullptr)
        return 0;
    size_t n = fread(out, 1, size, f);
    fclose(f);
    return n;
}

// The start directory lives in memory where it can: a found DOOM
// directory rewrites tkl.ini with an fsync.
static void setUpHome()
{
    makeFuzzHome("settings");
    makeDir("DOOM");
    writeHostFile("DOOM/DOOM.WAD", (const uint8_t *)"IWAD", 4);
    makeDir("EMPTY");
    makeDir("a long directory name");
    writeHostFile("a long directory name/doom.wad", (const uint8_t *)"IWAD", 4);
}

// The first line of data as DOS text, cut at its first NUL as the path
// is, blanks behind the path left out.
static size_t expectedLine(const uint8_t *data, size_t size, char *out)
{
    size_t n = 0;
    for (size_t i = 0; i < size && n < (size_t)DOOM_PATH_SIZE - 1; i++) {
        if (data[i] == '\r')
            continue;
        if (data[i] == '\n' || data[i] == 0x1A)
            break;
        out[n++] = (char)data[i];
    }
    out[n] = '\0';
    n = strlen(out);
    while (n > 0 && out[n - 1] == ' ')
        out[--n] = '\0';
    return n;
}

static void runOneInput(const uint8_t *data, size_t size)
{
    unmountAllDrives();
    if (!mountDrive(DRIVE_C, hostDir))
        abort();
    selectDrive(DRIVE_C);
    startScriptedConsole();
    writeHostFile(SETTINGS_NAME, data, size);

    // The reader alone.
    char line[DOOM_PATH_SIZE + 1];
    memset(line, 'U', sizeof line);
    if (!readSettingsLine(SETTINGS_NAME, line))
        abort();
    if (memchr(line, '\0', DOOM_PATH_SIZE) == nullptr)
        abort();
    char expected[DOOM_PATH_SIZE];
    expectedLine(data, size, expected);
    if (strcmp(line, expected) != 0)
        abort();

    // The locator on it, as at start-up; a failed try is given up. It
    // answers without a dialog: a wait for a key aborts.
    DoomSearch search;
    memset(&search, 'U', sizeof search);
    DoomAnswer answer = startDoomSearch(&search);
    if (answer == DOOM_ASK) {
        // tkl.ini is there, so the only question is whether to try again.
        if (search.reason != DOOM_RETRY_WANTED)
            abort();
        answer = answerDoomRetry(&search, false);
    }
    if (search.startDrive != DRIVE_C || search.startDir[0] != '\0')
        abort();
    if (answer == DOOM_FOUND) {
        char found[DOS_NAME_SIZE];
        if (findFile(DOOM_WAD_NAME, found) != 0)
            abort();
        char written[DOOM_PATH_SIZE + 8];
        if (readHostFile(SETTINGS_NAME, written, sizeof written) != (size_t)DOOM_PATH_SIZE)
            abort();
        // The long path of the directory entered, whatever the line said.
        char entered[DOS_PATH_SIZE];
        if (currentPath(entered, sizeof entered) != 0)
            abort();
        if (memchr(written, '\0', DOOM_PATH_SIZE) == nullptr || strcmp(written, entered) != 0)
            abort();
    } else if (answer != DOOM_GIVEN_UP) {
        abort();
    }
    if (!changeDriveAndDir(search.startDrive, search.startDir))
        abort();
    char dir[DOS_PATH_SIZE];
    if (currentDrive() != DRIVE_C || currentDirectory(dir) == nullptr || dir[0] != '\0')
        abort();
}
