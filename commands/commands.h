// The sound commands: add a wav file, apply one to DOOM, restore defaults,
// save the database.
// Apply and restore run the sound inserter (homeDir + "tkins.exe") in the
// current directory, the DOOM directory; a run that fails or cannot start
// is reported in a message box and leaves the slot's marks as they were.
#ifndef TK_COMMANDS_COMMANDS_H
#define TK_COMMANDS_COMMANDS_H

#include <stddef.h>

const int SLOT_NUMBER_SIZE = 4;  // up to three digits and a NUL (sound numbers are 1..999, db/data_files.h)
// homeDir (79 characters at most) followed by "tkins.exe" and a NUL.
const int INSERTER_PATH_SIZE = 79 + 9 + 1;

// What addWavEntry did.
enum AddResult {
    ADD_DONE,           // the entry is in the list after the cursor
    ADD_NOT_ADDED,      // cancelled, not found, or the list is full (told)
    ADD_OUT_OF_MEMORY,  // no memory for the entry (told): the program ends
};

// Ask for a file and a description and insert after the entry at cursor.
// The file is looked for as typed, in homeDir, and both with ".wav" added;
// the entry's path is the long path of the file found. A match whose long
// path would not fit 79 characters is not taken. With MAX_ADDITIONAL_ENTRIES
// added sounds in the list, the add is refused with a notice.
// Tab on the empty path field opens the file picker (ui/file_picker.h)
// instead: the files taken there are added as pickWavEntries adds them,
// and the prompt asks again when none of them could be.
AddResult addWavEntry(int slot, int cursor);
// Add files chosen in the file picker, opened on the folder it was left
// in last ($HOME at first): each is checked as a typed path is (its long
// path, the 79-character rule, its 8.3 name, control characters refused;
// a refusal told, the file left out) and inserted after the one before
// it, the first after the entry at cursor, with its description prompt
// holding the file's long name without extension. Esc in the picker adds
// nothing; Esc in a description prompt stops there. ADD_DONE when any was
// added.
AddResult pickWavEntries(int slot, int cursor);
// Add's pieces, shared with recording. Whether one more entry fits the
// list (when not, a notice says so); the description prompt for the file
// name, its field holding initial (null: empty; description holds
// DESCRIPTION_SIZE bytes; false when Esc cancelled it); a new entry after
// the one at cursor (ADD_DONE, or ADD_OUT_OF_MEMORY: told, the program
// ends).
bool roomForEntry();
bool askDescription(const char *name, const char *initial, char *description);
AddResult insertNewEntry(int slot, int cursor, const char *name, const char *path, const char *description);
// Make the selected entry the slot's only current one and run the inserter
// with it. A missing file: offer to remove the entry (wavCursor[slot] goes
// down by one when it was removed), the other marks as they were. A failed
// run: message box with the reason, the marks as they were.
void applyWavEntry(int slot, short *wavCursor, short *wavTop);
// The sound number tkins knows slot's sound by (slotSoundNumber) as two
// digits or three into text (SLOT_NUMBER_SIZE bytes): "01".."61", "62",
// "107".
void formatSoundNumber(int slot, char *text);
// The sound of slot as the sound list names it, its number and its name
// ("62. Super shotgun"), into text (size bytes).
void formatSoundName(int slot, char *text, size_t size);
// Write the database back (writeWavList). True when saved, else false
// after a message box saying why; an entry whose odd mark was written as
// ' ' is told at the cursor with "Error writing wavlist.dat".
bool saveWavList();
// Entry 0 current in every slot; the inserter run for all slotCount slots
// in order, with "-q", a box saying how far it has come. Slots whose run
// failed keep the marks they had; afterwards one message box tells how
// many failed, the first of them and its reason. The marks of each slot
// that lands are saved at once. A DOOM.WAD that another program keeps
// locked (or Esc while waiting for it) stops the restore at that sound,
// and so does a request to end the program (quitRequested), after the
// sound in hand and without a box.
void restoreDoomDefaults();
// Check the current marks of slot (-1: of every slot) against DOOM.WAD
// with one inserter run (tkins --marks homeDir, which reads the home's
// wavlist.dat): a slot whose lump is DOOM's original gets entry 0 as
// current, one whose lump an entry's file converts to (an outside
// "tkins NN -s FILE -x") that entry, and one whose lump none of its entries
// gives no current entry. A slot the inserter cannot tell about keeps its
// marks. Corrected marks are saved, and a status note says how many.
// Returns how many slots were corrected, or -1 when the inserter could not
// say (nothing changed).
int correctMarks(int slot);

#endif
