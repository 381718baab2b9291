// The settings file tkl.ini: the DOOM directory, kept as the 80 bytes of
// the path buffer the locator last tried (the path, a NUL, then whatever
// the buffer held behind it: blanks, or the tail of a longer earlier try).
// It lives in the start directory; at a drive's root that is "c:\tkl.ini".
#ifndef TK_DOOM_SETTINGS_H
#define TK_DOOM_SETTINGS_H

#include <stddef.h>

#include "doom/locator.h"

// The settings file's name, in the start directory.
const char SETTINGS_NAME[] = "tkl.ini";
// Drive letter, ":\", a directory of up to 79 characters, "\", the name.
const int SETTINGS_PATH_SIZE = 3 + 79 + 1 + 7 + 1;

// Read the first line of the settings file at dosPath as DOS text: at most
// DOOM_PATH_SIZE - 1 characters, up to its line feed; line (DOOM_PATH_SIZE
// bytes) gets it, and the path is that text up to its first NUL, blanks
// behind it cut off (a NUL takes the first of them). Returns
// false, line empty, when the file cannot be opened.
bool readSettingsLine(const char *dosPath, char *line);

// The settings path in the start directory: lower-case drive letter, ":\",
// dir, "\" and "tkl.ini"; at the root (dir empty) a single backslash, so
// "c:\tkl.ini". path holds SETTINGS_PATH_SIZE.
void buildSettingsPath(int drive, const char *dir, char *path);

// Replace the settings file at dosPath with the DOOM_PATH_SIZE bytes of
// doomPath, atomically. Returns false, the old file untouched and a
// one-line reason in why, when it could not be written.
bool writeSettings(const char *dosPath, const char *doomPath, char *why, size_t whySize);

#endif
