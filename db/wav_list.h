// The wav list file (wavlist.dat, and its read-only backup wav.bak): per
// slot, entry groups of three lines (mark+name, path, description) and an
// end line "]". Written lines end in CR CR LF; read as DOS text.
#ifndef TK_DB_WAV_LIST_H
#define TK_DB_WAV_LIST_H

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
// rejected file show the corruption notice and read wav.bak. Ends the
// process on the fatal errors.
void loadWavList();
// Show the corruption notice and fill the slot database from wav.bak in
// the current directory, which is trusted for its marks. Ends the process
// when wav.bak is missing or corrupt.
void loadWavBackup();
// Write the database to homeDir + "wavlist.dat" atomically. Returns 1, or
// 0 after a message box saying why it could not be saved (old file kept).
int saveWavList();

// How the readers end the process on a fatal error (the messages "Fatal
// Error! ..." and "Insufficient memory for name"). The default leaves the
// screen's text on the terminal (closeConsole) and exits with the status.
// Tests and the fuzzer install a handler that does not return (it exits
// or jumps out); null restores the default.
void setFatalExitHandler(void (*handler)(int status));

#endif
