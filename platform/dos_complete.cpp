// Completing a typed path: the home directory for "~", the last name of
// the path from its folder's names, the longest common start of several.
#include "platform/dos_complete.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/dos_internal.h"
#include "platform/host_files.h"
#include "platform/text.h"

bool expandHome(const char *typed, const char *home, char *out, size_t size)
{
    if (typed[0] == '~' && (typed[1] == '\0' || typed[1] == '/') && home && home[0] != '\0') {
        // "~/x" with a home of "/" is "/x", not "//x".
        size_t homeLength = strlen(home);
        const char *rest = typed + 1;
        if (home[homeLength - 1] == '/' && rest[0] == '/')
            rest++;
        return copyText(out, size, home) && appendText(out, size, rest);
    }
    return copyText(out, size, typed);
}

size_t lastNameOffset(const char *typed) { return lastComponentOffset(typed); }

static bool startsWith(const char *name, const char *word, bool anyCase)
{
    for (; *word; word++, name++) {
        if (*name == '\0')
            return false;
        if (anyCase ? asciiUpper(*name) != asciiUpper(*word) : *name != *word)
            return false;
    }
    return true;
}

// Whether name is one word may complete to.
static bool matchesWord(const CompletionName *name, const char *word, bool anyCase)
{
    if (name->name[0] == '.' && word[0] != '.')
        return false;
    return startsWith(name->name, word, anyCase);
}

// Whether any of the names matches word.
static bool anyMatch(const char *word, const CompletionName *names, int count, bool anyCase)
{
    for (int i = 0; i < count; i++)
        if (matchesWord(&names[i], word, anyCase))
            return true;
    return false;
}

CompletionAnswer completeWord(const char *word, const CompletionName *names, int count, char separator,
                              char *completed, size_t size, int *matches)
{
    bool anyCase = !anyMatch(word, names, count, false);
    int found = 0;
    for (int i = 0; i < count; i++)
        if (matchesWord(&names[i], word, anyCase))
            found++;
    *matches = found;
    if (found == 0)
        return COMPLETION_NO_MATCH;
    // The longest start every match shares, in the first match's spelling.
    const CompletionName *first = nullptr;
    size_t common = 0;
    for (int i = 0; i < count; i++) {
        if (!matchesWord(&names[i], word, anyCase))
            continue;
        if (!first) {
            first = &names[i];
            common = strlen(first->name);
            continue;
        }
        size_t same = 0;
        while (same < common && names[i].name[same] != '\0' &&
               (anyCase ? asciiUpper(names[i].name[same]) == asciiUpper(first->name[same])
                        : names[i].name[same] == first->name[same]))
            same++;
        common = same;
    }
    if (common + 2 > size)
        return COMPLETION_TOO_LONG;
    memcpy(completed, first->name, common);
    completed[common] = '\0';
    if (found > 1)
        return COMPLETION_SEVERAL;
    if (first->folder) {
        completed[common] = separator;
        completed[common + 1] = '\0';
    }
    return COMPLETION_UNIQUE;
}

// The separator a folder added to text gets: '\' when text is a DOS path.
static char separatorOf(const char *text)
{
    bool dosPath = strchr(text, '\\') != nullptr ||
                   (((text[0] | 0x20) >= 'a' && (text[0] | 0x20) <= 'z') && text[1] == ':');
    return dosPath ? '\\' : '/';
}

// The names of the host folder dir, in code page 437 (names it cannot show
// cannot be typed either and are left out). *names is malloc'd.
static bool readNames(const char *dir, CompletionName **names, int *count)
{
    DirListing listing;
    if (!readDirListing(dir, &listing))
        return false;
    *names = (CompletionName *)malloc(sizeof(CompletionName) * (listing.count > 0 ? listing.count : 1));
    *count = 0;
    if (!*names) {
        freeDirListing(&listing);
        return false;
    }
    for (int i = 0; i < listing.count; i++) {
        CompletionName *name = &(*names)[*count];
        if (!utf8ToCp437(listing.entries[i].name, name->name, sizeof name->name))
            continue;
        char path[HOST_PATH_SIZE];
        struct stat st;
        name->folder = joinPath(dir, listing.entries[i].name, path, sizeof path) && stat(path, &st) == 0 &&
                       S_ISDIR(st.st_mode);
        (*count)++;
    }
    freeDirListing(&listing);
    return true;
}

CompletionAnswer completePath(char *text, size_t size, const char *home, CompletionList *list)
{
    if (list) {
        list->count = 0;
        list->total = 0;
    }
    if (strcmp(text, "~") == 0 && home && home[0] != '\0') {
        if (!copyText(text, size, "~/")) {
            copyText(text, size, "~");
            return COMPLETION_TOO_LONG;
        }
        return COMPLETION_UNIQUE;
    }
    size_t offset = lastNameOffset(text);
    char folderPart[HOST_PATH_SIZE];
    char expanded[HOST_PATH_SIZE];
    char hostFolder[HOST_PATH_SIZE];
    if (offset >= sizeof folderPart)
        return COMPLETION_NO_FOLDER;
    memcpy(folderPart, text, offset);
    folderPart[offset] = '\0';
    // The folder part as a host path ("~/" expanded, CP437 letters as the
    // host spells them); "" is the current directory.
    if (!expandHome(folderPart, home, expanded, sizeof expanded) ||
        !dosPathToHost(expanded, hostFolder, sizeof hostFolder))
        return COMPLETION_NO_FOLDER;
    CompletionName *names = nullptr;
    int count = 0;
    if (!readNames(hostFolder[0] ? hostFolder : ".", &names, &count))
        return COMPLETION_NO_FOLDER;
    char word[COMPLETION_NAME_SIZE];
    copyText(word, sizeof word, text + offset);
    char completed[COMPLETION_NAME_SIZE + 1];
    int matches = 0;
    CompletionAnswer answer =
        completeWord(word, names, count, separatorOf(text), completed, sizeof completed, &matches);
    if (answer == COMPLETION_UNIQUE || answer == COMPLETION_SEVERAL) {
        if (offset + strlen(completed) + 1 > size)
            answer = COMPLETION_TOO_LONG;
        else
            copyText(text + offset, size - offset, completed);
    }
    if (list && matches > 0) {
        list->total = matches;
        bool anyCase = !anyMatch(word, names, count, false);
        for (int i = 0; i < count && list->count < COMPLETION_LIST_SIZE; i++)
            if (matchesWord(&names[i], word, anyCase))
                list->names[list->count++] = names[i];
    }
    free(names);
    return answer;
}
