// The WAD update planner on directories in memory: where the data and the
// new directory go (first update, gaps, growing and shrinking lumps, the
// spare block, the 2 GiB limit), the growth bound, pointing back at the
// original bytes and the revert state, adding and removing lumps, refused
// requests, and the compaction's cut. No file is read or written.
#include "inserter/wad.h"
#include "inserter/wad_plan.h"
#include "inserter/wad_space.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

WadLump lump(const char *name, uint32_t offset, uint32_t size)
{
    WadLump l;
    memset(&l, 0, sizeof l);
    copyText(l.name, sizeof l.name, name);
    l.offset = offset;
    l.size = size;
    return l;
}

// The original file of every layout: three lumps and the directory behind
// them, 660 bytes.
const uint32_t ORIGINAL_END = 660;
const uint32_t ORIGINAL_DIRECTORY = 612;
const WadLump ORIGINAL[] = { lump("A", 12, 100), lump("B", 112, 200), lump("C", 312, 300) };

enum Layout {
    FRESH,                 // the original file, never updated
    FRESH_WITH_LEFTOVERS,  // the same with 240 bytes a crash left behind its end
    UPDATED,               // B replaced once: block at 660, B at 744, ends at 994
    GAPS,                  // B and C in the tail with holes of 40, 150 and 800 between; block at 2000
    GAPS_SPARE,            // the same, with a usable spare block at 1200
    GAPS_BAD_SPARE,        // the same, with a spare that would overlap C
    STRADDLING,            // GAPS with the block at 1496: B's offset and size across a sector boundary
    BIG_HOLE_FIRST,        // holes of 40, 800 and 150: the larger one first
    ADDED,                 // UPDATED plus NEW (40 bytes at 994), block at 1034
    ADDED_ONLY,            // the original lumps plus NEW at 760, block at 660
    REMOVED,               // B removed, block at 660
    HUGE,                  // a never-updated file just below 2 GiB
};

// A WAD record as openWad fills it, over vectors that it points into.
struct MemoryWad {
    std::vector<WadLump> live;
    std::vector<WadLump> original;
    Wad wad;
};

// Record an updated layout: the live directory, its block at blockAt, the
// file's end, the spare block.
void setUpdated(MemoryWad *m, std::vector<WadLump> live, uint32_t blockAt, uint64_t fileSize, uint32_t spare)
{
    m->live = live;
    m->wad.hasOriginal = true;
    m->wad.markerOffset = blockAt;
    m->wad.directoryOffset = blockAt + WAD_MARKER_SIZE;
    m->wad.fileSize = fileSize;
    m->wad.spareOffset = spare;
}

void buildLayout(Layout layout, MemoryWad *m)
{
    memset(&m->wad, 0, sizeof m->wad);
    m->wad.fd = -1;
    m->wad.writable = true;
    memcpy(m->wad.type, "PWAD", 5);
    m->original.assign(ORIGINAL, ORIGINAL + 3);
    m->live = m->original;
    m->wad.directoryOffset = ORIGINAL_DIRECTORY;
    m->wad.fileSize = ORIGINAL_END;
    const WadLump a = ORIGINAL[0];
    const WadLump b = ORIGINAL[1];
    const WadLump c = ORIGINAL[2];
    switch (layout) {
    case FRESH:
        break;
    case FRESH_WITH_LEFTOVERS:
        m->wad.fileSize = ORIGINAL_END + 240;
        break;
    case UPDATED:
        setUpdated(m, { a, lump("B", 744, 250), c }, 660, 994, 0);
        break;
    case GAPS:
    case GAPS_SPARE:
    case GAPS_BAD_SPARE:
        setUpdated(m, { a, lump("B", 700, 50), lump("C", 900, 300) }, 2000, 2084,
                   layout == GAPS_SPARE       ? 1200
                   : layout == GAPS_BAD_SPARE ? 910
                                              : 0);
        break;
    case STRADDLING:
        setUpdated(m, { a, lump("B", 700, 50), lump("C", 900, 300) }, 1496, 1580, 0);
        break;
    case BIG_HOLE_FIRST:
        setUpdated(m, { a, lump("B", 700, 50), lump("C", 1550, 300) }, 2000, 2084, 0);
        break;
    case ADDED:
        setUpdated(m, { a, lump("B", 744, 250), c, lump("NEW", 994, 40) }, 1034, 1134, 0);
        break;
    case ADDED_ONLY:
        setUpdated(m, { a, b, c, lump("NEW", 760, 40) }, 660, 800, 0);
        break;
    case REMOVED:
        setUpdated(m, { a, c }, 660, 728, 0);
        break;
    case HUGE:
        m->wad.fileSize = 0x7FFFFF80;
        break;
    }
    m->wad.lumps = m->live.data();
    m->wad.lumpCount = (int)m->live.size();
    m->wad.originalCount = 3;
    m->wad.originalOffset = ORIGINAL_DIRECTORY;
    m->wad.originalSize = m->wad.hasOriginal ? ORIGINAL_END : m->wad.fileSize;
    m->wad.originalLumps = m->wad.hasOriginal ? m->original.data() : nullptr;
}

