// The wav list file (wavlist.dat, and its read-only backup wav.bak): per
// slot, entry groups of three lines (mark+name, path, description) and an
// end line "]". Written lines end in CR CR LF; read as DOS text.
#ifndef TK_DB_WAV_LIST_H
#define TK_DB_WAV_LIST_H

#include <stddef.h>
#include <stdio.h>

// A text data file being read: the stream and whether the data has ended
// (end of file or a Ctrl-Z byte).
struct DataFile {
    FILE *file;  // null when it failed to open
    int ended;   // nonzero once a read met the end of the data
};

// Read one line into field (capacity characters and a NUL): CR ignored
// anywhere, LF ends the line, Ctrl-Z ends the data. A full field ends the
// read, consuming the LF that follows it if any. Empty after the end.
void readDataLine(DataFile *in, char *field, int capacity);

// Fill the slot database from wavlist.dat in the current directory; on a
// rejected file copy it aside (rejectedListCopy), show the corruption
// notice and read wav.bak. Ends the process on the fatal errors.
void loadWavList();
// Show the corruption notice and fill the slot database from wav.bak in
// the current directory, which is trusted for its marks. Ends the process
// with EXIT_BAD_BACKUP when wav.bak is missing or corrupt (nothing written).
void loadWavBackup();
// What writeWavList did.
enum WavListSave {
    WAV_LIST_NOT_WRITTEN = 0,  // the write failed (disk full, read-only ...)
    WAV_LIST_SAVED = 1,
    WAV_LIST_UNREADABLE = 2,   // the next start would not read it back as it is
    WAV_LIST_NOT_KEPT = 3,     // a rejected wavlist.dat has no copy yet, and none could be made
};
// Write the database to homeDir + "wavlist.dat" atomically, after checking
// that the reader takes those bytes back entry for entry. A path that is
// homeDir + the entry's name is written as an empty line. Anything but
// WAV_LIST_SAVED leaves the old file as it was, why saying why in one line.
int writeWavList(char *why, size_t whySize);
// writeWavList; 1 when saved, else 0 after a message box saying why.
int saveWavList();

// A rejected wavlist.dat is copied, before anything can replace it, to
// homeDir + KEPT_LIST_STEM + N + KEPT_LIST_EXTENSION with the first free N.
const char KEPT_LIST_STEM[] = "wavlist-rejected-";
const char KEPT_LIST_EXTENSION[] = ".dat";
// After loadWavList: the copy's DOS path, "" when nothing was rejected (or
// there was no file to keep).
const char *rejectedListCopy();
// After loadWavList: why the rejected file could not be copied, "" when it
// was (or nothing was rejected). Saves are refused until a copy is made.
const char *rejectedListFailure();
// Forget the rejected file (tests, and the start of every loadWavList).
void forgetRejectedList();

// Exit statuses of the start-up failures that end the program.
const int EXIT_OUT_OF_MEMORY = 1;  // "Insufficient memory for name"
const int EXIT_MISSING_DATA = 2;   // sounds.dat or wavlist.dat missing (or a directory)
const int EXIT_BAD_BACKUP = 3;     // wavlist.dat rejected and wav.bak missing or corrupt
const int EXIT_PATH_TOO_LONG = 4;  // the start directory's path does not fit 79 characters

// How the readers end the process on a fatal error (the messages "Fatal
// Error! ..." and "Insufficient memory for name"). The default leaves the
// screen's text on the terminal (closeConsole) and exits with the status.
// Tests and the fuzzer install a handler that does not return (it exits
// or jumps out); null restores the default.
void setFatalExitHandler(void (*handler)(int status));

#endif
