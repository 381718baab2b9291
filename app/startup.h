// Start-up: the data files of the home directory loaded, and what the
// database answered shown to the user.
#ifndef TK_APP_STARTUP_H
#define TK_APP_STARTUP_H

// Load sounds.dat and the wav list (loadDataFiles, loadWavList) and tell
// what happened: a missing file or a home path too long on stderr; a
// rejected wavlist.dat with the corruption notice, then where it was kept
// (or why it could not be); a fatal answer with its message on the screen,
// which is then left on the terminal (closeConsole). True to go on; false
// with the exit status the program ends with in *exitStatus.
bool loadStartupData(int *exitStatus);

#endif