const unsigned char DATA[4096] = {};  // what the requests write; the planner never reads it

WadRequest replaceWith(int index, uint32_t size) { return { WAD_REPLACE_LUMP, index, "", DATA, size }; }

WadRequest addNamed(const char *name, uint32_t size)
{
    WadRequest request = { WAD_ADD_LUMP, -1, "", DATA, size };
    copyText(request.name, sizeof request.name, name);
    return request;
}

WadRequest removeAt(int index) { return { WAD_REMOVE_LUMP, index, "", nullptr, 0 }; }

const WadFacts NO_FACTS = { false, false, 0 };
const WadFacts SAME_AS_NOW = { true, false, 0 };
const WadFacts SAME_AS_ORIGINAL = { false, true, 0 };
const WadFacts LEFTOVERS_AT_END = { false, false, ORIGINAL_END };

const char *const SAME = WAD_MARKER_SAME_SHAPE;
const char *const NEW = WAD_MARKER_NEW_SHAPE;
const int64_t NO_DATA = -1;

struct PlanCase {
    const char *label;
    Layout layout;
    WadRequest request;
    WadFacts facts;
    WadPlanAction action;
    uint64_t blockOffset;  // where the new directory block goes
    int64_t dataOffset;    // where the data go, NO_DATA when nothing but the block is written
    bool overSpare;        // the block is written over the spare
    const char *magic;     // the new marker's
    uint64_t keepFree;     // the growth bound: block size + twice the largest lump of ours
};

