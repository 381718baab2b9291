// The slot database: walking, inserting, removing, marks, the refusal
// notice for entry 0 and the allocation hook.
#include <string.h>

#include "tests/db/db_support.h"

#include "platform/keys.h"

namespace {

// Each test starts from slots that hold only their built-in table entry, changes one slot through
// the database functions, then compares the slot's texts, links and count with what it expects.
// slotTable, entryCount and the allocation hook are global state shared by the tests, so SetUp and
// TearDown both reset them. Entries that a test links in are released with the slots, while
// entries it never inserts have to be deleted by the test itself.
class Slots : public ::testing::Test {
protected:
    void SetUp() override
    {
        startScriptedConsole();
        useConsoleBackend(capturingConsole());
        presentedScreens().clear();
        failAllocationsAfter(-1);
        // fill writes only the three texts, so the links and counts of a fresh slot come from this
        // release.
        releaseAdditionalEntries();
        for (int s = 0; s < slotCount; s++)
            fill(&slotTable[s], "*DEFAULT.WAV");
    }
    void TearDown() override
    {
        // Repeated here because a failed ASSERT leaves a test early, possibly with the hook still
        // armed.
        failAllocationsAfter(-1);
        releaseAdditionalEntries();
    }

    static void fill(WavEntry *entry, const char *markName)
    {
        strcpy(entry->markName, markName);
        strcpy(entry->path, "C:\\X.WAV");
        strcpy(entry->description, "d");
    }

    // Append entries named by markNames to slot (each a new allocation).
    static void addEntries(int slot, std::vector<const char *> markNames)
    {
        for (const char *markName : markNames) {
            WavEntry *entry = allocateEntry();
            ASSERT_NE(entry, nullptr);
            fill(entry, markName);
            // The count includes entry 0, so count - 1 is the index of the last entry. It is read
            // anew on each pass because every insert raises it.
            insertEntryAfter(slot, entryCount[slot] - 1, entry);
        }
    }

