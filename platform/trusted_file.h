// Trusted files: the one way Tonekiln (wavlist.dat, sounds.dat, tkl.ini)
// and tkins (extracted sounds, PWADs, the files of a home) replace a file
// that holds the user's data. The old file is never written over: the new
// bytes go to a temporary file beside it, are flushed to the disk, and only
// then is the temporary file renamed over the old one, so a crash, a kill
// or a full disk leaves the old file or the new one, never a part of
// either. The one write loop for a file descriptor lives here too, so the
// WAD writer shares it.
//
// The calling sequence:
//
//   TrustedFile f;
//   if (!createTrustedFile(&f, path, TEMP_FORM_TKINS, -1))  // create beside
//       return failure;                      // errno says why; nothing to undo
//   if (!writeTrustedFile(&f, data, size) ||  // write, as often as needed
//       !flushTrustedFile(&f) ||              // fsync and close: now staged
//       !renameTrustedFile(&f)) {             // rename over path: committed
//       int err = errno;
//       rollbackTrustedFile(&f);             // the temporary file removed,
//       return failure;                      // the old file untouched
//   }
//   syncDirectoryOf(path);                   // the rename itself on disk
//
// commitTrustedFile does flush, rename and directory sync in one call.
// Several files may be staged first (each flushed) and renamed after one
// another, with one syncDirectory at the end; a staged file that is not to
// take its place is rolled back. After a failed step, rollbackTrustedFile
// is always right; after a successful rename it does nothing.
//
// Temporary names. Each program has its form of name, and a writer holds
// an flock on its temporary file from its creation until its rename or
// removal. A clean-up removes only names of exactly its form whose lock it
// can take (their writer has died, whatever process ids and namespaces
// say), so that it finds what a killed run left behind and never a live
// run's staged file or a user's file of a name alike:
//   TEMP_FORM_HIDDEN  ".NAME.PID.N.tmp"            Tonekiln: hidden, N counts up
//   TEMP_FORM_TKINS   "NAME.tkins-PID-XXXXXX.tmp"  tkins: names the program that left it
// A staged link cannot be locked: one is removed when its writer's process
// is gone.
#ifndef TK_PLATFORM_TRUSTED_FILE_H
#define TK_PLATFORM_TRUSTED_FILE_H

#include <stddef.h>
#include <stdint.h>

#include "platform/host_files.h"

// What a tkins temporary name carries between the name it stands for and
// the writer's process id: "DSPISTOL.WAV.tkins-1234-a8Bx0q.tmp".
const char TEMP_MARK[] = ".tkins-";
// What every temporary name ends in.
const char TEMP_END[] = ".tmp";

// The two forms of temporary name (the list at the top of this header).
enum TempForm {
    TEMP_FORM_HIDDEN,  // ".NAME.PID.N.tmp" (Tonekiln)
    TEMP_FORM_TKINS,   // "NAME.tkins-PID-XXXXXX" (tkins)
};

// A file being written beside its place, or staged there waiting to be
// renamed over it.
struct TrustedFile {
    char path[HOST_PATH_SIZE];  // where it goes
    char temp[HOST_PATH_SIZE];  // where it is now; empty when nothing is left to undo
    int fd;                     // open while it is written; -1 once flushed (or a link)
    int lockFd;                 // holds the temporary file's lock until renamed or removed; -1 for none
    uint64_t size;              // bytes written so far
};

