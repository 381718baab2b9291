// Modal boxes: the yes/no questions, the message box and the help screen.
// Each saves what its box and shadow cover (SavedScreen), paints the framed
// box with a blank shadow, waits for the keyboard and puts the screen back
// as it was.
#include "ui/dialogs.h"

#include "db/slots.h"
#include "platform/console.h"
#include "platform/doom_names.h"
#include "platform/dos_complete.h"
#include "platform/keys.h"
#include "ui/geometry.h"
#include "ui/layout.h"
#include "ui/saved_screen.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// A question box: where it stands, its colours and its lines (column 3,
// from row 2 down; blanks at either end are part of the lines).
struct QuestionBox {
    Box box;
    int frameFg, frameBg;
    int textFg, textBg;
    const char *lines[4];  // null after the last line
};

static const QuestionBox EXIT_BOX = {
    { 31, 11, 51, 14 }, COLOUR_BLACK, COLOUR_CYAN,
    COLOUR_YELLOW,      COLOUR_CYAN,  { "Exit Tonekiln?\r\n", "      [Y/N]   ", nullptr, nullptr },
};
static const QuestionBox LOAD_DEFAULTS_BOX = {
    { 27, 10, 48, 13 }, COLOUR_WHITE, COLOUR_RED,
    COLOUR_WHITE,       COLOUR_RED,   { "Load DOOM Defaults", "   Sounds? [Y/N]   ", nullptr, nullptr },
};
// The not-found questions also show the path that was tried, on the row
// under the first line; their lines are centred.
static const QuestionBox WAV_NOT_FOUND_BOX = {
    { 10, 10, 70, 15 }, COLOUR_WHITE, COLOUR_RED,
    COLOUR_YELLOW,      COLOUR_RED,   { "File Not Found", nullptr, "Try Again?", "[Y/N]" },
};
static const QuestionBox NOT_A_FILE_BOX = {
    { 10, 10, 70, 15 }, COLOUR_WHITE, COLOUR_RED,
    COLOUR_YELLOW,      COLOUR_RED,   { nullptr, nullptr, "Try Again?", "[Y/N]" },
};
static const QuestionBox DOOM_WAD_BOX = {
    { 10, 10, 70, 15 }, COLOUR_WHITE, COLOUR_RED,
    COLOUR_YELLOW,      COLOUR_RED,   { DOOM_WAD_NAME " not Found", nullptr, "Try Again?", "[Y/N]" },
};
static const QuestionBox REMOVE_MISSING_BOX = {
    { 31, 9, 49, 14 }, COLOUR_WHITE, COLOUR_RED,
    COLOUR_WHITE,      COLOUR_RED,   { "Selected file", "  not found", "  Remove it?", "    [Y/N]" },
};
// The delete question: its first line names the entry, written apart.
static const QuestionBox DELETE_BOX = {
    { 27, 10, 50, 14 }, COLOUR_WHITE, COLOUR_RED,
    COLOUR_WHITE,       COLOUR_RED,   { nullptr, "    Are you sure?", "       [Y/N]", nullptr },
};

// Answer keys. Each code is compared by itself, so the 0 of an extended
// key is ignored and its scan code is taken as if it were a character.
static const int KEY_YES_UPPER = 'Y';
static const int KEY_YES_LOWER = 'y';
static const int KEY_NO_UPPER = 'N';
static const int KEY_NO_LOWER = 'n';

// Save what the box covers into saved and paint the box with its lines.
static void openQuestion(const QuestionBox &box, SavedScreen *saved)
{
    saveBoxArea(saved, box.box);
    openBox(box.box, box.frameFg, box.frameBg, false);
    setColours(box.textFg, box.textBg);
    for (int i = 0; i < 4; i++) {
        if (box.lines[i] == nullptr)
            continue;
        moveCursor(3, i + 2);
        writeText(box.lines[i]);
    }
}

// Read codes until one answers: true yes, false no. Esc is a no in every
// question.
static bool waitYesNo()
{
    for (;;) {
        int code = readKey();
        if (code == KEY_YES_UPPER || code == KEY_YES_LOWER)
            return true;
        if (code == KEY_NO_UPPER || code == KEY_NO_LOWER || code == KEY_ESC)
            return false;
    }
}

