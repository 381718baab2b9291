// WAD files: reading with full validation, and updating one lump in place
// without ever overwriting bytes that the live directory references.
//
// An update writes the new lump and a new directory into space nothing
// references (a gap left by earlier updates, or the end of the file),
// fsyncs, then rewrites the 8 header bytes giving lump count and directory
// offset, and fsyncs again. The original file's bytes are never
// overwritten; a marker lump in the directory remembers the original
// header so revertWad can give the original file back bit for bit.
// docs/wad-update.md gives the protocol, why each step is safe, the marker
// lump's format and the bound on the file's growth.
#ifndef TK_INSERTER_WAD_H
#define TK_INSERTER_WAD_H

#include <stddef.h>
#include <stdint.h>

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

struct WadLump {
    char name[LUMP_NAME_SIZE];  // upper case as stored, NUL-terminated
    uint32_t offset;            // file position of the data
    uint32_t size;              // bytes
};

const uint32_t WAD_HEADER_SIZE = 12;        // "IWAD"/"PWAD", lump count, directory offset
const uint32_t WAD_ENTRY_SIZE = 16;         // a directory entry: offset, size, 8-byte name
const int WAD_MAX_LUMPS = 65536;            // a directory with more (our marker aside) is refused as absurd
const char WAD_MARKER_NAME[] = "TKORIGIN";  // our marker lump, always the last entry
const uint32_t WAD_MARKER_SIZE = 20;        // "TKW1", original count, offset, size, spare block (LE)

struct Wad {
    int fd;          // open file, -1 when closed
    bool writable;   // opened for update, flock held
    char type[5];    // "IWAD" or "PWAD"
    WadLump *lumps;  // the live directory, marker lump excluded
    int lumpCount;
    uint32_t directoryOffset;  // of the live directory
    uint64_t fileSize;
    bool hasOriginal;         // the file has been updated by us
    uint32_t originalCount;   // original header: lump count
    uint32_t originalOffset;  //                  directory offset
    uint64_t originalSize;    // original file size
    WadLump *originalLumps;   // the original directory when hasOriginal, else null
    uint32_t markerOffset;    // data of the marker lump, when hasOriginal
    uint32_t spareOffset;     // the previous directory block, reused by the next update; 0: none
    bool foreignMarker;       // a TKORIGIN lump that is no marker of ours (another tool rebuilt the file)
};

// Open and validate path: header, directory inside the file, every lump
// inside the file, a sane lump count; anything but a regular file is
// refused without blocking. forUpdate opens read-write and takes an
// exclusive flock (a reader takes a shared one; either waits up to 10 s
// for a holder, telling the notice after 1 s). Returns INSERT_OK,
// INSERT_BAD_WAD (missing, unreadable, corrupt) or INSERT_WRITE_FAILED
// (cannot open for writing, locked), with a one-line reason in why ("directory outside the file"),
// without the path. When the file was never updated, the original* fields
// describe the file as it is.
InsertStatus openWad(const char *path, bool forUpdate, Wad *wad, char *why, size_t whySize);
void closeWad(Wad *wad);

// Index of the lump named name (case-insensitive), the last one when
// several have it, as engines do; -1 when none.
int findLump(const Wad *wad, const char *name);
// Read lump index into a malloc'd buffer (*data, *size). False on I/O error.
bool readLump(const Wad *wad, int index, unsigned char **data, uint32_t *size);
// Read the lump named name as the original file held it (before any of our
// updates). False when the original had no such lump or on I/O error.
bool readOriginalLump(const Wad *wad, const char *name, unsigned char **data, uint32_t *size);

// Replace the data of lump index with size bytes, crash-safe as described
// above. The WAD must be open for update. Data equal to the lump's present
// bytes writes nothing; data equal to the original lump points back at the
// original bytes, and when that makes the whole directory the original one
// the file is reverted. INSERT_WRITE_FAILED leaves the old WAD in force;
// INSERT_BAD_USAGE for an index out of range.
InsertStatus replaceLump(Wad *wad, int index, const unsigned char *data, uint32_t size, char *why,
                         size_t whySize);

// Give back the original file bit for bit (header restored, file cut to
// its original size). INSERT_OK also when the file was never updated
// (then the file is only read, so a read-only one is fine); a revert that
// a crash cut short (header restored, file not yet cut) is finished.
InsertStatus revertWad(const char *path, char *why, size_t whySize);

// Test hooks. A step is one write, sync or truncate of the file.
// Make the step-th step from now fail as if the disk were full (0: never).
void failWadWriteAt(int step);
// Steps taken since the last call of failWadWriteAt.
int wadWriteSteps();
// false skips every fsync (tests and benchmarks that measure no sync).
void setWadSync(bool on);
// Call hook(step) before every step; null for none. Kill tests slow the
// writer down with it to land between steps.
void setWadStepHook(void (*hook)(int step));
// How long openWad waits for another holder of the lock, in ms (10000 by
// default; tests shorten it).
void setWadLockWait(int ms);
// Call notice(wait ms) once when openWad has waited a second for the lock.
void setWadLockNotice(void (*notice)(int waitMs));

#endif
