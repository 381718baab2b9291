// Plans of WAD updates, computed without I/O; see wad_plan.h.
#include "inserter/wad_plan.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

static void clearPlan(WadPlan *plan)
{
    memset(plan, 0, sizeof *plan);
    plan->action = WAD_PLAN_NOTHING;
}

void freeWadPlan(WadPlan *plan)
{
    free(plan->entries);
    free(plan->pieces);
    clearPlan(plan);
}

bool validLumpName(const char *name, char *stored)
{
    size_t length = strnlen(name, LUMP_NAME_SIZE);
    if (length == 0 || length >= (size_t)LUMP_NAME_SIZE)
        return false;
    for (size_t i = 0; i < length; i++) {
        char c = name[i];
        if (c <= ' ' || c >= 127)
            return false;
        stored[i] = c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
    }
    stored[length] = '\0';
    return true;
}

InsertStatus checkWadRequest(const Wad *wad, const WadRequest *request, char *why, size_t whySize)
{
    if (request->change != WAD_ADD_LUMP) {
        bool needsData = request->change == WAD_REPLACE_LUMP && request->size > 0;
        if (request->index < 0 || request->index >= wad->lumpCount || (needsData && !request->data)) {
            snprintf(why, whySize, "no lump number %d", request->index);
            return INSERT_BAD_USAGE;
        }
        return INSERT_OK;
    }
    char name[LUMP_NAME_SIZE];
    if (!validLumpName(request->name, name)) {
        snprintf(why, whySize, "%s", LUMP_NAME_RULE);
        return INSERT_BAD_USAGE;
    }
    if (request->size > 0 && !request->data) {
        snprintf(why, whySize, "no data for lump %s", name);
        return INSERT_BAD_USAGE;
    }
    if (findLump(wad, name) >= 0) {
        snprintf(why, whySize, "the WAD holds lump %s already", name);
        return INSERT_BAD_USAGE;
    }
    if (wad->lumpCount >= WAD_MAX_LUMPS) {
        snprintf(why, whySize, "the WAD holds %d lumps, the most it may", WAD_MAX_LUMPS);
        return INSERT_WRITE_FAILED;
    }
    return INSERT_OK;
}

int originalCounterpart(const Wad *wad, const WadRequest *request)
{
    if (!wad->hasOriginal || request->change == WAD_REMOVE_LUMP)
        return -1;
    char added[LUMP_NAME_SIZE];
    const char *name = added;
    int before = 0;
    if (request->change == WAD_ADD_LUMP) {
        if (!validLumpName(request->name, added))
            return -1;
    } else {
        name = wad->lumps[request->index].name;
        for (int i = 0; i < request->index; i++)
            before += sameLumpNameAnyCase(wad->lumps[i].name, name);
    }
    for (uint32_t i = 0; i < wad->originalCount; i++) {
        if (sameLumpNameAnyCase(wad->originalLumps[i].name, name) && before-- == 0)
            return (int)i;
    }
    return -1;
}

const char *wadMarkerMagic(const Wad *wad, const WadLump *entries, int count)
{
    int originalCount = 0;
    const WadLump *original = originalDirectory(wad, &originalCount);
    bool same = count == originalCount;
    for (int i = 0; same && i < count; i++)
        same = sameLumpName(entries[i].name, original[i].name);
    return same ? WAD_MARKER_SAME_SHAPE : WAD_MARKER_NEW_SHAPE;
}

// Whether entries, with entries[changedIndex] read as *changed (no
// entry when changedIndex is -1), are the original directory of a WAD we
// updated, entry for entry.
static bool isOriginalDirectory(const Wad *wad, const WadLump *entries, int count, int changedIndex,
                                const WadLump *changed)
{
    if (!wad->hasOriginal || count != (int)wad->originalCount)
        return false;
    for (int i = 0; i < count; i++) {
        const WadLump *entry = i == changedIndex ? changed : &entries[i];
        const WadLump *original = &wad->originalLumps[i];
        if (entry->offset != original->offset || entry->size != original->size ||
            !sameLumpName(entry->name, original->name))
            return false;
    }
    return true;
}

