// Updating a WAD in place, crash-safe: replace a lump's data, add a lump,
// remove one, or give back the original file. Each update reads what it
// must know of the file (WadFacts), plans (wad_plan.h), commits
// (wad_commit.h) and, when the update left more free space than the growth
// bound allows, compacts the tail with two more plans. The original file's
// bytes are never overwritten; a marker lump in the directory remembers the
// original header so that revertWad can give the original file back bit
// for bit. docs/wad-update.md gives the protocol.
#ifndef TK_INSERTER_WAD_UPDATE_H
#define TK_INSERTER_WAD_UPDATE_H

#include <stddef.h>
#include <stdint.h>

#include "inserter/wad.h"
#include "inserter/wad_plan.h"

// Carry out request on wad (open for update). The WAD is the old one or
// the new one whatever moment a crash comes; INSERT_WRITE_FAILED leaves
// the old one in force. INSERT_BAD_USAGE (a lump out of range, a bad or
// taken name) and INSERT_WRITE_FAILED come with a reason in why.
InsertStatus updateWad(Wad *wad, const WadRequest *request, char *why, size_t whySize);

// Replace the data of lump index with size bytes. Data equal to the lump's
// present bytes writes nothing; data equal to the original lump point back
// at the original bytes, and when that makes the whole directory the
// original one the file is reverted. As updateWad.
InsertStatus replaceLump(Wad *wad, int index, const unsigned char *data, uint32_t size, char *why,
                         size_t whySize);

// Add a lump named name (stored upper case) that the WAD does not hold
// yet, with size bytes; its entry goes last, before our marker. As
// updateWad.
InsertStatus addLump(Wad *wad, const char *name, const unsigned char *data, uint32_t size, char *why,
                     size_t whySize);

// Remove lump index from the directory (its bytes stay, unreferenced, until
// a compaction or a revert cuts them). As updateWad.
InsertStatus removeLump(Wad *wad, int index, char *why, size_t whySize);

// Give back the original file bit for bit (header restored, file cut to
// its original size). INSERT_OK also when the file was never updated
// (then the file is only read, so a read-only one is fine); a revert that
// a crash cut short (header restored, file not yet cut) is finished.
InsertStatus revertWad(const char *path, char *why, size_t whySize);

#endif
