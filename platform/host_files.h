// Host files: the small helpers every part uses on host paths and
// descriptors, one of each: joining a directory and a name, the directory
// of a path, the same-file test, the open of a user-named file that
// cannot block, and muting stderr while a library that talks runs.
#ifndef TK_PLATFORM_HOST_FILES_H
#define TK_PLATFORM_HOST_FILES_H

#include <stddef.h>
#include <sys/stat.h>

// Room for a host path (the kernel's PATH_MAX).
const int HOST_PATH_SIZE = 4096;

// What openRegularFile gives for a file that is there but is not a regular
// file (a directory, FIFO, device or socket); -1 is an open that failed.
const int NOT_A_REGULAR_FILE = -2;

// dir + "/" + name into path (no second slash when dir ends in one; ""
// stands for the root). False when it does not fit.
bool joinPath(const char *dir, const char *name, char *path, size_t size);

// The directory part of path: "." for a bare name, "/" for a name in the
// root. False when it does not fit size.
bool directoryOf(const char *path, char *dir, size_t size);

// Whether paths a and b name one existing file (device and inode, links
// followed).
bool sameFile(const char *a, const char *b);

// Open the file at path with flags (O_RDONLY or O_RDWR; close-on-exec and
// no controlling terminal are added) so that the open cannot block: a FIFO
// or a device cannot hang it, and what is not a regular file is refused
// before anything is read. The descriptor (blocking again, *st its
// status), -1 with errno set when the open failed, or NOT_A_REGULAR_FILE.
int openRegularFile(const char *path, int flags, struct stat *st);

// Send stderr to /dev/null while a library that writes its own complaints
// there runs. Returns the saved descriptor for unmuteStderr, or -1 when
// nothing was redirected.
int muteStderr();
// Put stderr back as muteStderr found it (nothing for -1).
void unmuteStderr(int saved);

#endif
