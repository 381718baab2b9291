// The WAD layer: validation of hostile files, updates on Freedoom's WADs,
// revert, failing writes at every step, killed writers, growth bound.
#include "inserter/wad.h"
#include "inserter/wad_commit.h"
#include "inserter/wad_plan.h"
#include "inserter/wad_update.h"
#include "platform/trusted_file.h"
#include "tests/inserter/wad_fixture.h"
#include "tests/support/file_faults.h"
#include "tests/support/host_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using support::Bytes;
using support::readFileBytes;
using wadfixture::buildWad;
using wadfixture::NamedLump;
using wadfixture::put32;
using wadfixture::randomBytes;
using wadfixture::readAllLumps;

// Index of the lump named name in lumps, -1 when none.
int findNamed(const std::vector<NamedLump> &lumps, const char *name)
{
    // The comparison is case-sensitive, so callers pass the upper-case spelling the directory
    // holds. The first of several equal names wins.
    for (size_t i = 0; i < lumps.size(); i++) {
        if (lumps[i].name == name)
            return (int)i;
    }
    return -1;
}

// clang-format off
const char *const FREEDOOM_WADS[] = {
    "/usr/share/games/doom/freedoom1.wad",
    "/usr/share/games/doom/freedoom2.wad",
};
// clang-format on

// A temporary directory, removed with everything in it, and the WAD
// files the tests start from.
class WadTest : public wadfixture::WadFileTest {
protected:
    // Revert the WAD at file; it must be original, bit for bit.
    void expectRevertsTo(const std::string &file, const Bytes &original, const char *what)
    {
        // The buffer starts empty so that the failure message is printable even when nothing was
        // written to it. A fatal assertion here returns from this helper only, and the calling
        // test goes on.
        char why[200] = "";
        ASSERT_EQ(revertWad(file.c_str(), why, sizeof why), INSERT_OK) << why;
        EXPECT_TRUE(readFileBytes(file) == original) << what << ": revert is not bit-identical";
    }
    // Copy a Freedoom WAD into the directory; empty when not installed.
    std::string copyFreedoom(const char *source, const char *name)
    {
        // Nothing read is taken as "not installed". The empty path that comes back makes the
        // caller skip its test.
        Bytes bytes = readFileBytes(source);
        if (bytes.empty())
            return "";
        std::string target = path(name);
        EXPECT_TRUE(support::writeFile(target, bytes));
        return target;
    }

    // Replace the lump named name in the WAD at file; returns the status.
    InsertStatus replaceNamed(const std::string &file, const char *name, const Bytes &data,
                              std::string *why = nullptr)
    {
        // Each call opens, updates and closes the WAD, so every replacement starts from the
        // directory on disk and not from a Wad kept in memory. Tests that want one long session
        // call replaceLump() themselves. After a failed open there is nothing to close.
        Wad wad;
        char reason[200] = "";
        InsertStatus status = openWad(file.c_str(), true, &wad, reason, sizeof reason);
        if (status == INSERT_OK) {
            int index = findLump(&wad, name);
            // A fatal assertion cannot be used in a function that returns a value. With a name
            // that is not found, index -1 goes on to replaceLump(), which refuses it as bad usage.
            EXPECT_GE(index, 0) << name;
            status = replaceLump(&wad, index, data.data(), (uint32_t)data.size(), reason, sizeof reason);
            closeWad(&wad);
        }
        if (why)
            *why = reason;
        return status;
    }

    // A small WAD with count lumps of random sizes up to maxSize.
    std::string makeSmallWad(const char *name, int count, size_t maxSize, std::mt19937 &rng)
    {
        std::vector<NamedLump> lumps;
        for (int i = 0; i < count; i++) {
            char lumpName[9];
            // "DSL" and five digits make exactly 8 characters, the longest name a directory entry
            // holds, and the ninth byte is for the NUL. Index 7 gives DSL00007; the modulo keeps
            // the number within five digits. Other tests build the same names to address a lump by
            // its index.
            snprintf(lumpName, sizeof lumpName, "DSL%05d", i % 100000);
            // The size lies between 1 and maxSize, so no lump is empty.
            lumps.push_back({ lumpName, randomBytes(rng, 1 + rng() % maxSize) });
        }
        std::string file = path(name);
        EXPECT_TRUE(support::writeFile(file, buildWad(lumps)));
        return file;
    }
};

// ---------------------------------------------------------------------------
// Updates on Freedoom's WADs.

const char *const SOUND_LUMPS[] = { "DSPISTOL", "DSSHOTGN", "DSBAREXP", "DSPLPAIN", "dsitemup" };

TEST_F(WadTest, ReplacesSoundsInFreedoomAndRevertsBitForBit)
{
    // The fixed seed gives the same number sequence on each run, so a failure can be repeated.
    std::mt19937 rng(8);
    for (const char *source : FREEDOOM_WADS) {
        std::string file = copyFreedoom(source, "doom.wad");
        // GTEST_SKIP returns from the test, so a missing WAD ends the loop as well.
        if (file.empty())
            GTEST_SKIP() << source << " is not installed (Debian package freedoom)";
        const Bytes originalFile = readFileBytes(file);
        const std::vector<NamedLump> before = readAllLumps(file);
        std::vector<NamedLump> expected = before;

        // Bigger, smaller, empty-ish and again bigger than the original.
        const size_t sizes[] = { 30000, 900, 11065, 1, 70000 };
        for (size_t round = 0; round < 3; round++) {
            for (size_t s = 0; s < sizeof SOUND_LUMPS / sizeof SOUND_LUMPS[0]; s++) {
                // The sizes rotate by one place per round, so each sound both grows and shrinks:
                // DSPISTOL gets 30000, then 900, then 11065 bytes, and DSPLPAIN gets 1, then
                // 70000, then 30000.
                Bytes data = randomBytes(rng, sizes[(s + round) % 5]);
                std::string why;
                ASSERT_EQ(replaceNamed(file, SOUND_LUMPS[s], data, &why), INSERT_OK) << why;
                for (NamedLump &lump : expected) {
                    // SOUND_LUMPS holds one lower-case name on purpose. The lookup in the WAD must
                    // find it whatever its case, so the model has to match it the same way.
                    if (strcasecmp(lump.name.c_str(), SOUND_LUMPS[s]) == 0)
                        lump.data = data;
                }
            }
            // The comparison covers the whole directory and not just the five sounds, so an update
            // that damages a neighbour or changes the order is caught too.
            std::vector<NamedLump> after = readAllLumps(file);
            ASSERT_EQ(after.size(), expected.size());
            for (size_t i = 0; i < after.size(); i++) {
                EXPECT_EQ(after[i].name, expected[i].name) << i;
                EXPECT_TRUE(after[i].data == expected[i].data)
                    << source << ": lump " << i << " " << after[i].name;
            }
        }

        // The original header and lumps are still reachable.
        Wad wad;
        char why[200];
        ASSERT_EQ(openWad(file.c_str(), false, &wad, why, sizeof why), INSERT_OK) << why;
        EXPECT_TRUE(wad.hasOriginal);
        EXPECT_EQ(wad.originalSize, originalFile.size());
        // The marker lump that an updated file carries is not counted here: the count stays that
        // of the original, although the directory on disk has one entry more.
        EXPECT_EQ(wad.lumpCount, (int)before.size());
        // The four magic bytes in the file have no terminating NUL, so their length is given. An
        // IWAD must stay an IWAD and a PWAD a PWAD.
        EXPECT_EQ(std::string(wad.type), std::string((const char *)originalFile.data(), 4));
        unsigned char *data = nullptr;
        uint32_t size = 0;
        // The name is in lower case to show that this lookup ignores case too. The buffer handed
        // out belongs to the caller, who copies it and then frees it.
        ASSERT_TRUE(readOriginalLump(&wad, "dspistol", &data, &size));
        Bytes original(data, data + size);
        free(data);
        for (const NamedLump &lump : before) {
            if (lump.name == "DSPISTOL") {
                EXPECT_TRUE(original == lump.data);
            }
        }
        EXPECT_FALSE(readOriginalLump(&wad, "NOSUCHLU", &data, &size));
        closeWad(&wad);

        expectRevertsTo(file, originalFile, source);
        remove(file.c_str());
    }
}

