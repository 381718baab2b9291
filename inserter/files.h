// Files tkins writes outside the WAD (extracted sounds, a home directory,
// a PWAD): each is written to a temporary name in its own directory,
// flushed to disk and only then renamed over its place, so a crash or a
// full disk leaves the old file or the new one, never a part of it.
#ifndef TK_INSERTER_FILES_H
#define TK_INSERTER_FILES_H

#include <stddef.h>

const int HOST_PATH_SIZE = 4096;

// What a temporary name carries between the name it stands for and the
// writer's process id: "DSPISTOL.WAV.tkins-1234-a8Bx0q".
const char TEMP_MARK[] = ".tkins-";

// A file written to a temporary name beside its place and flushed, waiting
// to be renamed over it. temp is empty when nothing waits.
struct StagedFile {
    char path[HOST_PATH_SIZE];  // where it goes
    char temp[HOST_PATH_SIZE];  // where it is now
};

// Write size bytes to a new temporary file beside path (mode 0666 less the
// umask) and fsync it. False with a reason in why (nothing is left behind).
bool stageFile(const char *path, const void *data, size_t size, StagedFile *staged,
               char *why, size_t whySize);
// Make a symbolic link to target under a temporary name beside path.
// False with a reason in why.
bool stageLink(const char *path, const char *target, StagedFile *staged, char *why, size_t whySize);
// Remove a staged file that is not to take its place.
void discardStaged(StagedFile *staged);
// Rename the staged file over its place. False with a reason (the staged
// file is then removed).
bool commitStaged(StagedFile *staged, char *why, size_t whySize);
// Put the staged file in its place only when nothing is there yet (a hard
// link, then the temporary name removed). False with *existed set when
// something took the place meanwhile; the staged file is removed on false.
bool commitStagedNew(StagedFile *staged, bool *existed, char *why, size_t whySize);
// Remove from dir the temporary files (and links) that runs which have
// died left behind: names of ours whose process no longer exists. The
// number removed.
int removeStaleTemps(const char *dir);
// The same for the directory holding path.
void removeStaleTempsBeside(const char *path);
// fsync the directory holding path, so renames into it are on disk.
void syncDirectoryOf(const char *path);
// fsync the directory itself.
void syncDirectory(const char *dir);

// Make dir when it does not exist yet (its parent must exist); *made tells
// whether it was made here. False with a reason when it cannot be made or
// is not a directory.
bool ensureDirectory(const char *dir, bool *made, char *why, size_t whySize);
// dir + "/" + name into path (no second slash when dir ends in one). False
// when it does not fit.
bool joinPath(const char *dir, const char *name, char *path, size_t size);
// Read the whole regular file at path into a malloc'd buffer (*data, *size;
// at least one byte is allocated). False with a reason in why.
bool readWholeFile(const char *path, unsigned char **data, size_t *size, char *why, size_t whySize);
// The name in dir that is name in any case (as a DOS path finds it), in
// found. False when dir holds none or cannot be read.
bool findNameInAnyCase(const char *dir, const char *name, char *found, size_t foundSize);

#endif