void planWadRevert(const Wad *wad, WadPlan *plan)
{
    clearPlan(plan);
    plan->action = WAD_PLAN_REVERT;
    plan->originalCount = wad->originalCount;
    plan->originalOffset = wad->originalOffset;
    plan->originalSize = wad->originalSize;
    plan->headerCount = wad->originalCount;
    plan->headerOffset = wad->originalOffset;
    plan->writtenEnd = wad->originalSize;
}

// The new directory of request: the live one with the change made, the
// changed or added entry still without a place (offset 0). *changed
// points at that entry, null for a remove. Null when memory runs out.
static WadLump *changedDirectory(const Wad *wad, const WadRequest *request, int *count, WadLump **changed)
{
    int n = wad->lumpCount;
    WadLump *entries = (WadLump *)malloc(sizeof(WadLump) * ((size_t)n + 2));
    if (!entries)
        return nullptr;
    memcpy(entries, wad->lumps, sizeof(WadLump) * (size_t)n);
    *count = n;
    *changed = nullptr;
    switch (request->change) {
    case WAD_REPLACE_LUMP:
        *changed = &entries[request->index];
        break;
    case WAD_ADD_LUMP:
        *changed = &entries[n];
        validLumpName(request->name, entries[n].name);
        *count = n + 1;
        break;
    case WAD_REMOVE_LUMP:
        memmove(&entries[request->index], &entries[request->index + 1],
                sizeof(WadLump) * (size_t)(n - request->index - 1));
        *count = n - 1;
        break;
    }
    if (*changed) {
        (*changed)->offset = 0;
        (*changed)->size = request->size;
    }
    return entries;
}

// Make plan a switch to the directory entries (count of them) with the
// pieces and the block at blockOffset, on a WAD whose writable space begins
// at originalSize; both arrays are the plan's from now on. False, freeing
// them, when the bytes written would pass 2 GiB.
static bool planSwitch(const Wad *wad, WadLump *entries, int count, WadPiece *pieces, int pieceCount,
                       uint64_t blockOffset, uint64_t originalSize, WadPlan *plan, char *why, size_t whySize)
{
    uint64_t blockSize = wadBlockSize(count);
    uint64_t writtenEnd = blockOffset + blockSize;
    for (int i = 0; i < pieceCount; i++) {
        if (pieces[i].target + pieces[i].size > writtenEnd)
            writtenEnd = pieces[i].target + pieces[i].size;
    }
    if (writtenEnd > WAD_MAX_SIZE) {
        free(entries);
        free(pieces);
        snprintf(why, whySize, "the WAD would grow beyond 2 GiB");
        return false;
    }
    plan->action = WAD_PLAN_SWITCH;
    plan->entries = entries;
    plan->entryCount = count;
    plan->pieces = pieces;
    plan->pieceCount = pieceCount;
    plan->blockOffset = blockOffset;
    plan->blockSize = blockSize;
    memcpy(plan->markerMagic, wadMarkerMagic(wad, entries, count), 5);
    plan->originalCount = wad->originalCount;
    plan->originalOffset = wad->originalOffset;
    plan->originalSize = originalSize;
    plan->headerCount = (uint32_t)count + 1;
    plan->headerOffset = (uint32_t)(blockOffset + WAD_MARKER_SIZE);
    plan->writtenEnd = writtenEnd;
    return true;
}

