// One running program a directory: an flock on a lock file in it, held
// open for the rest of the run, so that the lock goes with the process
// however it ends (an exit, a crash, SIGKILL) and the next program can take
// it at once. The file holds the holder's process id for the next one's
// message; it is never removed (a removed lock file races with the next
// one to open it).
#ifndef TK_PLATFORM_HOST_LOCK_H
#define TK_PLATFORM_HOST_LOCK_H

// What lockDirectory found.
enum DirectoryLock {
    DIRECTORY_LOCKED,      // ours until the process ends
    DIRECTORY_IN_USE,      // another process holds it
    DIRECTORY_UNLOCKABLE,  // no lock file can be opened or locked there (read-only, no flock)
};

// Take the lock of the host directory dir through the file name in it
// (made when missing). DIRECTORY_IN_USE: *holder is the holder's process
// id as its file says, 0 when it says none. A lock taken before in this
// process is let go first: a process holds one at a time.
DirectoryLock lockDirectory(const char *dir, const char *name, long *holder);

#endif