TEST_F(WadTest, UpdateWithRealSyncWritesOnlyBehindTheOriginalEnd)
{
    setDataSync(true);
    std::string file = copyFreedoom(FREEDOOM_WADS[1], "doom2.wad");
    if (file.empty())
        GTEST_SKIP() << "freedoom2.wad is not installed";
    const Bytes originalFile = readFileBytes(file);
    std::mt19937 rng(2);
    Bytes data = randomBytes(rng, 11065);
    ASSERT_EQ(replaceNamed(file, "DSPISTOL", data), INSERT_OK);
    // The second update meets a file that already has an added part, and it too must leave the
    // original bytes alone.
    ASSERT_EQ(replaceNamed(file, "DSPISTOL", randomBytes(rng, 5000)), INSERT_OK);
    Bytes now = readFileBytes(file);
    // This also guards the loop below, which indexes the new file up to the original size.
    ASSERT_GT(now.size(), originalFile.size());
    // Only the count and directory offset of the header differ below the original end.
    for (size_t i = 0; i < originalFile.size(); i++) {
        // Bytes 4 to 7 are the lump count and 8 to 11 the directory offset. The magic in bytes 0
        // to 3 is still compared, as is everything from byte 12 on.
        if (i < 4 || i >= 12) {
            ASSERT_EQ(now[i], originalFile[i]) << "byte " << i;
        }
    }
    char why[200];
    ASSERT_EQ(revertWad(file.c_str(), why, sizeof why), INSERT_OK) << why;
    EXPECT_TRUE(readFileBytes(file) == originalFile);
}

// The seam is a plain function pointer that cannot carry state, so the log is a global. A test
// clears it just before the update it wants to record.
std::string wadOps;  // the writer's real operations in order, one letter each (FileOp)

int recordWadOp(FileOp op)
{
    // Returning 0 lets the operation go ahead: the recorded updates must still succeed.
    wadOps += (char)op;
    return 0;
}

// The new lump and directory reach the disk before the header names them,
// and the header is flushed after: a missing flush fails here.
TEST_F(WadTest, AnUpdateFlushesItsDataThenTheHeader)
{
    setDataSync(true);
    std::mt19937 rng(5);
    std::string file = makeSmallWad("ops.wad", 4, 3000, rng);
    // Cleared after the WAD was made, so that the log holds the operations of the one update
    // below.
    wadOps.clear();
    fileOpSeam = recordWadOp;
    InsertStatus status = replaceNamed(file, "DSL00001", randomBytes(rng, 5000));
    // The seam is taken out before the first assertion, because a fatal one would otherwise leave
    // the recorder installed for the tests that follow.
    fileOpSeam = nullptr;
    ASSERT_EQ(status, INSERT_OK);
    // This is the number of writes before the first flush. A log of "wwsws" gives 2, and the rest
    // from there is "sws": flush of the data, header write, flush of the header. How many writes
    // the data takes is left open, but at least one must come first.
    size_t data = wadOps.find_first_not_of('w');
    EXPECT_GE(data, 1u) << wadOps;
    EXPECT_EQ(wadOps.substr(data), "sws");
}

TEST_F(WadTest, OriginalDataPointsBackAndAllOriginalRevertsTheFile)
{
    std::string file = copyFreedoom(FREEDOOM_WADS[0], "doom.wad");
    if (file.empty())
        GTEST_SKIP() << "freedoom1.wad is not installed";
    const Bytes originalFile = readFileBytes(file);
    std::vector<NamedLump> before = readAllLumps(file);
    // Both returns yield a Bytes by value, so the lambda hands out a copy. A name that is not in
    // the WAD gives an empty one.
    auto originalOf = [&](const char *name) {
        for (const NamedLump &lump : before) {
            if (lump.name == name)
                return lump.data;
        }
        return Bytes();
    };
    std::mt19937 rng(3);
    ASSERT_EQ(replaceNamed(file, "DSPISTOL", randomBytes(rng, 20000)), INSERT_OK);
    ASSERT_EQ(replaceNamed(file, "DSSHOTGN", randomBytes(rng, 20000)), INSERT_OK);
    // The size with both replacements in place is the ceiling for the restore further down, which
    // needs no new room.
    size_t grown = readFileBytes(file).size();

    // The same data again writes nothing at all.
    Wad wad;
    char why[200];
    ASSERT_EQ(openWad(file.c_str(), true, &wad, why, sizeof why), INSERT_OK);
    unsigned char *data = nullptr;
    uint32_t size = 0;
    int index = findLump(&wad, "DSSHOTGN");
    ASSERT_TRUE(readLump(&wad, index, &data, &size));
    // Step 0 means that no step fails. The call also starts the count again, so the steps of the
    // earlier updates do not show up in stepsSoFar().
    support::failStepAt(0);
    EXPECT_EQ(replaceLump(&wad, index, data, size, why, sizeof why), INSERT_OK);
    EXPECT_EQ(support::stepsSoFar(), 0);
    free(data);
    // The Wad must be closed before the next replaceNamed(), which opens the file for update
    // itself and would find the lock still held.
    closeWad(&wad);

    // Restoring one sound points its entry back at the original bytes.
    ASSERT_EQ(replaceNamed(file, "DSPISTOL", originalOf("DSPISTOL")), INSERT_OK);
    EXPECT_LE(readFileBytes(file).size(), grown);
    ASSERT_EQ(openWad(file.c_str(), false, &wad, why, sizeof why), INSERT_OK);
    EXPECT_TRUE(wad.hasOriginal);
    // An offset below the original size proves that the entry uses the bytes of the original part
    // and not a second copy behind it.
    EXPECT_LT(wad.lumps[findLump(&wad, "DSPISTOL")].offset, wad.originalSize);
    closeWad(&wad);

    // Restoring the last one gives back the original file.
    ASSERT_EQ(replaceNamed(file, "DSSHOTGN", originalOf("DSSHOTGN")), INSERT_OK);
    EXPECT_TRUE(readFileBytes(file) == originalFile);
    ASSERT_EQ(openWad(file.c_str(), false, &wad, why, sizeof why), INSERT_OK);
    // Without a replaced lump left, the marker is gone as well, so the file counts as one that was
    // never updated.
    EXPECT_FALSE(wad.hasOriginal);
    closeWad(&wad);
}

// Restoring sounds one by one (what a restore of the defaults does) moves
// none of the sounds still replaced and never grows the file, however much
// free space the restored ones leave; the last one gives the original back.
TEST_F(WadTest, RestoringSoundsOneByOneMovesNothingElse)
{
    std::mt19937 rng(21);
    std::string file = makeSmallWad("restore.wad", 12, 3000, rng);
    const Bytes originalFile = readFileBytes(file);
    const std::vector<NamedLump> original = readAllLumps(file);
    // Ten of the twelve lumps get 8000, 9000 or 10000 bytes, far more than the 3000 they can have
    // at first. Each restore therefore frees a large stretch, which would tempt an update to move
    // the others into it.
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(replaceNamed(file, original[i].name.c_str(), randomBytes(rng, 8000 + 1000 * (i % 3))),
                  INSERT_OK);
    // The offsets are read from the file through a fresh open each time, so they show what is on
    // disk. The check of the open is not fatal because the lambda returns a value.
    auto offsets = [&]() {
        std::vector<uint32_t> at;
        Wad wad;
        char why[200];
        EXPECT_EQ(openWad(file.c_str(), false, &wad, why, sizeof why), INSERT_OK) << why;
        for (int i = 0; i < wad.lumpCount; i++)
            at.push_back(wad.lumps[i].offset);
        closeWad(&wad);
        return at;
    };
    for (int restored = 0; restored < 10; restored++) {
        SCOPED_TRACE(restored);
        std::vector<uint32_t> before = offsets();
        size_t size = readFileBytes(file).size();
        ASSERT_EQ(replaceNamed(file, original[restored].name.c_str(), original[restored].data), INSERT_OK);
        // The last restore turns the file back into the original, and there is no replaced sound
        // left to compare. The check after the loop covers that state.
        if (restored == 9)
            break;
        std::vector<uint32_t> after = offsets();
        // The lumps up to the one just restored point into the original part by now. Those after
        // it are still replaced and must keep their offsets.
        for (int i = restored + 1; i < 10; i++)
            EXPECT_EQ(after[i], before[i]) << original[i].name << " moved";
        EXPECT_LE(readFileBytes(file).size(), size);
    }
    EXPECT_TRUE(readFileBytes(file) == originalFile);
}
TEST_F(WadTest, RevertOfAnUntouchedWadChangesNothing)
{
    std::mt19937 rng(4);
    std::string file = makeSmallWad("small.wad", 5, 100, rng);
    Bytes bytes = readFileBytes(file);
    // The extra bytes lie behind the directory, where an update would put its own data. A revert
    // must not take them for that and cut them off.
    bytes.resize(bytes.size() + 77, 0xAB);  // trailing data of its own
    ASSERT_TRUE(support::writeFile(file, bytes));
    char why[200];
    support::failStepAt(0);
    EXPECT_EQ(revertWad(file.c_str(), why, sizeof why), INSERT_OK) << why;
    // No step at all was taken: a file without our marker is recognised before anything is
    // written.
    EXPECT_EQ(support::stepsSoFar(), 0);
    EXPECT_TRUE(readFileBytes(file) == bytes);
}

