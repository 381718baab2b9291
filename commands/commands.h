// The sound commands: add a wav file, apply one to DOOM, restore defaults.
#ifndef TK_COMMANDS_COMMANDS_H
#define TK_COMMANDS_COMMANDS_H

extern char slotNumberText[3];   // "01".."61"
extern char inserterPath[80];    // homeDir + "tkins.exe"

// Ask for a file and a description and insert after the entry at cursor.
// 0 done or cancelled; 1 out of memory (message shown), the program ends.
int addWavEntry(int slot, int cursor);
// Make the selected entry current and run the inserter.
void applyWavEntry(int slot, short *wavCursor, short *wavTop);
// "00" counted up n times.
void formatSlotNumber(int n, char *text);
// Entry 0 current in every slot; the inserter run for all 61.
void restoreDoomDefaults();

#endif
