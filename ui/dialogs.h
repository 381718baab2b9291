// Modal boxes: yes/no questions, messages, the help screen. Each saves
// what its box and shadow cover, paints, waits for the keyboard and
// restores.
#ifndef TK_UI_DIALOGS_H
#define TK_UI_DIALOGS_H

#include <stddef.h>

#include "ui/geometry.h"

// The command reference in HELP_BOX, until any key.
void showHelp();
// Every yes/no question takes Y/y as yes and N/n or Esc as no, and
// returns true for yes.
bool confirmExit();                       // on yes the box stays on the screen
bool confirmDelete(int slot, int index);  // true at once for entry 0, which removeEntry refuses
bool confirmLoadDefaults();               // restore every slot's DOOM default sound?
// The not-found questions show path, the path that was tried, shortened
// in the middle when it does not fit the box: try again?
bool askRetryWavNotFound(const char *path);
bool askRetryDoomWad(const char *path);
// The typed path names what is no file (kind: "a directory", "a named
// pipe (FIFO)", "a device"): said in the not-found box's place; try again?
bool askRetryNotAFile(const char *path, const char *kind);
// A letter code page 437 lacks was typed and left out of a prompt's text
// (LineEditing.untypable): a message says so, and that nothing was taken.
void tellUntypableLetter();
// The selected entry's file is gone: remove the entry?
bool askRemoveMissing();
// The notice painter: a framed box in white on red with a blank shadow,
// count lines from row 2 at column 3 (a null line leaves its row blank),
// each cut at the frame, and footer (when not null) centred on the last
// row inside. Waits for any key (an extended one read whole) and restores
// the screen; the window and colours are left as the notice set them.
void showNotice(const Box &box, const char *const *lines, int count, const char *footer);
// A notice in MESSAGE_BOX with up to three lines and "Press any key". Used
// for failures the user must know of. A line wider than the box goes on
// on the next row (broken at a blank where there is one), and the box
// grows upwards to hold them all; a null line is a blank row.
void showMessage(const char *line1, const char *line2, const char *line3);
// A notice in ERROR_NOTICE_BOX with two lines (the second says "Press any
// key" itself).
void showErrorNotice(const char *line1, const char *line2);
// The refusal notice when removeEntry refused entry 0, the DOOM default.
void showCannotDeleteDefault();
// The Tab handler of the path prompts (LineEditing.tab): the first Tab
// completes the last name of text from its folder, "~" standing for
// $HOME; a second Tab in a row, when several names match, lists them in
// a box until any key.
void completePathOnTab(char *text, size_t size, int tabs);
// text in at most width characters into out (width + 1 bytes): as it is
// when it fits, else its start, "..." and its end.
void shortenMiddle(const char *text, int width, char *out);

#endif
