// Modal boxes: yes/no questions, messages, the help screen. Each saves
// the whole screen, paints, waits for the keyboard and restores.
#ifndef TK_UI_DIALOGS_H
#define TK_UI_DIALOGS_H

void showHelp();
// Every yes/no question takes Y/y as yes and N/n or Esc as no.
int confirmExit();                       // 1 yes (box left on screen), 0 no
int confirmDelete(int slot, int index);  // 1 go ahead (at once for entry 0)
int confirmLoadDefaults();
// The not-found questions show path, the path that was tried, shortened
// in the middle when it does not fit the box.
int askRetryWavNotFound(const char *path);
int askRetryDoomWad(const char *path);
int askRemoveMissing();
// A message box in white on red with up to three lines and "Press any
// key"; waits for any key and restores the screen. Lines longer than the
// box are cut at its edge. Used for failures the user must know of.
void showMessage(const char *line1, const char *line2, const char *line3);
// text in at most width characters into out (width + 1 bytes): as it is
// when it fits, else its start, "..." and its end.
void shortenMiddle(const char *text, int width, char *out);

#endif
