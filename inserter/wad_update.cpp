// Updating a WAD in place; see wad_update.h and docs/wad-update.md.
#include "inserter/wad_update.h"

#include "inserter/bytes.h"
#include "inserter/wad_commit.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const uint32_t IO_CHUNK = 1u << 16;  // scan in pieces this big

// Whether the 20 bytes at m are marker data of ours naming this file's
// header: either magic, the header's lump count and directory offset.
static bool namesHeader(const Wad *wad, const unsigned char *m)
{
    bool magic = memcmp(m, WAD_MARKER_SAME_SHAPE, 4) == 0 || memcmp(m, WAD_MARKER_NEW_SHAPE, 4) == 0;
    return magic && getLe32(m + 4) == (uint32_t)wad->lumpCount && getLe32(m + 8) == wad->directoryOffset;
}

// Where bytes we left behind the original end of a never-updated file
// begin, or 0 when there are none. A revert cut short between its header
// and its truncation leaves the whole tail; a first update cut short
// before its switch leaves what it wrote, beginning with the directory
// block at the original end. Either way our marker data there names the
// file's header and the original size.
static uint64_t leftoversStart(const Wad *wad)
{
    uint64_t used = WAD_HEADER_SIZE;
    uint64_t dirEnd = wad->directoryOffset + (uint64_t)wad->lumpCount * WAD_ENTRY_SIZE;
    if (dirEnd > used)
        used = dirEnd;
    for (int i = 0; i < wad->lumpCount; i++) {
        uint64_t end = (uint64_t)wad->lumps[i].offset + wad->lumps[i].size;
        if (wad->lumps[i].size > 0 && end > used)
            used = end;
    }
    unsigned char *buffer = (unsigned char *)malloc(IO_CHUNK + WAD_MARKER_SIZE);
    if (!buffer)
        return 0;
    uint64_t found = 0;
    for (uint64_t at = used; found == 0 && at + WAD_MARKER_SIZE <= wad->fileSize; at += IO_CHUNK) {
        uint64_t part = wad->fileSize - at;
        if (part > IO_CHUNK + WAD_MARKER_SIZE)
            part = IO_CHUNK + WAD_MARKER_SIZE;
        if (!readWadBytes(wad, at, buffer, part))
            break;
        for (uint64_t i = 0; i + WAD_MARKER_SIZE <= part && i < IO_CHUNK; i++) {
            const unsigned char *m = buffer + i;
            uint64_t size = getLe32(m + 12);
            if (namesHeader(wad, m) && size >= used && size <= at + i && size < wad->fileSize) {
                found = size;
                break;
            }
        }
    }
    free(buffer);
    return found;
}

// What the plan of request needs to know of the file's bytes.
static void readFacts(const Wad *wad, const WadRequest *request, WadFacts *facts)
{
    memset(facts, 0, sizeof *facts);
    if (request->change == WAD_REPLACE_LUMP) {
        const WadLump *lump = &wad->lumps[request->index];
        facts->sameAsNow = lump->size == request->size &&
                           wadBytesEqual(wad, lump->offset, request->data, request->size, nullptr);
        if (facts->sameAsNow)
            return;
    }
    int counterpart = originalCounterpart(wad, request);
    if (counterpart >= 0) {
        const WadLump *original = &wad->originalLumps[counterpart];
        facts->sameAsOriginal = original->size == request->size &&
                                wadBytesEqual(wad, original->offset, request->data, request->size, nullptr);
    }
    if (!wad->hasOriginal)
        facts->leftoversAt = leftoversStart(wad);
}