InsertStatus planWadUpdate(const Wad *wad, const WadRequest *request, const WadFacts *facts, WadPlan *plan,
                           char *why, size_t whySize)
{
    clearPlan(plan);
    InsertStatus status = checkWadRequest(wad, request, why, whySize);
    if (status != INSERT_OK || (request->change == WAD_REPLACE_LUMP && facts->sameAsNow))
        return status;
    int n = wad->lumpCount;
    bool replace = request->change == WAD_REPLACE_LUMP;
    int counterpart = originalCounterpart(wad, request);
    bool pointsBack = request->change != WAD_REMOVE_LUMP && counterpart >= 0 && facts->sameAsOriginal;
    // What a replace makes of its entry, planned before any copy of the
    // directory: a replace that points back needs none.
    WadLump replaced = {};
    if (replace) {
        replaced = wad->lumps[request->index];
        replaced.offset = pointsBack ? wad->originalLumps[counterpart].offset : 0;
        replaced.size = request->size;
        if (isOriginalDirectory(wad, wad->lumps, n, request->index, &replaced)) {
            planWadRevert(wad, plan);
            return INSERT_OK;
        }
    }

    // The data and the new directory block go into space that the live
    // directory (the old lump included) does not reference. What a crash
    // left behind the original end of a never-updated file is free space.
    uint64_t tailStart = wad->originalSize;
    if (!wad->hasOriginal && facts->leftoversAt > 0)
        tailStart = facts->leftoversAt;
    // The growth bound: at most one directory block and twice the largest
    // lump of ours (new or living) unreferenced.
    uint64_t largest = request->change != WAD_REMOVE_LUMP ? request->size : 0;
    for (int i = 0; i < n; i++) {
        if (wad->lumps[i].offset >= tailStart && wad->lumps[i].size > largest)
            largest = wad->lumps[i].size;
    }
    uint64_t entryAt = (uint64_t)wad->directoryOffset + (uint64_t)WAD_ENTRY_SIZE * (uint64_t)request->index;
    bool entryInOneSector = entryAt / WAD_ATOMIC_SECTOR == (entryAt + 7) / WAD_ATOMIC_SECTOR;
    // Only the entry changes: written in place, it is the switch (the
    // live directory is ours, behind the original end, never the original).
    if (replace && pointsBack && wad->hasOriginal && wad->directoryOffset >= wad->originalSize &&
        entryInOneSector) {
        plan->action = WAD_PLAN_ENTRY;
        plan->entryCount = n;
        plan->entryIndex = request->index;
        plan->entry = replaced;
        plan->entryAt = entryAt;
        plan->originalCount = wad->originalCount;
        plan->originalOffset = wad->originalOffset;
        plan->originalSize = wad->originalSize;
        plan->headerCount = (uint32_t)n + 1;
        plan->headerOffset = wad->directoryOffset;
        plan->writtenEnd = entryAt + 8;
        plan->keepFree = wadBlockSize(n) + 2 * largest;
        plan->compactTo = largest / 2;
        return INSERT_OK;
    }

    int count = 0;
    WadLump *entry = nullptr;
    WadLump *entries = changedDirectory(wad, request, &count, &entry);
    WadPiece *piece = (WadPiece *)malloc(sizeof(WadPiece));
    WadSpan *spans = (WadSpan *)malloc(sizeof(WadSpan) * ((size_t)n + 2));
    WadSpan *holes = (WadSpan *)malloc(sizeof(WadSpan) * ((size_t)n + 2));
    if (!entries || !piece || !spans || !holes) {
        free(entries);
        free(piece);
        free(spans);
        free(holes);
        snprintf(why, whySize, "out of memory");
        return INSERT_WRITE_FAILED;
    }
    bool needData = entry && request->size > 0;
    if (pointsBack) {
        entry->offset = wad->originalLumps[counterpart].offset;
        needData = false;
    }
    // An add or a remove may give the original directory back as well.
    if (!replace && isOriginalDirectory(wad, entries, count, -1, nullptr)) {
        free(entries);
        free(piece);
        free(spans);
        free(holes);
        planWadRevert(wad, plan);
        return INSERT_OK;
    }
    uint64_t blockSize = wadBlockSize(count);
    WadFreeSpace space = { holes, 0, 0 };
    int spanCount = collectWadSpans(wad->lumps, n, liveWadBlock(wad), tailStart, spans);
    uint64_t spare = usableWadSpare(wad, spans, spanCount, blockSize);
    if (spare > 0) {
        spans[spanCount].offset = spare;
        spans[spanCount].size = blockSize;
        spanCount++;
        qsort(spans, (size_t)spanCount, sizeof(WadSpan), compareWadSpans);
    }
    findWadFreeSpace(spans, spanCount, tailStart, &space);
    // A first update puts its block at the original end, before the data:
    // the leftovers of a crash then begin with our marker data.
    uint64_t blockOffset = spare;
    if (!wad->hasOriginal)
        blockOffset = allocateWadSpace(&space, blockSize);
    uint64_t dataOffset = 0;
    if (needData) {
        dataOffset = allocateWadSpace(&space, request->size);
        entry->offset = dataOffset <= WAD_MAX_SIZE ? (uint32_t)dataOffset : 0;
    }
    if (wad->hasOriginal && spare == 0)
        blockOffset = allocateWadSpace(&space, blockSize);
    free(spans);
    free(holes);
    piece->bytes = request->data;
    piece->source = 0;
    piece->target = dataOffset;
    piece->size = request->size;
    if (!planSwitch(wad, entries, count, piece, needData ? 1 : 0, blockOffset, tailStart, plan, why, whySize))
        return INSERT_WRITE_FAILED;
    plan->overSpare = spare > 0;
    plan->nextSpare = wad->hasOriginal ? wad->markerOffset : 0;
    plan->keepFree = blockSize + 2 * largest;
    plan->compactTo = largest / 2;
    return INSERT_OK;
}

