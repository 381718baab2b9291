// The slot database: entry 0 of each slot in slotTable, further entries
// linked behind it, counted in entryCount.
#include "db/slots.h"

#include <stdio.h>
#include <stdlib.h>

#include <new>

// Keeps each slot's candidates as a singly linked list whose head is an array element and whose
// other entries are heap nodes owned by the list. Lookups and mark walks are bounded by
// entryCount, not by a null next, so every link or unlink must change the count with it. Counts
// start at zero, so index checks reject everything until a slot has been released or read once.
WavEntry slotTable[MAX_SLOT_COUNT];
short entryCount[MAX_SLOT_COUNT];
int slotCount = ORIGINAL_SLOT_COUNT;

// Successful allocations left before allocateEntry fails; -1 never fails.
static int allocationsLeft = -1;

static bool validSlot(int slot) { return slot >= 0 && slot < slotCount; }

static bool validIndex(int slot, int index)
{
    return validSlot(slot) && index >= 0 && index < entryCount[slot];
}

int additionalEntryCount()
{
    int n = 0;
    for (int s = 0; s < slotCount; s++)
        n += entryCount[s] - 1;
    return n;
}

WavEntry *findEntry(int slot, int index)
{
    // An index below entryCount guarantees that the walk below meets no null link.
    if (!validIndex(slot, index))
        return nullptr;
    WavEntry *entry = &slotTable[slot];
    for (int i = 0; i < index; i++)
        entry = entry->next;
    return entry;
}

WavEntry *entryAt(int slot, int index)
{
    WavEntry *entry = findEntry(slot, index);
    if (entry == nullptr) {
        fprintf(stderr, "tonekiln: no entry %d in slot %d\n", index, slot);
        abort();
    }
    return entry;
}

RemoveResult removeEntry(int slot, int index)
{
    if (!validIndex(slot, index))
        return REMOVE_NO_ENTRY;
    if (index == 0)
        return REMOVE_REFUSED_DEFAULT;
    WavEntry *predecessor = entryAt(slot, index - 1);
    WavEntry *victim = predecessor->next;
    // Removing index 2 of four entries makes entry 1 point at entry 3; removing the last one
    // passes on its null next.
    predecessor->next = victim->next;
    delete victim;
    entryCount[slot]--;
    return REMOVE_DONE;
}

void insertEntryAfter(int slot, int index, WavEntry *entry)
{
    if (!validIndex(slot, index) || entry == nullptr)
        return;
    WavEntry *before = entryAt(slot, index);
    // The old successor is taken over before before->next is overwritten, or the rest of the list
    // would be lost.
    entry->next = before->next;
    before->next = entry;
    entryCount[slot]++;
}

void clearMarks(int slot)
{
    if (!validSlot(slot))
        return;
    WavEntry *entry = &slotTable[slot];
    for (int i = 0; i < entryCount[slot]; i++, entry = entry->next) {
        if (entry->markName[0] == '*')
            entry->markName[0] = ' ';
    }
}

void copyMarks(int slot, char *marks)
{
    if (!validSlot(slot))
        return;
    WavEntry *entry = &slotTable[slot];
    for (int i = 0; i < entryCount[slot]; i++, entry = entry->next)
        marks[i] = entry->markName[0];
}

void restoreMarks(int slot, const char *marks, int count)
{
    if (!validSlot(slot))
        return;
    WavEntry *entry = &slotTable[slot];
    // The shorter of list and marks ends the loop, so surplus entries keep their marks.
    for (int i = 0; i < entryCount[slot] && i < count; i++, entry = entry->next)
        entry->markName[0] = marks[i];
}

void setDefaultMarks(int slot)
{
    if (!validSlot(slot))
        return;
    WavEntry *entry = &slotTable[slot];
    for (int i = 0; i < entryCount[slot]; i++, entry = entry->next) {
        entry->markName[0] = i == 0 ? '*' : ' ';
    }
}

WavEntry *allocateEntry()
{
    // Zero is not counted down further: after failAllocationsAfter(2), two calls may succeed and
    // every later one returns null until the limit is set again.
    if (allocationsLeft == 0)
        return nullptr;
    if (allocationsLeft > 0)
        allocationsLeft--;
    return new (std::nothrow) WavEntry();  // value-initialised: all zero
}

void failAllocationsAfter(int successes) { allocationsLeft = successes < 0 ? -1 : successes; }

void releaseSlotEntries(int s)
{
    WavEntry *entry = slotTable[s].next;
    while (entry != nullptr) {
        // The link is read before delete, since the entry is gone afterwards.
        WavEntry *next = entry->next;
        delete entry;
        entry = next;
    }
    slotTable[s].next = nullptr;
    entryCount[s] = 1;
}

void releaseAdditionalEntries()
{
    // Runs to MAX_SLOT_COUNT, not slotCount, so slots outside the present count are emptied too.
    for (int s = 0; s < MAX_SLOT_COUNT; s++)
        releaseSlotEntries(s);
}
