// The commit of a WAD plan; see wad_commit.h and docs/wad-update.md.
#include "inserter/wad_commit.h"

#include "inserter/bytes.h"
#include "inserter/wad_space.h"
#include "platform/trusted_file.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// File access: writeAllAt, syncFileData and truncateFile, each a step that
// the trusted-file module's seam sees (fileOpSeam); reads are not steps.

// Write a piece; a copy reads its bytes first.
static bool writePiece(const Wad *wad, const WadPiece *piece)
{
    if (piece->bytes)
        return writeAllAt(wad->fd, piece->bytes, piece->size, piece->target);
    unsigned char *buffer = (unsigned char *)malloc(piece->size ? piece->size : 1);
    bool ok = buffer && readWadBytes(wad, piece->source, buffer, piece->size) &&
              writeAllAt(wad->fd, buffer, piece->size, piece->target);
    int error = errno;
    free(buffer);
    errno = error;
    return ok;
}

// Runs of changed bytes closer than this are written as one.
static const uint64_t JOIN_GAP = 4096;

// The first index from on where a and b differ, size when none: the
// equal stretch is skipped in strides of memcmp (a directory block that
// changed in one entry is mostly equal).
static uint64_t firstDifference(const unsigned char *a, const unsigned char *b, uint64_t from, uint64_t size)
{
    const uint64_t STRIDE = 64;
    while (from + STRIDE <= size && memcmp(a + from, b + from, STRIDE) == 0)
        from += STRIDE;
    while (from < size && a[from] == b[from])
        from++;
    return from;
}

// Write block over the older block at offset: only the bytes that differ
// (runs closer than a page are joined). The older block is referenced by
// nothing, so what it held does not matter; it is read only to save writes.
static bool writeChanges(const Wad *wad, const unsigned char *block, uint64_t size, uint64_t offset)
{
    unsigned char *old = (unsigned char *)malloc(size);
    if (!old || !readWadBytes(wad, offset, old, size)) {
        free(old);
        return writeAllAt(wad->fd, block, size, offset);
    }
    bool ok = true;
    for (uint64_t i = firstDifference(old, block, 0, size); ok && i < size;) {
        uint64_t last = i;
        for (;;) {
            uint64_t next = firstDifference(old, block, last + 1, size);
            if (next >= size || next - last >= JOIN_GAP)
                break;
            last = next;
        }
        ok = writeAllAt(wad->fd, block + i, last + 1 - i, offset + i);
        i = firstDifference(old, block, last + 1, size);
    }
    int error = errno;
    free(old);
    errno = error;
    return ok;
}

// The plan's directory block: the marker lump's data, then the directory,
// the plan's entries and the marker's entry last.
static void encodeBlock(const WadPlan *plan, unsigned char *block)
{
    memcpy(block, plan->markerMagic, 4);
    putLe32(block + 4, plan->originalCount);
    putLe32(block + 8, plan->originalOffset);
    putLe32(block + 12, (uint32_t)plan->originalSize);
    putLe32(block + 16, (uint32_t)plan->nextSpare);
    unsigned char *entry = block + WAD_MARKER_SIZE;
    for (int i = 0; i <= plan->entryCount; i++, entry += WAD_ENTRY_SIZE) {
        const WadLump *lump = &plan->entries[i];
        WadLump marker;
        if (i == plan->entryCount) {
            marker.offset = (uint32_t)plan->blockOffset;
            marker.size = WAD_MARKER_SIZE;
            memcpy(marker.name, WAD_MARKER_NAME, sizeof WAD_MARKER_NAME);
            lump = &marker;
        }
        putLe32(entry, lump->offset);
        putLe32(entry + 4, lump->size);
        memset(entry + 8, 0, 8);
        memcpy(entry + 8, lump->name, strnlen(lump->name, 8));
    }
}

// The plan's directory is in force: the record takes it over.
static void takeDirectory(Wad *wad, WadPlan *plan)
{
    if (!wad->hasOriginal) {
        wad->originalLumps = wad->lumps;
        wad->hasOriginal = true;
    } else {
        free(wad->lumps);
    }
    wad->lumps = plan->entries;
    wad->lumpCount = plan->entryCount;
    plan->entries = nullptr;
    wad->originalSize = plan->originalSize;
    wad->directoryOffset = plan->headerOffset;
    wad->markerOffset = (uint32_t)plan->blockOffset;
    wad->spareOffset = (uint32_t)plan->nextSpare;
    if (plan->writtenEnd > wad->fileSize)
        wad->fileSize = plan->writtenEnd;
}

// After a switch: cut free space off the end when more than keepFree of
// the tail is unreferenced (free space kept at the end lets the next
// update write without growing the file, which makes its syncs cheaper).
// The cut needs no sync: it takes only bytes nothing references, after
// the sync that made the new directory the live one.
static void trimFreeEnd(Wad *wad, uint64_t keepFree)
{
    uint64_t end = 0;
    int64_t holes = wadTailFree(wad->lumps, wad->lumpCount, liveWadBlock(wad), wad->originalSize, &end);
    if (holes >= 0 && end < wad->fileSize && (uint64_t)holes + (wad->fileSize - end) > keepFree &&
        truncateFile(wad->fd, end))
        wad->fileSize = end;
}