// Any key closes: an extended key is read whole, so no scan code is left.
static void waitAnyKey()
{
    if (readKey() == 0)
        readKey();
}

// A plain yes/no question: open, wait, restore.
static bool askQuestion(const QuestionBox &box)
{
    SavedScreen saved;
    openQuestion(box, &saved);
    bool answer = waitYesNo();
    restoreArea(&saved);
    return answer;
}

bool confirmExit()
{
    SavedScreen saved;
    openQuestion(EXIT_BOX, &saved);
    // On yes the box stays on the screen for the shutdown to clear.
    if (waitYesNo())
        return true;
    restoreArea(&saved);
    return false;
}

bool confirmDelete(int slot, int index)
{
    // The default sound is refused by removeEntry: the caller tells.
    if (index == 0)
        return true;
    SavedScreen saved;
    openQuestion(DELETE_BOX, &saved);
    moveCursor(3, 2);
    writeText("Delete ");
    writeText(entryName(entryAt(slot, index)));
    writeText("?");
    bool answer = waitYesNo();
    restoreArea(&saved);
    return answer;
}

bool confirmLoadDefaults() { return askQuestion(LOAD_DEFAULTS_BOX); }

void shortenMiddle(const char *text, int width, char *out)
{
    static const char GAP[] = "...";
    int length = (int)strlen(text);
    if (length <= width || width < (int)sizeof GAP + 1) {
        int n = length < width ? length : (width > 0 ? width : 0);
        memcpy(out, text, (size_t)n);
        out[n] = '\0';
        return;
    }
    int keep = width - (int)(sizeof GAP - 1);
    int head = keep / 2;
    int tail = keep - head;
    memcpy(out, text, (size_t)head);
    memcpy(out + head, GAP, sizeof GAP - 1);
    memcpy(out + head + sizeof GAP - 1, text + length - tail, (size_t)tail);
    out[width] = '\0';
}

// A not-found question: its lines centred, the path tried on row 3; first
// (when not null) in place of the box's first line.
static void openNotFound(const QuestionBox &box, const char *path, SavedScreen *saved,
                         const char *first = nullptr)
{
    saveBoxArea(saved, box.box);
    openBox(box.box, box.frameFg, box.frameBg, false);
    int inside = insideWidth(box.box);
    char shown[SCREEN_W + 1];
    shortenMiddle(path, inside - 2, shown);
    const char *lines[4] = { first ? first : box.lines[0], shown, box.lines[2], box.lines[3] };
    for (int i = 0; i < 4; i++) {
        setColours(i == 1 ? COLOUR_WHITE : box.textFg, box.textBg);
        moveCursor(2 + (inside - (int)strlen(lines[i])) / 2, i + 2);
        writeText(lines[i]);
    }
}

bool askRetryWavNotFound(const char *path)
{
    SavedScreen saved;
    openNotFound(WAV_NOT_FOUND_BOX, path, &saved);
    bool answer = waitYesNo();
    restoreArea(&saved);
    return answer;
}

bool askRetryNotAFile(const char *path, const char *kind)
{
    char first[SCREEN_W + 1];
    char shown[SCREEN_W + 1];
    snprintf(first, sizeof first, "Not a File: it is %s", kind);
    shortenMiddle(first, insideWidth(NOT_A_FILE_BOX.box) - 2, shown);
    SavedScreen saved;
    openNotFound(NOT_A_FILE_BOX, path, &saved, shown);
    bool answer = waitYesNo();
    restoreArea(&saved);
    return answer;
}

bool askRetryDoomWad(const char *path)
{
    SavedScreen saved;
    openNotFound(DOOM_WAD_BOX, path, &saved);
    setCursorShape(CURSOR_HIDDEN);
    bool answer = waitYesNo();
    restoreArea(&saved);
    setCursorShape(CURSOR_NORMAL);
    return answer;
}

bool askRemoveMissing() { return askQuestion(REMOVE_MISSING_BOX); }

// ---- Notices -----------------------------------------------------------

static const char PRESS_ANY_KEY[] = "Press any key";

// Write at most width characters of text, so a long line stops at the frame.
static void writeCut(const char *text, int width)
{
    char line[SCREEN_W + 1];
    size_t length = strlen(text);
    if (length > (size_t)width)
        length = (size_t)width;
    memcpy(line, text, length);
    line[length] = '\0';
    writeText(line);
}

