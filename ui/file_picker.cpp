// The file picker's box: painting the list and its lines, and the keys.
#include "ui/file_picker.h"

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/keys.h"
#include "platform/sound_info.h"
#include "platform/text.h"
#include "ui/dialogs.h"
#include "ui/layout.h"
#include "ui/picker_list.h"
#include "ui/saved_screen.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Rows inside the box (1 is the frame): the folder, the column heads, the
// names, a line for what happened and the keys.
static const int FOLDER_ROW = 2;
static const int HEADS_ROW = 3;
static const int FIRST_NAME_ROW = 4;
static const int NOTE_ROW = FIRST_NAME_ROW + PICKER_ROWS;
static const int KEYS_ROW = NOTE_ROW + 1;
static_assert(KEYS_ROW == insideHeight(PICKER_BOX) + 1, "the picker's rows fill its box");

// A row: the mark, the name, the length, the rate and the channels, from
// column 3 to the last but one inside the frame.
static const int TEXT_WIDTH = insideWidth(PICKER_BOX) - 2;
static const int NAME_WIDTH = 38;
static const int LENGTH_WIDTH = 8;
static const int RATE_WIDTH = 8;
static const int CHANNELS_WIDTH = 8;
static_assert(2 + NAME_WIDTH + 1 + LENGTH_WIDTH + 2 + RATE_WIDTH + 2 + CHANNELS_WIDTH == TEXT_WIDTH,
              "the columns fill the row");

static const char TITLE[] = " Choose sound files ";
static const char KEYS[] = "Enter take/open  Space mark  Bksp parent  letters find  Esc cancel";
static const char MARK = '*';

// The list shown (a folder's rows: too large for the stack).
static PickerList list;

// text (UTF-8) as code page 437 for the screen: a character the code page
// lacks, or a byte that is no UTF-8, shows as '?'.
static void shownText(const char *text, char *out, size_t size)
{
    if (utf8ToCp437(text, out, size))
        return;
    size_t n = 0;
    for (const unsigned char *c = (const unsigned char *)text; *c && n + 1 < size; c++) {
        if (*c >= 0x80 && (*c & 0xC0) == 0x80)
            continue;  // a continuation byte: its character has its '?' already
        out[n++] = *c < ' ' || *c >= 0x80 ? '?' : (char)*c;
    }
    out[n] = '\0';
}

// The folder as the user knows it: the home as "~".
static void shownFolder(const char *folder, char *out, size_t size)
{
    const char *home = getenv("HOME");
    size_t homeLength = home ? strlen(home) : 0;
    char text[HOST_PATH_SIZE + 2];
    if (homeLength > 1 && strncmp(folder, home, homeLength) == 0 &&
        (folder[homeLength] == '/' || folder[homeLength] == '\0'))
        snprintf(text, sizeof text, "~%s", folder + homeLength);
    else
        copyText(text, sizeof text, folder);
    shownText(text, out, size);
}

// Write text padded with blanks (or cut) to width cells.
static void writeField(const char *text, int width, bool right)
{
    int length = (int)strlen(text);
    if (length > width)
        length = width;
    if (right)
        repeatChar(width - length, ' ');
    for (int i = 0; i < length; i++)
        putChar((unsigned char)text[i]);
    if (!right)
        repeatChar(width - length, ' ');
}

// The facts columns of a file row: "  12.3 s  44100 Hz  stereo".
static void writeFacts(const PickerEntry *entry)
{
    char length[16] = "";
    char rate[16] = "";
    char channels[16] = "";
    if (entry->facts == FACTS_SOUND) {
        const SoundInfo *info = &entry->info;
        formatSoundLength(info->seconds, length, sizeof length);
        snprintf(rate, sizeof rate, "%d Hz", info->rate);
        formatSoundChannels(info->channels, channels, sizeof channels);
    }
    putChar(' ');
    if (entry->facts == FACTS_NOT_SOUND) {
        writeField("not a sound file", LENGTH_WIDTH + 2 + RATE_WIDTH + 2 + CHANNELS_WIDTH, true);
        return;
    }
    writeField(length, LENGTH_WIDTH, true);
    repeatChar(2, ' ');
    writeField(rate, RATE_WIDTH, true);
    repeatChar(2, ' ');
    writeField(channels, CHANNELS_WIDTH, false);
}

// Row i of the list on screen row y (inside the box), or a blank row past
// the list's end.
static void drawRow(int i, int y)
{
    bool selected = i == list.cursor && i < list.count;
    int background = selected ? COLOUR_BLUE : COLOUR_CYAN;
    moveCursor(2, y);
    if (i >= list.count) {
        setColours(COLOUR_BLACK, COLOUR_CYAN);
        repeatChar(insideWidth(PICKER_BOX), ' ');
        return;
    }
    const PickerEntry *entry = &list.entries[i];
    int foreground = entry->marked        ? COLOUR_YELLOW
                     : selected           ? COLOUR_WHITE
                     : entry->file.folder ? COLOUR_BLUE
                                          : COLOUR_BLACK;
    if (entry->facts == FACTS_NOT_SOUND)
        foreground = selected ? COLOUR_LIGHT_GREY : COLOUR_DARK_GREY;
    setColours(foreground, background);
    putChar(' ');
    putChar(entry->marked ? MARK : ' ');
    putChar(' ');
    char name[FOLDER_NAME_SIZE + 1];
    snprintf(name, sizeof name, "%s%s", entry->file.name, entry->file.folder ? "/" : "");
    char cut[NAME_WIDTH + 1];
    shortenMiddle(name, NAME_WIDTH, cut);
    writeField(cut, NAME_WIDTH, false);
    if (entry->file.folder)
        repeatChar(1 + LENGTH_WIDTH + 2 + RATE_WIDTH + 2 + CHANNELS_WIDTH, ' ');
    else
        writeFacts(entry);
    putChar(' ');
}

