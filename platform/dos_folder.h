// A host folder's listing for a file chooser: each visible name with the
// code page 437 form DOS shows, its 8.3 alias and whether it is a folder
// or a regular file. Hidden names (a leading '.'), names code page 437
// cannot show, and what is neither a folder nor a regular file (FIFOs,
// devices, sockets, dangling links) are left out: none of them could be
// typed or added.
#ifndef TK_PLATFORM_DOS_FOLDER_H
#define TK_PLATFORM_DOS_FOLDER_H

#include <stddef.h>

#include "platform/dos.h"

// Room for one name of a folder (the host's NAME_MAX and a NUL).
const int FOLDER_NAME_SIZE = 256;

// One name a folder holds.
struct FolderEntry {
    char name[FOLDER_NAME_SIZE];      // the long name in code page 437, as shown
    char hostName[FOLDER_NAME_SIZE];  // the name as the folder holds it (UTF-8)
    char alias[DOS_NAME_SIZE];        // its 8.3 name, as findFile reports it
    bool folder;                      // a directory, or a link to one
};

// The entries of one folder, in the host's byte order of names.
struct FolderListing {
    FolderEntry *entries;  // count of them, malloc'd (null when count is 0)
    int count;
};

// Read the host folder hostDir. False with errno set (and an empty
// listing) when it cannot be read or memory runs out.
bool readFolder(const char *hostDir, FolderListing *listing);
// Free what readFolder allocated; the listing is empty afterwards.
void freeFolder(FolderListing *listing);

#endif