// Write the pieces and the block (over the spare: only what differs), sync,
// switch the header to the new directory, sync; then cut free space off
// the end when more than the plan's bound is unreferenced (free space kept
// at the end lets the next update write without growing the file, which
// makes its syncs cheaper).
static InsertStatus switchDirectory(Wad *wad, WadPlan *plan, char *why, size_t whySize)
{
    uint64_t oldSize = wad->fileSize;
    unsigned char *block = (unsigned char *)malloc(plan->blockSize);
    if (!block) {
        snprintf(why, whySize, "out of memory");
        return INSERT_WRITE_FAILED;
    }
    encodeBlock(plan, block);
    unsigned char oldHeader[8];
    unsigned char newHeader[8];
    putLe32(oldHeader, (uint32_t)wad->lumpCount + (wad->hasOriginal ? 1 : 0));
    putLe32(oldHeader + 4, wad->directoryOffset);
    putLe32(newHeader, plan->headerCount);
    putLe32(newHeader + 4, plan->headerOffset);

    // The block first: behind a first update's leftovers a crash leaves
    // our marker data at the original end, where we recognise them.
    bool written = plan->overSpare ? writeChanges(wad, block, plan->blockSize, plan->blockOffset)
                                   : writeAllAt(wad->fd, block, plan->blockSize, plan->blockOffset);
    for (int i = 0; written && i < plan->pieceCount; i++)
        written = writePiece(wad, &plan->pieces[i]);
    written = written && syncFileData(wad->fd);
    free(block);
    if (!written) {
        int error = errno;
        if (plan->writtenEnd > oldSize)
            truncateFile(wad->fd, oldSize);
        snprintf(why, whySize, "write failed: %s", strerror(error));
        return INSERT_WRITE_FAILED;
    }
    if (!writeAllAt(wad->fd, newHeader, 8, 4) || !syncFileData(wad->fd)) {
        int error = errno;
        if (writeAllAt(wad->fd, oldHeader, 8, 4) && syncFileData(wad->fd) && plan->writtenEnd > oldSize)
            truncateFile(wad->fd, oldSize);
        snprintf(why, whySize, "write failed: %s", strerror(error));
        return INSERT_WRITE_FAILED;
    }

    takeDirectory(wad, plan);
    trimFreeEnd(wad, plan->keepFree);
    return INSERT_OK;
}

// Point one entry of the live directory back at its original bytes, in
// place: write its offset and size, fdatasync. Nothing else changes (the
// header, the marker, the spare block, every other entry), so that write
// is the switch: its 8 bytes lie inside one sector of the directory
// (wad_plan.h), which the disk writes whole or not at all, as it does the
// header's 8 bytes in a switch; before them the old WAD is in force,
// after them the new one, and both reference only bytes that are there
// (the original lump was never written). No sync is needed before it, as
// nothing it points at was written, and the one after makes the restore
// durable before tkins reports it and orders the trim after it. A failed
// write or sync puts the old 8 bytes back (and syncs): the old WAD.
static InsertStatus rewriteEntry(Wad *wad, WadPlan *plan, char *why, size_t whySize)
{
    const WadLump *now = &plan->entry;
    const WadLump *was = &wad->lumps[plan->entryIndex];
    unsigned char newEntry[8];
    unsigned char oldEntry[8];
    putLe32(newEntry, now->offset);
    putLe32(newEntry + 4, now->size);
    putLe32(oldEntry, was->offset);
    putLe32(oldEntry + 4, was->size);
    if (!writeAllAt(wad->fd, newEntry, 8, plan->entryAt) || !syncFileData(wad->fd)) {
        int error = errno;
        if (writeAllAt(wad->fd, oldEntry, 8, plan->entryAt))
            syncFileData(wad->fd);
        snprintf(why, whySize, "write failed: %s", strerror(error));
        return INSERT_WRITE_FAILED;
    }
    wad->lumps[plan->entryIndex] = plan->entry;
    trimFreeEnd(wad, plan->keepFree);
    return INSERT_OK;
}

InsertStatus cutWadFile(Wad *wad, uint64_t size, char *why, size_t whySize)
{
    if (!truncateFile(wad->fd, size) || !syncFileData(wad->fd)) {
        snprintf(why, whySize, "cannot cut the file to its original size: %s", strerror(errno));
        return INSERT_WRITE_FAILED;
    }
    wad->fileSize = size;
    wad->originalSize = size;
    return INSERT_OK;
}

// Put the original header back, sync, cut the file to the original size,
// sync. A crash after the header leaves the original WAD with our data
// behind its end, which revertWad finds and cuts.
static InsertStatus restoreOriginal(Wad *wad, char *why, size_t whySize)
{
    unsigned char header[8];
    putLe32(header, wad->originalCount);
    putLe32(header + 4, wad->originalOffset);
    if (!writeAllAt(wad->fd, header, 8, 4) || !syncFileData(wad->fd)) {
        snprintf(why, whySize, "write failed: %s", strerror(errno));
        return INSERT_WRITE_FAILED;
    }
    free(wad->lumps);
    wad->lumps = wad->originalLumps;
    wad->lumpCount = (int)wad->originalCount;
    wad->originalLumps = nullptr;
    wad->hasOriginal = false;
    wad->directoryOffset = wad->originalOffset;
    wad->markerOffset = 0;
    wad->spareOffset = 0;
    return cutWadFile(wad, wad->originalSize, why, whySize);
}

InsertStatus commitWadPlan(Wad *wad, WadPlan *plan, char *why, size_t whySize)
{
    switch (plan->action) {
    case WAD_PLAN_NOTHING:
        return INSERT_OK;
    case WAD_PLAN_SWITCH:
        return switchDirectory(wad, plan, why, whySize);
    case WAD_PLAN_REVERT:
        return restoreOriginal(wad, why, whySize);
    case WAD_PLAN_ENTRY:
        return rewriteEntry(wad, plan, why, whySize);
    }
    return INSERT_OK;
}
