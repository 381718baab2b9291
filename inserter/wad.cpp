// WAD files: opening with full validation, finding and reading lumps;
// see wad.h.
#include "inserter/wad.h"

#include "inserter/bytes.h"
#include "platform/doom_names.h"
#include "platform/host_files.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static const int LOCK_WAIT_MS = 10000;   // how long to wait for another holder
static const int LOCK_NOTICE_MS = 1000;  // when the wait is told

static int lockWaitMs = LOCK_WAIT_MS;
static void (*lockNotice)(int waitMs) = nullptr;

void setWadLockWait(int ms) { lockWaitMs = ms; }

void setWadLockNotice(void (*notice)(int waitMs)) { lockNotice = notice; }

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

// The name for a message: anything unprintable shows as '?'.
static void shownName(const char *name, char *out)
{
    int i = 0;
    for (; name[i] && i < LUMP_NAME_SIZE - 1; i++)
        out[i] = name[i] > ' ' && name[i] < 127 ? name[i] : '?';
    out[i] = 0;
}

static void clearWad(Wad *wad)
{
    memset(wad, 0, sizeof *wad);
    wad->fd = -1;
}

// Whether the file open at fd has changed (its size, its modification or
// change time) since *seen, which then holds what it is now.
static bool fileChanged(int fd, struct stat *seen)
{
    struct stat now;
    if (fstat(fd, &now) != 0)
        return false;
    bool changed = now.st_size != seen->st_size || now.st_mtim.tv_sec != seen->st_mtim.tv_sec ||
                   now.st_mtim.tv_nsec != seen->st_mtim.tv_nsec ||
                   now.st_ctim.tv_sec != seen->st_ctim.tv_sec || now.st_ctim.tv_nsec != seen->st_ctim.tv_nsec;
    *seen = now;
    return changed;
}

// Set by SIGUSR1 while we wait for the lock: whoever runs us (Tonekiln,
// whose user pressed Esc) asks us to stop waiting. Outside a wait SIGUSR1
// is ignored, so that one sent as the lock came cannot cut short what is
// then written.
static volatile sig_atomic_t giveUpAsked = 0;

static void onGiveUp(int) { giveUpAsked = 1; }

static void handleGiveUp(void (*handler)(int))
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, nullptr);
}

// flock, waiting for another holder (told once the wait is longer than
// LOCK_NOTICE_MS). A holder that changes the file is at work (another
// tkins writing its sound, one of a queue of them): the wait goes on while
// it does, and ends lockWaitMs after the file last changed, or at once on
// SIGUSR1 (errno ECANCELED). False with errno set.
static bool takeLock(int fd, int operation)
{
    struct stat seen;
    if (fstat(fd, &seen) != 0)
        memset(&seen, 0, sizeof seen);
    for (int waited = 0, idle = 0;;) {
        if (flock(fd, operation | LOCK_NB) == 0) {
            if (waited > 0)
                handleGiveUp(SIG_IGN);
            return true;
        }
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK && waited == 0) {
            giveUpAsked = 0;
            handleGiveUp(onGiveUp);
        }
        if (errno != EWOULDBLOCK || idle >= lockWaitMs || giveUpAsked) {
            int error = giveUpAsked ? ECANCELED : errno;
            handleGiveUp(SIG_IGN);
            errno = error;
            return false;
        }
        if (waited == LOCK_NOTICE_MS && lockNotice)
            lockNotice(lockWaitMs);
        struct timespec pause = { 0, 20 * 1000000L };
        nanosleep(&pause, nullptr);
        waited += 20;
        idle = fileChanged(fd, &seen) ? 0 : idle + 20;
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
        bool inHeader = lumps[i].offset < WAD_HEADER_SIZE;
        if (inHeader || (uint64_t)lumps[i].offset + lumps[i].size > limit) {
            *header = inHeader;
            return i;
        }
    }
    return -1;
}

