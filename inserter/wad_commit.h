// The commit of a WAD plan (wad_plan.h): the one step that writes. A
// switch writes the plan's lump data and directory block into space that
// the live directory does not reference, fdatasyncs, rewrites the 8 header
// bytes (lump count, directory offset) and fdatasyncs again, then cuts
// free space off the end when more is unreferenced than the plan's growth
// bound allows. A revert writes the original header back, syncs, cuts the
// file to its original size and syncs. A lump pointed back at its original
// bytes (WAD_PLAN_ENTRY) rewrites the 8 bytes of its entry in the live
// directory and fdatasyncs: one write, one sync. docs/wad-update.md says why a crash
// at any moment leaves a valid WAD, the old one or the new one.
//
// Every write, sync and truncate is a step that the trusted-file module's
// write-fault seam sees (fileOpSeam in platform/trusted_file.h): tests
// count them, fail one, or slow them down there.
#ifndef TK_INSERTER_WAD_COMMIT_H
#define TK_INSERTER_WAD_COMMIT_H

#include <stddef.h>
#include <stdint.h>

#include "inserter/wad.h"
#include "inserter/wad_plan.h"

// Write plan into wad (open for update) and bring the record up to date:
// the new directory is then the live one (the plan's entries move into
// wad). INSERT_WRITE_FAILED with a reason when a step fails; before the
// switch the file is cut back to its old size and a failed switch puts
// the old header back, so the old WAD stays in force. A failure after the
// switch (the trim) leaves the new WAD in force and is no failure.
InsertStatus commitWadPlan(Wad *wad, WadPlan *plan, char *why, size_t whySize);

// Cut the file to size and sync: what a revert or a first update that a
// crash cut short left behind the original end goes. The record then
// describes a never-updated file of that size. INSERT_WRITE_FAILED with a
// reason.
InsertStatus cutWadFile(Wad *wad, uint64_t size, char *why, size_t whySize);

#endif
