// Paths as the user is shown them: a DOS path's host form, with "~" for
// the home directory, alone or inside a message.
#include "platform/dos_shown.h"

#include <stdio.h>
#include <string.h>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/host_files.h"
#include "platform/text.h"

static bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether text starts with a drive letter, ':' and a separator.
static bool startsWithDrive(const char *text)
{
    return isDriveLetter(text[0]) && text[1] == ':' && (text[2] == '\\' || text[2] == '/');
}

// The host form of a path whose folders are not all there: the host root
// of its drive, then the rest of it as written (code page 437). False
// when the drive is not mounted or it does not fit.
static bool writtenHostForm(const char *dosPath, char *out, size_t size)
{
    if (!startsWithDrive(dosPath))
        return false;
    char root[4] = { dosPath[0], ':', '\\', '\0' };
    char rootHost[HOST_PATH_SIZE];
    char shownRoot[HOST_PATH_SIZE];
    if (!dosPathToHost(root, rootHost, sizeof rootHost) ||
        !utf8ToCp437(rootHost, shownRoot, sizeof shownRoot))
        return false;
    size_t length = strlen(shownRoot);
    if (length > 0 && shownRoot[length - 1] == '/')
        shownRoot[length - 1] = '\0';
    if (!copyText(out, size, shownRoot) || !appendText(out, size, "/") || !appendText(out, size, dosPath + 3))
        return false;
    for (char *c = out; *c; c++)
        if (*c == '\\')
            *c = '/';
    return true;
}

bool hostFormOf(const char *dosPath, const char *home, char *out, size_t size)
{
    char host[HOST_PATH_SIZE];
    char shown[HOST_PATH_SIZE];
    bool made = (dosPathToHost(dosPath, host, sizeof host) && utf8ToCp437(host, shown, sizeof shown)) ||
                writtenHostForm(dosPath, shown, sizeof shown);
    if (!made) {
        copyText(out, size, dosPath);
        return false;
    }
    // The home as "~", in code page 437 as the path is.
    char homeShown[HOST_PATH_SIZE];
    size_t homeLength = 0;
    if (home && home[0] != '\0' && utf8ToCp437(home, homeShown, sizeof homeShown)) {
        homeLength = strlen(homeShown);
        while (homeLength > 1 && homeShown[homeLength - 1] == '/')
            homeShown[--homeLength] = '\0';
    }
    bool underHome = homeLength > 1 && strncmp(shown, homeShown, homeLength) == 0 &&
                     (shown[homeLength] == '/' || shown[homeLength] == '\0');
    bool fits = underHome ? copyText(out, size, "~") && appendText(out, size, shown + homeLength)
                          : copyText(out, size, shown);
    if (!fits)
        copyText(out, size, dosPath);
    return fits;
}

bool hostNameOf(const char *dosPath, char *out, size_t size)
{
    char shown[HOST_PATH_SIZE];
    if (!hostFormOf(dosPath, nullptr, shown, sizeof shown)) {
        if (size > 0)
            out[0] = '\0';
        return false;
    }
    const char *slash = strrchr(shown, '/');
    const char *name = slash ? slash + 1 : shown;
    if (name[0] == '\0' || !copyText(out, size, name)) {
        if (size > 0)
            out[0] = '\0';
        return false;
    }
    return true;
}

// Where the DOS path that starts at text ends: the next ": ", line end or
// the text's end.
static size_t pathLength(const char *text)
{
    size_t n = 0;
    while (text[n] != '\0' && text[n] != '\n' && text[n] != '\r' && !(text[n] == ':' && text[n + 1] == ' '))
        n++;
    return n;
}

void hostFormsInText(const char *text, const char *home, char *out, size_t size)
{
    if (size == 0)
        return;
    out[0] = '\0';
    size_t used = 0;
    for (size_t i = 0; text[i] != '\0';) {
        bool pathStarts = startsWithDrive(text + i) && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '(' ||
                                                        text[i - 1] == '"' || text[i - 1] == '\'');
        if (pathStarts) {
            size_t length = pathLength(text + i);
            char dosPath[HOST_PATH_SIZE];
            if (length < sizeof dosPath) {
                memcpy(dosPath, text + i, length);
                dosPath[length] = '\0';
                char shown[HOST_PATH_SIZE];
                hostFormOf(dosPath, home, shown, sizeof shown);
                appendText(out, size, shown);
                used = strlen(out);
                i += length;
                continue;
            }
        }
        if (used + 1 < size) {
            out[used++] = text[i];
            out[used] = '\0';
        }
        i++;
    }
}