bool wadNeedsCompaction(const Wad *wad, uint64_t keepFree)
{
    uint64_t end = 0;
    int64_t gaps = wadTailFree(wad->lumps, wad->lumpCount, liveWadBlock(wad), wad->originalSize, &end);
    return gaps > 0 && (uint64_t)gaps + (wad->fileSize - end) > keepFree;
}

bool planWadCompaction(const Wad *wad, uint64_t slack, WadCompaction *compaction)
{
    memset(compaction, 0, sizeof *compaction);
    WadSpan block = liveWadBlock(wad);
    if (!wad->hasOriginal || wad->markerOffset + WAD_MARKER_SIZE != wad->directoryOffset)
        return false;
    WadSpan *spans = (WadSpan *)malloc(sizeof(WadSpan) * ((size_t)wad->lumpCount + 1));
    int count = spans ? wadTailLumps(wad, block, spans) : -1;
    if (count < 0) {
        free(spans);
        return false;
    }
    // The cut is the end of the lumps that stay, lowest first: none, the
    // first, the first two, ... up to the last below the block. The free
    // bytes among the staying lumps only grow; take the most that fit.
    int below = 0;
    while (below < count && spans[below].offset < block.offset)
        below++;
    uint64_t cut = wad->originalSize;
    uint64_t holes = 0;
    int first = 0;
    for (int i = 0; i < below; i++) {
        uint64_t more = holes + (spans[i].offset - cut);
        if (more > slack)
            break;
        holes = more;
        cut = spans[i].offset + spans[i].size;
        first = i + 1;
    }
    uint64_t moved = block.size;
    for (int i = first; i < count; i++)
        moved += spans[i].size;
    if (cut + moved > wad->fileSize) {
        free(spans);
        return false;
    }
    compaction->spans = spans;
    compaction->count = count;
    compaction->first = first;
    compaction->cut = cut;
    compaction->top = wad->fileSize;
    return true;
}

InsertStatus planWadMove(const Wad *wad, const WadCompaction *compaction, uint64_t base, WadPlan *plan,
                         char *why, size_t whySize)
{
    clearPlan(plan);
    const WadSpan *spans = compaction->spans;
    int first = compaction->first;
    int count = compaction->count;
    int n = wad->lumpCount;
    WadLump *entries = (WadLump *)malloc(sizeof(WadLump) * ((size_t)n + 1));
    WadPiece *pieces = (WadPiece *)malloc(sizeof(WadPiece) * ((size_t)count + 1));
    uint64_t *targets = (uint64_t *)malloc(sizeof(uint64_t) * ((size_t)count + 1));
    if (!entries || !pieces || !targets) {
        free(entries);
        free(pieces);
        free(targets);
        snprintf(why, whySize, "out of memory");
        return INSERT_WRITE_FAILED;
    }
    uint64_t at = base;
    for (int i = first; i < count; i++) {
        WadPiece *piece = &pieces[i - first];
        piece->bytes = nullptr;
        piece->source = spans[i].offset;
        piece->target = at;
        piece->size = (uint32_t)spans[i].size;
        targets[i] = at;
        at += spans[i].size;
    }
    memcpy(entries, wad->lumps, sizeof(WadLump) * (size_t)n);
    for (int i = 0; i < n; i++) {
        if (entries[i].size == 0 || entries[i].offset < compaction->cut)
            continue;
        int span = findWadSpan(spans, count, entries[i].offset, entries[i].size);
        if (span >= first)
            entries[i].offset = (uint32_t)targets[span];
    }
    free(targets);
    bool planned =
        planSwitch(wad, entries, n, pieces, count - first, at, wad->originalSize, plan, why, whySize);
    return planned ? INSERT_OK : INSERT_WRITE_FAILED;
}
