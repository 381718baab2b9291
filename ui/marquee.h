// The two-colour chase on the border of the pane that has the keyboard.
#ifndef TK_UI_MARQUEE_H
#define TK_UI_MARQUEE_H

extern short marqueePhase;  // steps so far, wraps from 32767 to -32768

void animateMarquee(int activePane);    // one step; 0 = sound list
void drawPanelBorders(int activePane);  // active light green, other white
void drawMarquee(int activePane);       // the pattern over the active border, the window its box

#endif