// Read a directory of count entries at offset into a new array (one spare
// slot). Null on a read error or when memory runs out.
//
// The raw entries are read into the tail of the array itself and decoded
// front to back in place: a decoded record (20 bytes) ends no later than
// the raw entry after the one it came from starts, so no entry is
// overwritten before it is read. One array of fresh pages instead of an
// array and a read buffer: each fresh page costs a fault, and every tkins
// run reads the whole directory.
static WadLump *readDirectory(int fd, uint64_t offset, int count)
{
    static_assert(sizeof(WadLump) >= WAD_ENTRY_SIZE, "records must not be smaller than the entries");
    size_t arraySize = sizeof(WadLump) * ((size_t)count + 1);
    size_t rawSize = (size_t)WAD_ENTRY_SIZE * (size_t)count;
    WadLump *lumps = (WadLump *)malloc(arraySize);
    if (!lumps)
        return nullptr;
    unsigned char *raw = (unsigned char *)lumps + (arraySize - rawSize);
    if (!readAt(fd, raw, rawSize, offset)) {
        free(lumps);
        return nullptr;
    }
    for (int i = 0; i < count; i++) {
        const unsigned char *entry = raw + (size_t)i * WAD_ENTRY_SIZE;
        WadLump lump;
        lump.offset = getLe32(entry);
        lump.size = getLe32(entry + 4);
        memcpy(lump.name, entry + 8, 8);
        lump.name[8] = 0;
        lumps[i] = lump;
    }
    return lumps;
}