    // The mark-and-name texts of the slot, walked by the count, "|" between.
    static std::string names(int slot)
    {
        std::string text;
        for (int i = 0; i < entryCount[slot]; i++) {
            if (i > 0)
                text += "|";
            text += entryAt(slot, i)->markName;
        }
        // The walk stops at the count, so this catches a list that links more entries than it
        // counts.
        EXPECT_EQ(entryAt(slot, entryCount[slot] - 1)->next, nullptr);
        return text;
    }
};

TEST_F(Slots, EntryZeroIsTheTableEntry)
{
    EXPECT_EQ(entryAt(5, 0), &slotTable[5]);
    addEntries(5, { " A", " B" });
    EXPECT_EQ(entryAt(5, 1), slotTable[5].next);
    EXPECT_EQ(entryAt(5, 2), slotTable[5].next->next);
}

TEST_F(Slots, InsertAfterFirstAndLast)
{
    addEntries(3, { " A" });
    EXPECT_EQ(names(3), "*DEFAULT.WAV| A");

    WavEntry *last = allocateEntry();
    fill(last, " LAST");
    insertEntryAfter(3, 1, last);
    EXPECT_EQ(names(3), "*DEFAULT.WAV| A| LAST");

    WavEntry *first = allocateEntry();
    fill(first, " FIRST");
    // Index 0 is the table entry, so the new entry lands right behind it and pushes " A" from
    // index 1 to 2.
    insertEntryAfter(3, 0, first);
    EXPECT_EQ(names(3), "*DEFAULT.WAV| FIRST| A| LAST");
    EXPECT_EQ(entryCount[3], 4);
    EXPECT_EQ(entryCount[2], 1);  // other slots untouched
}

TEST_F(Slots, RemoveMiddleLastAndOnlyAdditional)
{
    addEntries(7, { " A", " B", " C" });
    EXPECT_EQ(removeEntry(7, 2), REMOVE_DONE);
    EXPECT_EQ(names(7), "*DEFAULT.WAV| A| C");
    // Removing " B" moved " C" from index 3 to 2, so the same index now names the end of the list.
    EXPECT_EQ(removeEntry(7, 2), REMOVE_DONE);  // the last entry
    EXPECT_EQ(names(7), "*DEFAULT.WAV| A");
    EXPECT_EQ(removeEntry(7, 1), REMOVE_DONE);  // index 1 of two
    EXPECT_EQ(entryCount[7], 1);
    EXPECT_EQ(slotTable[7].next, nullptr);
}

TEST_F(Slots, IndicesOutsideTheSlotChangeNothing)
{
    addEntries(1, { " A" });
    EXPECT_EQ(findEntry(1, 2), nullptr);
    EXPECT_EQ(findEntry(1, -1), nullptr);
    EXPECT_EQ(findEntry(slotCount, 0), nullptr);
    EXPECT_EQ(findEntry(1, 1), entryAt(1, 1));
    // findEntry answers nullptr for a bad index, but entryAt ends the process; the death test runs
    // it in a child process, so this one goes on.
    EXPECT_DEATH(entryAt(1, 2), "no entry 2 in slot 1");
    EXPECT_EQ(removeEntry(1, 2), REMOVE_NO_ENTRY);
    EXPECT_EQ(removeEntry(-1, 1), REMOVE_NO_ENTRY);
    EXPECT_EQ(names(1), "*DEFAULT.WAV| A");
    EXPECT_EQ(presentedScreens().size(), 0u);  // no notice for these
}

// Entry 0 is refused with its own answer, which the caller tells; the
// database shows nothing.
TEST_F(Slots, RemovingEntryZeroIsRefusedAndChangesNothing)
{
    addEntries(0, { " A" });
    ConsoleState before = console;
    EXPECT_EQ(removeEntry(0, 0), REMOVE_REFUSED_DEFAULT);
    EXPECT_EQ(names(0), "*DEFAULT.WAV| A");
    EXPECT_EQ(entryCount[0], 2);
    EXPECT_EQ(presentedScreens().size(), 0u);
    EXPECT_EQ(memcmp(&console, &before, sizeof console), 0);
}

TEST_F(Slots, ClearMarksLeavesOtherMarks)
{
    addEntries(9, { "*A", "xB", " C", "*D" });
    clearMarks(9);
    EXPECT_EQ(names(9), " DEFAULT.WAV| A|xB| C| D");
}

TEST_F(Slots, SetDefaultMarksOverwritesEveryMark)
{
    // SetUp left a '*' here; blanking it proves that setDefaultMarks sets the mark of entry 0
    // itself.
    slotTable[9].markName[0] = ' ';
    addEntries(9, { "*A", "xB", " C" });
    setDefaultMarks(9);
    EXPECT_EQ(names(9), "*DEFAULT.WAV| A| B| C");
}

TEST_F(Slots, MarksStayWithinTheCount)
{
    // Only the counted entries are visited, whatever the links say.
    addEntries(4, { "*A", "*B" });
    // Three entries stay linked but only indices 0 and 1 count, so " B" must keep its '*'.
    entryCount[4] = 2;
    clearMarks(4);
    EXPECT_STREQ(entryAt(4, 1)->markName, " A");
    // Reached through the links, since entryAt would refuse index 2 while the count is 2.
    EXPECT_STREQ(slotTable[4].next->next->markName, "*B");
    entryCount[4] = 3;
}

TEST_F(Slots, AllocationIsZeroedAndTheHookFails)
{
    WavEntry *entry = allocateEntry();
    ASSERT_NE(entry, nullptr);
    WavEntry zero;
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(memcmp(entry, &zero, sizeof zero), 0);
    delete entry;

    // Two allocations succeed, then every further one fails until the hook is reset, hence the two
    // nullptr checks.
    failAllocationsAfter(2);
    WavEntry *a = allocateEntry();
    WavEntry *b = allocateEntry();
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(allocateEntry(), nullptr);
    EXPECT_EQ(allocateEntry(), nullptr);
    failAllocationsAfter(-1);
    WavEntry *c = allocateEntry();
    EXPECT_NE(c, nullptr);
    delete a;
    delete b;
    delete c;
}

}  // namespace
