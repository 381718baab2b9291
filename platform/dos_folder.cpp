// A host folder's listing for a file chooser, on the directory reader that
// gives every name its 8.3 alias.
#include "platform/dos_folder.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/cp437.h"
#include "platform/dos_internal.h"
#include "platform/host_files.h"
#include "platform/text.h"

// Turns the sorted directory listing into an array of self-contained entries that the caller owns.
// The listing is emptied before anything can fail, so freeFolder may follow readFolder whatever it
// returned, and may be called twice.
bool readFolder(const char *hostDir, FolderListing *listing)
{
    listing->entries = nullptr;
    listing->count = 0;
    DirListing dir;
    // Cleared so that a failure which sets no errno is recognised below and reported as ENOMEM.
    errno = 0;
    if (!readDirListing(hostDir, &dir)) {
        if (errno == 0)
            errno = ENOMEM;
        return false;
    }
    FolderEntry *entries =
        (FolderEntry *)malloc(sizeof(FolderEntry) * (size_t)(dir.count > 0 ? dir.count : 1));
    if (!entries) {
        freeDirListing(&dir);
        errno = ENOMEM;
        return false;
    }
    int count = 0;
    for (int i = 0; i < dir.count; i++) {
        const DirEntry *from = &dir.entries[i];
        // count moves on only after an entry passes every check, so the next name overwrites a
        // slot left half filled.
        FolderEntry *to = &entries[count];
        if (from->name[0] == '.' || !utf8ToCp437(from->name, to->name, sizeof to->name) ||
            !copyText(to->hostName, sizeof to->hostName, from->name))
            continue;
        char path[HOST_PATH_SIZE];
        struct stat st;
        if (!joinPath(hostDir, from->name, path, sizeof path) || stat(path, &st) != 0)
            continue;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
            continue;
        to->folder = S_ISDIR(st.st_mode);
        copyText(to->alias, sizeof to->alias, from->shortName);
        count++;
    }
    // The names were copied into the entries, so the listing that held them can go.
    freeDirListing(&dir);
    listing->entries = entries;
    listing->count = count;
    return true;
}

void freeFolder(FolderListing *listing)
{
    free(listing->entries);
    listing->entries = nullptr;
    listing->count = 0;
}