// clang-format off
const PlanCase PLAN_CASES[] = {
    // Replacing a lump. Block sizes: 20 + 16 x (lumps + 1), 84 for three.
    { "first update: the block at the original end, then the data",
      FRESH, replaceWith(1, 250), NO_FACTS, WAD_PLAN_SWITCH, 660, 744, false, SAME, 84 + 2 * 250 },
    { "first update after a crash: what it left is free space",
      FRESH_WITH_LEFTOVERS, replaceWith(1, 250), LEFTOVERS_AT_END, WAD_PLAN_SWITCH, 660, 744, false, SAME, 584 },
    { "the bytes the lump holds already: nothing to write",
      UPDATED, replaceWith(1, 250), SAME_AS_NOW, WAD_PLAN_NOTHING, 0, NO_DATA, false, "", 0 },
    { "second update: the data at the end, the block behind them",
      UPDATED, replaceWith(2, 100), NO_FACTS, WAD_PLAN_SWITCH, 1094, 994, false, SAME, 84 + 2 * 250 },
    { "gap reuse: the smallest hole that holds the data, the block in another",
      GAPS, replaceWith(0, 120), NO_FACTS, WAD_PLAN_SWITCH, 1200, 750, false, SAME, 84 + 2 * 300 },
    { "best fit, not first fit: the smaller hole behind the larger one",
      BIG_HOLE_FIRST, replaceWith(0, 120), NO_FACTS, WAD_PLAN_SWITCH, 750, 1850, false, SAME, 84 + 2 * 300 },
    { "a growing lump that no hole holds goes to the end",
      GAPS, replaceWith(0, 900), NO_FACTS, WAD_PLAN_SWITCH, 750, 2084, false, SAME, 84 + 2 * 900 },
    { "a shrinking lump does not reuse its own place, still live until the switch",
      GAPS, replaceWith(2, 30), NO_FACTS, WAD_PLAN_SWITCH, 750, 660, false, SAME, 84 + 2 * 300 },
    { "the spare block takes the new directory",
      GAPS_SPARE, replaceWith(0, 120), NO_FACTS, WAD_PLAN_SWITCH, 1200, 750, true, SAME, 684 },
    { "a spare that overlaps a live lump is not written",
      GAPS_BAD_SPARE, replaceWith(0, 120), NO_FACTS, WAD_PLAN_SWITCH, 1200, 750, false, SAME, 684 },
    { "original bytes: the entry points back, rewritten in place (2036 to 2043, one sector)",
      GAPS, replaceWith(1, 200), SAME_AS_ORIGINAL, WAD_PLAN_ENTRY, 0, NO_DATA, false, "", 84 + 2 * 300 },
    { "original bytes, the entry across a sector boundary (1532 to 1539): only a block is written",
      STRADDLING, replaceWith(1, 200), SAME_AS_ORIGINAL, WAD_PLAN_SWITCH, 750, NO_DATA, false, SAME, 84 + 2 * 300 },
    { "the last changed lump back to its original bytes: the revert state",
      UPDATED, replaceWith(1, 200), SAME_AS_ORIGINAL, WAD_PLAN_REVERT, 0, NO_DATA, false, "", 0 },
    // Adding a lump: its entry goes last, the block has one entry more.
    { "add to a never-updated file",
      FRESH, addNamed("dsnew", 40), NO_FACTS, WAD_PLAN_SWITCH, 660, 760, false, NEW, 100 + 2 * 40 },
    { "add back a removed lump with its original bytes: pointed at",
      REMOVED, addNamed("B", 200), SAME_AS_ORIGINAL, WAD_PLAN_SWITCH, 728, NO_DATA, false, NEW, 84 + 2 * 200 },
    // Removing a lump: a new directory and nothing else.
    { "remove from a never-updated file",
      FRESH, removeAt(1), NO_FACTS, WAD_PLAN_SWITCH, 660, NO_DATA, false, NEW, 68 },
    { "remove the added lump: the original names again, the data still changed",
      ADDED, removeAt(3), NO_FACTS, WAD_PLAN_SWITCH, 660, NO_DATA, false, SAME, 84 + 2 * 250 },
    { "remove the added lump of an otherwise original file: the revert state",
      ADDED_ONLY, removeAt(3), NO_FACTS, WAD_PLAN_REVERT, 0, NO_DATA, false, "", 0 },
};
// clang-format on

// Whether [offset, offset + size) overlaps any byte the live directory of
// wad references, or lies below tailStart, the original end.
bool touchesLiveBytes(const Wad *wad, uint64_t tailStart, uint64_t offset, uint64_t size)
{
    if (offset < tailStart)
        return true;
    for (int i = 0; i < wad->lumpCount; i++) {
        const WadLump *l = &wad->lumps[i];
        if (l->size > 0 && offset < (uint64_t)l->offset + l->size && l->offset < offset + size)
            return true;
    }
    WadSpan block = liveWadBlock(wad);
    return block.size > 0 && offset < block.offset + block.size && block.offset < offset + size;
}

