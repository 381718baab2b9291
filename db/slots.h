// The slot database: for each of the home's sounds (slotCount of them) an
// ordered list of candidate WavEntry records. Entry 0 of slot s is
// slotTable[s], the DOOM default sound; further entries come from the free
// store.
#ifndef TK_DB_SLOTS_H
#define TK_DB_SLOTS_H

// The slots of a home are the lines of its sounds.dat (db/data_files.h):
// the 61 replaceable sounds of the first DOOM release (the shipped files,
// every home), then up to every other sound of DOOM II's table, which
// tkins knows by number (its table, inserter/sounds.h, must agree).
// wavlist.dat and wav.bak hold a slot block each. Every place that depends
// on the count is listed in docs/hacking.md.
const int ORIGINAL_SLOT_COUNT = 61;
const int MAX_SLOT_COUNT = 107;
// The slots of this home, ORIGINAL_SLOT_COUNT..MAX_SLOT_COUNT: set by
// loadDataFiles, ORIGINAL_SLOT_COUNT before.
extern int slotCount;
const int MARK_NAME_SIZE = 15;  // mark, up to 13 name characters, NUL
const int NAME_LENGTH = 13;
const int PATH_SIZE = 80;         // 79 characters and a NUL
const int DESCRIPTION_SIZE = 45;  // 44 characters and a NUL
const int MAX_ADDITIONAL_ENTRIES = 899;

// One candidate sound of a slot.
struct WavEntry {
    char markName[MARK_NAME_SIZE];       // mark (' ' or '*') then the name
    char path[PATH_SIZE];                // absolute, or relative to the DOOM directory
    char description[DESCRIPTION_SIZE];  // shown on the description line
    WavEntry *next;                      // null in a slot's last entry
};

// Entry 0 of every slot, the DOOM default sound; the others hang off next.
extern WavEntry slotTable[MAX_SLOT_COUNT];
// The entries of every slot, entry 0 counted: never below 1.
extern short entryCount[MAX_SLOT_COUNT];

// The mark is the first character of markName, the name the rest.
inline char entryMark(const WavEntry *entry) { return entry->markName[0]; }
inline const char *entryName(const WavEntry *entry) { return entry->markName + 1; }

// The additional entries of all slots together (entry 0 not counted).
int additionalEntryCount();
// The entry with that index: slotTable[slot] followed by next index times;
// null when there is no such slot or index.
WavEntry *findEntry(int slot, int index);
// The entry with that index, which the caller knows is there (0 <= index <
// entryCount[slot]): never null. An index out of range is a fault of the
// caller; it is told on stderr and the program ends.
WavEntry *entryAt(int slot, int index);
// What removeEntry did.
enum RemoveResult {
    REMOVE_NO_ENTRY = 0,         // no such slot or index: nothing changed
    REMOVE_DONE = 1,             // unlinked and freed
    REMOVE_REFUSED_DEFAULT = 2,  // entry 0, the DOOM default sound: nothing changed
};
// Remove the entry at index and free it. Entry 0 is never removed.
RemoveResult removeEntry(int slot, int index);
// Link entry right after the entry at index and count it.
void insertEntryAfter(int slot, int index, WavEntry *entry);
// Turn every '*' mark of the slot into ' '; other marks stay.
void clearMarks(int slot);
// The marks of the slot's entries in list order into marks (entryCount
// bytes), and back: restoreMarks sets as many entries as there are marks.
void copyMarks(int slot, char *marks);
void restoreMarks(int slot, const char *marks, int count);
// Entry 0 gets '*', every other entry ' '.
void setDefaultMarks(int slot);

// A new zeroed entry from the free store, or null when memory ran out
// (never throws).
WavEntry *allocateEntry();
// Tests: make allocateEntry fail after that many more successes (-1: never).
void failAllocationsAfter(int successes);
// Free the additional entries of slot s and give it entry 0 alone.
void releaseSlotEntries(int s);
// Free every additional entry of every slot and set each count to 1; the
// readers start with it so that a rejected read leaves nothing behind.
void releaseAdditionalEntries();

#endif
