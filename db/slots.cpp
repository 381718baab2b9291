// The slot database: entry 0 of each slot in slotTable, further entries
// linked behind it, counted in entryCount.
#include "db/slots.h"

#include <new>

#include "platform/console.h"
#include "ui/layout.h"

WavEntry slotTable[SLOT_COUNT];
short entryCount[SLOT_COUNT];

// Successful allocations left before allocateEntry fails; -1 never fails.
static int allocationsLeft = -1;

static bool validSlot(int slot) {
    return slot >= 0 && slot < SLOT_COUNT;
}

static bool validIndex(int slot, int index) {
    return validSlot(slot) && index >= 0 && index < entryCount[slot];
}

int additionalEntryCount() {
    int n = 0;
    for (int s = 0; s < SLOT_COUNT; s++) n += entryCount[s] - 1;
    return n;
}

WavEntry *entryAt(int slot, int index) {
    if (!validIndex(slot, index)) return nullptr;
    WavEntry *entry = &slotTable[slot];
    for (int i = 0; i < index; i++) entry = entry->next;
    return entry;
}

void showErrorNotice(const char *line1, const char *line2) {
    static unsigned char saved[SCREEN_BYTES];
    saveRect(1, 1, SCREEN_W, SCREEN_H, saved);

    setCurrentBox(18, 10, 61, 13);
    setTextColour(COLOUR_WHITE);
    setBackground(COLOUR_RED);
    setWindow(currentBox.left, currentBox.top, currentBox.right, currentBox.bottom);
    drawFrame(currentBox.left, currentBox.top, currentBox.right, currentBox.bottom);
    drawBlankShadow(currentBox.left, currentBox.top, currentBox.right, currentBox.bottom);

    setTextColour(COLOUR_WHITE);
    setBackground(COLOUR_RED);
    moveCursor(3, 2);
    writeText(line1);
    moveCursor(3, 3);
    writeText(line2);

    if (readKey() == 0) readKey();  // an extended key comes as 0, scan code

    restoreRect(1, 1, SCREEN_W, SCREEN_H, saved);
}

void showCannotDeleteDefault() {
    showErrorNotice("ERROR: Can't delete doom default sound!", "            Press any key");
}

int removeEntry(int slot, int index) {
    if (!validIndex(slot, index)) return 0;
    if (index == 0) {
        showCannotDeleteDefault();
        return 0;
    }
    WavEntry *predecessor = entryAt(slot, index - 1);
    WavEntry *victim = predecessor->next;
    predecessor->next = victim->next;
    delete victim;
    entryCount[slot]--;
    return 1;
}

void insertEntryAfter(int slot, int index, WavEntry *entry) {
    if (!validIndex(slot, index) || entry == nullptr) return;
    WavEntry *before = entryAt(slot, index);
    entry->next = before->next;
    before->next = entry;
    entryCount[slot]++;
}

void clearMarks(int slot) {
    if (!validSlot(slot)) return;
    WavEntry *entry = &slotTable[slot];
    for (int i = 0; i < entryCount[slot]; i++, entry = entry->next) {
        if (entry->markName[0] == '*') entry->markName[0] = ' ';
    }
}

void copyMarks(int slot, char *marks) {
    if (!validSlot(slot)) return;
    WavEntry *entry = &slotTable[slot];
    for (int i = 0; i < entryCount[slot]; i++, entry = entry->next) marks[i] = entry->markName[0];
}

void restoreMarks(int slot, const char *marks, int count) {
    if (!validSlot(slot)) return;
    WavEntry *entry = &slotTable[slot];
    for (int i = 0; i < entryCount[slot] && i < count; i++, entry = entry->next) entry->markName[0] = marks[i];
}

void setDefaultMarks(int slot) {
    if (!validSlot(slot)) return;
    WavEntry *entry = &slotTable[slot];
    for (int i = 0; i < entryCount[slot]; i++, entry = entry->next) {
        entry->markName[0] = i == 0 ? '*' : ' ';
    }
}

WavEntry *allocateEntry() {
    if (allocationsLeft == 0) return nullptr;
    if (allocationsLeft > 0) allocationsLeft--;
    return new (std::nothrow) WavEntry();  // value-initialised: all zero
}

void failAllocationsAfter(int successes) {
    allocationsLeft = successes < 0 ? -1 : successes;
}

void releaseAdditionalEntries() {
    for (int s = 0; s < SLOT_COUNT; s++) {
        WavEntry *entry = slotTable[s].next;
        while (entry != nullptr) {
            WavEntry *next = entry->next;
            delete entry;
            entry = next;
        }
        slotTable[s].next = nullptr;
        entryCount[s] = 1;
    }
}
