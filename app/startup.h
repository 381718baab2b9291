// Start-up: the data files of the home directory loaded, and what the
// database answered shown to the user.
#ifndef TK_APP_STARTUP_H
#define TK_APP_STARTUP_H

// The lock file in the home directory that keeps one Tonekiln a home.
const char HOME_LOCK_NAME[] = ".tonekiln.lock";

// Load sounds.dat and the wav list (loadDataFiles, loadWavList) and tell
// what happened: a missing file or a home path too long on stderr; a
// rejected wavlist.dat with the corruption notice, then where it was kept
// (or why it could not be); a fatal answer with its message on the screen,
// which is then left on the terminal (closeConsole). Between the two the
// home is locked for this run (HOME_LOCK_NAME): while another Tonekiln
// runs in it, that is said on stderr and the start ends with
// EXIT_HOME_IN_USE, before anything is written (two would each save over
// the other's changes). A home where no lock can be taken (read-only) is
// used unlocked: nothing can be saved there either. True to go on; false
// with the exit status the program ends with in *exitStatus.
bool loadStartupData(int *exitStatus);

#endif
