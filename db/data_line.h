// The line reader of the text data files (sounds.dat, wavlist.dat, wav.bak,
// tkl.ini), DOS text read by hand: CR is ignored wherever it stands, LF
// ends a line, Ctrl-Z ends the data.
#ifndef TK_DB_DATA_LINE_H
#define TK_DB_DATA_LINE_H

#include <stdio.h>

// A text data file being read: the stream and whether the data has ended
// (end of file or a Ctrl-Z byte).
struct DataFile {
    FILE *file;  // null when it failed to open
    bool ended;  // true once a read met the end of the data
};

// Read one line into field (capacity characters and a NUL): CR ignored
// anywhere, LF ends the line, Ctrl-Z ends the data. A full field ends the
// read, consuming the LF that follows it if any. Empty after the end.
void readDataLine(DataFile *in, char *field, int capacity);

#endif