void showNotice(const Box &box, const char *const *lines, int count, const char *footer)
{
    SavedScreen saved;
    saveBoxArea(&saved, box);
    openBox(box, COLOUR_WHITE, COLOUR_RED, false);
    setColours(COLOUR_WHITE, COLOUR_RED);
    // Text from column 3 up to the last column inside the right edge.
    int width = box.right - box.left - 2;
    for (int i = 0; i < count; i++) {
        if (lines[i] == nullptr)
            continue;
        moveCursor(3, i + 2);
        writeCut(lines[i], width);
    }
    if (footer != nullptr) {
        // Centred between the frame's edges, on the last row inside.
        moveCursor(2 + (insideWidth(box) - (int)strlen(footer)) / 2, box.bottom - box.top);
        writeText(footer);
    }
    waitAnyKey();
    restoreArea(&saved);
}

// The most rows a message wraps into; its box grows upwards to hold them.
static const int MESSAGE_ROWS_MAX = 8;

// Where to end a row of at most width characters of text: at the last
// blank that keeps the row within width (the blank then skipped), else at
// width. The length of the row; *skip 1 when a blank ends it.
static size_t wrapPoint(const char *text, size_t width, size_t *skip)
{
    size_t length = strlen(text);
    *skip = 0;
    if (length <= width)
        return length;
    for (size_t cut = width; cut > 0; cut--) {
        if (text[cut] == ' ') {
            *skip = 1;
            return cut;
        }
    }
    return width;
}

void showMessage(const char *line1, const char *line2, const char *line3)
{
    // A line longer than the box goes on on the next row: a reason is
    // never cut at the frame ("Permission" for "Permission denied").
    const char *given[3] = { line1, line2, line3 };
    static char rows[MESSAGE_ROWS_MAX][SCREEN_W + 1];
    const char *lines[MESSAGE_ROWS_MAX];
    int count = 0;
    for (const char *text : given) {
        if (text == nullptr && count < MESSAGE_ROWS_MAX) {
            lines[count++] = nullptr;
            continue;
        }
        do {
            size_t skip = 0;
            size_t length = wrapPoint(text, (size_t)MESSAGE_LINE_WIDTH, &skip);
            memcpy(rows[count], text, length);
            rows[count][length] = '\0';
            lines[count] = rows[count];
            count++;
            text += length + skip;
        } while (*text != '\0' && count < MESSAGE_ROWS_MAX);
    }
    Box box = MESSAGE_BOX;
    if (count > 3)
        box.top = (short)(box.top - (count - 3));
    showNotice(box, lines, count, PRESS_ANY_KEY);
}

void showErrorNotice(const char *line1, const char *line2)
{
    const char *lines[2] = { line1, line2 };
    showNotice(ERROR_NOTICE_BOX, lines, 2, nullptr);
}

void tellUntypableLetter()
{
    showMessage("A letter you typed cannot be typed here: code page 437 has no such letter.",
                "It was left out, so nothing was taken: type it again without it",
                "(a file's 8.3 alias, or a wildcard such as z*.wav, stands for its name).");
}

void showCannotDeleteDefault()
{
    showErrorNotice("ERROR: Can't delete doom default sound!", "            Press any key");
}

// ---- The help screen ---------------------------------------------------

// One command a row from row HELP_FIRST_ROW (inside HELP_BOX): key label
// padded to 26, ':', description. "Press any Key" follows the last row.
//
// To add a row: put it where it belongs among the others, its key label
// padded with blanks to 26 characters and its description starting with
// four blanks, as the rows above. The footer moves down with the table;
// the static_assert below says when HELP_BOX must grow to hold it.
struct HelpLine {
    const char *keys;         // the keys, padded to 26 characters
    const char *description;  // what they do, after four blanks
};

