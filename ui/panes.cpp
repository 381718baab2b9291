// The list panes of the main view: the sound list, the wav list of the
// selected slot and the description line. Every call repaints its pane
// whole from the database and the cursor values it is given; data texts
// are written literally, never as a format.
#include "ui/panes.h"

#include "db/data_files.h"
#include "db/slots.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/host_files.h"
#include "platform/sound_info.h"
#include "platform/text.h"
#include "ui/layout.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// One sound line on the cursor row: its number (soundNumberPrefix: "01. ",
// "100. ") stays on blue, outside the selection highlight; the rest is on
// red.
static void writeSelectedSound(const char *line)
{
    int i = 0;
    int prefix = soundNumberPrefix(line);
    for (; i < prefix && line[i] != '\0'; i++)
        putChar((unsigned char)line[i]);
    setBackground(COLOUR_RED);
    writeText(line + i);
    setBackground(COLOUR_BLUE);
}

void drawSoundList(int top, int cursor)
{
    selectBox(SOUND_WINDOW);
    setColours(COLOUR_WHITE, COLOUR_BLUE);
    for (int i = top; i < top + LIST_ROWS; i++) {
        const char *line = (i >= 0 && i < slotCount) ? soundNames[i] : "";
        if (i == cursor)
            writeSelectedSound(line);
        else
            writeText(line);
        clearToLineEnd();
        // No line break after the last row, so the pane never scrolls.
        if (i < top + LIST_ROWS - 1)
            writeText("\r\n");
    }
}

void drawWavList(int slot, int top, int cursor)
{
    // Off while the names are written: a 13-character name fills its row
    // and the cursor must come back to that row, not move down.
    scrollOnWrap = 0;
    selectBox(WAV_WINDOW);
    setColours(COLOUR_WHITE, COLOUR_MAGENTA);
    clearWindow();

    int end = entryCount[slot] < top + LIST_ROWS ? entryCount[slot] : top + LIST_ROWS;
    const WavEntry *entry = findEntry(slot, top);
    for (int j = top; j < end && entry != nullptr; j++) {
        // The entry applied to DOOM shows in blue.
        int textColour = entryMark(entry) == '*' ? COLOUR_BLUE : COLOUR_WHITE;
        if (j == cursor) {
            setColours(textColour, COLOUR_CYAN);
            writeText(entryName(entry));
            setColours(COLOUR_WHITE, COLOUR_MAGENTA);
        } else {
            setTextColour(textColour);
            writeText(entryName(entry));
            setTextColour(COLOUR_WHITE);
        }
        if (j != end - 1)
            writeText("\r\n");
        entry = entry->next;
    }
    scrollOnWrap = 1;
}

// The folder of the host path (code page 437, the home directory as "~"),
// for the description line. False when it has none to show.
static bool hostFolderOf(const char *host, char *folder, size_t size)
{
    char dir[HOST_PATH_SIZE];
    if (!directoryOf(host, dir, sizeof dir))
        return false;
    const char *home = getenv("HOME");
    size_t homeLength = home ? strlen(home) : 0;
    char shown[HOST_PATH_SIZE];
    if (homeLength > 1 && strncmp(dir, home, homeLength) == 0 &&
        (dir[homeLength] == '/' || dir[homeLength] == '\0'))
        snprintf(shown, sizeof shown, "~%s", dir + homeLength);
    else
        copyText(shown, sizeof shown, dir);
    return utf8ToCp437(shown, folder, size);
}

void drawDescription(int slot, int index)
{
    const WavEntry *entry = entryAt(slot, index);
    selectBox(DESCRIPTION_LINE);
    setColours(COLOUR_LIGHT_CYAN, COLOUR_BLACK);
    writeText(entry->description);
    clearToLineEnd();
    // What the file is, at the right end, when its header reads and there
    // is room for it after the description and two blanks; before it the
    // file's long name, and its folder, as far as there is room.
    // The file is found once for its header and its folder.
    SoundInfo info;
    char why[2];
    char host[HOST_PATH_SIZE];
    if (entry->path[0] == '\0' || !dosPathToHost(entry->path, host, sizeof host) ||
        !readHostSoundInfo(host, entry->path, &info, why, sizeof why))
        return;
    char facts[SOUND_INFO_TEXT_SIZE];
    formatSoundInfo(&info, facts, sizeof facts);
    int width = DESCRIPTION_LINE.right - DESCRIPTION_LINE.left + 1;
    int room = width - (int)strlen(entry->description) - 2;
    // The last name of the path (a DOS path, or a host one).
    const char *name = entry->path;
    for (const char *c = entry->path; *c; c++)
        if (*c == '\\' || *c == '/')
            name = c + 1;
    char folder[HOST_PATH_SIZE];
    char text[HOST_PATH_SIZE];
    bool named = false;
    if (name[0] != '\0' && hostFolderOf(host, folder, sizeof folder)) {
        int made = snprintf(text, sizeof text, "%s/%s  %s", folder, name, facts);
        named = made > 0 && made <= room;
    }
    if (!named && name[0] != '\0') {
        int made = snprintf(text, sizeof text, "%s  %s", name, facts);
        named = made > 0 && made <= room;
    }
    if (!named)
        copyText(text, sizeof text, facts);
    int length = (int)strlen(text);
    if (length > room)
        return;
    // The last cell is written with wrapping off, so the line never scrolls.
    scrollOnWrap = 0;
    moveCursor(width - length + 1, 1);
    setTextColour(COLOUR_LIGHT_GREY);
    writeText(text);
    scrollOnWrap = 1;
}

void refreshWavPane(int soundCursor, const short *wavTop, const short *wavCursor)
{
    drawWavList(soundCursor, wavTop[soundCursor], wavCursor[soundCursor]);
    drawDescription(soundCursor, wavCursor[soundCursor]);
}
