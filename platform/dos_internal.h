// What the parts of the DOS emulation share: host directory listings with
// the 8.3 name DOS sees for every entry (dos_names.cpp), the resolution of
// one DOS path component inside a host directory (dos.cpp), and the ASCII
// case rules of DOS names.
#ifndef TK_PLATFORM_DOS_INTERNAL_H
#define TK_PLATFORM_DOS_INTERNAL_H

#include <stddef.h>

#include "platform/dos.h"

// One entry of a host directory.
struct DirEntry {
    const char *name;               // the host name, as the directory holds it
    char shortName[DOS_NAME_SIZE];  // its 8.3 name, upper case
};

// The entries of one host directory ("." and ".." left out), sorted by
// host name byte by byte, so the 8.3 names are the same on every read.
struct DirListing {
    DirEntry *entries;  // count entries, malloc'd
    int count;
    char *names;  // storage of every entry's name, malloc'd
};

// Read hostDir and give every entry its 8.3 name. Returns false when the
// directory cannot be read (or memory runs out); listing is then empty.
bool readDirListing(const char *hostDir, DirListing *listing);
void freeDirListing(DirListing *listing);

// The entry that component names: its 8.3 name (any case) first, then its
// host name without regard to case. -1 when none does.
int findDirEntry(const DirListing *listing, const char *component);

// The host name in hostDir that the DOS path component names: the exact
// host name when it exists, otherwise as findDirEntry. Returns false when
// nothing matches.
bool resolveComponent(const char *hostDir, const char *component, char *hostName, size_t size);

// c in upper case when it is an ASCII letter; any other byte as it is.
char asciiUpper(char c);
// Whether a and b are one text when ASCII letters are compared without
// regard to case (other bytes must match exactly).
bool asciiEqualNoCase(const char *a, const char *b);
// Whether text holds a byte from 0x80 (a CP437 letter, or UTF-8).
bool hasHighBytes(const char *text);

// Split a DOS path into the part up to and including the last separator
// (or the drive prefix "X:") and the last component. Returns the offset of
// the last component in path.
size_t lastComponentOffset(const char *path);

#endif
