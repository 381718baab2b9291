// The space behind a WAD's original end: the spans that the live
// directory references there (lumps of ours, the live directory block, the
// spare block kept for the next update), and the free runs between them
// where new data may go without touching anything an engine reads. Pure
// functions over directories in memory; nothing here reads the file.
#ifndef TK_INSERTER_WAD_SPACE_H
#define TK_INSERTER_WAD_SPACE_H

#include <stdint.h>

#include "inserter/wad.h"

// A run of bytes in the file.
struct WadSpan {
    uint64_t offset;
    uint64_t size;
};

// Where new bytes may go: free runs between referenced spans, then
// everything from end on.
struct WadFreeSpace {
    WadSpan *holes;  // free runs between referenced spans (caller's array)
    int holeCount;
    uint64_t end;  // everything from here on is free: appending starts here
};

// qsort and bsearch order of spans: by offset, then by size.
int compareWadSpans(const void *a, const void *b);

// Bytes of a directory block for lumpCount lumps: the marker lump's data,
// then the directory with the marker's entry last.
uint64_t wadBlockSize(int lumpCount);

// The live directory block (marker data and directory) of a WAD we
// updated; size 0 for a file we never updated.
WadSpan liveWadBlock(const Wad *wad);

// Collect into spans (room for count + 1) the bytes at or behind tailStart
// that entries and block reference, sorted by offset. Returns how many.
int collectWadSpans(const WadLump *entries, int count, WadSpan block, uint64_t tailStart, WadSpan *spans);

// The free runs among sorted spans from tailStart on into space (holes
// may be null to count only; else room for count + 1). Returns the total
// of the bounded holes; space->end is where the referenced bytes end.
uint64_t findWadFreeSpace(const WadSpan *spans, int count, uint64_t tailStart, WadFreeSpace *space);

// Take size bytes of space: the smallest hole that holds them (best fit),
// else at its end. Returns the offset taken.
uint64_t allocateWadSpace(WadFreeSpace *space, uint64_t size);

// Free bytes behind tailStart under entries and block, and where the
// referenced bytes end (*end). -1 when memory runs out.
int64_t wadTailFree(const WadLump *entries, int count, WadSpan block, uint64_t tailStart, uint64_t *end);

// The spare directory block the marker names, when a block of blockSize
// bytes may be written there: behind the original end, inside the file,
// overlapping none of the sorted spans the live directory references.
// 0 otherwise.
uint64_t usableWadSpare(const Wad *wad, const WadSpan *spans, int count, uint64_t blockSize);

// The distinct lumps behind the original end, sorted, into spans (room
// for lumpCount + 1). -1 when the tail is not one we laid out: a lump
// across the original end, lumps overlapping without being the same, or
// a lump overlapping block.
int wadTailLumps(const Wad *wad, WadSpan block, WadSpan *spans);

// Index of the span of sorted spans at offset with size, -1 when none.
int findWadSpan(const WadSpan *spans, int count, uint64_t offset, uint64_t size);

#endif
