// Files tkins writes outside the WAD (extracted sounds, a home directory,
// a PWAD), as trusted files (platform/trusted_file.h) with tkins's
// messages, and the small host-file helpers tkins needs besides.
#ifndef TK_INSERTER_FILES_H
#define TK_INSERTER_FILES_H

#include <stddef.h>

#include "platform/trusted_file.h"

// Write size bytes to a new temporary file beside path (mode 0666 less the
// umask, named in tkins's form) and flush it: staged, waiting for
// commitStaged. False with a reason in why (nothing is left behind).
bool stageFile(const char *path, const void *data, size_t size, TrustedFile *staged, char *why,
               size_t whySize);
// Make a symbolic link to target under a temporary name beside path.
// False with a reason in why.
bool stageLink(const char *path, const char *target, TrustedFile *staged, char *why, size_t whySize);
// Rename the staged file over its place. False with a reason (the staged
// file is then removed).
bool commitStaged(TrustedFile *staged, char *why, size_t whySize);
// Put the staged file in its place only when nothing is there yet. False
// with *existed set when something took the place meanwhile; the staged
// file is removed on false.
bool commitStagedNew(TrustedFile *staged, bool *existed, char *why, size_t whySize);
// Remove tkins's temporary files that dead runs left in the directory
// holding path (removeStaleTemps in tkins's form, for any name).
void removeStaleTempsBeside(const char *path);

// Make dir when it does not exist yet (its parent must exist); *made tells
// whether it was made here. False with a reason when it cannot be made or
// is not a directory.
bool ensureDirectory(const char *dir, bool *made, char *why, size_t whySize);
// Read the whole regular file at path into a malloc'd buffer (*data, *size;
// at least one byte is allocated). False with a reason in why.
bool readWholeFile(const char *path, unsigned char **data, size_t *size, char *why, size_t whySize);
// The name in dir that is name in any case (as a DOS path finds it), in
// found. False when dir holds none or cannot be read.
bool findNameInAnyCase(const char *dir, const char *name, char *found, size_t foundSize);

#endif