// A lump named like our marker that we did not write is an ordinary lump.
TEST_F(WadTest, ForeignMarkerNamedLumpIsAnOrdinaryLump)
{
    std::mt19937 rng(5);
    std::vector<NamedLump> lumps = { { "DSPISTOL", randomBytes(rng, 300) },
                                     { "TKORIGIN", randomBytes(rng, 16) } };
    std::string file = path("foreign.wad");
    ASSERT_TRUE(support::writeFile(file, buildWad(lumps)));
    const Bytes originalFile = readFileBytes(file);
    Wad wad;
    char why[200];
    ASSERT_EQ(openWad(file.c_str(), false, &wad, why, sizeof why), INSERT_OK) << why;
    // Both lumps count. With a marker of our own the count would leave that entry out.
    EXPECT_EQ(wad.lumpCount, 2);
    EXPECT_FALSE(wad.hasOriginal);
    closeWad(&wad);
    ASSERT_EQ(replaceNamed(file, "DSPISTOL", randomBytes(rng, 500)), INSERT_OK);
    std::vector<NamedLump> after = readAllLumps(file);
    // The file now holds our own marker besides the foreign lump of the same name, and still just
    // the two lumps of the original are listed.
    ASSERT_EQ(after.size(), 2u);
    EXPECT_TRUE(after[1].data == lumps[1].data);
    ASSERT_EQ(revertWad(file.c_str(), why, sizeof why), INSERT_OK) << why;
    EXPECT_TRUE(readFileBytes(file) == originalFile);
}

// The marker names a spare directory block for the next update to reuse;
// a spare that would overlap anything live, or lie outside our part of
// the file, is not written to.
TEST_F(WadTest, ASpareBlockOverlappingLiveDataIsNotReused)
{
    std::mt19937 rng(13);
    std::string file = makeSmallWad("spare.wad", 6, 2000, rng);
    const Bytes pristine = readFileBytes(file);
    // Several updates give the file live lumps of our own, numbers 0 and 1, and a spare block. The
    // check for a spare offset other than 0 below makes sure that there is one to spoil.
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(replaceNamed(file, "DSL00000", randomBytes(rng, 900 + 100 * i)), INSERT_OK);
    ASSERT_EQ(replaceNamed(file, "DSL00001", randomBytes(rng, 1500)), INSERT_OK);
    Wad wad;
    char why[200];
    ASSERT_EQ(openWad(file.c_str(), false, &wad, why, sizeof why), INSERT_OK);
    ASSERT_NE(wad.spareOffset, 0u);
    const uint32_t markerAt = wad.markerOffset;
    // The numbers are copied out while the WAD is open, since closing it ends the use of its lump
    // table. The last target starts 10 bytes before the end, which is less than a single 16-byte
    // directory entry, so a block there would run past the end.
    const uint32_t targets[] = {
        wad.lumps[1].offset,          // a live lump of ours
        wad.lumps[0].offset + 7,      // inside another
        wad.markerOffset,             // the live block itself
        12,                           // the original file
        (uint32_t)wad.fileSize - 10,  // across the end
    };
    closeWad(&wad);
    const Bytes updated = readFileBytes(file);
    for (uint32_t target : targets) {
        Bytes spoilt = updated;
        // The marker keeps the offset of the spare block 16 bytes into its data. Nothing else is
        // changed, so the file still opens as valid and the update has to judge the spare by
        // itself.
        put32(spoilt, markerAt + 16, target);
        ASSERT_TRUE(support::writeFile(file, spoilt));
        std::vector<NamedLump> before = readAllLumps(file);
        Bytes data = randomBytes(rng, 700);
        ASSERT_EQ(replaceNamed(file, "DSL00002", data), INSERT_OK);
        std::vector<NamedLump> after = readAllLumps(file);
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); i++) {
            // DSL00002 is the lump at index 2. The others must be what they were before this
            // update; one that differs was overwritten through the spoilt spare.
            EXPECT_TRUE(after[i].data == (i == 2 ? data : before[i].data))
                << "spare at " << target << ", lump " << i;
        }
        // The first 12 bytes are left out because an update changes the count and directory offset
        // there. From byte 12 to the original end nothing may differ.
        EXPECT_TRUE(memcmp(readFileBytes(file).data() + 12, pristine.data() + 12, pristine.size() - 12) == 0);
    }
    ASSERT_EQ(revertWad(file.c_str(), why, sizeof why), INSERT_OK);
    EXPECT_TRUE(readFileBytes(file) == pristine);
}

// The raw directory of the file at path as engines read it: header count
// and offset, then per entry offset, size and the 8 name bytes.
struct RawEntry {
    uint32_t offset;
    uint32_t size;
    std::string name;  // up to the first NUL
    bool padded;       // the bytes after the name are all NUL
};

// This reads the bytes itself and does not go through openWad(), so it is an independent check of
// what was written. It also shows the marker entry that the Wad structure hides.
std::vector<RawEntry> rawDirectory(const std::string &path)
{
    Bytes file = readFileBytes(path);
    std::vector<RawEntry> entries;
    if (file.size() < 12)
        return entries;
    auto get32 = [&](size_t at) {
        // The numbers are little-endian: the bytes 10 27 00 00 in hexadecimal give 10000. Each
        // byte is widened to unsigned before the shift, as a shift by 24 could otherwise reach the
        // sign bit of an int.
        return (uint32_t)file[at] | (uint32_t)file[at + 1] << 8 | (uint32_t)file[at + 2] << 16 |
               (uint32_t)file[at + 3] << 24;
    };
    uint32_t count = get32(4);
    uint32_t at = get32(8);
    // The loop stops at the first entry that does not lie wholly in the file. The result can then
    // be shorter than the header's count, which the callers notice by comparing sizes.
    for (uint32_t i = 0; i < count && at + 16 * (i + 1) <= file.size(); i++) {
        const unsigned char *e = &file[at + 16 * i];
        RawEntry entry = { get32(at + 16 * i), get32(at + 16 * i + 4), "", true };
        // A name of 8 characters has no NUL, so the search is limited to 8 bytes. DSPISTOL gives 8
        // and leaves no padding to check; a name of 5 characters leaves bytes 5 to 7, which must
        // be NUL.
        size_t n = strnlen((const char *)e + 8, 8);
        entry.name.assign((const char *)e + 8, n);
        for (size_t k = n; k < 8; k++)
            entry.padded = entry.padded && e[8 + k] == 0;
        entries.push_back(entry);
    }
    return entries;
}