// One line inside the box at row y: text in fg from column 3, cut and
// padded to the frame.
static void drawLine(int y, const char *text, int fg)
{
    moveCursor(2, y);
    setColours(fg, COLOUR_CYAN);
    putChar(' ');
    writeField(text, TEXT_WIDTH, false);
    putChar(' ');
}

// Paint everything inside the frame; note (when not empty) on the note row.
static void drawPicker(const char *note)
{
    selectBox(PICKER_BOX);
    // The last cell of a row is the frame's: no row is written to its end.
    scrollOnWrap = 0;
    setColours(COLOUR_BLACK, COLOUR_CYAN);
    moveCursor(1 + (insideWidth(PICKER_BOX) + 2 - (int)strlen(TITLE)) / 2, 1);
    writeText(TITLE);

    char folder[HOST_PATH_SIZE];
    shownFolder(list.folder, folder, sizeof folder);
    char shown[SCREEN_W + 1];
    shortenMiddle(folder, TEXT_WIDTH - 8, shown);
    moveCursor(2, FOLDER_ROW);
    setColours(COLOUR_YELLOW, COLOUR_CYAN);
    writeText(" Folder: ");
    setTextColour(COLOUR_WHITE);
    writeField(shown, TEXT_WIDTH - 8 + 1, false);

    char heads[SCREEN_W + 1];
    snprintf(heads, sizeof heads, "  %-*s %*s  %*s  %-*s", NAME_WIDTH, "Name", LENGTH_WIDTH, "Length",
             RATE_WIDTH, "Rate", CHANNELS_WIDTH, "Channels");
    drawLine(HEADS_ROW, heads, COLOUR_BLACK);

    for (int r = 0; r < PICKER_ROWS; r++)
        drawRow(list.top + r, FIRST_NAME_ROW + r);

    char line[SCREEN_W + 1];
    if (note[0] != '\0')
        copyText(line, sizeof line, note);
    else if (list.typed[0] != '\0')
        snprintf(line, sizeof line, "Find: %s", list.typed);
    else if (list.count == 0 || (list.count == 1 && strcmp(list.entries[0].file.name, "..") == 0))
        copyText(line, sizeof line, "No folders or sound files here.");
    else
        line[0] = '\0';
    if (list.marked > 0) {
        char marked[40];
        snprintf(marked, sizeof marked, "%d marked: Enter adds them", list.marked);
        int pad = TEXT_WIDTH - (int)strlen(line);
        snprintf(line + strlen(line), sizeof line - strlen(line), "%*s", pad > 0 ? pad : 0, marked);
    }
    drawLine(NOTE_ROW, line, COLOUR_YELLOW);
    drawLine(KEYS_ROW, KEYS, COLOUR_BLACK);
    scrollOnWrap = 1;
}

// Read the headers of the rows shown that are not read yet.
static void readShownFacts()
{
    for (int i = list.top; i < list.top + PICKER_ROWS && i < list.count; i++)
        readPickerFacts(&list, i);
}

// Open the host folder dir in place of the one shown, the cursor on the
// row named select (when not null and there). On failure the list stays
// and note says why.
static bool openFolder(const char *dir, const char *select, char *note, size_t size)
{
    if (!loadPickerList(&list, dir)) {
        char name[SCREEN_W + 1];
        char shown[HOST_PATH_SIZE];
        shownFolder(dir, shown, sizeof shown);
        shortenMiddle(shown, 30, name);
        const char *reason = strerror(errno);
        copyText(note, size, "Cannot open ");
        appendText(note, size, name);
        appendText(note, size, ": ");
        appendText(note, size, reason);
        return false;
    }
    if (select != nullptr) {
        int row = findPickerName(&list, select);
        if (row >= 0)
            setPickerCursor(&list, row);
    }
    return true;
}

// Hand the taken rows to picked: the marked ones, or else the one under
// the cursor. False when there is none.
static bool takeFiles(PickedFiles *picked)
{
    int count = list.marked > 0 ? list.marked : 1;
    picked->files = (FolderEntry *)malloc(sizeof(FolderEntry) * (size_t)count);
    if (!picked->files)
        return false;
    picked->count = 0;
    for (int i = 0; i < list.count; i++) {
        bool taken = list.marked > 0 ? list.entries[i].marked : i == list.cursor;
        if (taken && picked->count < count)
            picked->files[picked->count++] = list.entries[i].file;
    }
    copyText(picked->folder, sizeof picked->folder, list.folder);
    return picked->count > 0;
}

