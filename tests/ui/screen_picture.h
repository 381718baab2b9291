// Test helpers for the user interface: screen regions as readable text
// pictures (the frame glyphs in UTF-8) and attribute maps, and a small
// slot database built in memory.
#ifndef TK_TESTS_UI_SCREEN_PICTURE_H
#define TK_TESTS_UI_SCREEN_PICTURE_H

#include "db/data_files.h"
#include "db/slots.h"
#include "platform/console.h"
#include "platform/scripted.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <string>

// CP437 glyphs the pictures use, written as UTF-8 so expected pictures
// read as what the screen shows. Any other code outside 0x20..0x7E shows
// as <XX>.
struct GlyphName {
    int code;
    const char *utf8;
};

// clang-format off
static const GlyphName PICTURE_GLYPHS[] = {
    { 0xC9, "\xE2\x95\x94" },  // top-left corner
    { 0xBB, "\xE2\x95\x97" },  // top-right corner
    { 0xC8, "\xE2\x95\x9A" },  // bottom-left corner
    { 0xBC, "\xE2\x95\x9D" },  // bottom-right corner
    { 0xCD, "\xE2\x95\x90" },  // double horizontal
    { 0xBA, "\xE2\x95\x91" },  // double vertical
    { 0xB0, "\xE2\x96\x91" },  // light shade
};
// clang-format on

inline std::string glyphText(int code)
{
    if (code >= 0x20 && code < 0x7F)
        return std::string(1, (char)code);
    for (const GlyphName &glyph : PICTURE_GLYPHS) {
        if (glyph.code == code)
            return glyph.utf8;
    }
    char hex[8];
    snprintf(hex, sizeof hex, "<%02X>", code);
    return hex;
}

// One letter of an attribute map and the attribute it stands for.
struct AttrKey {
    char key;
    int attr;
};

inline std::string rows(std::initializer_list<const char *> lines)
{
    std::string out;
    bool first = true;
    for (const char *line : lines) {
        if (!first)
            out += '\n';
        out += line;
        first = false;
    }
    return out;
}

// ---- The whole screen --------------------------------------------------

struct ScreenCopy {
    Cell cells[SCREEN_H][SCREEN_W];
    int cursorShape;
};

inline ScreenCopy copyScreen()
{
    ScreenCopy copy;
    memcpy(copy.cells, console.cells, sizeof copy.cells);
    copy.cursorShape = console.cursorShape;
    return copy;
}

// The characters of a rectangle of a copied screen, as screenPicture.
inline std::string copyPicture(const ScreenCopy &copy, int left, int top, int right, int bottom)
{
    std::string out;
    for (int y = top; y <= bottom; y++) {
        if (y > top)
            out += '\n';
        for (int x = left; x <= right; x++)
            out += glyphText(copy.cells[y - 1][x - 1].ch);
    }
    return out;
}

inline std::string copyAttrs(const ScreenCopy &copy, int left, int top, int right, int bottom,
                             std::initializer_list<AttrKey> legend)
{
    std::string out;
    for (int y = top; y <= bottom; y++) {
        if (y > top)
            out += '\n';
        for (int x = left; x <= right; x++) {
            char key = '?';
            for (const AttrKey &entry : legend) {
                if (entry.attr == copy.cells[y - 1][x - 1].attr)
                    key = entry.key;
            }
            out += key;
        }
    }
    return out;
}

// The characters of the screen rectangle, one line per row, rows joined
// with '\n'.
inline std::string screenPicture(int left, int top, int right, int bottom)
{
    return copyPicture(copyScreen(), left, top, right, bottom);
}

// The attributes of the rectangle as letters of the legend ('?' for an
// attribute the legend lacks), rows joined with '\n'.
inline std::string attrPicture(int left, int top, int right, int bottom,
                               std::initializer_list<AttrKey> legend)
{
    return copyAttrs(copyScreen(), left, top, right, bottom, legend);
}

inline bool sameScreen(const ScreenCopy &a, const ScreenCopy &b)
{
    return memcmp(a.cells, b.cells, sizeof a.cells) == 0;
}

// Fill the rectangle with ch in attr directly in the model, so a test can
// see which cells a painter wrote.
inline void poison(int left, int top, int right, int bottom, int ch, int attr)
{
    for (int y = top; y <= bottom; y++) {
        for (int x = left; x <= right; x++) {
            console.cells[y - 1][x - 1].ch = (unsigned char)ch;
            console.cells[y - 1][x - 1].attr = (unsigned char)attr;
        }
    }
}

