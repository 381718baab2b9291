// The list panes of the main view: sound list, wav list, description line.
#ifndef TK_UI_PANES_H
#define TK_UI_PANES_H

// The sound names from slot top on, LIST_ROWS of them, the cursor's row
// highlighted from its name on.
void drawSoundList(int top, int cursor);
// The names of slot's entries from index top on, the cursor's row on cyan
// and the entry applied to DOOM in blue.
void drawWavList(int slot, int top, int cursor);
// The description of entry index of slot, and at the right end what the
// file is (length, rate, channels) when its header reads and it fits.
void drawDescription(int slot, int index);
// drawWavList(soundCursor, wavTop[soundCursor], wavCursor[soundCursor]),
// then drawDescription(soundCursor, wavCursor[soundCursor]).
void refreshWavPane(int soundCursor, const short *wavTop, const short *wavCursor);

#endif