// Create a new temporary file beside path in form, exclusively. mode -1
// gives 0666 less the umask; otherwise the file gets exactly these
// permission bits (an old file's, kept). False with errno set
// (ENAMETOOLONG when the name does not fit); nothing is then left.
bool createTrustedFile(TrustedFile *file, const char *path, TempForm form, int mode);
// Make a symbolic link to target under a new temporary name beside path;
// it is staged at once (there is nothing to flush). False with errno set.
bool createTrustedLink(TrustedFile *file, const char *path, TempForm form, const char *target);
// Append size bytes. False with errno set (ENOSPC for a write that wrote nothing).
bool writeTrustedFile(TrustedFile *file, const void *data, size_t size);
// fsync and close the temporary file: it is staged. False with errno set.
bool flushTrustedFile(TrustedFile *file);
// Rename the staged file over its place. False with errno set.
bool renameTrustedFile(TrustedFile *file);
// Put the staged file in its place only when nothing is there yet (a hard
// link, then the temporary name removed; a rename after a look on a file
// system without hard links). False with *existed set when something is
// there; errno set otherwise.
bool renameTrustedFileNew(TrustedFile *file, bool *existed);
// Flush (when still open), rename, and sync the directory. False with
// errno set.
bool commitTrustedFile(TrustedFile *file);
// Close and remove the temporary file, if one is left. The place is untouched.
void rollbackTrustedFile(TrustedFile *file);

// Replace the file at the host path with size bytes from data, the whole
// sequence in one call (Tonekiln's form of temporary name): temporary
// files of this name left by writers that no longer run are removed, a
// new one is written beside the file, flushed and renamed over it, and the
// directory synced. An existing file keeps its permissions, owner and
// group (refused when the owner cannot be kept); a symbolic link stays a
// link, its target replaced; a directory, FIFO or device is refused. False
// with the reason in why ("No space left on device", "not a regular
// file"); the old file is then untouched and no temporary file is left.
bool replaceFileAtomically(const char *path, const void *data, size_t size, char *why, size_t whySize);

// fsync the directory dir, so that renames into it are on disk. A file
// system that cannot sync a directory is no error: the rename has happened.
void syncDirectory(const char *dir);
// The same for the directory holding path.
void syncDirectoryOf(const char *path);
// Remove from dir the temporary files (and links) in form that writers
// which no longer run left behind (see "Temporary names" above); with
// name, only those standing for name. The number removed.
int removeStaleTemps(const char *dir, TempForm form, const char *name);

// fdatasync fd (retried after a signal): the bytes written so far are on
// the disk. False with errno set. The WAD writer's flush.
bool syncFileData(int fd);
// Tests and benchmarks only: false makes syncFileData skip the fdatasync
// itself (the seam below still sees each); true (the default) again.
void setDataSync(bool on);

// Cut the file fd to size bytes in place (ftruncate, retried after a
// signal). False with errno set. The WAD writer's trim.
bool truncateFile(int fd, uint64_t size);

// Write all size bytes at offset (pwrite, retried after a signal and a
// short write). False with errno set (ENOSPC for a write that wrote
// nothing). The one write loop of both programs.
bool writeAllAt(int fd, const void *data, uint64_t size, uint64_t offset);

// ---- The write-fault seam (tests only) ---------------------------------

// The operations that write a file, each passed to the seam just before it
// is made, so that a test sees a missing fsync or a rename before the data
// are flushed, and can make any one of them fail. They are the steps of
// both programs' writers: the trusted files' and the WAD's (every write,
// data sync and truncate of its commit, docs/wad-update.md).
enum FileOp {
    FILE_OP_CREATE = 'c',     // a temporary file (or link) created beside its place
    FILE_OP_WRITE = 'w',      // one writeAllAt, a write of no bytes too
    FILE_OP_SYNC_FILE = 'f',  // a temporary file flushed to the disk (fsync)
    FILE_OP_RENAME = 'r',     // a temporary file put in its place (rename, or link)
    FILE_OP_SYNC_DIR = 'd',   // a directory flushed (fsync)
    FILE_OP_SYNC_DATA = 's',  // a file's data flushed in place (fdatasync, also when setDataSync is off)
    FILE_OP_TRUNCATE = 't',   // a file cut in place (ftruncate: the WAD's trim and revert)
};

// Tests only: called just before each operation. 0 lets it happen; any
// other answer is an errno that the operation fails with, not made. A test
// records the operations in order, fails one (a full disk at the write, an
// I/O error at the rename), or holds a writer at a step to kill it there.
// Null (the default): no seam.
extern int (*fileOpSeam)(FileOp op);

#endif
