// Finding files the DOS way: findFile with wildcards over 8.3 names,
// searchOnPath over the current directory and PATH, flushing streams.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/dos.h"
#include "platform/dos_internal.h"
#include "platform/text.h"

const int FCB_NAME_SIZE = 11;  // 8 name and 3 extension characters, blank-padded

static char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }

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
            out[i++] = upperAscii(*p);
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
    char path[PATH_MAX];
    struct stat st;
    int n = snprintf(path, sizeof path, "%s%s%s", dir, strcmp(dir, "/") == 0 ? "" : "/", name);
    return n > 0 && (size_t)n < sizeof path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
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
    int n = snprintf(fullPath, size, "%s%s%s", dir, strcmp(dir, "/") == 0 ? "" : "/", hostName);
    if (n < 0 || (size_t)n >= size) {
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
