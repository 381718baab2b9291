// The file picker's list: the folders and sound files of one host folder
// as rows ("..", the folders, then the files, each group by name without
// regard to case), the cursor and the first row shown, the marks, the
// type-ahead search, and what each file's header says, read when its row
// is first shown and kept. Paints nothing: ui/file_picker.cpp shows it.
#ifndef TK_UI_PICKER_LIST_H
#define TK_UI_PICKER_LIST_H

#include <stddef.h>

#include "platform/dos_folder.h"
#include "platform/host_files.h"
#include "platform/sound_info.h"

// Room for the letters of one type-ahead search.
const int PICKER_TYPED_SIZE = 32;
// A pause longer than this (in timer ticks, about a second) between two
// letters starts a new search.
const long TYPE_AHEAD_TICKS = 18;

// What is known of a file's header.
enum FactsState {
    FACTS_UNREAD,     // not looked at yet (and never, for a folder)
    FACTS_SOUND,      // a sound: info holds its length, rate and channels
    FACTS_NOT_SOUND,  // its header does not read as a sound
};

// One row of the list.
struct PickerEntry {
    FolderEntry file;  // long name, host name, 8.3 alias, folder or not; ".." for the parent
    bool marked;       // marked to be added (files only)
    FactsState facts;  // what its header said
    SoundInfo info;    // when facts is FACTS_SOUND
};

// The list of one folder and where the user is in it.
struct PickerList {
    char folder[HOST_PATH_SIZE];  // the host folder listed, without a closing '/' ("/" for the root)
    PickerEntry *entries;         // count rows, malloc'd (null when empty)
    int count;
    int cursor;                     // the selected row (0 when the list is empty)
    int top;                        // the first row shown
    int rows;                       // how many rows are shown at a time (at least 1)
    int marked;                     // rows marked
    char typed[PICKER_TYPED_SIZE];  // the letters of the search in progress
    long typedTick;                 // when its last letter came
};

// The moves of the cursor.
enum PickerMove { PICK_UP, PICK_DOWN, PICK_PAGE_UP, PICK_PAGE_DOWN, PICK_FIRST, PICK_LAST };

// Sort rows: ".." first, then the folders, then the files, each group by
// name ignoring ASCII case (byte order between names equal so).
void sortPickerEntries(PickerEntry *entries, int count);

// An empty list showing rows rows at a time (call before the first load).
void initPickerList(PickerList *list, int rows);
// List the host folder hostDir: its folders, its files whose names are
// those of sound files (isSoundFileName), and ".." unless it is the root;
// sorted, top on the first row and the cursor on the first row after
// ".." (when there is one), nothing marked. False with
// errno set when the folder cannot be read: the list is then as it was.
bool loadPickerList(PickerList *list, const char *hostDir);
// Free the rows; the list is empty afterwards.
void freePickerList(PickerList *list);

// Move the cursor, keeping it among the rows shown (the window scrolls as
// little as it must; a page is rows - 1 rows). Ends a type-ahead search.
void movePickerCursor(PickerList *list, PickerMove move);
// Put the cursor on row index (clamped to the list), scrolling as little
// as keeps it shown.
void setPickerCursor(PickerList *list, int index);
// A letter typed at tick: added to the search unless the last came more
// than TYPE_AHEAD_TICKS before (a new search then starts with it); the
// cursor goes to the first row whose name starts with the letters, or,
// when none does, to the next row after the cursor (round to the top)
// that starts with this letter alone, which then starts the search (so a
// letter typed again goes on to the next name). False when no row starts
// so: the cursor stays.
bool typeAhead(PickerList *list, char letter, long tick);
// Mark or unmark the file under the cursor. False for a folder, "..", a
// file whose header did not read as a sound, or an empty list.
bool toggleMark(PickerList *list);
// The row named name exactly, or -1.
int findPickerName(const PickerList *list, const char *name);

// The parent of the host folder dir ("/a/b" gives "/a" and the child "b";
// "/a" gives "/" and "a"). False for the root, or when either does not fit.
bool parentFolder(const char *dir, char *parent, size_t parentSize, char *child, size_t childSize);

// The host path of row index (folder and host name) into path. False when
// it does not fit.
bool pickerEntryPath(const PickerList *list, int index, char *path, size_t size);
// Read the header of file row index once (readSoundInfo), into its facts.
void readPickerFacts(PickerList *list, int index);

#endif
