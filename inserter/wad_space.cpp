// The space behind a WAD's original end; see wad_space.h.
#include "inserter/wad_space.h"

#include <stdlib.h>

// Spans behind the original end are gathered from a directory, sorted, and then swept once to find
// the free runs between them, from which new data is given its place. The same sorted form serves
// to vet the tail before a compaction and to look up a single span. Callers must sort before they
// sweep or search: the order puts equal spans side by side and lets one forward pass find the
// gaps.
int compareWadSpans(const void *a, const void *b)
{
    const WadSpan *x = (const WadSpan *)a;
    const WadSpan *y = (const WadSpan *)b;
    if (x->offset != y->offset)
        return x->offset < y->offset ? -1 : 1;
    if (x->size != y->size)
        return x->size < y->size ? -1 : 1;
    return 0;
}

uint64_t wadBlockSize(int lumpCount) { return WAD_MARKER_SIZE + (uint64_t)(lumpCount + 1) * WAD_ENTRY_SIZE; }

WadSpan liveWadBlock(const Wad *wad)
{
    WadSpan block = { 0, 0 };
    if (wad->hasOriginal) {
        block.offset = wad->markerOffset;
        block.size = wadBlockSize(wad->lumpCount);
    }
    return block;
}

int collectWadSpans(const WadLump *entries, int count, WadSpan block, uint64_t tailStart, WadSpan *spans)
{
    int n = 0;
    for (int i = 0; i < count; i++) {
        uint64_t end = (uint64_t)entries[i].offset + entries[i].size;
        // An empty lump references no bytes, and one ending exactly at tailStart lies wholly
        // before it.
        if (entries[i].size == 0 || end <= tailStart)
            continue;
        // A lump across tailStart counts only from there: with tailStart 1000, offset 900 and size
        // 300 give the span 1000, size 200.
        uint64_t start = entries[i].offset > tailStart ? entries[i].offset : tailStart;
        spans[n].offset = start;
        spans[n].size = end - start;
        n++;
    }
    if (block.size > 0)
        spans[n++] = block;
    qsort(spans, (size_t)n, sizeof(WadSpan), compareWadSpans);
    return n;
}

uint64_t findWadFreeSpace(const WadSpan *spans, int count, uint64_t tailStart, WadFreeSpace *space)
{
    // The furthest end seen so far. With tailStart 100 and spans 100+50, 120+10 and 200+20, the
    // one hole is 150 to 200, the total 50 and the end 220.
    uint64_t covered = tailStart;
    uint64_t total = 0;
    space->holeCount = 0;
    for (int i = 0; i < count; i++) {
        if (spans[i].offset > covered) {
            if (space->holes) {
                space->holes[space->holeCount].offset = covered;
                space->holes[space->holeCount].size = spans[i].offset - covered;
                space->holeCount++;
            }
            total += spans[i].offset - covered;
        }
        // A span nested in an earlier one must not pull covered back, or referenced bytes would
        // count as free.
        if (spans[i].offset + spans[i].size > covered)
            covered = spans[i].offset + spans[i].size;
    }
    space->end = covered;
    return total;
}

uint64_t allocateWadSpace(WadFreeSpace *space, uint64_t size)
{
    int best = -1;
    for (int i = 0; i < space->holeCount; i++) {
        if (space->holes[i].size >= size && (best < 0 || space->holes[i].size < space->holes[best].size))
            best = i;
    }
    if (best < 0) {
        uint64_t at = space->end;
        space->end += size;
        return at;
    }
    uint64_t at = space->holes[best].offset;
    // The hole shrinks from its front, so the next call cannot get the same bytes: taking 30 from
    // 150+50 returns 150 and leaves 180+20.
    space->holes[best].offset += size;
    space->holes[best].size -= size;
    return at;
}

int64_t wadTailFree(const WadLump *entries, int count, WadSpan block, uint64_t tailStart, uint64_t *end)
{
    WadSpan *spans = (WadSpan *)malloc(sizeof(WadSpan) * ((size_t)count + 1));
    if (!spans)
        return -1;
    WadFreeSpace space = { nullptr, 0, 0 };
    int n = collectWadSpans(entries, count, block, tailStart, spans);
    uint64_t total = findWadFreeSpace(spans, n, tailStart, &space);
    free(spans);
    *end = space.end;
    return (int64_t)total;
}

uint64_t usableWadSpare(const Wad *wad, const WadSpan *spans, int count, uint64_t blockSize)
{
    uint64_t spare = wad->spareOffset;
    if (!wad->hasOriginal || spare == 0 || spare < wad->originalSize || spare + blockSize > wad->fileSize)
        return 0;
    for (int i = 0; i < count; i++) {
        // Ranges are half-open, so a span that merely touches the spare does not rule it out.
        if (spans[i].offset < spare + blockSize && spare < spans[i].offset + spans[i].size)
            return 0;
    }
    return spare;
}

int wadTailLumps(const Wad *wad, WadSpan block, WadSpan *spans)
{
    int n = wad->lumpCount;
    uint64_t tailStart = wad->originalSize;
    WadSpan none = { 0, 0 };
    for (int i = 0; i < n; i++) {
        const WadLump *lump = &wad->lumps[i];
        // Checked before collecting, which would clip such a lump and hide that it crosses.
        if (lump->size > 0 && lump->offset < tailStart && lump->offset + (uint64_t)lump->size > tailStart)
            return -1;
    }
    int count = collectWadSpans(wad->lumps, n, none, tailStart, spans);
    int unique = 0;
    for (int i = 0; i < count; i++) {
        const WadSpan *last = unique > 0 ? &spans[unique - 1] : nullptr;
        if (last && spans[i].offset == last->offset && spans[i].size == last->size)
            continue;
        // Also catches equal offsets with different sizes, since the shorter sorts first.
        if (last && spans[i].offset < last->offset + last->size)
            return -1;
        if (spans[i].offset < block.offset + block.size && block.offset < spans[i].offset + spans[i].size)
            return -1;
        // Packs in place; unique never passes i, so no unread span is overwritten.
        spans[unique++] = spans[i];
    }
    return unique;
}

int findWadSpan(const WadSpan *spans, int count, uint64_t offset, uint64_t size)
{
    WadSpan key = { offset, size };
    const WadSpan *found =
        (const WadSpan *)bsearch(&key, spans, (size_t)count, sizeof(WadSpan), compareWadSpans);
    return found ? (int)(found - spans) : -1;
}