// Accept the last entry as our marker when it describes an original file
// that this one grew from: the original directory and lumps inside the
// original size, and the marker data right before the live directory,
// behind the original end. With the same-shape magic the live directory
// must hold the original's lumps by name and order as well. A TKORIGIN
// lump that does not fit (another tool rebuilt the file) is left as an
// ordinary lump.
static bool loadMarker(Wad *wad, const WadLump *lumps, int count, uint32_t dirOffset)
{
    const WadLump *marker = &lumps[count - 1];
    unsigned char data[WAD_MARKER_SIZE];
    if (marker->size != WAD_MARKER_SIZE || !readAt(wad->fd, data, sizeof data, marker->offset))
        return false;
    bool sameShape = memcmp(data, WAD_MARKER_SAME_SHAPE, 4) == 0;
    if (!sameShape && memcmp(data, WAD_MARKER_NEW_SHAPE, 4) != 0)
        return false;
    uint32_t originalCount = getLe32(data + 4);
    uint32_t originalOffset = getLe32(data + 8);
    uint32_t originalSize = getLe32(data + 12);
    bool countFits =
        sameShape ? originalCount == (uint32_t)count - 1 : originalCount <= (uint32_t)WAD_MAX_LUMPS;
    if (!countFits || originalSize < WAD_HEADER_SIZE || originalSize > wad->fileSize ||
        marker->offset < originalSize || (uint64_t)marker->offset + WAD_MARKER_SIZE != dirOffset)
        return false;
    if ((uint64_t)originalOffset + (uint64_t)originalCount * WAD_ENTRY_SIZE > originalSize ||
        (originalCount > 0 && originalOffset < WAD_HEADER_SIZE))
        return false;
    WadLump *original = readDirectory(wad->fd, originalOffset, (int)originalCount);
    if (!original)
        return false;
    bool header = false;
    bool fits = lumpOutside(original, (int)originalCount, originalSize, &header) < 0;
    for (uint32_t i = 0; fits && sameShape && i < originalCount; i++)
        fits = sameLumpName(original[i].name, lumps[i].name);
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
        snprintf(why, whySize, "%s", strerror(errno));
        return INSERT_BAD_WAD;
    }
    if (!takeLock(wad->fd, forUpdate ? LOCK_EX : LOCK_SH)) {
        if (errno == EWOULDBLOCK || errno == ECANCELED) {
            snprintf(why, whySize, WAD_IN_USE " (%s)", errno == ECANCELED ? "gave up waiting" : "locked");
            return INSERT_WRITE_FAILED;
        }
        // A file system without flock: go on unlocked.
    }
    // The lock may have been waited for: the size of now.
    if (fstat(wad->fd, &st) != 0) {
        snprintf(why, whySize, "%s", strerror(errno));
        return INSERT_BAD_WAD;
    }
    wad->fileSize = (uint64_t)st.st_size;
    if (wad->fileSize == 0) {
        snprintf(why, whySize, "empty file, not a WAD file");
        return INSERT_BAD_WAD;
    }
    unsigned char header[WAD_HEADER_SIZE];
    if (wad->fileSize < WAD_HEADER_SIZE) {
        snprintf(why, whySize, "not a WAD file (too short)");
        return INSERT_BAD_WAD;
    }
    if (!readAt(wad->fd, header, WAD_HEADER_SIZE, 0)) {
        snprintf(why, whySize, "read error: %s", strerror(errno));
        return INSERT_BAD_WAD;
    }
    if (memcmp(header, "IWAD", 4) != 0 && memcmp(header, "PWAD", 4) != 0) {
        snprintf(why, whySize, "not a WAD file");
        return INSERT_BAD_WAD;
    }
    memcpy(wad->type, header, 4);
    wad->type[4] = 0;
    int32_t count = (int32_t)getLe32(header + 4);
    uint32_t dirOffset = getLe32(header + 8);
    if (count < 0) {
        snprintf(why, whySize, "negative lump count (%d)", (int)count);
        return INSERT_BAD_WAD;
    }
    // One entry more than the limit is our marker on a full directory.
    if (count > WAD_MAX_LUMPS + 1) {
        snprintf(why, whySize, "absurd lump count (%d)", (int)count);
        return INSERT_BAD_WAD;
    }
    if ((uint64_t)dirOffset + (uint64_t)count * WAD_ENTRY_SIZE > wad->fileSize) {
        snprintf(why, whySize, "directory outside the file");
        return INSERT_BAD_WAD;
    }
    if (count > 0 && dirOffset < WAD_HEADER_SIZE) {
        snprintf(why, whySize, "directory overlaps the header");
        return INSERT_BAD_WAD;
    }
    wad->lumps = readDirectory(wad->fd, dirOffset, count);
    if (!wad->lumps) {
        snprintf(why, whySize, "cannot read the directory: %s", strerror(errno));
        return INSERT_BAD_WAD;
    }
    bool inHeader = false;
    int bad = lumpOutside(wad->lumps, count, wad->fileSize, &inHeader);
    if (bad >= 0) {
        char name[LUMP_NAME_SIZE];
        shownName(wad->lumps[bad].name, name);
        snprintf(why, whySize, "lump %d (%s) %s", bad, name,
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
        snprintf(why, whySize, "absurd lump count (%d)", (int)count);
        return INSERT_BAD_WAD;
    }
    for (int i = 0; i < count; i++)
        wad->foreignMarker = wad->foreignMarker || sameLumpName(wad->lumps[i].name, WAD_MARKER_NAME);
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
        snprintf(why, whySize, "not a regular file");
        return INSERT_BAD_WAD;
    }
    if (fd < 0) {
        int error = errno;
        if (forUpdate && (error == EACCES || error == EROFS || error == EPERM || error == ETXTBSY)) {
            snprintf(why, whySize, "cannot open for writing: %s", strerror(error));
            return INSERT_WRITE_FAILED;
        }
        snprintf(why, whySize, "%s", strerror(error));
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
        if (sameLumpNameAnyCase(wad->lumps[i].name, name))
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

const WadLump *originalDirectory(const Wad *wad, int *count)
{
    *count = wad->hasOriginal ? (int)wad->originalCount : wad->lumpCount;
    return wad->hasOriginal ? wad->originalLumps : wad->lumps;
}

bool readOriginalLump(const Wad *wad, const char *name, unsigned char **data, uint32_t *size)
{
    int count = 0;
    const WadLump *table = originalDirectory(wad, &count);
    for (int i = count - 1; wad->fd >= 0 && i >= 0; i--) {
        if (sameLumpNameAnyCase(table[i].name, name))
            return readLumpData(wad->fd, &table[i], data, size);
    }
    return false;
}

bool readWadBytes(const Wad *wad, uint64_t offset, unsigned char *data, uint64_t size)
{
    return readAt(wad->fd, data, size, offset);
}

bool wadBytesEqual(const Wad *wad, uint64_t offset, const unsigned char *data, uint32_t size,
                   bool *readFailed)
{
    unsigned char buffer[4096];
    if (readFailed)
        *readFailed = false;
    for (uint32_t done = 0; done < size;) {
        uint32_t part = size - done < sizeof buffer ? size - done : (uint32_t)sizeof buffer;
        if (!readWadBytes(wad, offset + done, buffer, part)) {
            if (readFailed)
                *readFailed = true;
            return false;
        }
        if (memcmp(buffer, data + done, part) != 0)
            return false;
        done += part;
    }
    return true;
}
