// WAD files: reading with full validation, and the crash-safe update of
// one lump. docs/wad-update.md explains the protocol step by step.
#include "inserter/wad.h"

#include "inserter/bytes.h"
#include "platform/trusted_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static const unsigned char MARKER_MAGIC[4] = { 'T', 'K', 'W', '1' };
static const uint64_t WAD_MAX_SIZE = 0x7fffffff;  // engines read offsets as signed 32-bit
static const int LOCK_WAIT_MS = 10000;            // how long to wait for another holder
static const int LOCK_NOTICE_MS = 1000;           // when the wait is told
static const uint32_t IO_CHUNK = 1u << 16;        // compare and scan in pieces this big

// ---------------------------------------------------------------------------
// Test hooks and the steps they count.

static int failStep = 0;    // the step that fails, 0 for none
static int stepsTaken = 0;  // since the last failWadWriteAt
static bool syncEnabled = true;
static void (*stepHook)(int step) = nullptr;
static int lockWaitMs = LOCK_WAIT_MS;
static void (*lockNotice)(int waitMs) = nullptr;

void setWadLockWait(int ms) { lockWaitMs = ms; }

void setWadLockNotice(void (*notice)(int waitMs)) { lockNotice = notice; }

void failWadWriteAt(int step)
{
    failStep = step;
    stepsTaken = 0;
}

int wadWriteSteps() { return stepsTaken; }

void setWadSync(bool on) { syncEnabled = on; }

void setWadStepHook(void (*hook)(int step)) { stepHook = hook; }

