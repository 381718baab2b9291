// A PWAD of the sounds a WAD now holds in place of its original ones, for
// `tkins --pwad`: a sound set to share and to load with a source port's
// -file, leaving everyone's IWAD as it is.
//
// The file: the 12-byte header ("PWAD", lump count, directory offset, all
// little-endian), the lumps' data one after the other from byte 12, then
// the directory (per lump: offset, size, name padded with NULs to 8).
#ifndef TK_INSERTER_PWAD_H
#define TK_INSERTER_PWAD_H

#include <stddef.h>
#include <stdint.h>

#include "inserter/wad.h"

struct PwadLump {
    char name[LUMP_NAME_SIZE];  // upper case, NUL-terminated
    unsigned char *data;        // malloc'd
    uint32_t size;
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

#endif
