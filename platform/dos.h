// DOS services over POSIX: drives mapped to host directories, a current
// directory per drive, DOS paths (drive letter, '\' or '/', any case, 8.3
// aliases or long names) resolved to host paths, the timer tick clock.
//
// By default C: is the host root "/" and no other drive exists. Drives
// are numbered from 0 = A:.
#ifndef TK_PLATFORM_DOS_H
#define TK_PLATFORM_DOS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// The drive letters A: to Z:, numbered 0 to 25.
const int DRIVE_COUNT = 26;
const int DOS_PATH_SIZE = 80;  // 79 characters and a NUL
const int DOS_NAME_SIZE = 13;  // an 8.3 name: 12 characters and a NUL

// ---- Drives (tests mount temporary directories) ------------------------

// Map drive to hostDir (an existing directory); its current directory
// becomes its root. Returns false when hostDir is not a directory.
bool mountDrive(int drive, const char *hostDir);
// Forget every drive, then mount C: at "/" with the host's current
// directory as C:'s current directory (the state at start-up).
void resetDrives();
// Forget every drive; no drive is current until one is mounted and selected.
void unmountAllDrives();

// ---- The DOS calls -----------------------------------------------------

// The current drive (0 is A:), or -1 when no drive is current.
int currentDrive();
// Makes drive current and follows its directory on the host; an invalid
// or unmounted drive changes nothing.
void selectDrive(int drive);
// Current directory of the current drive in long form (the host's names,
// code page 437 where it has the letters), without drive letter and
// leading backslash; empty at the root. buf holds 80. Returns buf, or
// null (buf empty) when no drive is current or it does not fit.
char *currentDirectory(char *buf);
// Upper-case drive letter, ":\" and currentDirectory. Returns 0, or -1
// (and buf empty) when that does not fit size.
int currentPath(char *buf, int size);
// Change the current directory of the drive the path names (the current
// drive when it names none); never changes the current drive. 0 on success;
// -1 when the directory is missing, ".." would leave the root, or its
// long form is too long for currentPath to name (over 76 characters).
int changeDirectory(const char *path);
// First regular, non-hidden file matching name (DOS wildcards in the last
// component). 0 when found, foundName (13 bytes) its 8.3 name; -1 otherwise.
// Wildcards match the 8.3 names, name and extension apart ("*" alone
// matches names without an extension); "first" is in sorted host order.
int findFile(const char *name, char *foundName);
// findFile, and longPath gets the long form of the found file's path
// (longDosPath). -2 when the file is found but its long form does not fit
// longSize (foundName is still set).
int findFileLong(const char *name, char *foundName, char *longPath, size_t longSize);
// What the DOS (or host) path names when something is there that is not
// a regular file, for a message: "a directory", "a named pipe (FIFO)", "a
// device", "a socket"; null when nothing is there or it is a regular file
// (links followed).
const char *specialFileKind(const char *dosPath);
// Try the current directory, then each directory of PATH (host syntax,
// ':' between directories). Returns true and the full host path in
// fullPath when found; a name with a directory part is looked for there only.
bool searchOnPath(const char *name, char *fullPath, size_t size);
// Write out the buffers of all open output streams.
void flushAllStreams();

// ---- Paths and files ---------------------------------------------------

// Resolve a DOS path (or a host path starting with '/') to a host path.
// The last component need not exist (a file about to be created keeps the
// name as given). Returns false when a drive or directory is missing.
bool dosPathToHost(const char *dosPath, char *hostPath, size_t size);
// The long form of an existing DOS path: upper-case drive letter, ":\"
// and the long names of every component, so it names the same file
// whatever appears beside it (an 8.3 alias can come to name another).
// A host path gives the drive whose root holds it. False when a component
// is missing or the result does not fit size.
bool longDosPath(const char *dosPath, char *longPath, size_t size);
// fopen on a DOS path, binary mode always; a file opened only to be read
// must be a regular file, opened so that it cannot block. Null when it
// cannot be opened (errno EISDIR for a directory, ENODEV for a FIFO, a
// device or a socket).
FILE *openDosFile(const char *dosPath, const char *mode);
// Replace the file at dosPath with size bytes from data as a trusted file
// (replaceFileAtomically: written beside, flushed, renamed over the old
// one; permissions kept, a link stays a link). On failure the old file is
// untouched, no temporary file is left, and why holds one line
// ("cannot write C:\HOME\wavlist.dat: No space left on device").
bool writeFileAtomically(const char *dosPath, const void *data, size_t size, char *why, size_t whySize);
// Copy the regular file at dosPath, byte for byte up to its first
// maxSize bytes, to a new file in its directory named stem + N + extension
// with the lowest N (1, 2, ...) not yet taken: an earlier copy is never
// overwritten. keptPath gets the copy's DOS path. False, nothing left
// behind and a one-line reason in why, on failure.
bool keepFileAside(const char *dosPath, const char *stem, const char *extension, uint64_t maxSize,
                   char *keptPath, size_t keptSize, char *why, size_t whySize);
// ---- Time --------------------------------------------------------------

// Timer ticks since start-up (the monotonic clock, or the virtual clock),
// 1193182 / 65536 = 18.2065 a second as the PC timer counted them.
long elapsedTicks();
// Milliseconds until the next tick boundary (0..55); 0 on the virtual clock.
int msUntilNextTick();
// Milliseconds until elapsedTicks() reaches tick, rounded up (0 when it has
// already, and on the virtual clock).
int msUntilTick(long tick);
// Tests: switch to a virtual clock that only advanceTicks moves.
void useVirtualTicks(bool on);
void advanceTicks(long ticks);

#endif