// Count one step; true when the test hook makes it fail.
static bool stepFails()
{
    stepsTaken++;
    if (stepHook)
        stepHook(stepsTaken);
    if (failStep > 0 && stepsTaken == failStep) {
        errno = ENOSPC;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// File access. Writes, syncs and truncates are steps; reads are not.

static bool writeAt(int fd, const unsigned char *data, uint64_t size, uint64_t offset)
{
    if (stepFails())
        return false;
    return writeAllAt(fd, data, size, offset);
}

static bool syncData(int fd)
{
    if (stepFails())
        return false;
    return !syncEnabled || syncFileData(fd);
}

static bool cutFile(int fd, uint64_t size)
{
    if (stepFails())
        return false;
    while (ftruncate(fd, (off_t)size) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// Read exactly size bytes at offset; false on error or end of file.
static bool readAt(int fd, unsigned char *data, uint64_t size, uint64_t offset)
{
    while (size > 0) {
        size_t part = size > (1u << 30) ? (1u << 30) : (size_t)size;
        ssize_t n = pread(fd, data, part, (off_t)offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= (uint64_t)n;
        offset += (uint64_t)n;
    }
    return true;
}

// True when the file holds exactly data[0..size) at offset.
static bool sameBytes(int fd, uint64_t offset, const unsigned char *data, uint32_t size)
{
    unsigned char buffer[4096];
    for (uint32_t done = 0; done < size;) {
        uint32_t part = size - done < sizeof buffer ? size - done : (uint32_t)sizeof buffer;
        if (!readAt(fd, buffer, part, offset + done) || memcmp(buffer, data + done, part) != 0)
            return false;
        done += part;
    }
    return true;
}

static void setWhy(char *why, size_t whySize, const char *format, ...) __attribute__((format(printf, 3, 4)));
static void setWhy(char *why, size_t whySize, const char *format, ...)
{
    if (!why || whySize == 0)
        return;
    va_list args;
    va_start(args, format);
    vsnprintf(why, whySize, format, args);
    va_end(args);
}

// The name for a message: anything unprintable shows as '?'.
static void shownName(const char *name, char *out)
{
    int i = 0;
    for (; name[i] && i < LUMP_NAME_SIZE - 1; i++)
        out[i] = name[i] > ' ' && name[i] < 127 ? name[i] : '?';
    out[i] = 0;
}

// ---------------------------------------------------------------------------
// Reading and validation.

static void clearWad(Wad *wad)
{
    memset(wad, 0, sizeof *wad);
    wad->fd = -1;
}

// flock, waiting up to lockWaitMs for another holder (told once the wait
// is longer than LOCK_NOTICE_MS). False with errno set.
static bool takeLock(int fd, int operation)
{
    for (int waited = 0;;) {
        if (flock(fd, operation | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK || waited >= lockWaitMs)
            return false;
        if (waited == LOCK_NOTICE_MS && lockNotice)
            lockNotice(lockWaitMs);
        struct timespec pause = { 0, 20 * 1000000L };
        nanosleep(&pause, nullptr);
        waited += 20;
    }
}

// Decode count directory entries from raw into lumps.
static void decodeEntries(const unsigned char *raw, int count, WadLump *lumps)
{
    for (int i = 0; i < count; i++) {
        const unsigned char *entry = raw + (size_t)i * WAD_ENTRY_SIZE;
        lumps[i].offset = getLe32(entry);
        lumps[i].size = getLe32(entry + 4);
        memcpy(lumps[i].name, entry + 8, 8);
        lumps[i].name[8] = 0;
    }
}

// Index of the first lump that lies outside [WAD_HEADER_SIZE, limit) in part
// or whole, -1 when all are inside. *header tells whether it overlaps the
// header. An empty lump has no bytes and may point anywhere.
static int lumpOutside(const WadLump *lumps, int count, uint64_t limit, bool *header)
{
    for (int i = 0; i < count; i++) {
        if (lumps[i].size == 0)
            continue;
        *header = lumps[i].offset < WAD_HEADER_SIZE;
        if (*header || (uint64_t)lumps[i].offset + lumps[i].size > limit)
            return i;
    }
    return -1;
}

// Read a directory of count entries at offset into a new array (one spare
// slot). Null on a read error or when memory runs out.
static WadLump *readDirectory(int fd, uint64_t offset, int count)
{
    unsigned char *raw = (unsigned char *)malloc((size_t)count * WAD_ENTRY_SIZE + 1);
    WadLump *lumps = (WadLump *)malloc(sizeof(WadLump) * ((size_t)count + 1));
    if (!raw || !lumps || !readAt(fd, raw, (uint64_t)count * WAD_ENTRY_SIZE, offset)) {
        free(raw);
        free(lumps);
        return nullptr;
    }
    decodeEntries(raw, count, lumps);
    free(raw);
    return lumps;
}

// Accept the last entry as our marker when it describes an original file
// that this one grew from: the original directory and lumps inside the
// original size, the same lumps by name, and the marker data right before
// the live directory, behind the original end. A TKORIGIN lump that does not
// fit (another tool rebuilt the file) is left as an ordinary lump.
static bool loadMarker(Wad *wad, const WadLump *lumps, int count, uint32_t dirOffset)
{
    const WadLump *marker = &lumps[count - 1];
    unsigned char data[WAD_MARKER_SIZE];
    if (marker->size != WAD_MARKER_SIZE || !readAt(wad->fd, data, sizeof data, marker->offset) ||
        memcmp(data, MARKER_MAGIC, 4) != 0)
        return false;
    uint32_t originalCount = getLe32(data + 4);
    uint32_t originalOffset = getLe32(data + 8);
    uint32_t originalSize = getLe32(data + 12);
    if (originalCount != (uint32_t)count - 1 || originalSize < WAD_HEADER_SIZE ||
        originalSize > wad->fileSize || marker->offset < originalSize ||
        (uint64_t)marker->offset + WAD_MARKER_SIZE != dirOffset)
        return false;
    if ((uint64_t)originalOffset + (uint64_t)originalCount * WAD_ENTRY_SIZE > originalSize ||
        (originalCount > 0 && originalOffset < WAD_HEADER_SIZE))
        return false;
    WadLump *original = readDirectory(wad->fd, originalOffset, (int)originalCount);
    if (!original)
        return false;
    bool header = false;
    bool fits = lumpOutside(original, (int)originalCount, originalSize, &header) < 0;
    for (uint32_t i = 0; fits && i < originalCount; i++)
        fits = strcmp(original[i].name, lumps[i].name) == 0;
    if (!fits) {
        free(original);
        return false;
    }
    wad->hasOriginal = true;
    wad->originalCount = originalCount;
    wad->originalOffset = originalOffset;
    wad->originalSize = originalSize;
    wad->originalLumps = original;
    wad->markerOffset = marker->offset;
    wad->spareOffset = getLe32(data + 16);
    return true;
}

// Validate the open file and fill in wad.
static InsertStatus loadWad(Wad *wad, bool forUpdate, char *why, size_t whySize)
{
    struct stat st;
    if (fstat(wad->fd, &st) != 0) {
        setWhy(why, whySize, "%s", strerror(errno));
        return INSERT_BAD_WAD;
    }
    if (!takeLock(wad->fd, forUpdate ? LOCK_EX : LOCK_SH)) {
        if (errno == EWOULDBLOCK) {
            setWhy(why, whySize, "in use by another program (locked)");
            return INSERT_WRITE_FAILED;
        }
        // A file system without flock: go on unlocked.
    }
    // The lock may have been waited for: the size of now.
    if (fstat(wad->fd, &st) != 0) {
        setWhy(why, whySize, "%s", strerror(errno));
        return INSERT_BAD_WAD;
    }
    wad->fileSize = (uint64_t)st.st_size;
    if (wad->fileSize == 0) {
        setWhy(why, whySize, "empty file, not a WAD file");
        return INSERT_BAD_WAD;
    }
    unsigned char header[WAD_HEADER_SIZE];
    if (wad->fileSize < WAD_HEADER_SIZE) {
        setWhy(why, whySize, "not a WAD file (too short)");
        return INSERT_BAD_WAD;
    }
    if (!readAt(wad->fd, header, WAD_HEADER_SIZE, 0)) {
        setWhy(why, whySize, "read error: %s", strerror(errno));
        return INSERT_BAD_WAD;
    }
    if (memcmp(header, "IWAD", 4) != 0 && memcmp(header, "PWAD", 4) != 0) {
        setWhy(why, whySize, "not a WAD file");
        return INSERT_BAD_WAD;
    }
    memcpy(wad->type, header, 4);
    wad->type[4] = 0;
    int32_t count = (int32_t)getLe32(header + 4);
    uint32_t dirOffset = getLe32(header + 8);
    if (count < 0) {
        setWhy(why, whySize, "negative lump count (%d)", (int)count);
        return INSERT_BAD_WAD;
    }
    // One entry more than the limit is our marker on a full directory.
    if (count > WAD_MAX_LUMPS + 1) {
        setWhy(why, whySize, "absurd lump count (%d)", (int)count);
        return INSERT_BAD_WAD;
    }
    if ((uint64_t)dirOffset + (uint64_t)count * WAD_ENTRY_SIZE > wad->fileSize) {
        setWhy(why, whySize, "directory outside the file");
        return INSERT_BAD_WAD;
    }
    if (count > 0 && dirOffset < WAD_HEADER_SIZE) {
        setWhy(why, whySize, "directory overlaps the header");
        return INSERT_BAD_WAD;
    }
    wad->lumps = readDirectory(wad->fd, dirOffset, count);
    if (!wad->lumps) {
        setWhy(why, whySize, "cannot read the directory: %s", strerror(errno));
        return INSERT_BAD_WAD;
    }
    bool inHeader = false;
    int bad = lumpOutside(wad->lumps, count, wad->fileSize, &inHeader);
    if (bad >= 0) {
        char name[LUMP_NAME_SIZE];
        shownName(wad->lumps[bad].name, name);
        setWhy(why, whySize, "lump %d (%s) %s", bad, name,
               inHeader ? "overlaps the header" : "outside the file");
        return INSERT_BAD_WAD;
    }
    wad->directoryOffset = dirOffset;
    wad->lumpCount = count;
    if (count > 0 && strcmp(wad->lumps[count - 1].name, WAD_MARKER_NAME) == 0 &&
        loadMarker(wad, wad->lumps, count, dirOffset)) {
        wad->lumpCount = count - 1;
        return INSERT_OK;
    }
    if (count > WAD_MAX_LUMPS) {
        setWhy(why, whySize, "absurd lump count (%d)", (int)count);
        return INSERT_BAD_WAD;
    }
    for (int i = 0; i < count; i++)
        wad->foreignMarker = wad->foreignMarker || strcmp(wad->lumps[i].name, WAD_MARKER_NAME) == 0;
    wad->originalCount = (uint32_t)count;
    wad->originalOffset = dirOffset;
    wad->originalSize = wad->fileSize;
    return INSERT_OK;
}

InsertStatus openWad(const char *path, bool forUpdate, Wad *wad, char *why, size_t whySize)
{
    clearWad(wad);
    struct stat st;
    int fd = openRegularFile(path, forUpdate ? O_RDWR : O_RDONLY, &st);
    if (fd == NOT_A_REGULAR_FILE) {
        setWhy(why, whySize, "not a regular file");
        return INSERT_BAD_WAD;
    }
    if (fd < 0) {
        int error = errno;
        if (forUpdate && (error == EACCES || error == EROFS || error == EPERM || error == ETXTBSY)) {
            setWhy(why, whySize, "cannot open for writing: %s", strerror(error));
            return INSERT_WRITE_FAILED;
        }
        setWhy(why, whySize, "%s", strerror(error));
        return INSERT_BAD_WAD;
    }
    wad->fd = fd;
    wad->writable = forUpdate;
    InsertStatus status = loadWad(wad, forUpdate, why, whySize);
    if (status != INSERT_OK)
        closeWad(wad);
    return status;
}

void closeWad(Wad *wad)
{
    if (wad->fd >= 0)
        close(wad->fd);
    free(wad->lumps);
    free(wad->originalLumps);
    clearWad(wad);
}

int findLump(const Wad *wad, const char *name)
{
    for (int i = wad->lumpCount - 1; i >= 0; i--) {
        if (strcasecmp(wad->lumps[i].name, name) == 0)
            return i;
    }
    return -1;
}

// Read the bytes of lump into a new buffer.
static bool readLumpData(int fd, const WadLump *lump, unsigned char **data, uint32_t *size)
{
    unsigned char *buffer = (unsigned char *)malloc(lump->size ? lump->size : 1);
    if (!buffer || !readAt(fd, buffer, lump->size, lump->offset)) {
        free(buffer);
        return false;
    }
    *data = buffer;
    *size = lump->size;
    return true;
}

bool readLump(const Wad *wad, int index, unsigned char **data, uint32_t *size)
{
    if (wad->fd < 0 || index < 0 || index >= wad->lumpCount)
        return false;
    return readLumpData(wad->fd, &wad->lumps[index], data, size);
}

bool readOriginalLump(const Wad *wad, const char *name, unsigned char **data, uint32_t *size)
{
    const WadLump *table = wad->hasOriginal ? wad->originalLumps : wad->lumps;
    for (int i = wad->lumpCount - 1; wad->fd >= 0 && i >= 0; i--) {
        if (strcasecmp(table[i].name, name) == 0)
            return readLumpData(wad->fd, &table[i], data, size);
    }
    return false;
}

// ---------------------------------------------------------------------------
// The space behind the original end: what the directory references there
// (spans), and what it leaves free.

struct Span {
    uint64_t offset;
    uint64_t size;
};

struct FreeSpace {
    Span *holes;  // free runs between referenced spans
    int holeCount;
    uint64_t end;  // everything from here on is free: appending starts here
};

static int compareSpans(const void *a, const void *b)
{
    const Span *x = (const Span *)a;
    const Span *y = (const Span *)b;
    if (x->offset != y->offset)
        return x->offset < y->offset ? -1 : 1;
    if (x->size != y->size)
        return x->size < y->size ? -1 : 1;
    return 0;
}

static uint64_t directoryBlockSize(int lumpCount)
{
    return WAD_MARKER_SIZE + (uint64_t)(lumpCount + 1) * WAD_ENTRY_SIZE;
}

// Collect into spans (room for count + 1) the bytes at or behind tailStart
// that entries and the directory block reference, sorted by offset.
static int collectSpans(const WadLump *entries, int count, Span block, uint64_t tailStart, Span *spans)
{
    int n = 0;
    for (int i = 0; i < count; i++) {
        uint64_t end = (uint64_t)entries[i].offset + entries[i].size;
        if (entries[i].size == 0 || end <= tailStart)
            continue;
        uint64_t start = entries[i].offset > tailStart ? entries[i].offset : tailStart;
        spans[n].offset = start;
        spans[n].size = end - start;
        n++;
    }
    if (block.size > 0)
        spans[n++] = block;
    qsort(spans, (size_t)n, sizeof(Span), compareSpans);
    return n;
}

// The free runs among sorted spans from tailStart on (holes has room for
// count + 1); returns the total of the bounded holes.
static uint64_t findFreeSpace(const Span *spans, int count, uint64_t tailStart, FreeSpace *space)
{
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
        if (spans[i].offset + spans[i].size > covered)
            covered = spans[i].offset + spans[i].size;
    }
    space->end = covered;
    return total;
}

// Take size bytes: the smallest hole that holds them, else the end.
static uint64_t allocate(FreeSpace *space, uint64_t size)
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
    space->holes[best].offset += size;
    space->holes[best].size -= size;
    return at;
}

// Free bytes behind tailStart under entries and block, and where the
// referenced bytes end (*end). -1 when memory runs out.
static int64_t tailFree(const WadLump *entries, int count, Span block, uint64_t tailStart, uint64_t *end)
{
    Span *spans = (Span *)malloc(sizeof(Span) * ((size_t)count + 1));
    if (!spans)
        return -1;
    FreeSpace space = { nullptr, 0, 0 };
    int n = collectSpans(entries, count, block, tailStart, spans);
    uint64_t total = findFreeSpace(spans, n, tailStart, &space);
    free(spans);
    *end = space.end;
    return (int64_t)total;
}

static Span currentBlock(const Wad *wad)
{
    Span block = { 0, 0 };
    if (wad->hasOriginal) {
        block.offset = wad->markerOffset;
        block.size = directoryBlockSize(wad->lumpCount);
    }
    return block;
}

// Where the space we may write begins: the original end.
static uint64_t tailStartOf(const Wad *wad) { return wad->originalSize; }

// ---------------------------------------------------------------------------
// One switch of directory: the update protocol.

struct Piece {
    const unsigned char *bytes;  // data to write, or null to copy from the file
    uint64_t source;             // where to copy from when bytes is null
    uint64_t target;             // where it goes: space nothing references
    uint32_t size;
};

// Write a piece; a copy reads its bytes first.
static bool writePiece(int fd, const Piece *piece)
{
    if (piece->bytes)
        return writeAt(fd, piece->bytes, piece->size, piece->target);
    unsigned char *buffer = (unsigned char *)malloc(piece->size ? piece->size : 1);
    bool ok = buffer && readAt(fd, buffer, piece->size, piece->source) &&
              writeAt(fd, buffer, piece->size, piece->target);
    int error = errno;
    free(buffer);
    errno = error;
    return ok;
}

// Write block over the older block at offset: only the bytes that differ
// (runs closer than a page are joined). The older block is referenced by
// nothing, so what it held does not matter; it is read only to save writes.
static bool writeChanges(int fd, const unsigned char *block, uint64_t size, uint64_t offset)
{
    unsigned char *old = (unsigned char *)malloc(size);
    if (!old || !readAt(fd, old, size, offset)) {
        free(old);
        return writeAt(fd, block, size, offset);
    }
    bool ok = true;
    for (uint64_t i = 0; ok && i < size;) {
        if (old[i] == block[i]) {
            i++;
            continue;
        }
        uint64_t last = i;
        for (uint64_t j = i; j < size && j - last < 4096; j++) {
            if (old[j] != block[j])
                last = j;
        }
        ok = writeAt(fd, block + i, last + 1 - i, offset + i);
        i = last + 1;
    }
    int error = errno;
    free(old);
    errno = error;
    return ok;
}

// The marker lump's data and the directory, entries then the marker entry.
static void encodeBlock(const Wad *wad, const WadLump *entries, uint64_t blockOffset, uint64_t spareOffset,
                        unsigned char *block)
{
    int n = wad->lumpCount;
    memcpy(block, MARKER_MAGIC, 4);
    putLe32(block + 4, wad->originalCount);
    putLe32(block + 8, wad->originalOffset);
    putLe32(block + 12, (uint32_t)wad->originalSize);
    putLe32(block + 16, (uint32_t)spareOffset);
    unsigned char *entry = block + WAD_MARKER_SIZE;
    for (int i = 0; i <= n; i++, entry += WAD_ENTRY_SIZE) {
        const WadLump *lump = &entries[i];
        WadLump marker;
        if (i == n) {
            marker.offset = (uint32_t)blockOffset;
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

// Write pieces and a new directory block at blockOffset (all into space
// the live directory does not reference; reuseBlock: an older block lies
// there, so only what differs is written), naming spareOffset as the
// block the next update may reuse, sync, switch the header to the new
// directory, sync. Then, when more than keepFree bytes behind the
// original end are unreferenced, cut the free space off the end (free
// space kept at the end lets the next update write without growing the
// file, which makes its syncs cheaper). On failure before the switch the
// file is cut back to its old size; a failed switch puts the old header
// back. Either way the old WAD is in force.
static InsertStatus switchDirectory(Wad *wad, const WadLump *entries, const Piece *pieces, int pieceCount,
                                    uint64_t blockOffset, bool reuseBlock, uint64_t spareOffset,
                                    uint64_t keepFree, char *why, size_t whySize)
{
    int n = wad->lumpCount;
    uint64_t blockSize = directoryBlockSize(n);
    uint64_t oldSize = wad->fileSize;
    uint64_t writtenEnd = blockOffset + blockSize;
    for (int i = 0; i < pieceCount; i++) {
        if (pieces[i].target + pieces[i].size > writtenEnd)
            writtenEnd = pieces[i].target + pieces[i].size;
    }
    if (writtenEnd > WAD_MAX_SIZE) {
        setWhy(why, whySize, "the WAD would grow beyond 2 GiB");
        return INSERT_WRITE_FAILED;
    }
    unsigned char *block = (unsigned char *)malloc(blockSize);
    WadLump *original = nullptr;
    if (!wad->hasOriginal)
        original = (WadLump *)malloc(sizeof(WadLump) * ((size_t)n + 1));
    if (!block || (!wad->hasOriginal && !original)) {
        free(block);
        free(original);
        setWhy(why, whySize, "out of memory");
        return INSERT_WRITE_FAILED;
    }
    encodeBlock(wad, entries, blockOffset, spareOffset, block);
    unsigned char oldHeader[8];
    unsigned char newHeader[8];
    putLe32(oldHeader, (uint32_t)n + (wad->hasOriginal ? 1 : 0));
    putLe32(oldHeader + 4, wad->directoryOffset);
    putLe32(newHeader, (uint32_t)n + 1);
    putLe32(newHeader + 4, (uint32_t)(blockOffset + WAD_MARKER_SIZE));

    // The block first: behind a first update's leftovers a crash leaves
    // our marker data at the original end, where we recognise them.
    bool written = reuseBlock ? writeChanges(wad->fd, block, blockSize, blockOffset)
                              : writeAt(wad->fd, block, blockSize, blockOffset);
    for (int i = 0; written && i < pieceCount; i++)
        written = writePiece(wad->fd, &pieces[i]);
    written = written && syncData(wad->fd);
    free(block);
    if (!written) {
        int error = errno;
        if (writtenEnd > oldSize)
            cutFile(wad->fd, oldSize);
        free(original);
        setWhy(why, whySize, "write failed: %s", strerror(error));
        return INSERT_WRITE_FAILED;
    }
    if (!writeAt(wad->fd, newHeader, 8, 4) || !syncData(wad->fd)) {
        int error = errno;
        if (writeAt(wad->fd, oldHeader, 8, 4) && syncData(wad->fd) && writtenEnd > oldSize)
            cutFile(wad->fd, oldSize);
        free(original);
        setWhy(why, whySize, "write failed: %s", strerror(error));
        return INSERT_WRITE_FAILED;
    }

    // The new directory is in force.
    if (!wad->hasOriginal) {
        memcpy(original, wad->lumps, sizeof(WadLump) * (size_t)n);
        wad->originalLumps = original;
        wad->hasOriginal = true;
    }
    memcpy(wad->lumps, entries, sizeof(WadLump) * (size_t)n);
    wad->directoryOffset = (uint32_t)(blockOffset + WAD_MARKER_SIZE);
    wad->markerOffset = (uint32_t)blockOffset;
    wad->spareOffset = (uint32_t)spareOffset;
    if (writtenEnd > wad->fileSize)
        wad->fileSize = writtenEnd;
    uint64_t end = 0;
    int64_t holes = tailFree(wad->lumps, n, currentBlock(wad), wad->originalSize, &end);
    if (holes >= 0 && end < wad->fileSize && (uint64_t)holes + (wad->fileSize - end) > keepFree &&
        cutFile(wad->fd, end))
        wad->fileSize = end;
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
    if (!writeAt(wad->fd, header, 8, 4) || !syncData(wad->fd)) {
        setWhy(why, whySize, "write failed: %s", strerror(errno));
        return INSERT_WRITE_FAILED;
    }
    memcpy(wad->lumps, wad->originalLumps, sizeof(WadLump) * (size_t)wad->lumpCount);
    free(wad->originalLumps);
    wad->originalLumps = nullptr;
    wad->hasOriginal = false;
    wad->directoryOffset = wad->originalOffset;
    wad->markerOffset = 0;
    wad->spareOffset = 0;
    if (!cutFile(wad->fd, wad->originalSize) || !syncData(wad->fd)) {
        setWhy(why, whySize, "cannot cut the file to its original size: %s", strerror(errno));
        return INSERT_WRITE_FAILED;
    }
    wad->fileSize = wad->originalSize;
    return INSERT_OK;
}

// ---------------------------------------------------------------------------
// Compaction: when an update leaves more free space behind the original
// end than the growth bound allows, the lumps above a cut point are moved
// up behind the end (one switch) and then back down, packed from the cut
// (a second switch), and the end is cut off. Each switch is the protocol
// above, so a crash leaves one of three valid WADs with the same content.

// Find the span holding a lump at offset with size, -1 when none.
static int findSpan(const Span *spans, int count, uint64_t offset, uint64_t size)
{
    Span key = { offset, size };
    const Span *found = (const Span *)bsearch(&key, spans, (size_t)count, sizeof(Span), compareSpans);
    return found ? (int)(found - spans) : -1;
}

// Move the spans from index first on (lumps of the tail, sorted and
// disjoint) to places packed from base, the directory block after them.
// Lumps below cut stay where they are.
static InsertStatus moveSpans(Wad *wad, const Span *spans, int first, int count, uint64_t cut, uint64_t base,
                              char *why, size_t whySize)
{
    int n = wad->lumpCount;
    WadLump *entries = (WadLump *)malloc(sizeof(WadLump) * ((size_t)n + 1));
    Piece *pieces = (Piece *)malloc(sizeof(Piece) * ((size_t)count + 1));
    uint64_t *targets = (uint64_t *)malloc(sizeof(uint64_t) * ((size_t)count + 1));
    if (!entries || !pieces || !targets) {
        free(entries);
        free(pieces);
        free(targets);
        setWhy(why, whySize, "out of memory");
        return INSERT_WRITE_FAILED;
    }
    uint64_t at = base;
    for (int i = first; i < count; i++) {
        Piece *piece = &pieces[i - first];
        piece->bytes = nullptr;
        piece->source = spans[i].offset;
        piece->target = at;
        piece->size = (uint32_t)spans[i].size;
        targets[i] = at;
        at += spans[i].size;
    }
    memcpy(entries, wad->lumps, sizeof(WadLump) * (size_t)n);
    for (int i = 0; i < n; i++) {
        if (entries[i].size == 0 || entries[i].offset < cut)
            continue;
        int span = findSpan(spans, count, entries[i].offset, entries[i].size);
        if (span >= first)
            entries[i].offset = (uint32_t)targets[span];
    }
    InsertStatus status = switchDirectory(wad, entries, pieces, count - first, at, false, 0, 0, why, whySize);
    free(entries);
    free(pieces);
    free(targets);
    return status;
}

// The distinct lumps behind the original end, sorted, into spans (room
// for lumpCount + 1). -1 when the tail is not one we laid out: a lump
// across the original end, lumps overlapping without being the same, or
// a lump overlapping the directory block.
static int tailLumps(const Wad *wad, Span block, Span *spans)
{
    int n = wad->lumpCount;
    uint64_t tailStart = wad->originalSize;
    Span none = { 0, 0 };
    for (int i = 0; i < n; i++) {
        const WadLump *lump = &wad->lumps[i];
        if (lump->size > 0 && lump->offset < tailStart && lump->offset + (uint64_t)lump->size > tailStart)
            return -1;
    }
    int count = collectSpans(wad->lumps, n, none, tailStart, spans);
    int unique = 0;
    for (int i = 0; i < count; i++) {
        const Span *last = unique > 0 ? &spans[unique - 1] : nullptr;
        if (last && spans[i].offset == last->offset && spans[i].size == last->size)
            continue;
        if (last && spans[i].offset < last->offset + last->size)
            return -1;
        if (spans[i].offset < block.offset + block.size && block.offset < spans[i].offset + spans[i].size)
            return -1;
        spans[unique++] = spans[i];
    }
    return unique;
}

// Pack the tail so that at most slack free bytes stay behind the original
// end: everything above a cut point moves, and the cut is the highest one
// with at most slack free bytes below it and not above the directory block.
static InsertStatus compactTail(Wad *wad, uint64_t slack, char *why, size_t whySize)
{
    Span block = currentBlock(wad);
    if (!wad->hasOriginal || wad->markerOffset + WAD_MARKER_SIZE != wad->directoryOffset)
        return INSERT_OK;
    Span *spans = (Span *)malloc(sizeof(Span) * ((size_t)wad->lumpCount + 1));
    int count = spans ? tailLumps(wad, block, spans) : -1;
    if (count < 0) {
        free(spans);
        return INSERT_OK;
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
    InsertStatus status = INSERT_OK;
    uint64_t moved = block.size;
    for (int i = first; i < count; i++)
        moved += spans[i].size;
    if (cut + moved <= wad->fileSize) {
        uint64_t top = wad->fileSize;
        status = moveSpans(wad, spans, first, count, cut, top, why, whySize);
        if (status == INSERT_OK) {
            uint64_t at = top;
            for (int i = first; i < count; i++) {
                spans[i].offset = at;
                at += spans[i].size;
            }
            status = moveSpans(wad, spans, first, count, cut, cut, why, whySize);
        }
    }
    free(spans);
    return status;
}

// ---------------------------------------------------------------------------
// Replacing a lump and reverting.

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
        if (!readAt(wad->fd, buffer, part, at))
            break;
        for (uint64_t i = 0; i + WAD_MARKER_SIZE <= part && i < IO_CHUNK; i++) {
            const unsigned char *m = buffer + i;
            uint64_t size = getLe32(m + 12);
            if (memcmp(m, MARKER_MAGIC, 4) == 0 && getLe32(m + 4) == (uint32_t)wad->lumpCount &&
                getLe32(m + 8) == wad->directoryOffset && size >= used && size <= at + i &&
                size < wad->fileSize) {
                found = size;
                break;
            }
        }
    }
    free(buffer);
    return found;
}

// The spare directory block the marker names, when it may be written: a
// whole block behind the original end, inside the file, overlapping none
// of the sorted spans the live directory references. 0 otherwise.
static uint64_t usableSpare(const Wad *wad, const Span *spans, int count, uint64_t blockSize)
{
    uint64_t spare = wad->spareOffset;
    if (!wad->hasOriginal || spare == 0 || spare < wad->originalSize || spare + blockSize > wad->fileSize)
        return 0;
    for (int i = 0; i < count; i++) {
        if (spans[i].offset < spare + blockSize && spare < spans[i].offset + spans[i].size)
            return 0;
    }
    return spare;
}

InsertStatus replaceLump(Wad *wad, int index, const unsigned char *data, uint32_t size, char *why,
                         size_t whySize)
{
    if (wad->fd < 0 || !wad->writable) {
        setWhy(why, whySize, "the WAD is not open for update");
        return INSERT_WRITE_FAILED;
    }
    if (index < 0 || index >= wad->lumpCount || (size > 0 && !data)) {
        setWhy(why, whySize, "no lump number %d", index);
        return INSERT_BAD_USAGE;
    }
    int n = wad->lumpCount;
    if (wad->lumps[index].size == size && sameBytes(wad->fd, wad->lumps[index].offset, data, size))
        return INSERT_OK;

    WadLump *entries = (WadLump *)malloc(sizeof(WadLump) * ((size_t)n + 1));
    Span *spans = (Span *)malloc(sizeof(Span) * ((size_t)n + 2));
    Span *holes = (Span *)malloc(sizeof(Span) * ((size_t)n + 2));
    if (!entries || !spans || !holes) {
        free(entries);
        free(spans);
        free(holes);
        setWhy(why, whySize, "out of memory");
        return INSERT_WRITE_FAILED;
    }
    memcpy(entries, wad->lumps, sizeof(WadLump) * (size_t)n);
    WadLump *entry = &entries[index];
    entry->size = size;
    entry->offset = 0;
    bool needData = size > 0;
    const WadLump *original = wad->hasOriginal ? &wad->originalLumps[index] : nullptr;
    if (original && original->size == size && sameBytes(wad->fd, original->offset, data, size)) {
        entry->offset = original->offset;
        needData = false;
    }
    bool allOriginal = wad->hasOriginal;
    for (int i = 0; allOriginal && i < n; i++)
        allOriginal = entries[i].offset == wad->originalLumps[i].offset &&
                      entries[i].size == wad->originalLumps[i].size;

    InsertStatus status;
    if (allOriginal) {
        status = restoreOriginal(wad, why, whySize);
    } else {
        // Place the data and the new directory block in space that the
        // live directory (the old lump included) does not reference. What
        // a crash left behind the original end is free space.
        uint64_t untouchedSize = wad->originalSize;
        if (!wad->hasOriginal) {
            uint64_t leftover = leftoversStart(wad);
            if (leftover > 0)
                wad->originalSize = leftover;
        }
        // The growth bound: at most one directory block and twice the
        // largest lump of ours (new or living) unreferenced.
        uint64_t tailStart = tailStartOf(wad);
        uint64_t largest = size;
        for (int i = 0; i < n; i++) {
            if (wad->lumps[i].offset >= tailStart && wad->lumps[i].size > largest)
                largest = wad->lumps[i].size;
        }
        uint64_t blockSize = directoryBlockSize(n);
        uint64_t bound = blockSize + 2 * largest;
        FreeSpace space = { holes, 0, 0 };
        int count = collectSpans(wad->lumps, n, currentBlock(wad), tailStart, spans);
        uint64_t spare = usableSpare(wad, spans, count, blockSize);
        if (spare > 0) {
            spans[count].offset = spare;
            spans[count].size = blockSize;
            count++;
            qsort(spans, (size_t)count, sizeof(Span), compareSpans);
        }
        findFreeSpace(spans, count, tailStart, &space);
        Piece piece = { data, 0, 0, size };
        uint64_t blockOffset = spare;
        if (!wad->hasOriginal)
            blockOffset = allocate(&space, blockSize);  // at the original end, before the lump
        if (needData) {
            piece.target = allocate(&space, size);
            entry->offset = piece.target <= WAD_MAX_SIZE ? (uint32_t)piece.target : 0;
        }
        if (wad->hasOriginal && spare == 0)
            blockOffset = allocate(&space, blockSize);
        if (piece.target > WAD_MAX_SIZE || blockOffset > WAD_MAX_SIZE) {
            setWhy(why, whySize, "the WAD would grow beyond 2 GiB");
            status = INSERT_WRITE_FAILED;
        } else {
            status = switchDirectory(wad, entries, &piece, needData ? 1 : 0, blockOffset, spare > 0,
                                     wad->hasOriginal ? wad->markerOffset : 0, bound, why, whySize);
        }
        if (status != INSERT_OK && !wad->hasOriginal)
            wad->originalSize = untouchedSize;
        uint64_t end = 0;
        int64_t gaps =
            status == INSERT_OK ? tailFree(wad->lumps, n, currentBlock(wad), wad->originalSize, &end) : 0;
        if (gaps > 0 && (uint64_t)gaps + (wad->fileSize - end) > bound) {
            // The sound is in; a failed compaction only leaves the file longer.
            char ignored[160];
            compactTail(wad, largest / 2, ignored, sizeof ignored);
        }
    }
    free(entries);
    free(spans);
    free(holes);
    return status;
}

// Cut off what a revert or first update cut short left behind the original end.
static InsertStatus finishRevert(Wad *wad, char *why, size_t whySize)
{
    uint64_t size = leftoversStart(wad);
    if (size == 0)
        return INSERT_OK;
    if (!cutFile(wad->fd, size) || !syncData(wad->fd)) {
        setWhy(why, whySize, "cannot cut the file to its original size: %s", strerror(errno));
        return INSERT_WRITE_FAILED;
    }
    wad->fileSize = size;
    wad->originalSize = size;
    return INSERT_OK;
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
    if (wad.hasOriginal)
        status = restoreOriginal(&wad, why, whySize);
    else
        status = finishRevert(&wad, why, whySize);
    closeWad(&wad);
    return status;
}
