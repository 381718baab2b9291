// The wav list file (wavlist.dat, and its read-only backup wav.bak): per
// slot, entry groups of three lines (mark+name, path, description) and an
// end line "]". Written lines end in CR CR LF; read as DOS text.
#ifndef TK_DB_WAV_LIST_H
#define TK_DB_WAV_LIST_H

#include <stddef.h>

// How loadWavList took the wav list. Only the first two leave a database
// to go on with; the others end the program with wavListExitStatus.
enum WavListLoad {
    LIST_TAKEN = 0,                 // wavlist.dat read as it is
    LIST_FROM_BACKUP = 1,           // wavlist.dat rejected (and kept aside), wav.bak read
    LIST_OUT_OF_MEMORY = 2,         // no memory for an entry of wavlist.dat
    LIST_BACKUP_MISSING = 3,        // wavlist.dat rejected, wav.bak cannot be opened
    LIST_BACKUP_CORRUPT = 4,        // wavlist.dat rejected, wav.bak rejected too
    LIST_BACKUP_OUT_OF_MEMORY = 5,  // wavlist.dat rejected, no memory for an entry of wav.bak
    LIST_BACKUP_NOT_A_FILE = 6,     // wavlist.dat rejected, wav.bak a FIFO, device or directory
};

// Fill the slot database from wavlist.dat in the current directory. A
// rejected file is copied aside (rejectedListCopy) and the database is
// filled from wav.bak instead, which is trusted for its marks. Nothing is
// shown: the caller tells the user what the answer means.
WavListLoad loadWavList();
// The exit status that a load answer ends the program with; 0 for the
// answers that go on.
int wavListExitStatus(WavListLoad load);
// What writeWavList did.
enum WavListSave {
    WAV_LIST_SAVED,        // the new file is in place
    WAV_LIST_NOT_WRITTEN,  // the write failed (disk full, read-only ...)
    WAV_LIST_UNREADABLE,   // the next start would not read it back as it is
    WAV_LIST_NOT_KEPT,     // a rejected wavlist.dat has no copy yet, and none could be made
};
// Write the database to homeDir + "wavlist.dat" atomically, after checking
// that the reader takes those bytes back entry for entry. A path that is
// homeDir + the entry's name is written as an empty line. Anything but
// WAV_LIST_SAVED leaves the old file as it was, why saying why in one line.
WavListSave writeWavList(char *why, size_t whySize);
// After writeWavList: how many entries it wrote with a ' ' in place of a
// mark that was neither ' ' nor '*' (0 when it stopped before writing).
int blankedMarkCount();
// Whether text can be a line of the list as it is: the reader drops CR,
// ends a line at LF and the data at Ctrl-Z. An added entry with a text that
// cannot is left out of the file by writeWavList, so that it cannot block
// every save; add refuses such a file in the first place.
bool lineStorable(const char *text);
// After writeWavList: how many added entries it left out for that.
int leftOutEntryCount();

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
// After loadWavList: why wavlist.dat was rejected ("sound 03, entry 2:
// 'x' where a mark (' ' or '*') belongs"), "" when it was not.
const char *rejectedListReason();
// Forget the rejected file (tests, and the start of every loadWavList).
void forgetRejectedList();

// Exit statuses of the start-up failures that end the program.
const int EXIT_OUT_OF_MEMORY = 1;  // "Insufficient memory for name"
const int EXIT_MISSING_DATA = 2;   // sounds.dat or wavlist.dat missing (or a directory)
const int EXIT_BAD_BACKUP = 3;     // wavlist.dat rejected and wav.bak missing or corrupt
const int EXIT_PATH_TOO_LONG = 4;  // the start directory's path does not fit 79 characters
const int EXIT_HOME_IN_USE = 5;    // another Tonekiln runs in the home directory (app/startup.h)

#endif