// Added lumps go last (before our marker), removed ones leave the
// directory; engines see a valid directory and the original file comes
// back bit for bit.
TEST_F(WadTest, AddsAndRemovesLumpsInFreedoomAndRevertsBitForBit)
{
    std::mt19937 rng(31);
    for (const char *source : FREEDOOM_WADS) {
        std::string file = copyFreedoom(source, "doom.wad");
        if (file.empty())
            GTEST_SKIP() << source << " is not installed (Debian package freedoom)";
        const Bytes originalFile = readFileBytes(file);
        std::vector<NamedLump> expected = readAllLumps(file);
        // This is a copy, because the lump is erased from the model below while its bytes are
        // needed again at the end.
        const Bytes pistol = expected[findNamed(expected, "DSPISTOL")].data;

        Wad wad;
        char why[200] = "";
        ASSERT_EQ(openWad(file.c_str(), true, &wad, why, sizeof why), INSERT_OK) << why;
        Bytes added = randomBytes(rng, 9000);
        // The name is given in lower case, and the model expects DSTKADD: names are stored in
        // upper case.
        ASSERT_EQ(addLump(&wad, "dstkadd", added.data(), (uint32_t)added.size(), why, sizeof why), INSERT_OK)
            << why;
        expected.push_back({ "DSTKADD", added });
        ASSERT_EQ(removeLump(&wad, findLump(&wad, "DSPISTOL"), why, sizeof why), INSERT_OK) << why;
        expected.erase(expected.begin() + findNamed(expected, "DSPISTOL"));
        Bytes shotgun = randomBytes(rng, 15000);
        // The index is looked up again after the removal, since each lump behind the removed one
        // has moved down by one.
        ASSERT_EQ(replaceLump(&wad, findLump(&wad, "DSSHOTGN"), shotgun.data(), (uint32_t)shotgun.size(), why,
                              sizeof why),
                  INSERT_OK)
            << why;
        expected[findNamed(expected, "DSSHOTGN")].data = shotgun;
        // Two refusals: a name that is already in the WAD, and a name of nine characters, one more
        // than an entry holds. Neither may change the file, which the comparison with the model
        // below confirms.
        EXPECT_EQ(addLump(&wad, "DSSHOTGN", shotgun.data(), 10, why, sizeof why), INSERT_BAD_USAGE);
        EXPECT_EQ(addLump(&wad, "DSTOOLONG", shotgun.data(), 10, why, sizeof why), INSERT_BAD_USAGE);
        EXPECT_STREQ(why, LUMP_NAME_RULE);
        closeWad(&wad);

        std::vector<NamedLump> now = readAllLumps(file);
        ASSERT_EQ(now.size(), expected.size());
        for (size_t i = 0; i < now.size(); i++) {
            EXPECT_EQ(now[i].name, expected[i].name) << i;
            EXPECT_TRUE(now[i].data == expected[i].data) << source << ": lump " << i << " " << now[i].name;
        }
        std::vector<RawEntry> raw = rawDirectory(file);
        // The one entry more than the model has is the marker, which must be the last in the
        // directory.
        ASSERT_EQ(raw.size(), expected.size() + 1);
        EXPECT_EQ(raw.back().name, WAD_MARKER_NAME);
        EXPECT_EQ(raw[raw.size() - 2].name, "DSTKADD") << "the added lump is the last before the marker";
        const uint64_t fileSize = readFileBytes(file).size();
        for (const RawEntry &entry : raw) {
            EXPECT_TRUE(entry.padded) << entry.name;
            // The sum is made in 64 bits, so that an offset and size that wrap around in 32 bits
            // cannot pass as being inside the file.
            EXPECT_LE((uint64_t)entry.offset + entry.size, fileSize) << entry.name;
        }
        ASSERT_EQ(openWad(file.c_str(), false, &wad, why, sizeof why), INSERT_OK) << why;
        EXPECT_TRUE(wad.hasOriginal);
        EXPECT_EQ(findLump(&wad, "DSPISTOL"), -1);
        unsigned char *data = nullptr;
        uint32_t size = 0;
        // Removing a lump takes away its directory entry but not its bytes, so the original
        // directory still leads to it. The added lump below is the reverse case: it is in the live
        // directory and unknown to the original one.
        ASSERT_TRUE(readOriginalLump(&wad, "DSPISTOL", &data, &size)) << "the original still holds it";
        EXPECT_TRUE(Bytes(data, data + size) == pistol);
        free(data);
        EXPECT_FALSE(readOriginalLump(&wad, "DSTKADD", &data, &size));
        closeWad(&wad);

        expectRevertsTo(file, originalFile, source);
        remove(file.c_str());
    }
}

// Adding the lumps removed with their own bytes, and removing the ones
// added, makes the directory the original one again: the file reverts.
TEST_F(WadTest, UndoingEveryAddAndRemoveGivesTheOriginalFile)
{
    std::mt19937 rng(32);
    std::string file = makeSmallWad("undo.wad", 5, 2000, rng);
    const Bytes pristine = readFileBytes(file);
    std::vector<NamedLump> original = readAllLumps(file);
    Wad wad;
    char why[200] = "";
    ASSERT_EQ(openWad(file.c_str(), true, &wad, why, sizeof why), INSERT_OK) << why;
    Bytes added = randomBytes(rng, 700);
    ASSERT_EQ(addLump(&wad, "DSNEW", added.data(), (uint32_t)added.size(), why, sizeof why), INSERT_OK)
        << why;
    // Index 4 is the last of the five original lumps, and DSNEW behind it moves from 5 to 4. That
    // is why the next removal looks DSNEW up by name.
    ASSERT_EQ(removeLump(&wad, 4, why, sizeof why), INSERT_OK) << why;
    ASSERT_EQ(removeLump(&wad, findLump(&wad, "DSNEW"), why, sizeof why), INSERT_OK) << why;
    // Four of the five original lumps are left at this point, so the directory still differs from
    // the original.
    EXPECT_TRUE(wad.hasOriginal);
    const NamedLump &last = original[4];
    // An added lump goes last, so this restores the original order just because the removed lump
    // was the last one. Removing one from the middle and adding it again would leave a different
    // order.
    ASSERT_EQ(addLump(&wad, last.name.c_str(), last.data.data(), (uint32_t)last.data.size(), why, sizeof why),
              INSERT_OK)
        << why;
    // The flag changes in the open Wad as soon as the file is the original again, without a new
    // open.
    EXPECT_FALSE(wad.hasOriginal) << "the directory is the original one again";
    closeWad(&wad);
    EXPECT_TRUE(readFileBytes(file) == pristine);
}

// ---------------------------------------------------------------------------
// Corrupt and hostile files.

struct HostileCase {
    // The cases are plain data. Each spoil function has no captures, so it converts to a function
    // pointer and gets a fresh valid image to edit. The reason is matched as a part of the
    // message, which leaves the rest of the wording free.
    const char *label;
    void (*spoil)(Bytes &wad);  // turns a valid 3-lump WAD into a bad one
    const char *reason;         // part of the reason text
};

// clang-format off
const HostileCase HOSTILE_CASES[] = {
    { "zero-length file", [](Bytes &w) { w.clear(); }, "empty file" },
    { "shorter than a header", [](Bytes &w) { w.resize(7); }, "not a WAD file" },
    { "not a WAD", [](Bytes &w) { memcpy(w.data(), "RIFF", 4); }, "not a WAD file" },
    { "lower-case magic", [](Bytes &w) { memcpy(w.data(), "pwad", 4); }, "not a WAD file" },
    { "negative count", [](Bytes &w) { put32(w, 4, 0xFFFFFFFE); }, "negative lump count (-2)" },
    { "absurd count", [](Bytes &w) { put32(w, 4, 70000); }, "absurd lump count (70000)" },
    { "count larger than the directory", [](Bytes &w) { put32(w, 4, 4); }, "directory outside the file" },
    { "directory offset beyond the end", [](Bytes &w) { put32(w, 8, 0xFFFFFFF0); }, "directory outside the file" },
    { "directory in the header", [](Bytes &w) { put32(w, 8, 4); }, "directory overlaps the header" },
    { "truncated directory", [](Bytes &w) { w.resize(w.size() - 1); }, "directory outside the file" },
    { "truncated lump data",
      [](Bytes &w) {
          // Move the directory to the front and cut the data off.
          Bytes dir(w.end() - 48, w.end());
          // What is left is the 12-byte header, three entries of 16 bytes and 10 bytes of data, 70
          // in all. The directory is whole and inside the file, but the 90 bytes of lumps cannot
          // be, so the check of the lumps has to find the fault.
          w.resize(12 + 48 + 10);
          memcpy(&w[12], dir.data(), 48);
          put32(w, 8, 12);
      },
      "outside the file" },
    { "lump past the end", [](Bytes &w) { put32(w, w.size() - 32 + 4, 1000000); }, "lump 1 (LUMPB) outside the file" },
    { "lump offset wraps in 32 bits",
      [](Bytes &w) { put32(w, w.size() - 16, 0xFFFFFFF0); put32(w, w.size() - 12, 0x20); },
      "lump 2 (LUMPC) outside the file" },
    { "lump in the header", [](Bytes &w) { put32(w, w.size() - 48, 2); }, "lump 0 (LUMPA) overlaps the header" },
    { "unprintable name", [](Bytes &w) { put32(w, w.size() - 16 + 4, 1u << 31); w[w.size() - 8] = 7; },
      "lump 2 (?UMPC) outside the file" },
};
// clang-format on

TEST_F(WadTest, HostileWadsAreRefusedAndLeftUntouched)
{
    // The three entries are the last 48 bytes of the image, each with offset, size and name at 0,
    // 4 and 8. So size - 48 is the offset of LUMPA, size - 32 + 4 the size of LUMPB, and size - 8
    // the first name byte of LUMPC. In the wrapping case 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits,
    // which would look like an end inside the file.
    std::vector<NamedLump> lumps = { { "LUMPA", Bytes(40, 1) },
                                     { "LUMPB", Bytes(30, 2) },
                                     { "LUMPC", Bytes(20, 3) } };
    for (const HostileCase &c : HOSTILE_CASES) {
        Bytes bytes = buildWad(lumps);
        c.spoil(bytes);
        std::string file = path("hostile.wad");
        ASSERT_TRUE(support::writeFile(file, bytes));
        // The same checks must hold for reading and for updating, so each case is opened both
        // ways.
        for (int forUpdate = 0; forUpdate < 2; forUpdate++) {
            Wad wad;
            char why[200] = "";
            EXPECT_EQ(openWad(file.c_str(), forUpdate != 0, &wad, why, sizeof why), INSERT_BAD_WAD)
                << c.label;
            EXPECT_NE(strstr(why, c.reason), nullptr) << c.label << ": " << why;
            // The message must stay on one line even when it quotes a name from the file. The
            // unprintable byte 7 is shown as a question mark.
            EXPECT_EQ(strchr(why, '\n'), nullptr);
            // A failed open leaves no descriptor and no table behind, so callers may return
            // without closeWad().
            EXPECT_EQ(wad.fd, -1);
            EXPECT_EQ(wad.lumps, nullptr);
        }
        char why[200] = "";
        EXPECT_EQ(revertWad(file.c_str(), why, sizeof why), INSERT_BAD_WAD) << c.label;
        EXPECT_TRUE(readFileBytes(file) == bytes) << c.label << ": file changed";
    }
}

