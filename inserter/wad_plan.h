// An update of a WAD as a plan: what bytes go where, the new directory and
// its place, the marker data that remembers the original header, and the
// growth bound the commit keeps. Plans are computed by pure functions from
// a validated WAD's directory (the Wad record in memory), the request and
// the facts that reading the file gave (WadFacts); nothing here reads or
// writes the file, so every case is a table of records in the tests.
// wad_commit.h writes a plan; wad_update.h puts the two together.
//
// A request replaces a lump's data, adds a lump under a name the WAD does
// not hold yet (its entry goes at the end of the directory, before our
// marker: a name of its own overrides nothing, so its place only has to
// keep the directory valid), or removes a lump.
#ifndef TK_INSERTER_WAD_PLAN_H
#define TK_INSERTER_WAD_PLAN_H

#include <stddef.h>
#include <stdint.h>

#include "inserter/wad.h"
#include "inserter/wad_space.h"

// What a request does to the directory.
enum WadChange {
    WAD_REPLACE_LUMP,  // new data for lump index
    WAD_ADD_LUMP,      // a new lump name with data, at the end of the directory
    WAD_REMOVE_LUMP,   // lump index leaves the directory
};

// What the caller asks for.
struct WadRequest {
    WadChange change;
    int index;                  // replace, remove: the lump in the live directory
    char name[LUMP_NAME_SIZE];  // add: the new lump's name
    const unsigned char *data;  // replace, add: the new bytes (the caller's; not copied)
    uint32_t size;              // replace, add: their length
};

// What reading the file told about a request (wad_update.h reads them), so
// that planning itself reads nothing.
struct WadFacts {
    bool sameAsNow;        // replace: the data equal the lump's present bytes
    bool sameAsOriginal;   // replace, add: the data equal the original counterpart's
    uint64_t leftoversAt;  // a never-updated file: where what a cut-short update or
                           // revert of ours left behind the end begins; 0: none
};

// What a plan writes.
enum WadPlanAction {
    WAD_PLAN_NOTHING,  // the WAD holds the request already: no write
    WAD_PLAN_SWITCH,   // write pieces and block, then switch the header to the block
    WAD_PLAN_REVERT,   // the directory becomes the original one: give the original file back
    WAD_PLAN_ENTRY,    // one entry of the live directory points back at its original bytes, in place
};

// The sector that a write no larger than it and not across its boundaries
// reaches the disk in whole or not at all: what both the header's switch
// and an entry written in place rely on.
const uint64_t WAD_ATOMIC_SECTOR = 512;

// Bytes a switch writes besides its directory block, into space nothing references.
struct WadPiece {
    const unsigned char *bytes;  // data to write, or null to copy from source in the file
    uint64_t source;             // where to copy from when bytes is null
    uint64_t target;             // where it goes
    uint32_t size;
};

// One update, ready to be written.
struct WadPlan {
    WadPlanAction action;
    WadLump *entries;         // the new directory, marker excluded (malloc'd; freeWadPlan)
    int entryCount;           //   its length
    WadPiece *pieces;         // what goes into free space besides the block (malloc'd)
    int pieceCount;           //   how many
    uint64_t blockOffset;     // the new directory block: marker data, then the directory
    uint64_t blockSize;       //   its bytes (wadBlockSize of entryCount)
    bool overSpare;           // the block goes over the spare block: only bytes that differ are written
    char markerMagic[5];      // the marker data: WAD_MARKER_SAME_SHAPE or WAD_MARKER_NEW_SHAPE,
    uint32_t originalCount;   //   the original header's lump count,
    uint32_t originalOffset;  //   its directory offset,
    uint64_t originalSize;    //   the original file size (where the space we may write begins),
    uint64_t nextSpare;       //   the block the next update may reuse (the live one now), 0: none
    uint32_t headerCount;     // the header after the switch: lump count, marker included
    uint32_t headerOffset;    //   directory offset
    uint64_t writtenEnd;      // end of everything written: the file grows to it
    uint64_t keepFree;        // growth bound: after the switch, cut the free end when more is unreferenced
    uint64_t compactTo;       // when cutting is not enough, compact down to this many free bytes
    int entryIndex;           // WAD_PLAN_ENTRY: the entry that changes (entries stays null),
    WadLump entry;            //   what it becomes,
    uint64_t entryAt;         //   where its offset and size lie in the live directory
};

// A compaction: the distinct lumps behind the original end, sorted; those
// from first on move, up behind the end of the file (top) and then back
// down, packed from cut.
struct WadCompaction {
    WadSpan *spans;  // malloc'd; free() it
    int count;
    int first;     // spans from here on move
    uint64_t cut;  // where the packed lumps begin
    uint64_t top;  // where they go first: the end of the file
};

// Why a lump name is refused.
const char LUMP_NAME_RULE[] = "not a lump name (1 to 8 characters, no blank)";

// Whether name may name a lump we add: 1 to 8 printable characters and
// no blank. The name to store goes upper case into stored.
bool validLumpName(const char *name, char *stored);

// Check request against wad: the index in range, data given for a size,
// a valid name that the WAD does not hold yet for an add, room for one
// more lump. INSERT_BAD_USAGE or INSERT_WRITE_FAILED with a reason.
InsertStatus checkWadRequest(const Wad *wad, const WadRequest *request, char *why, size_t whySize);

// The lump of the original directory (originalDirectory) whose bytes a
// replace or an add may point back at: the one with the lump's name and
// the same number of lumps of that name before it (so the lump at the same
// index while the shape is unchanged). -1 when there is none, and always
// for a WAD we never updated or a remove.
int originalCounterpart(const Wad *wad, const WadRequest *request);

// Plan request on wad given facts, into plan (freeWadPlan it). Pure.
// A lump pointed back at its original bytes on a WAD we updated is a
// WAD_PLAN_ENTRY when the entry's offset and size lie in one sector of the
// live directory: nothing else changes (the marker, the spare and the
// shape stay), so that 8-byte write is the switch itself.
// Returns INSERT_OK, or the refusal of checkWadRequest, or
// INSERT_WRITE_FAILED ("the WAD would grow beyond 2 GiB", out of memory).
InsertStatus planWadUpdate(const Wad *wad, const WadRequest *request, const WadFacts *facts, WadPlan *plan,
                           char *why, size_t whySize);

// The plan that gives back the original file of a WAD we updated.
void planWadRevert(const Wad *wad, WadPlan *plan);

// The marker magic for a directory of count entries on wad: same shape
// when it holds the original's names in the original's order.
const char *wadMarkerMagic(const Wad *wad, const WadLump *entries, int count);

// Whether, after a switch, the free bytes behind the original end are more
// than keepFree even with the free end cut off: the tail needs compacting.
bool wadNeedsCompaction(const Wad *wad, uint64_t keepFree);

// Plan a compaction of wad's tail leaving at most slack free bytes among
// the lumps that stay. False when there is nothing to do (or the tail is
// not one we laid out, or memory runs out).
bool planWadCompaction(const Wad *wad, uint64_t slack, WadCompaction *compaction);

// Plan the move of the compaction's spans from first on to places packed
// from base, the directory block after them (no spare: a move writes its
// block whole). Lumps below the cut stay where they are.
InsertStatus planWadMove(const Wad *wad, const WadCompaction *compaction, uint64_t base, WadPlan *plan,
                         char *why, size_t whySize);

// Free what plan holds; it is then empty (WAD_PLAN_NOTHING).
void freeWadPlan(WadPlan *plan);

#endif