// Fill the whole screen with a pattern of distinct cells.
inline void patternScreen()
{
    for (int y = 0; y < SCREEN_H; y++) {
        for (int x = 0; x < SCREEN_W; x++) {
            console.cells[y][x].ch = (unsigned char)('a' + (x + y) % 26);
            console.cells[y][x].attr = (unsigned char)(0x07 + (x % 7) * 0x10);
        }
    }
}

// ---- A slot database in memory -----------------------------------------

// Entry i (i >= 1) of every slot built here is named "E<i>.WAV" with the
// description "entry <i>".
inline void entryNameOf(int index, char *out, size_t size) { snprintf(out, size, "E%d.WAV", index % 1000); }

// Remove every additional entry of every slot.
inline void clearSlots()
{
    for (int s = 0; s < slotCount; s++) {
        while (entryCount[s] > 1)
            removeEntry(s, entryCount[s] - 1);
        slotTable[s].next = nullptr;
    }
}

// Every slot gets entry 0 "*DSS<s>.WAV" (the current sound), no other
// entry; soundNames[s] becomes "NN. Sound NN".
inline void resetDatabase()
{
    clearSlots();
    for (int s = 0; s < slotCount; s++) {
        snprintf(slotTable[s].markName, MARK_NAME_SIZE, "*DSS%d.WAV", (int)(unsigned char)s);
        snprintf(slotTable[s].path, PATH_SIZE, "C:\\TK\\DSS%d.WAV", (int)(unsigned char)s);
        snprintf(slotTable[s].description, DESCRIPTION_SIZE, "DOOM default sound");
        slotTable[s].next = nullptr;
        entryCount[s] = 1;
        snprintf(soundNames[s], SOUND_NAME_SIZE, "%02d. Sound %02d", s + 1, s + 1);
    }
}

// Give slot s entries 1..n-1 after its entry 0, unmarked.
inline void fillSlot(int s, int n)
{
    while (entryCount[s] > 1)
        removeEntry(s, entryCount[s] - 1);
    for (int i = 1; i < n; i++) {
        WavEntry *entry = allocateEntry();
        ASSERT_NE(entry, nullptr);
        char name[NAME_LENGTH + 1];
        entryNameOf(i, name, sizeof name);
        snprintf(entry->markName, MARK_NAME_SIZE, " %s", name);
        snprintf(entry->path, PATH_SIZE, "C:\\TK\\%s", name);
        snprintf(entry->description, DESCRIPTION_SIZE, "entry %d", i);
        insertEntryAfter(s, i - 1, entry);
    }
}

// A script that runs dry while a test still waits for a key is a fault of
// the test: fail loudly instead of letting the process end quietly.
inline void failOnInputClosed()
{
    fprintf(stderr, "FATAL: the key script ran out while the code waited for a key\n");
    abort();
}

inline void startTestConsole()
{
    startScriptedConsole();
    setInputClosedHandler(failOnInputClosed);
}

// ---- What the screen showed while the program waited for a key --------

// The scripted backend with one addition: every time the program asks for
// a key, the screen it shows is kept, so a test sees a dialog that is gone
// again once the call returns.
const int MAX_WAIT_SCREENS = 16;
inline ScreenCopy waitScreens[MAX_WAIT_SCREENS];
inline int waitCount = 0;

inline int snapshotNextKey(int timeoutMs)
{
    if (waitCount < MAX_WAIT_SCREENS)
        waitScreens[waitCount] = copyScreen();
    waitCount++;
    return SCRIPTED_CONSOLE.nextKey(timeoutMs);
}

inline bool snapshotOpen(char *why, size_t whySize) { return SCRIPTED_CONSOLE.open(why, whySize); }
inline void snapshotPresent(const ConsoleState *state) { SCRIPTED_CONSOLE.present(state); }
inline void snapshotBell() { SCRIPTED_CONSOLE.bell(); }
inline void snapshotClose() { SCRIPTED_CONSOLE.close(); }
inline void snapshotSuspend() { SCRIPTED_CONSOLE.suspend(); }
inline void snapshotResume() { SCRIPTED_CONSOLE.resume(); }

inline const ConsoleBackend SNAPSHOT_CONSOLE = {
    snapshotOpen,  snapshotPresent, snapshotNextKey, snapshotBell,
    snapshotClose, snapshotSuspend, snapshotResume,
};

// startTestConsole, then keep the screen at every wait for a key.
inline void startSnapshotConsole()
{
    startTestConsole();
    useConsoleBackend(&SNAPSHOT_CONSOLE);
    waitCount = 0;
}

#endif