TEST_F(WadTest, MissingFileAndDirectoryAreBadWads)
{
    Wad wad;
    char why[200] = "";
    EXPECT_EQ(openWad(path("none.wad").c_str(), false, &wad, why, sizeof why), INSERT_BAD_WAD);
    EXPECT_NE(strstr(why, "No such file"), nullptr) << why;
    // Opening for update must give the same status as reading here: a missing file is a bad WAD
    // and not a failed write. The directory below is the same case, although the system refuses to
    // open it for writing.
    EXPECT_EQ(openWad(path("none.wad").c_str(), true, &wad, why, sizeof why), INSERT_BAD_WAD);
    EXPECT_EQ(openWad(dir.c_str(), false, &wad, why, sizeof why), INSERT_BAD_WAD);
    EXPECT_NE(strstr(why, "not a regular file"), nullptr) << why;
    EXPECT_EQ(openWad(dir.c_str(), true, &wad, why, sizeof why), INSERT_BAD_WAD);
}

TEST_F(WadTest, WritingNeedsAWadOpenForUpdateAndAWritableFile)
{
    std::mt19937 rng(6);
    std::string file = makeSmallWad("small.wad", 3, 50, rng);
    Bytes bytes = readFileBytes(file);
    Wad wad;
    char why[200] = "";
    ASSERT_EQ(openWad(file.c_str(), false, &wad, why, sizeof why), INSERT_OK);
    Bytes data(10, 9);
    // The index and data are valid, so the refusal comes from the read-only open alone.
    EXPECT_EQ(replaceLump(&wad, 0, data.data(), 10, why, sizeof why), INSERT_WRITE_FAILED);
    closeWad(&wad);
    ASSERT_EQ(openWad(file.c_str(), true, &wad, why, sizeof why), INSERT_OK);
    // The WAD has lumps 0 to 2, so 3 is the first index past the end and -1 is what a failed
    // lookup gives.
    EXPECT_EQ(replaceLump(&wad, 3, data.data(), 10, why, sizeof why), INSERT_BAD_USAGE);
    EXPECT_EQ(replaceLump(&wad, -1, data.data(), 10, why, sizeof why), INSERT_BAD_USAGE);
    closeWad(&wad);
    EXPECT_TRUE(readFileBytes(file) == bytes);

    // Permission bits do not stop root, so the open below would succeed and the check would fail
    // for no fault of the code.
    if (geteuid() == 0) {
        printf("[ note ] running as root: a read-only file is writable, its case is skipped\n");
        return;
    }
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    EXPECT_EQ(openWad(file.c_str(), true, &wad, why, sizeof why), INSERT_WRITE_FAILED);
    EXPECT_NE(strstr(why, "cannot open for writing"), nullptr) << why;
    EXPECT_EQ(revertWad(file.c_str(), why, sizeof why), INSERT_WRITE_FAILED);
    EXPECT_TRUE(readFileBytes(file) == bytes);
}

int lockNotices = 0;
// The notice callback is a plain function, so it counts in a global that the test sets to 0 first.
void countLockNotice(int) { lockNotices++; }

// A held lock is waited for (told once after a second), then refused as
// "cannot write" (4) for a reader too: the WAD is fine, only busy.
TEST_F(WadTest, ASecondWriterIsRefusedWhileTheFirstHoldsTheLock)
{
    std::mt19937 rng(7);
    std::string file = makeSmallWad("small.wad", 3, 50, rng);
    Wad first;
    Wad second;
    char why[200] = "";
    // A wait of 1200 runs just past the second after which the notice comes, so the first refusal
    // counts one. The wait of 100 further down ends before that, and the count must still be 1.
    setWadLockWait(1200);
    lockNotices = 0;
    setWadLockNotice(countLockNotice);
    ASSERT_EQ(openWad(file.c_str(), true, &first, why, sizeof why), INSERT_OK);
    // Both Wads belong to the same process, so the lock has to work between two opens of one
    // process and not merely between processes.
    EXPECT_EQ(openWad(file.c_str(), true, &second, why, sizeof why), INSERT_WRITE_FAILED);
    EXPECT_NE(strstr(why, "locked"), nullptr) << why;
    EXPECT_EQ(lockNotices, 1);
    setWadLockWait(100);
    EXPECT_EQ(openWad(file.c_str(), false, &second, why, sizeof why), INSERT_WRITE_FAILED);
    EXPECT_EQ(lockNotices, 1);
    // The notice and the wait are settings of the whole process. They are put back so that the
    // following tests neither count notices nor give up early.
    setWadLockNotice(nullptr);
    setWadLockWait(10000);
    closeWad(&first);
    ASSERT_EQ(openWad(file.c_str(), true, &second, why, sizeof why), INSERT_OK) << why;
    closeWad(&second);
}

// A step of a slow writer: the pause a slow disk gives every write.
void slowDiskStep(int) { usleep(40 * 1000); }

// Twenty writers at once, each slow, so that the last of them waits far
// longer than the lock wait: a waiter whose lock is held by a writer that
// makes progress (the WAD changes) waits on, and every one lands. A holder
// that changes nothing is still given up on (the test above).
TEST_F(WadTest, WritersQueuedBehindWritersThatMakeProgressAllLand)
{
    const int WRITERS = 20;
    std::mt19937 rng(11);
    std::string file = makeSmallWad("queue.wad", WRITERS, 50, rng);
    std::vector<Bytes> data;
    // The data is made before any fork, so parent and child agree on it. The sizes run from 200 to
    // 219 bytes and the original lumps have at most 50, so no replacement can equal what it
    // replaces.
    for (int i = 0; i < WRITERS; i++)
        data.push_back(randomBytes(rng, 200 + (size_t)i));
    // An update of five steps pauses for 5 x 40 = 200 ms. The last of twenty writers thus waits
    // for some 19 x 200 ms = 3.8 s, many times the wait set here.
    setWadLockWait(400);
    std::vector<pid_t> writers;
    for (int i = 0; i < WRITERS; i++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Set in the child, so the parent's own reads later are not slowed.
            support::pauseAtSteps(slowDiskStep);
            char name[LUMP_NAME_SIZE];
            snprintf(name, sizeof name, "DSL%05d", i);
            // _exit() ends the child at once. A return would let it go on as a second test runner
            // and remove the directory that its siblings still use.
            _exit(replaceNamed(file, name, data[(size_t)i]) == INSERT_OK ? 0 : 1);
        }
        writers.push_back(pid);
    }
    int landed = 0;
    for (pid_t pid : writers) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A child that was killed or that reported a failure adds 0.
        landed += WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    setWadLockWait(10000);
    EXPECT_EQ(landed, WRITERS);
    std::vector<NamedLump> lumps = readAllLumps(file);
    ASSERT_EQ(lumps.size(), (size_t)WRITERS);
    // One writer that worked from a directory read before it had the lock would undo the update of
    // another. Finding each lump with its own data excludes that.
    for (int i = 0; i < WRITERS; i++)
        EXPECT_TRUE(lumps[(size_t)i].data == data[(size_t)i]) << "lump " << i;
}

// ---------------------------------------------------------------------------
// Failing writes: every step of an update, of a compacting update and of
// a revert fails once; the WAD is then the old one or, when the step came
// after the switch, the new one.

