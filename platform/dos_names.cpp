// The 8.3 names DOS sees: host directory listings with the short name of
// every entry (names that fit 8.3 keep them, the others get "~N" aliases),
// and finding an entry by either name.
#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/cp437.h"
#include "platform/dos_internal.h"

// Characters a DOS short name may hold besides letters and digits.
static const char DOS_NAME_SPECIALS[] = "!#$%&'()-@^_`{}~";

char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }

bool asciiEqualNoCase(const char *a, const char *b)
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

bool hasHighBytes(const char *text)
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