// clang-format off
static const HelpLine HELP_LINES[] = {
    { "Up/Down, PgUp/PgDn        ", "    Scrolling, by line and by page" },
    { "ENTER (from Right window) ", "    Selects new .wav file" },
    { "Left/Right Arrows, TAB    ", "    Select Other Window" },
    { "A/INS                     ", "    Adds a .wav file to database" },
    { "F8/B (or Tab in A's box)  ", "    Picks .wav files from a list" },
    { "F6                        ", "    Records a new one (Enter keeps it)" },
    { "D/DEL                     ", "    Removes a .wav file from database" },
    { "L                         ", "    Quick Load Doom Default Sounds" },
    { "ALT-X,ESC                 ", "    Exit Tonekiln" },
    { "SPACE                     ", "    Plays the selected .wav file" },
    { "F9/C                      ", "    Starts DOOM with these sounds" },
    { "ESC (in a box)            ", "    Cancels; answers No to [Y/N]" },
};
// clang-format on

// Rows inside HELP_BOX: the title on row 2, the table from row 4, the
// footer on the row after the table's last.
static const int HELP_TITLE_ROW = 2;
static const int HELP_FIRST_ROW = 4;
static const int HELP_FOOTER_ROW = HELP_FIRST_ROW + (int)(sizeof HELP_LINES / sizeof HELP_LINES[0]);
static_assert(HELP_FOOTER_ROW <= insideHeight(HELP_BOX) + 1, "HELP_BOX is too short for the help lines");

void showHelp()
{
    SavedScreen saved;
    saveBoxArea(&saved, HELP_BOX);
    openBox(HELP_BOX, COLOUR_BLUE, COLOUR_CYAN, false);
    setColours(COLOUR_BLACK, COLOUR_CYAN);
    moveCursor(3, HELP_TITLE_ROW);
    writeText("Tonekiln Command Reference");
    int row = HELP_FIRST_ROW;
    for (const HelpLine &line : HELP_LINES) {
        moveCursor(3, row++);
        setTextColour(COLOUR_YELLOW);
        writeText(line.keys);
        setTextColour(COLOUR_BLACK);
        writeText(":");
        setTextColour(COLOUR_WHITE);
        writeText(line.description);
    }
    setTextColour(COLOUR_BLACK);
    moveCursor(3, HELP_FOOTER_ROW);
    writeText("                          Press any Key");
    waitAnyKey();
    restoreArea(&saved);
}

// ---- The choices of a path completion ---------------------------------

// The box that lists the names a path completes to, over the path dialog.
static const Box CHOICES_BOX = { 8, 3, 72, 22 };
// Rows of names inside it: the rows between the frame less the footer's.
static const int CHOICE_ROWS = CHOICES_BOX.bottom - CHOICES_BOX.top - 3;

static CompletionList choices;  // the last completion's names (64 of them: too large for the stack)

// The names in CHOICES_BOX (folders with their '/'), the count of those
// left out on the last row, until any key.
static void showChoices(const CompletionList *list)
{
    SavedScreen saved;
    saveBoxArea(&saved, CHOICES_BOX);
    openBox(CHOICES_BOX, COLOUR_BLACK, COLOUR_CYAN, false);
    setColours(COLOUR_BLACK, COLOUR_CYAN);
    int width = CHOICES_BOX.right - CHOICES_BOX.left - 2;
    int shown = list->total > CHOICE_ROWS ? CHOICE_ROWS - 1 : list->count;
    for (int i = 0; i < shown && i < list->count; i++) {
        char line[COMPLETION_NAME_SIZE + 2];
        snprintf(line, sizeof line, "%s%s", list->names[i].name, list->names[i].folder ? "/" : "");
        moveCursor(3, i + 2);
        writeCut(line, width);
    }
    if (shown < list->total) {
        char more[64];
        snprintf(more, sizeof more, "... and %d more: type more of the name", list->total - shown);
        moveCursor(3, shown + 2);
        writeCut(more, width);
    }
    moveCursor(2 + (insideWidth(CHOICES_BOX) - (int)strlen(PRESS_ANY_KEY)) / 2,
               CHOICES_BOX.bottom - CHOICES_BOX.top);
    writeText(PRESS_ANY_KEY);
    waitAnyKey();
    restoreArea(&saved);
}

void completePathOnTab(char *text, size_t size, int tabs)
{
    CompletionAnswer answer = completePath(text, size, getenv("HOME"), &choices);
    if (tabs >= 2 && answer == COMPLETION_SEVERAL && choices.total > 1)
        showChoices(&choices);
}