// Run update() on fresh copies of start, failing each step in turn. The
// first mustFailThrough steps come before the switch and must fail the
// update. A failed update leaves the old lumps, header and size; with
// wholeFile (nothing but appending) every byte.
void failEveryStep(const std::string &file, const Bytes &start, const std::vector<NamedLump> &oldLumps,
                   const std::vector<NamedLump> &newLumps,
                   InsertStatus (*update)(const std::string &file, char *why, size_t whySize),
                   int mustFailThrough, bool wholeFile)
{
    ASSERT_TRUE(support::writeFile(file, start));
    char why[200] = "";
    // The first run has no failure. It shows that the update works from this start and counts its
    // steps, which sets the range of the loop.
    support::failStepAt(0);
    ASSERT_EQ(update(file, why, sizeof why), INSERT_OK) << why;
    int steps = support::stepsSoFar();
    ASSERT_GE(steps, mustFailThrough);
    // The extra round past the last step is a control: its failure is never reached, so the update
    // must succeed.
    for (int step = 1; step <= steps + 1; step++) {
        ASSERT_TRUE(support::writeFile(file, start));
        support::failStepAt(step);
        InsertStatus status = update(file, why, sizeof why);
        // Failures are switched off before the file is read back, so that the check itself runs
        // undisturbed.
        support::failStepAt(0);
        std::vector<NamedLump> lumps = readAllLumps(file);
        if (status == INSERT_WRITE_FAILED) {
            Bytes now = readFileBytes(file);
            // The file may have grown before the failure, so an unchanged size means that the
            // update cut off what it had appended.
            EXPECT_EQ(now.size(), start.size()) << "step " << step;
            EXPECT_TRUE(memcmp(now.data(), start.data(), 12) == 0) << "step " << step;
            // An update that reuses a gap or the spare block writes inside the old size. Those
            // bytes belong to no lump and may differ after a failure, so the full comparison is
            // left to the cases that merely append.
            if (wholeFile) {
                EXPECT_TRUE(now == start) << "step " << step << " of " << steps;
            }
            // The injected failure reads as a full disk, and its text must reach the caller.
            EXPECT_NE(strstr(why, "No space left"), nullptr) << why;
        } else {
            ASSERT_EQ(status, INSERT_OK) << "step " << step;
            // Success despite a failing step is allowed just after the switch. Up to
            // mustFailThrough it would mean that the error was swallowed.
            EXPECT_GT(step, mustFailThrough) << "a failure at step " << step << " was not reported";
        }
        const std::vector<NamedLump> &expected = status == INSERT_OK ? newLumps : oldLumps;
        ASSERT_EQ(lumps.size(), expected.size());
        for (size_t i = 0; i < lumps.size(); i++)
            EXPECT_TRUE(lumps[i].data == expected[i].data) << "step " << step << ", lump " << i;
    }
}

// The update functions are passed as plain pointers and cannot capture data, so it lies here. A
// request points straight into element 0, which must therefore stay unchanged until the update
// returns.
std::vector<Bytes> failData;  // what the updates of failEveryStep write

// Open the WAD at file for update, carry out request, close it.
InsertStatus updateFile(const std::string &file, const WadRequest &request, char *why, size_t whySize)
{
    Wad wad;
    InsertStatus status = openWad(file.c_str(), true, &wad, why, whySize);
    // The reason is already in why, and a failed open leaves nothing to close.
    if (status != INSERT_OK)
        return status;
    status = updateWad(&wad, &request, why, whySize);
    closeWad(&wad);
    return status;
}

InsertStatus replaceFirstLump(const std::string &file, char *why, size_t whySize)
{
    WadRequest request = { WAD_REPLACE_LUMP, 0, "", failData[0].data(), (uint32_t)failData[0].size() };
    return updateFile(file, request, why, whySize);
}

TEST_F(WadTest, FailedWritesAtEveryStepLeaveTheOldWad)
{
    std::mt19937 rng(9);
    std::string file = makeSmallWad("small.wad", 6, 3000, rng);
    const Bytes pristine = readFileBytes(file);
    const std::vector<NamedLump> original = readAllLumps(file);

    // The first update: lump and directory appended.
    failData = { randomBytes(rng, 2500) };
    std::vector<NamedLump> updated = original;
    updated[0].data = failData[0];
    // The five steps are the two writes of block and data, a sync, the header and its sync. This
    // update appends to an untouched file, so a failure must leave each byte as it was.
    failEveryStep(file, pristine, original, updated, replaceFirstLump, 5, true);

    // An update into the gap the last one left, after a few more.
    ASSERT_TRUE(support::writeFile(file, pristine));
    // Lumps 1 to 3 get 1700, 2400 and 3100 bytes and lump 0 then 2900. The 100 bytes written next
    // fit into space that is already free, so the update goes inside the file and not behind its
    // end.
    for (int i = 1; i < 4; i++)
        ASSERT_EQ(replaceNamed(file, original[i].name.c_str(), randomBytes(rng, 1000 + 700 * i)), INSERT_OK);
    ASSERT_EQ(replaceNamed(file, original[0].name.c_str(), randomBytes(rng, 2900)), INSERT_OK);
    const Bytes later = readFileBytes(file);
    const std::vector<NamedLump> laterLumps = readAllLumps(file);
    failData = { randomBytes(rng, 100) };
    updated = laterLumps;
    updated[0].data = failData[0];
    failEveryStep(file, later, laterLumps, updated, replaceFirstLump, 5, false);

    // A revert: a failed step leaves the updated WAD or the original.
    ASSERT_TRUE(support::writeFile(file, later));
    // Each of the first four steps of a revert must report its failure, even where the lumps are
    // already the original ones.
    for (int step = 1; step <= 4; step++) {
        ASSERT_TRUE(support::writeFile(file, later));
        support::failStepAt(step);
        char why[200] = "";
        InsertStatus status = revertWad(file.c_str(), why, sizeof why);
        support::failStepAt(0);
        EXPECT_EQ(status, INSERT_WRITE_FAILED) << "step " << step;
        std::vector<NamedLump> now = readAllLumps(file);
        // The sizes are compared first, and the && in the loop stops indexing a list whose length
        // did not match.
        bool old = now.size() == laterLumps.size();
        bool back = now.size() == original.size();
        for (size_t i = 0; i < now.size(); i++) {
            old = old && now[i].data == laterLumps[i].data;
            back = back && now[i].data == original[i].data;
        }
        EXPECT_TRUE(old || back) << "step " << step;
        // Whatever state the failed step left, a second revert must finish the job and give the
        // original bytes.
        ASSERT_EQ(revertWad(file.c_str(), why, sizeof why), INSERT_OK) << why;
        EXPECT_TRUE(readFileBytes(file) == pristine) << "revert after a failure at step " << step;
    }
}

InsertStatus addNewLump(const std::string &file, char *why, size_t whySize)
{
    // An add has no index yet, hence -1, and is addressed by its name. The other two requests use
    // the index.
    WadRequest request = { WAD_ADD_LUMP, -1, "DSADDED", failData[0].data(), (uint32_t)failData[0].size() };
    return updateFile(file, request, why, whySize);
}

InsertStatus removeFirstLump(const std::string &file, char *why, size_t whySize)
{
    WadRequest request = { WAD_REMOVE_LUMP, 0, "", nullptr, 0 };
    return updateFile(file, request, why, whySize);
}

// A sound restored to its original bytes is its entry rewritten in the
// live directory and one sync, nothing else; a failure at either step
// leaves the old WAD, byte for byte.
TEST_F(WadTest, ARestoredSoundIsOneWriteInPlaceAndOneSync)
{
    std::mt19937 rng(12);
    std::string file = makeSmallWad("restore.wad", 5, 3000, rng);
    const std::vector<NamedLump> original = readAllLumps(file);
    // Two sounds are replaced so that one is still changed after the restore. With just one,
    // restoring it would give the whole original file back, which takes another path than the
    // single entry write tested here.
    ASSERT_EQ(replaceNamed(file, original[0].name.c_str(), randomBytes(rng, 2000)), INSERT_OK);
    ASSERT_EQ(replaceNamed(file, original[1].name.c_str(), randomBytes(rng, 2500)), INSERT_OK);
    const Bytes start = readFileBytes(file);
    const std::vector<NamedLump> startLumps = readAllLumps(file);
    std::vector<NamedLump> restored = startLumps;
    restored[0].data = original[0].data;

    setDataSync(true);
    wadOps.clear();
    fileOpSeam = recordWadOp;
    InsertStatus status = replaceNamed(file, original[0].name.c_str(), original[0].data);
    fileOpSeam = nullptr;
    setDataSync(false);
    ASSERT_EQ(status, INSERT_OK);
    // One write and one flush: no data, no new directory block and no header. The entry is changed
    // where it stands.
    EXPECT_EQ(wadOps, "ws");
    Bytes now = readFileBytes(file);
    ASSERT_EQ(now.size(), start.size());
    size_t differ = 0;
    for (size_t i = 0; i < now.size(); i++)
        differ += now[i] != start[i];
    // The offset and size of an entry are 4 bytes each, so 8 is the most that can change. Bytes
    // that happen to be equal do not count, so the number may be lower.
    EXPECT_GE(differ, 1u);
    EXPECT_LE(differ, 8u) << "more than the entry's offset and size changed";

    failData = { original[0].data };
    // Both steps must fail the update. When the sync fails, the entry has already been written, so
    // the comparison of the whole file demands that the old entry is put back.
    failEveryStep(file, start, startLumps, restored, replaceFirstLump, 2, true);
}