TEST(WadPlan, PlacesDataAndDirectoryInUnreferencedSpace)
{
    for (const PlanCase &c : PLAN_CASES) {
        SCOPED_TRACE(c.label);
        MemoryWad m;
        buildLayout(c.layout, &m);
        WadPlan plan;
        char why[200] = "";
        ASSERT_EQ(planWadUpdate(&m.wad, &c.request, &c.facts, &plan, why, sizeof why), INSERT_OK) << why;
        EXPECT_EQ(plan.action, c.action);
        if (plan.action == WAD_PLAN_ENTRY) {
            // The live directory with the one entry pointed back, its
            // place in the live block, nothing else written.
            int index = c.request.index;
            ASSERT_EQ(plan.entryCount, m.wad.lumpCount);
            EXPECT_EQ(plan.entryIndex, index);
            EXPECT_EQ(plan.entryAt, (uint64_t)m.wad.directoryOffset + WAD_ENTRY_SIZE * (uint64_t)index);
            EXPECT_EQ(plan.entry.offset, ORIGINAL[index].offset);
            EXPECT_EQ(plan.entry.size, c.request.size);
            EXPECT_STREQ(plan.entry.name, m.wad.lumps[index].name);
            EXPECT_EQ(plan.entries, nullptr);
            EXPECT_EQ(plan.pieceCount, 0);
            EXPECT_EQ(plan.keepFree, c.keepFree);
            freeWadPlan(&plan);
            continue;
        }
        if (plan.action != WAD_PLAN_SWITCH) {
            EXPECT_EQ(plan.entries, nullptr);
            freeWadPlan(&plan);
            continue;
        }
        EXPECT_EQ(plan.blockOffset, c.blockOffset);
        EXPECT_EQ(plan.pieceCount, c.dataOffset == NO_DATA ? 0 : 1);
        if (plan.pieceCount == 1) {
            EXPECT_EQ((int64_t)plan.pieces[0].target, c.dataOffset);
            EXPECT_EQ(plan.pieces[0].size, c.request.size);
            EXPECT_EQ(plan.pieces[0].bytes, DATA);
        }
        EXPECT_EQ(plan.overSpare, c.overSpare);
        EXPECT_STREQ(plan.markerMagic, c.magic);
        EXPECT_EQ(plan.keepFree, c.keepFree);

        // The shape every switch has, whatever the case.
        int delta = c.request.change == WAD_ADD_LUMP ? 1 : c.request.change == WAD_REMOVE_LUMP ? -1 : 0;
        ASSERT_EQ(plan.entryCount, m.wad.lumpCount + delta);
        EXPECT_EQ(plan.blockSize, wadBlockSize(plan.entryCount));
        EXPECT_EQ(plan.headerCount, (uint32_t)plan.entryCount + 1);
        EXPECT_EQ(plan.headerOffset, plan.blockOffset + WAD_MARKER_SIZE);
        EXPECT_EQ(plan.originalCount, 3u);
        EXPECT_EQ(plan.originalOffset, ORIGINAL_DIRECTORY);
        EXPECT_EQ(plan.originalSize, ORIGINAL_END);
        EXPECT_EQ(plan.nextSpare, m.wad.hasOriginal ? m.wad.markerOffset : 0u);
        EXPECT_FALSE(touchesLiveBytes(&m.wad, ORIGINAL_END, plan.blockOffset, plan.blockSize));
        uint64_t end = plan.blockOffset + plan.blockSize;
        for (int i = 0; i < plan.pieceCount; i++) {
            EXPECT_FALSE(touchesLiveBytes(&m.wad, ORIGINAL_END, plan.pieces[i].target, plan.pieces[i].size));
            EXPECT_FALSE(plan.pieces[i].target < end &&
                         plan.blockOffset < plan.pieces[i].target + plan.pieces[i].size)
                << "data and block overlap";
            end = std::max(end, plan.pieces[i].target + plan.pieces[i].size);
        }
        EXPECT_EQ(plan.writtenEnd, end);

        // The changed entry: its data where the piece goes, or the original's.
        if (c.request.change != WAD_REMOVE_LUMP) {
            int index = c.request.change == WAD_ADD_LUMP ? plan.entryCount - 1 : c.request.index;
            const WadLump *entry = &plan.entries[index];
            EXPECT_EQ(entry->size, c.request.size);
            if (plan.pieceCount == 1) {
                EXPECT_EQ((int64_t)entry->offset, c.dataOffset);
            } else {
                EXPECT_LT(entry->offset, ORIGINAL_END);
            }
            char upper[LUMP_NAME_SIZE];
            ASSERT_TRUE(c.request.change == WAD_REPLACE_LUMP || validLumpName(c.request.name, upper));
            if (c.request.change == WAD_ADD_LUMP) {
                EXPECT_STREQ(entry->name, upper);
            }
        }
        for (int i = 0; i < plan.entryCount; i++) {
            EXPECT_NE(strcmp(plan.entries[i].name, WAD_MARKER_NAME), 0)
                << "the marker is the commit's to add";
        }
        freeWadPlan(&plan);
    }
}

