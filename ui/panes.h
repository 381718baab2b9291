// The list panes of the main view: sound list, wav list, description line.
#ifndef TK_UI_PANES_H
#define TK_UI_PANES_H

void drawSoundList(int top, int cursor);
void drawWavList(int slot, int top, int cursor);
void drawDescription(int slot, int index);
// drawWavList(soundCursor, wavTop[soundCursor], wavCursor[soundCursor]),
// then drawDescription(soundCursor, wavCursor[soundCursor]).
void refreshWavPane(int soundCursor, const short *wavTop, const short *wavCursor);

#endif