TEST_F(WadTest, FailedWritesAtEveryStepOfAnAddOrARemoveLeaveTheOldWad)
{
    std::mt19937 rng(33);
    std::string file = makeSmallWad("small.wad", 6, 3000, rng);
    const Bytes pristine = readFileBytes(file);
    const std::vector<NamedLump> original = readAllLumps(file);
    failData = { randomBytes(rng, 2000) };
    std::vector<NamedLump> added = original;
    added.push_back({ "DSADDED", failData[0] });
    // Removing lump 0 moves the others down by one, so the expected list is the original without
    // its first element.
    std::vector<NamedLump> removed(original.begin() + 1, original.end());

    // On the untouched file: block, data, sync, header, sync; a remove has no data.
    failEveryStep(file, pristine, original, added, addNewLump, 5, true);
    failEveryStep(file, pristine, original, removed, removeFirstLump, 4, true);

    // On a file updated before, reusing its spare block.
    ASSERT_TRUE(support::writeFile(file, pristine));
    for (int i = 1; i < 4; i++)
        ASSERT_EQ(replaceNamed(file, original[i].name.c_str(), randomBytes(rng, 500 + 300 * i)), INSERT_OK);
    const Bytes later = readFileBytes(file);
    const std::vector<NamedLump> laterLumps = readAllLumps(file);
    added = laterLumps;
    added.push_back({ "DSADDED", failData[0] });
    removed.assign(laterLumps.begin() + 1, laterLumps.end());
    // The spare block lies inside the file, so a failed update may have written to it. The lumps,
    // the header and the size must still be the old ones.
    failEveryStep(file, later, laterLumps, added, addNewLump, 5, false);
    failEveryStep(file, later, laterLumps, removed, removeFirstLump, 4, false);
}

TEST_F(WadTest, FailedWritesDuringCompactionKeepTheNewSound)
{
    // Many small lumps replaced by big ones and back leave gaps that the
    // growth bound does not allow: the next update compacts.
    std::mt19937 rng(10);
    std::string file = makeSmallWad("small.wad", 12, 400, rng);
    std::vector<NamedLump> original = readAllLumps(file);
    int compacting = -1;
    for (int round = 0; round < 200 && compacting < 0; round++) {
        // The state before each update is kept, so that the one found to compact can be repeated
        // from the same bytes with each of its steps failing.
        const Bytes before = readFileBytes(file);
        const std::vector<NamedLump> beforeLumps = readAllLumps(file);
        failData = { randomBytes(rng, 1 + rng() % 2000) };
        char why[200];
        support::failStepAt(0);
        ASSERT_EQ(replaceFirstLump(file, why, sizeof why), INSERT_OK);
        // A plain update takes five steps. More than seven means that lumps were moved as well,
        // which is how the test recognises a compaction.
        if (support::stepsSoFar() > 7) {
            compacting = round;
            std::vector<NamedLump> updated = beforeLumps;
            updated[0].data = failData[0];
            // The first five steps put the new sound in place. A failure later on, while the file
            // is being compacted, may be reported as success, and then the new lump must be there.
            failEveryStep(file, before, beforeLumps, updated, replaceFirstLump, 5, false);
        }
        // The number lies between 1 and 11, so lump 0 is changed solely by the update under watch.
        int other = 1 + (int)(rng() % 11);
        ASSERT_EQ(replaceNamed(file, original[other].name.c_str(), randomBytes(rng, 1 + rng() % 2000)),
                  INSERT_OK);
    }
    // Without this check the test would pass without having tried any failure.
    EXPECT_GE(compacting, 0) << "no update compacted the file";
}

// ---------------------------------------------------------------------------
// Growth: after any number of updates the file is at most the original
// size + the lumps living behind it + two directory blocks + twice the
// largest lump written.

TEST_F(WadTest, GrowthStaysWithinTheBoundOverAThousandUpdates)
{
    std::mt19937 rng(11);
    const int lumpCount = 70;
    std::string file = makeSmallWad("growth.wad", lumpCount, 20000, rng);
    const Bytes pristine = readFileBytes(file);
    std::vector<NamedLump> expected = readAllLumps(file);
    const uint64_t originalSize = pristine.size();
    // There are 70 lumps and the marker, so the block is 16 + 16 x 71 = 1152 bytes.
    const uint64_t block = 16 + 16 * (lumpCount + 1);
    uint64_t largest = 0;
    Wad wad;
    char why[200];
    ASSERT_EQ(openWad(file.c_str(), true, &wad, why, sizeof why), INSERT_OK);
    for (int update = 0; update < 1000; update++) {
        // The index lies between 0 and 60. Lumps 61 to 69 are never replaced, and the comparison
        // at the end shows whether they survived the thousand updates.
        int index = (int)(rng() % 61);
        // Mostly sound-sized lumps, some tiny, some large.
        uint32_t size = 1 + rng() % 30000;
        if (update % 7 == 0)
            size = 1 + rng() % 50;
        // This comes last and so wins over the tiny size: updates 0 and 91 are divisible by both 7
        // and 13 and get a large lump of 60000 to 99999 bytes.
        if (update % 13 == 0)
            size = 60000 + rng() % 40000;
        Bytes data = randomBytes(rng, size);
        if (size > largest)
            largest = size;
        ASSERT_EQ(replaceLump(&wad, index, data.data(), size, why, sizeof why), INSERT_OK) << why;
        expected[index].data = data;
        // A lump with an offset below the original size is already counted in that size, so just
        // those behind it are added up.
        uint64_t living = 0;
        for (int i = 0; i < wad.lumpCount; i++) {
            if (wad.lumps[i].offset >= originalSize)
                living += wad.lumps[i].size;
        }
        struct stat st;
        // The size is asked of the system and not taken from the Wad, so the bound holds for the
        // real file.
        ASSERT_EQ(fstat(wad.fd, &st), 0);
        ASSERT_LE((uint64_t)st.st_size, originalSize + living + 2 * block + 2 * largest)
            << "after update " << update;
    }
    closeWad(&wad);
    std::vector<NamedLump> now = readAllLumps(file);
    ASSERT_EQ(now.size(), expected.size());
    for (size_t i = 0; i < now.size(); i++)
        EXPECT_TRUE(now[i].data == expected[i].data) << "lump " << i;
    ASSERT_EQ(revertWad(file.c_str(), why, sizeof why), INSERT_OK) << why;
    EXPECT_TRUE(readFileBytes(file) == pristine);
}

// Random adds, removes and replaces keep every lump as a model of names
// says, within the growth bound (with the largest directory block the
// run had), and a revert gives the original file back.
TEST_F(WadTest, AddsRemovesAndReplacesKeepTheContentAndTheBound)
{
    std::mt19937 rng(34);
    std::string file = makeSmallWad("mixed.wad", 30, 8000, rng);
    const Bytes pristine = readFileBytes(file);
    std::vector<NamedLump> model = readAllLumps(file);
    const uint64_t originalSize = pristine.size();
    uint64_t largest = 0;
    size_t mostLumps = model.size();
    Wad wad;
    char why[200] = "";
    ASSERT_EQ(openWad(file.c_str(), true, &wad, why, sizeof why), INSERT_OK) << why;
    for (int update = 0; update < 600; update++) {
        SCOPED_TRACE(update);
        // With fewer than 10 lumps left the step is always an add. The model can therefore not
        // become empty, and the modulo by its size below is defined.
        int what = (int)(rng() % 3);
        if (model.size() < 10)
            what = 0;
        uint32_t size = 1 + rng() % 12000;
        Bytes data = randomBytes(rng, size);
        if (what == 0) {
            char name[LUMP_NAME_SIZE];
            // The update number makes the name unique, and DSN keeps it apart from the DSL names
            // of the start. This matters because addLump() refuses a name that exists.
            snprintf(name, sizeof name, "DSN%05d", update);
            ASSERT_EQ(addLump(&wad, name, data.data(), size, why, sizeof why), INSERT_OK) << why;
            model.push_back({ name, data });
            largest = std::max(largest, (uint64_t)size);
        } else if (what == 1) {
            int index = (int)(rng() % model.size());
            ASSERT_EQ(removeLump(&wad, index, why, sizeof why), INSERT_OK) << why;
            // An add goes to the end and a removal closes the gap, in the WAD as in the model. The
            // same index therefore means the same lump in both.
            model.erase(model.begin() + index);
        } else {
            int index = (int)(rng() % model.size());
            ASSERT_EQ(replaceLump(&wad, index, data.data(), size, why, sizeof why), INSERT_OK) << why;
            model[index].data = data;
            largest = std::max(largest, (uint64_t)size);
        }
        mostLumps = std::max(mostLumps, model.size());
        ASSERT_EQ(wad.lumpCount, (int)model.size());
        uint64_t living = 0;
        for (int i = 0; i < wad.lumpCount; i++) {
            if (wad.lumps[i].offset >= originalSize)
                living += wad.lumps[i].size;
        }
        // One entry more than the lumps is for the marker. With 30 lumps a block is 20 + 16 x 31 =
        // 516 bytes. The highest count so far is used, because an older and larger block may still
        // take its room.
        uint64_t block = 20 + 16 * (mostLumps + 1);
        ASSERT_LE(wad.fileSize, originalSize + living + 2 * block + 2 * largest);
    }
    closeWad(&wad);
    std::vector<NamedLump> now = readAllLumps(file);
    ASSERT_EQ(now.size(), model.size());
    for (size_t i = 0; i < now.size(); i++) {
        EXPECT_EQ(now[i].name, model[i].name) << i;
        EXPECT_TRUE(now[i].data == model[i].data) << "lump " << i;
    }
    ASSERT_EQ(revertWad(file.c_str(), why, sizeof why), INSERT_OK) << why;
    EXPECT_TRUE(readFileBytes(file) == pristine);
}

