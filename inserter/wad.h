// WAD files: the record of an open WAD, opened with full validation (a
// hostile file is refused before anything reads further), its lumps found
// and read, and the original directory that our marker lump remembers.
//
// The WAD module is five files, one idea each:
//   wad.h         this: open, validate, find and read lumps
//   wad_space.h   the space behind the original end: referenced, free
//   wad_plan.h    an update as a plan record, computed without any I/O
//   wad_commit.h  the one step that writes a plan, crash-safe
//   wad_update.h  what callers use: replace, add, remove a lump; revert
// docs/wad-update.md gives the protocol, why each step is safe, the marker
// lump's format and the bound on the file's growth.
#ifndef TK_INSERTER_WAD_H
#define TK_INSERTER_WAD_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <strings.h>

// Outcomes of tkins, also its exit status.
enum InsertStatus {
    INSERT_OK = 0,
    INSERT_BAD_USAGE = 1,
    INSERT_BAD_SOUND = 2,
    INSERT_BAD_WAD = 3,
    INSERT_WRITE_FAILED = 4,
    INSERT_NO_AUDIO = 5,     // -p: no audio device or sound server to play through
    INSERT_SILENT_TAKE = 6,  // --record, --trim: nothing louder than the silence floor; nothing written
};

const int LUMP_NAME_SIZE = 9;  // 8 characters and a NUL

// One entry of a WAD's directory.
struct WadLump {
    char name[LUMP_NAME_SIZE];  // upper case as stored, NUL-terminated
    uint32_t offset;            // file position of the data
    uint32_t size;              // bytes
};

// Whether two names of directory records (LUMP_NAME_SIZE bytes each) are
// the same: their eight stored bytes at once, strcmp only where those
// differ (bytes behind a NUL may). Every tkins run compares thousands.
inline bool sameLumpName(const char *a, const char *b)
{
    uint64_t x;
    uint64_t y;
    memcpy(&x, a, 8);
    memcpy(&y, b, 8);
    return x == y || strcmp(a, b) == 0;
}

// Whether two lump names are the same in any case. Letters differ only in
// bit 0x20 from their other case, every other character only from itself:
// a first character that differs in another bit rules them out without
// the full comparison.
inline bool sameLumpNameAnyCase(const char *a, const char *b)
{
    return (((unsigned char)a[0] ^ (unsigned char)b[0]) & ~0x20u) == 0 && strcasecmp(a, b) == 0;
}

const uint32_t WAD_HEADER_SIZE = 12;        // "IWAD"/"PWAD", lump count, directory offset
const uint32_t WAD_ENTRY_SIZE = 16;         // a directory entry: offset, size, 8-byte name
const int WAD_MAX_LUMPS = 65536;            // a directory with more (our marker aside) is refused as absurd
const uint64_t WAD_MAX_SIZE = 0x7fffffff;   // engines read offsets as signed 32-bit
const char WAD_MARKER_NAME[] = "TKORIGIN";  // our marker lump, always the last entry
const uint32_t WAD_MARKER_SIZE = 20;        // magic, original count, offset, size, spare block (LE)
// The marker's magic: the live directory has the original's lumps by name
// and order (only data changed), or lumps were added or removed.
const char WAD_MARKER_SAME_SHAPE[] = "TKW1";
const char WAD_MARKER_NEW_SHAPE[] = "TKW2";

// An open WAD: its live directory and, once we have updated it, what the
// original header and directory were.
struct Wad {
    int fd;          // open file, -1 when closed
    bool writable;   // opened for update, flock held
    char type[5];    // "IWAD" or "PWAD"
    WadLump *lumps;  // the live directory, marker lump excluded (malloc'd)
    int lumpCount;
    uint32_t directoryOffset;  // of the live directory
    uint64_t fileSize;
    bool hasOriginal;         // the file has been updated by us
    uint32_t originalCount;   // original header: lump count
    uint32_t originalOffset;  //                  directory offset
    uint64_t originalSize;    // original file size
    WadLump *originalLumps;   // the original directory (originalCount entries) when hasOriginal, else null
    uint32_t markerOffset;    // data of the marker lump, when hasOriginal
    uint32_t spareOffset;     // the previous directory block, reused by the next update; 0: none
    bool foreignMarker;       // a TKORIGIN lump that is no marker of ours (another tool rebuilt the file)
};

// Open and validate path: header, directory inside the file, every lump
// inside the file, a sane lump count; anything but a regular file is
// refused without blocking. forUpdate opens read-write and takes an
// exclusive flock (a reader takes a shared one; either waits for a holder
// while it changes the file and up to 10 s after its last change, telling
// the notice after 1 s). Returns INSERT_OK,
// INSERT_BAD_WAD (missing, unreadable, corrupt) or INSERT_WRITE_FAILED
// (cannot open for writing, locked), with a one-line reason in why ("directory outside the file"),
// without the path. When the file was never updated, the original* fields
// describe the file as it is.
InsertStatus openWad(const char *path, bool forUpdate, Wad *wad, char *why, size_t whySize);
// Close the file and free the directories; wad is then closed (fd -1).
void closeWad(Wad *wad);

// Index of the lump named name (case-insensitive), the last one when
// several have it, as engines do; -1 when none.
int findLump(const Wad *wad, const char *name);
// Read lump index into a malloc'd buffer (*data, *size). False on I/O error.
bool readLump(const Wad *wad, int index, unsigned char **data, uint32_t *size);
// Read the lump named name as the original file held it (before any of our
// updates). False when the original had no such lump or on I/O error.
bool readOriginalLump(const Wad *wad, const char *name, unsigned char **data, uint32_t *size);
// The original directory: wad->originalLumps once we updated the file, else
// the live one; its length in *count.
const WadLump *originalDirectory(const Wad *wad, int *count);

// Read exactly size bytes of the open file at offset; false on an error or
// at the end of the file (errno set).
bool readWadBytes(const Wad *wad, uint64_t offset, unsigned char *data, uint64_t size);
// Whether the size bytes of the open file at offset are data, read a piece
// at a time (no copy of the whole); false also on a read error, which
// *readFailed (when not null) tells apart.
bool wadBytesEqual(const Wad *wad, uint64_t offset, const unsigned char *data, uint32_t size,
                   bool *readFailed);

// How long openWad waits for another holder of the lock that does not
// change the file, in ms (10000 by default; tests shorten it).
void setWadLockWait(int ms);
// Call notice(wait ms) once when openWad has waited a second for the lock.
void setWadLockNotice(void (*notice)(int waitMs));

#endif