// Pack the tail so that at most slack free bytes stay among the lumps
// behind the original end: everything above the cut moves up behind the
// end of the file (one switch), then back down, packed from the cut (a
// second switch), and the end is cut off. Each switch is a full commit, so
// a crash leaves one of three valid WADs with the same content. A failure
// only leaves the file longer than it needs to be.
static void compactTail(Wad *wad, uint64_t slack)
{
    WadCompaction compaction;
    if (!planWadCompaction(wad, slack, &compaction))
        return;
    char ignored[160];
    WadPlan plan;
    InsertStatus status = planWadMove(wad, &compaction, compaction.top, &plan, ignored, sizeof ignored);
    if (status == INSERT_OK)
        status = commitWadPlan(wad, &plan, ignored, sizeof ignored);
    freeWadPlan(&plan);
    if (status == INSERT_OK) {
        uint64_t at = compaction.top;
        for (int i = compaction.first; i < compaction.count; i++) {
            compaction.spans[i].offset = at;
            at += compaction.spans[i].size;
        }
        if (planWadMove(wad, &compaction, compaction.cut, &plan, ignored, sizeof ignored) == INSERT_OK)
            commitWadPlan(wad, &plan, ignored, sizeof ignored);
        freeWadPlan(&plan);
    }
    free(compaction.spans);
}

InsertStatus updateWad(Wad *wad, const WadRequest *request, char *why, size_t whySize)
{
    if (wad->fd < 0 || !wad->writable) {
        snprintf(why, whySize, "the WAD is not open for update");
        return INSERT_WRITE_FAILED;
    }
    InsertStatus status = checkWadRequest(wad, request, why, whySize);
    if (status != INSERT_OK)
        return status;
    WadFacts facts;
    readFacts(wad, request, &facts);
    WadPlan plan;
    status = planWadUpdate(wad, request, &facts, &plan, why, whySize);
    if (status == INSERT_OK)
        status = commitWadPlan(wad, &plan, why, whySize);
    // The sound is in; a failed compaction only leaves the file longer.
    // A lump pointed back at its original bytes wrote no data and left the
    // file no longer than it was: it does not compact (a restore of the
    // defaults would otherwise move the sounds still replaced again and
    // again, four syncs each time). The bytes it freed are free space for
    // the next update that writes data, which compacts when they are too
    // many, and the revert when the last sound goes back cuts them all.
    bool wroteData = !facts.sameAsOriginal;
    if (status == INSERT_OK && plan.action == WAD_PLAN_SWITCH && wroteData &&
        wadNeedsCompaction(wad, plan.keepFree))
        compactTail(wad, plan.compactTo);
    freeWadPlan(&plan);
    return status;
}

InsertStatus replaceLump(Wad *wad, int index, const unsigned char *data, uint32_t size, char *why,
                         size_t whySize)
{
    WadRequest request = { WAD_REPLACE_LUMP, index, "", data, size };
    return updateWad(wad, &request, why, whySize);
}

InsertStatus addLump(Wad *wad, const char *name, const unsigned char *data, uint32_t size, char *why,
                     size_t whySize)
{
    WadRequest request = { WAD_ADD_LUMP, -1, "", data, size };
    if (strlen(name) >= sizeof request.name) {
        snprintf(why, whySize, "%s", LUMP_NAME_RULE);
        return INSERT_BAD_USAGE;
    }
    memcpy(request.name, name, strlen(name) + 1);
    return updateWad(wad, &request, why, whySize);
}

InsertStatus removeLump(Wad *wad, int index, char *why, size_t whySize)
{
    WadRequest request = { WAD_REMOVE_LUMP, index, "", nullptr, 0 };
    return updateWad(wad, &request, why, whySize);
}

// Cut off what a revert or first update cut short left behind the original end.
static InsertStatus finishRevert(Wad *wad, char *why, size_t whySize)
{
    uint64_t size = leftoversStart(wad);
    if (size == 0)
        return INSERT_OK;
    return cutWadFile(wad, size, why, whySize);
}

InsertStatus revertWad(const char *path, char *why, size_t whySize)
{
    // Nothing to undo needs no write access (a read-only WAD stays fine).
    Wad wad;
    InsertStatus status = openWad(path, false, &wad, why, whySize);
    if (status != INSERT_OK)
        return status;
    bool work = wad.hasOriginal || leftoversStart(&wad) > 0;
    closeWad(&wad);
    if (!work)
        return INSERT_OK;
    status = openWad(path, true, &wad, why, whySize);
    if (status != INSERT_OK)
        return status;
    if (wad.hasOriginal) {
        WadPlan plan;
        planWadRevert(&wad, &plan);
        status = commitWadPlan(&wad, &plan, why, whySize);
    } else {
        status = finishRevert(&wad, why, whySize);
    }
    closeWad(&wad);
    return status;
}