// The most the plan may place: engines read offsets as signed 32-bit.
TEST(WadPlan, RefusesToGrowBeyondTwoGibibytes)
{
    MemoryWad m;
    buildLayout(HUGE, &m);
    WadPlan plan;
    char why[200] = "";
    WadRequest request = replaceWith(0, 1000);
    EXPECT_EQ(planWadUpdate(&m.wad, &request, &NO_FACTS, &plan, why, sizeof why), INSERT_WRITE_FAILED);
    EXPECT_STREQ(why, "the WAD would grow beyond 2 GiB");
    EXPECT_EQ(plan.action, WAD_PLAN_NOTHING);
    EXPECT_EQ(plan.entries, nullptr);
}

struct RefusedCase {
    const char *label;
    WadRequest request;
    InsertStatus status;
    const char *reason;
};

// clang-format off
const RefusedCase REFUSED_CASES[] = {
    { "replace past the end", replaceWith(3, 10), INSERT_BAD_USAGE, "no lump number 3" },
    { "replace a negative index", replaceWith(-1, 10), INSERT_BAD_USAGE, "no lump number -1" },
    { "replace without data", { WAD_REPLACE_LUMP, 0, "", nullptr, 10 }, INSERT_BAD_USAGE, "no lump number 0" },
    { "remove past the end", removeAt(3), INSERT_BAD_USAGE, "no lump number 3" },
    { "add a name the WAD holds, in any case", addNamed("b", 10), INSERT_BAD_USAGE, "holds lump B already" },
    { "add an empty name", addNamed("", 10), INSERT_BAD_USAGE, LUMP_NAME_RULE },
    { "add a name with a blank", addNamed("DS PIST", 10), INSERT_BAD_USAGE, LUMP_NAME_RULE },
    { "add a name with a control character", addNamed("DS\tX", 10), INSERT_BAD_USAGE, LUMP_NAME_RULE },
    { "add without data", { WAD_ADD_LUMP, -1, "DSNEW", nullptr, 10 }, INSERT_BAD_USAGE, "no data for lump DSNEW" },
};
// clang-format on

