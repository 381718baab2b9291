// Finding the DOOM directory (the one holding DOOM.WAD), entering it at
// start-up, recording it in tkl.ini, and returning to the start directory.
#ifndef TK_DOOM_LOCATOR_H
#define TK_DOOM_LOCATOR_H

const int DOOM_PATH_SIZE = 80;

// True when searchOnPath finds "doom.wad".
bool doomWadOnPath();
// Record the start drive and directory, then make the DOOM directory
// current (tkl.ini or the user). 0 done, 1 the user gave up.
int locateDoom(short *startDrive, char *startDir);
// The dialog asking for the DOOM directory: a DOS path, or a host path
// starting with '/' (taken as that directory on C:, the host root, and
// kept in its DOS form). 0 with a path to try, 1 when Esc cancelled it.
int promptDoomPath(int *doomDrive, char *doomPath);
// selectDrive(drive), then changeDirectory to "x:\" + dir. 0 on success.
int changeDriveAndDir(int drive, const char *dir);

#endif