// The moves the extended keys make.
struct PickerKey {
    int scan;
    PickerMove move;
};
// clang-format off
static const PickerKey MOVE_KEYS[] = {
    { SCAN_UP, PICK_UP },          { SCAN_DOWN, PICK_DOWN },
    { SCAN_PGUP, PICK_PAGE_UP },   { SCAN_PGDN, PICK_PAGE_DOWN },
    { SCAN_HOME, PICK_FIRST },     { SCAN_END, PICK_LAST },
};
// clang-format on

// Mark or unmark the file under the cursor and go on to the next row; a
// folder or what is no sound rings.
static void markSelected(char *note, size_t size)
{
    readPickerFacts(&list, list.cursor);
    if (!toggleMark(&list)) {
        putChar(7);
        if (list.count > 0 && list.entries[list.cursor].facts == FACTS_NOT_SOUND)
            copyText(note, size, "That file is not a sound file.");
        return;
    }
    movePickerCursor(&list, PICK_DOWN);
}

// Enter: take the marked files, or the file under the cursor, or open the
// folder under it. True when files were taken.
static bool enterSelected(PickedFiles *picked, char *note, size_t size)
{
    if (list.count == 0)
        return false;
    const PickerEntry *entry = &list.entries[list.cursor];
    if (list.marked == 0 && entry->file.folder) {
        char dir[HOST_PATH_SIZE];
        char parent[HOST_PATH_SIZE];
        char child[FOLDER_NAME_SIZE];
        if (strcmp(entry->file.name, "..") == 0) {
            if (parentFolder(list.folder, parent, sizeof parent, child, sizeof child))
                openFolder(parent, nullptr, note, size);
        } else if (pickerEntryPath(&list, list.cursor, dir, sizeof dir)) {
            openFolder(dir, nullptr, note, size);
        } else {
            copyText(note, size, "That folder's path is too long.");
        }
        return false;
    }
    if (list.marked == 0) {
        readPickerFacts(&list, list.cursor);
        if (entry->facts == FACTS_NOT_SOUND) {
            putChar(7);
            copyText(note, size, "That file is not a sound file.");
            return false;
        }
    }
    return takeFiles(picked);
}

// Backspace: the parent folder, the cursor on the folder left.
static void goToParent(char *note, size_t size)
{
    char parent[HOST_PATH_SIZE];
    char child[FOLDER_NAME_SIZE];
    if (!parentFolder(list.folder, parent, sizeof parent, child, sizeof child))
        return;
    char shown[FOLDER_NAME_SIZE];
    shownText(child, shown, sizeof shown);
    openFolder(parent, shown, note, size);
}

// The first folder of folder, $HOME and "/" that can be read.
static bool openFirstFolder(const char *folder)
{
    char note[2];
    const char *home = getenv("HOME");
    if (folder[0] != '\0' && openFolder(folder, nullptr, note, sizeof note))
        return true;
    if (home && home[0] != '\0' && openFolder(home, nullptr, note, sizeof note))
        return true;
    return openFolder("/", nullptr, note, sizeof note);
}

bool pickSoundFiles(char *folder, size_t size, PickedFiles *picked)
{
    picked->folder[0] = '\0';
    picked->files = nullptr;
    picked->count = 0;
    initPickerList(&list, PICKER_ROWS);
    if (!openFirstFolder(folder)) {
        showMessage("No folder could be read: not the last one, not your home, not /.", strerror(errno),
                    nullptr);
        return false;
    }
    SavedScreen saved;
    saveBoxArea(&saved, PICKER_BOX);
    int shape = console.cursorShape;
    setCursorShape(CURSOR_HIDDEN);
    openBox(PICKER_BOX, COLOUR_BLACK, COLOUR_CYAN, false);

    bool taken = false;
    char note[SCREEN_W + 1] = "";
    for (;;) {
        readShownFacts();
        drawPicker(note);
        note[0] = '\0';
        int code = readKey();
        int scan = code == 0 ? readKey() : 0;
        if (code == KEY_ESC)
            break;
        if (code == 0) {
            if (scan == SCAN_INS) {
                markSelected(note, sizeof note);
                continue;
            }
            for (const PickerKey &key : MOVE_KEYS)
                if (key.scan == scan)
                    movePickerCursor(&list, key.move);
        } else if (code == KEY_ENTER || code == KEY_LINE_FEED) {
            taken = enterSelected(picked, note, sizeof note);
            if (taken)
                break;
        } else if (code == KEY_BACKSPACE || code == KEY_DELETE_CHAR) {
            goToParent(note, sizeof note);
        } else if (code == ' ') {
            markSelected(note, sizeof note);
        } else if (code > ' ') {
            if (!typeAhead(&list, (char)code, elapsedTicks()))
                putChar(7);
        }
    }
    copyText(folder, size, list.folder);
    freePickerList(&list);
    restoreArea(&saved);
    setCursorShape(shape);
    return taken;
}

void freePickedFiles(PickedFiles *picked)
{
    free(picked->files);
    picked->files = nullptr;
    picked->count = 0;
}