// ---------------------------------------------------------------------------
// Killed writers: a child updates random lumps (or reverts) while the
// parent kills it at a random moment; the WAD must validate and hold, for
// every lump, the last data written or the data being written.

struct KillRecord {
    // The child sends this through a pipe twice per update, before it starts and after it has
    // finished. A record is far smaller than what a pipe writes in one piece, so a kill cannot
    // leave half of one.
    int lump;      // lump being written, -1 for a revert
    unsigned gen;  // generation of its data
    int done;      // 0: about to start, 1: finished
};

Bytes generationData(int lump, unsigned gen)
{
    // The bytes depend on lump and generation alone, so the parent can rebuild from a record what
    // the child wrote. Lump 3 of generation 2 has the seed 2 x 131 + 3 = 265.
    std::mt19937 rng(gen * 131u + (unsigned)lump);
    return randomBytes(rng, 1 + rng() % 6000);
}

unsigned stepDelaySeed = 1;

void slowStep(int)
{
    // A small generator of its own picks a pause of 0 to 299 microseconds. From 1 the seed becomes
    // 1103527590; shifted right by 8 that is 4310654, and modulo 300 it gives 254 microseconds.
    // The pauses stretch an update, so that a kill can land between its steps.
    stepDelaySeed = stepDelaySeed * 1103515245u + 12345u;
    struct timespec pause = { 0, (long)((stepDelaySeed >> 8) % 300) * 1000L };
    nanosleep(&pause, nullptr);
}

TEST_F(WadTest, KilledWritersLeaveTheOldOrTheNewWad)
{
    std::mt19937 rng(12);
    const int lumpCount = 8;
    std::string file = makeSmallWad("kill.wad", lumpCount, 4000, rng);
    const Bytes pristine = readFileBytes(file);
    const std::vector<NamedLump> original = readAllLumps(file);
    std::vector<Bytes> expected;
    for (const NamedLump &lump : original)
        expected.push_back(lump.data);

    int killedMidUpdate = 0;
    for (int iteration = 0; iteration < 300; iteration++) {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        // Iterations 9, 19, 29 and so on kill a revert, the others an update.
        bool reverting = iteration % 10 == 9;
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeFds[0]);
            stepDelaySeed = (unsigned)iteration * 7919u + 1;
            support::pauseAtSteps(slowStep);
            std::mt19937 childRng((unsigned)iteration);
            // The loop has no end of its own. The child stops by the kill, or by _exit() with a
            // status that tells which call failed.
            for (unsigned k = 1;; k++) {
                KillRecord record = { -1, 0, 0 };
                if (!reverting) {
                    record.lump = (int)(childRng() % lumpCount);
                    // The iteration is part of the generation, so data from an earlier child is
                    // not mistaken for this one's. For this k has to stay below 100000, far more
                    // updates than fit into a few milliseconds.
                    record.gen = (unsigned)iteration * 100000u + k;
                }
                if (write(pipeFds[1], &record, sizeof record) != sizeof record)
                    _exit(2);
                char why[200];
                InsertStatus status;
                if (reverting) {
                    status = revertWad(file.c_str(), why, sizeof why);
                } else {
                    Wad wad;
                    status = openWad(file.c_str(), true, &wad, why, sizeof why);
                    if (status == INSERT_OK) {
                        Bytes data = generationData(record.lump, record.gen);
                        status = replaceLump(&wad, record.lump, data.data(), (uint32_t)data.size(), why,
                                             sizeof why);
                        closeWad(&wad);
                    }
                }
                if (status != INSERT_OK)
                    _exit(3);
                record.done = 1;
                if (write(pipeFds[1], &record, sizeof record) != sizeof record)
                    _exit(2);
                // The parent kills within some 4 ms, so a child that idles for a second after its
                // revert does not start a second one.
                if (reverting) {
                    struct timespec idle = { 1, 0 };
                    nanosleep(&idle, nullptr);
                }
            }
        }
        // The parent must give up its copy of the writing end. Otherwise the reads below would
        // wait for ever and not see the end of the pipe after the child's death.
        close(pipeFds[1]);
        struct timespec wait = { 0, (long)(rng() % 4000) * 1000L };
        nanosleep(&wait, nullptr);
        kill(child, SIGKILL);
        int wstatus = 0;
        // The file is looked at after the child is gone for certain. The system has then also
        // closed its descriptors.
        ASSERT_EQ(waitpid(child, &wstatus, 0), child);
        ASSERT_TRUE(WIFSIGNALED(wstatus)) << "the writer failed with status " << WEXITSTATUS(wstatus);

        // What the child started and finished.
        KillRecord record;
        // The lump number -2 stands for nothing in flight, since -1 already means a revert.
        KillRecord inFlight = { -2, 0, 0 };
        bool revertDone = false;
        // Records sent before the kill stay readable, and the read ends when the pipe is drained.
        // For lump 3 started, lump 3 finished, lump 5 started, expected[3] becomes the new data
        // and inFlight is left at lump 5.
        while (read(pipeFds[0], &record, sizeof record) == sizeof record) {
            if (record.done && record.lump >= 0)
                expected[record.lump] = generationData(record.lump, record.gen);
            if (record.done && record.lump < 0)
                revertDone = true;
            inFlight = record.done ? KillRecord{ -2, 0, 0 } : record;
        }
        close(pipeFds[0]);
        if (revertDone) {
            for (int i = 0; i < lumpCount; i++)
                expected[i] = original[i].data;
        }

        // Reading the lumps opens the WAD, so this also shows that the file still validates after
        // the kill.
        std::vector<NamedLump> now = readAllLumps(file);
        ASSERT_EQ(now.size(), (size_t)lumpCount) << "iteration " << iteration;
        if (inFlight.lump == -1) {
            // Killed inside a revert: all old or all original.
            bool old = true;
            bool back = true;
            for (int i = 0; i < lumpCount; i++) {
                old = old && now[i].data == expected[i];
                back = back && now[i].data == original[i].data;
            }
            ASSERT_TRUE(old || back) << "iteration " << iteration;
            // The lumps are the original ones, but the file may still carry what lay behind them.
            // A second revert has to complete the work, after which the bytes must match the
            // pristine file.
            if (back && !old) {
                char why[200];
                // With TK_WAD_DUMP set, the file as the killed writer left it is saved at that
                // path, before the revert below changes it.
                if (getenv("TK_WAD_DUMP"))
                    support::writeFile(getenv("TK_WAD_DUMP"), readFileBytes(file));
                ASSERT_EQ(revertWad(file.c_str(), why, sizeof why), INSERT_OK) << why;
                Bytes got = readFileBytes(file);
                ASSERT_TRUE(got == pristine) << "finishing a cut-short revert, iteration " << iteration
                                             << ": " << got.size() << " bytes, not " << pristine.size();
                for (int i = 0; i < lumpCount; i++)
                    expected[i] = original[i].data;
            }
            continue;
        }
        for (int i = 0; i < lumpCount; i++) {
            if (now[i].data == expected[i])
                continue;
            // Just the lump in flight may differ from what was last reported. With -2 no index
            // matches, so any difference fails the test.
            ASSERT_EQ(i, inFlight.lump)
                << "iteration " << iteration << ": lump " << i << " holds neither old nor new data";
            Bytes next = generationData(i, inFlight.gen);
            ASSERT_TRUE(now[i].data == next) << "iteration " << iteration << ": lump " << i << " is damaged";
            // The update had taken effect although its end was not reported, so the new data is
            // what the next iterations start from.
            expected[i] = next;
            killedMidUpdate++;
        }
    }
    char why[200];
    ASSERT_EQ(revertWad(file.c_str(), why, sizeof why), INSERT_OK) << why;
    EXPECT_TRUE(readFileBytes(file) == pristine);
    EXPECT_GT(killedMidUpdate, 0) << "no kill landed after a switch but before the writer reported";
}

}  // namespace