TEST(WadPlan, RefusesBadRequestsWithAReason)
{
    for (const RefusedCase &c : REFUSED_CASES) {
        SCOPED_TRACE(c.label);
        MemoryWad m;
        buildLayout(UPDATED, &m);
        WadPlan plan;
        char why[200] = "";
        EXPECT_EQ(planWadUpdate(&m.wad, &c.request, &NO_FACTS, &plan, why, sizeof why), c.status);
        EXPECT_NE(strstr(why, c.reason), nullptr) << why;
        EXPECT_EQ(plan.entries, nullptr);
    }
    // A name of nine characters never fits the request's record: addLump
    // refuses it before a request is made (tests/inserter/wad_test.cpp).
    char nine[LUMP_NAME_SIZE];
    const char full[LUMP_NAME_SIZE] = { 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I' };
    EXPECT_FALSE(validLumpName(full, nine)) << "a name without its NUL in nine bytes";
}

TEST(WadPlan, AFullDirectoryTakesNoMoreLumps)
{
    std::vector<WadLump> many((size_t)WAD_MAX_LUMPS, lump("X", 12, 0));
    Wad wad;
    memset(&wad, 0, sizeof wad);
    wad.fd = -1;
    wad.lumps = many.data();
    wad.lumpCount = WAD_MAX_LUMPS;
    wad.fileSize = wad.originalSize = 12 + 16 * (uint64_t)WAD_MAX_LUMPS;
    WadRequest request = addNamed("DSNEW", 10);
    WadPlan plan;
    char why[200] = "";
    EXPECT_EQ(planWadUpdate(&wad, &request, &NO_FACTS, &plan, why, sizeof why), INSERT_WRITE_FAILED);
    EXPECT_NE(strstr(why, "65536"), nullptr) << why;
    // One fewer is fine.
    wad.lumpCount = WAD_MAX_LUMPS - 1;
    EXPECT_EQ(planWadUpdate(&wad, &request, &NO_FACTS, &plan, why, sizeof why), INSERT_OK) << why;
    EXPECT_EQ(plan.entryCount, WAD_MAX_LUMPS);
    freeWadPlan(&plan);
}

// A replace or an add points back at the original lump of its name, the
// same occurrence of that name, so duplicates (a map's THINGS in every
// map) find their own.
TEST(WadPlan, OriginalCounterpartIsTheSameOccurrenceOfTheName)
{
    std::vector<WadLump> original = { lump("THINGS", 12, 10), lump("LINEDEFS", 22, 10),
                                      lump("THINGS", 32, 10) };
    struct CounterpartCase {
        std::vector<WadLump> live;
        WadRequest request;
        int counterpart;
    };
    const CounterpartCase cases[] = {
        { original, replaceWith(2, 5), 2 },
        { original, replaceWith(0, 5), 0 },
        { original, replaceWith(1, 5), 1 },
        // The first THINGS removed: the live one is the first of its name now.
        { { original[1], original[2] }, replaceWith(1, 5), 0 },
        { { original[0], original[2] }, addNamed("linedefs", 5), 1 },
        { { original[0], original[1], original[2] }, addNamed("DSNEW", 5), -1 },
        { original, removeAt(0), -1 },
    };
    for (const CounterpartCase &c : cases) {
        std::vector<WadLump> live = c.live;
        Wad wad;
        memset(&wad, 0, sizeof wad);
        wad.lumps = live.data();
        wad.lumpCount = (int)live.size();
        wad.hasOriginal = true;
        wad.originalLumps = original.data();
        wad.originalCount = (uint32_t)original.size();
        EXPECT_EQ(originalCounterpart(&wad, &c.request), c.counterpart);
        wad.hasOriginal = false;
        EXPECT_EQ(originalCounterpart(&wad, &c.request), -1) << "a never-updated file has no counterpart";
    }
}

// After the switch: more free bytes behind the original end than the bound
// keeps means compacting; the cut leaves at most slack free below it.
TEST(WadPlan, CompactionCutsAboveTheLumpsThatStay)
{
    MemoryWad m;
    buildLayout(GAPS, &m);  // holes of 40 and 150 and 800 among B (50), C (300) and the block
    EXPECT_TRUE(wadNeedsCompaction(&m.wad, 989));
    EXPECT_FALSE(wadNeedsCompaction(&m.wad, 990));

    struct CutCase {
        uint64_t slack;
        int first;     // the first span that moves
        uint64_t cut;  // where the moved ones are packed
    };
    const CutCase cuts[] = { { 0, 0, ORIGINAL_END }, { 40, 1, 750 }, { 189, 1, 750 }, { 190, 2, 1200 } };
    for (const CutCase &c : cuts) {
        SCOPED_TRACE(c.slack);
        WadCompaction compaction;
        ASSERT_TRUE(planWadCompaction(&m.wad, c.slack, &compaction));
        EXPECT_EQ(compaction.count, 2);
        EXPECT_EQ(compaction.first, c.first);
        EXPECT_EQ(compaction.cut, c.cut);
        EXPECT_EQ(compaction.top, 2084u);
        free(compaction.spans);
    }

    // Both moves of slack 40: C up behind the end, then down to the cut.
    WadCompaction compaction;
    ASSERT_TRUE(planWadCompaction(&m.wad, 40, &compaction));
    WadPlan up;
    char why[200] = "";
    ASSERT_EQ(planWadMove(&m.wad, &compaction, compaction.top, &up, why, sizeof why), INSERT_OK) << why;
    ASSERT_EQ(up.pieceCount, 1);
    EXPECT_EQ(up.pieces[0].bytes, nullptr);
    EXPECT_EQ(up.pieces[0].source, 900u);
    EXPECT_EQ(up.pieces[0].target, 2084u);
    EXPECT_EQ(up.entries[2].offset, 2084u);
    EXPECT_EQ(up.entries[1].offset, 700u) << "B stays below the cut";
    EXPECT_EQ(up.blockOffset, 2384u);
    EXPECT_FALSE(up.overSpare);
    EXPECT_EQ(up.nextSpare, 0u);
    EXPECT_EQ(up.keepFree, 0u);
    EXPECT_FALSE(touchesLiveBytes(&m.wad, ORIGINAL_END, up.pieces[0].target, up.pieces[0].size));
    freeWadPlan(&up);
    free(compaction.spans);

    // A tail we did not lay out (a lump across the original end) is left alone.
    m.live[1] = lump("B", 600, 200);
    EXPECT_FALSE(planWadCompaction(&m.wad, 40, &compaction));
}

}  // namespace
