// PWADs of sounds: the sounds a WAD now holds in place of its original
// ones, for `tkins --pwad` (a sound set to share and to load with a source
// port's -file, leaving everyone's IWAD as it is); a new PWAD made
// crash-safely; lumps put into and taken out of an existing PWAD through
// the WAD update (wad_update.h), as crash-safe as the IWAD's updates; and
// which of a PWAD and its IWAD gives the engine a lump.
//
// A new file: the 12-byte header ("PWAD", lump count, directory offset, all
// little-endian), the lumps' data one after the other from byte 12, then
// the directory (per lump: offset, size, name padded with NULs to 8).
// Updates append behind it as docs/wad-update.md describes.
#ifndef TK_INSERTER_PWAD_H
#define TK_INSERTER_PWAD_H

#include <stddef.h>
#include <stdint.h>

#include "inserter/wad.h"

// One lump a PWAD is built from: its name and bytes.
struct PwadLump {
    char name[LUMP_NAME_SIZE];  // upper case, NUL-terminated
    unsigned char *data;        // malloc'd by collectChangedSounds; buildPwad only reads it
    uint32_t size;
};

// Which WAD gives the engine a lump when a PWAD is loaded over an IWAD.
enum LumpSource {
    LUMP_NOWHERE,  // neither holds it
    LUMP_IN_PWAD,  // the PWAD's overrides the IWAD's
    LUMP_IN_IWAD,  // the PWAD lacks it (or there is no PWAD)
};

// Every lump of wad whose name begins with DS (of several with one name,
// the last, the one engines take) and whose bytes differ from the original
// file's lump of that name, or which the original lacked; in directory
// order. *lumps is a malloc'd array (null when *count is 0), freed with
// freePwadLumps. False on a read error, with a reason in why.
bool collectChangedSounds(const Wad *wad, PwadLump **lumps, int *count, char *why, size_t whySize);
void freePwadLumps(PwadLump *lumps, int count);

// The bytes of a PWAD holding count lumps, in a malloc'd buffer of *size
// bytes; null when it would not fit a WAD's 32-bit offsets or memory.
unsigned char *buildPwad(const PwadLump *lumps, int count, size_t *size);

// Make a new PWAD at path holding count lumps (names valid for addLump),
// crash-safe: written beside under a temporary name, flushed, put in place
// only when nothing is there yet, then the directory synced. A kill at any
// moment leaves no file at path or the complete one (a killed writer's
// temporary file is cleared by removeStaleTempsBeside). INSERT_OK;
// INSERT_WRITE_FAILED with *existed set when path exists (it stays as it
// is), or with a reason in why; INSERT_BAD_USAGE for a bad lump name.
InsertStatus createPwad(const char *path, const PwadLump *lumps, int count, bool *existed, char *why,
                        size_t whySize);

// Put size bytes into the PWAD at path as lump name: its data replaced when
// the PWAD holds the name, else added. With no file at path the PWAD is
// made (createPwad). The PWAD is the old or the new one whatever moment a
// crash comes. A file of type IWAD is refused (INSERT_BAD_WAD) and never
// opened for writing. Statuses as updateWad, with a reason in why.
InsertStatus putPwadLump(const char *path, const char *name, const unsigned char *data, uint32_t size,
                         char *why, size_t whySize);

// Take every lump named name out of the PWAD at path (INSERT_OK when it
// holds none, or when there is no file at path), crash-safe as putPwadLump.
InsertStatus removePwadLump(const char *path, const char *name, char *why, size_t whySize);

// The lump named name as an engine finds it with pwad loaded over iwad
// (-iwad IWAD -file PWAD): the PWAD's when it holds one, else the IWAD's.
// pwad may be null (no PWAD). *index is the lump's index in the WAD named
// by the answer, -1 for LUMP_NOWHERE.
LumpSource findEngineLump(const Wad *pwad, const Wad *iwad, const char *name, int *index);

#endif
