// PWADs of sounds: a new PWAD made crash-safely, lumps put into and taken
// out of one through the WAD update, an IWAD never opened for writing,
// which WAD gives the engine a lump, and writers killed at random moments.
#include "inserter/files.h"
#include "inserter/pwad.h"
#include "inserter/wad.h"
#include "inserter/wad_commit.h"
#include "inserter/wad_plan.h"
#include "platform/text.h"
#include "platform/trusted_file.h"
#include "tests/inserter/killed_writer.h"
#include "tests/inserter/wad_fixture.h"
#include "tests/support/file_faults.h"
#include "tests/support/host_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using support::Bytes;
using support::readFileBytes;
using wadfixture::buildWad;
using wadfixture::NamedLump;
using wadfixture::randomBytes;
using wadfixture::readAllLumps;

// The lumps of a PWAD by name; what a test expects a PWAD to hold.
typedef std::map<std::string, Bytes> LumpSet;

LumpSet lumpSetOf(const std::vector<NamedLump> &lumps)
{
    LumpSet set;
    for (const NamedLump &lump : lumps)
        set[lump.name] = lump.data;
    return set;
}

class PwadTest : public wadfixture::WadFileTest {
protected:
    // Names in the directory other than keep.
    std::vector<std::string> othersIn(const char *keep) const
    {
        std::vector<std::string> names;
        DIR *d = opendir(dir.c_str());
        while (dirent *e = d ? readdir(d) : nullptr) {
            std::string name = e->d_name;
            if (name != "." && name != ".." && name != keep)
                names.push_back(name);
        }
        if (d)
            closedir(d);
        return names;
    }
};

PwadLump pwadLump(const char *name, Bytes &data)
{
    PwadLump lump;
    copyText(lump.name, sizeof lump.name, name);
    lump.data = data.data();
    lump.size = (uint32_t)data.size();
    return lump;
}

TEST_F(PwadTest, CreatesACompletePwadOnlyWhereThereIsNone)
{
    std::mt19937 rng(41);
    Bytes pistol = randomBytes(rng, 3000);
    Bytes shotgun = randomBytes(rng, 1200);
    PwadLump lumps[] = { pwadLump("dspistol", pistol), pwadLump("DSSHOTGN", shotgun) };
    std::string file = path("SOUNDS.WAD");
    bool existed = true;
    char why[200] = "";
    ASSERT_EQ(createPwad(file.c_str(), lumps, 2, &existed, why, sizeof why), INSERT_OK) << why;
    EXPECT_FALSE(existed);
    // The bytes a WAD editor writes, names in upper case; nothing beside it.
    EXPECT_TRUE(readFileBytes(file) == buildWad({ { "DSPISTOL", pistol }, { "DSSHOTGN", shotgun } }));
    EXPECT_TRUE(othersIn("SOUNDS.WAD").empty());

    // A second create leaves the file as it is.
    const Bytes first = readFileBytes(file);
    EXPECT_EQ(createPwad(file.c_str(), lumps, 1, &existed, why, sizeof why), INSERT_WRITE_FAILED);
    EXPECT_TRUE(existed);
    EXPECT_NE(strstr(why, "already exists"), nullptr) << why;
    EXPECT_TRUE(readFileBytes(file) == first);
    EXPECT_TRUE(othersIn("SOUNDS.WAD").empty());

    // A bad name makes nothing.
    PwadLump bad = pwadLump("TWO WORD", pistol);
    std::string other = path("OTHER.WAD");
    EXPECT_EQ(createPwad(other.c_str(), &bad, 1, &existed, why, sizeof why), INSERT_BAD_USAGE);
    EXPECT_STREQ(why, LUMP_NAME_RULE);
    EXPECT_EQ(access(other.c_str(), F_OK), -1);

    // No lumps at all is a valid, empty PWAD.
    ASSERT_EQ(createPwad(other.c_str(), nullptr, 0, &existed, why, sizeof why), INSERT_OK) << why;
    EXPECT_TRUE(readAllLumps(other).empty());
}

TEST_F(PwadTest, PutAndRemoveChangeOnlyTheirLump)
{
    std::mt19937 rng(42);
    std::string file = path("SOUNDS.WAD");
    LumpSet expected;
    char why[200] = "";
    struct Step {
        bool put;          // put, else remove
        const char *name;  // as the caller gives it
        const char *lump;  // as stored
        size_t size;
    };
    const Step steps[] = {
        { true, "dspistol", "DSPISTOL", 5000 },  // no file yet: made
        { true, "DSSHOTGN", "DSSHOTGN", 8000 },  // added
        { true, "DSPISTOL", "DSPISTOL", 900 },   // replaced
        { false, "DSNOTHER", "DSNOTHER", 0 },    // not held: nothing to do
        { false, "dspistol", "DSPISTOL", 0 },    // removed
        { true, "DSPISTOL", "DSPISTOL", 4000 },  // added again
        { false, "DSSHOTGN", "DSSHOTGN", 0 },
        { false, "DSPISTOL", "DSPISTOL", 0 },  // the PWAD holds no lump now
        { true, "DSITEMUP", "DSITEMUP", 300 },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(std::string(step.put ? "put " : "remove ") + step.name);
        if (step.put) {
            Bytes data = randomBytes(rng, step.size);
            ASSERT_EQ(
                putPwadLump(file.c_str(), step.name, data.data(), (uint32_t)data.size(), why, sizeof why),
                INSERT_OK)
                << why;
            expected[step.lump] = data;
        } else {
            support::failStepAt(0);
            ASSERT_EQ(removePwadLump(file.c_str(), step.name, why, sizeof why), INSERT_OK) << why;
            if (!expected.count(step.lump)) {
                EXPECT_EQ(support::stepsSoFar(), 0) << "nothing to remove writes nothing";
            }
            expected.erase(step.lump);
        }
        EXPECT_TRUE(lumpSetOf(readAllLumps(file)) == expected);
        EXPECT_TRUE(othersIn("SOUNDS.WAD").empty());
    }
    EXPECT_EQ(removePwadLump(path("NONE.WAD").c_str(), "DSPISTOL", why, sizeof why), INSERT_OK);
    EXPECT_EQ(access(path("NONE.WAD").c_str(), F_OK), -1) << "removing from no PWAD makes none";
    Bytes data(10, 1);
    EXPECT_EQ(putPwadLump(file.c_str(), "DS PISTOL", data.data(), 10, why, sizeof why), INSERT_BAD_USAGE);
}

// The PWAD writer changes PWADs only: a file of type IWAD where the PWAD
// should be (a link to the IWAD, a wrong path) is refused after a read,
// never opened for writing, its bytes and time as they were.
TEST_F(PwadTest, AnIwadInThePwadsPlaceIsNeverOpenedForWriting)
{
    std::mt19937 rng(43);
    std::string iwad = path("DOOM.WAD");
    ASSERT_TRUE(support::writeFile(iwad, buildWad({ { "DSPISTOL", randomBytes(rng, 500) } }, "IWAD")));
    const Bytes before = readFileBytes(iwad);
    struct stat was;
    ASSERT_EQ(stat(iwad.c_str(), &was), 0);
    std::string link = path("SOUNDS.WAD");
    ASSERT_EQ(symlink(iwad.c_str(), link.c_str()), 0);

    int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, iwad.c_str(), IN_CLOSE_WRITE | IN_MODIFY), 0);
    Bytes data = randomBytes(rng, 100);
    char why[200] = "";
    for (const std::string &target : { iwad, link }) {
        EXPECT_EQ(putPwadLump(target.c_str(), "DSPISTOL", data.data(), 100, why, sizeof why), INSERT_BAD_WAD);
        EXPECT_NE(strstr(why, "an IWAD"), nullptr) << why;
        EXPECT_EQ(putPwadLump(target.c_str(), "DSNEW", data.data(), 100, why, sizeof why), INSERT_BAD_WAD);
        EXPECT_EQ(removePwadLump(target.c_str(), "DSPISTOL", why, sizeof why), INSERT_BAD_WAD);
    }
    char events[4096];
    EXPECT_EQ(read(watch, events, sizeof events), -1) << "the IWAD was opened for writing";
    EXPECT_EQ(errno, EAGAIN);
    close(watch);
    struct stat now;
    ASSERT_EQ(stat(iwad.c_str(), &now), 0);
    EXPECT_EQ(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
    EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
    EXPECT_TRUE(readFileBytes(iwad) == before);
}

TEST_F(PwadTest, TheEngineTakesThePwadsLumpOverTheIwads)
{
    std::mt19937 rng(44);
    std::string iwadPath = path("DOOM.WAD");
    std::string pwadPath = path("SOUNDS.WAD");
    ASSERT_TRUE(support::writeFile(
        iwadPath,
        buildWad({ { "DSPISTOL", randomBytes(rng, 50) }, { "DSSHOTGN", randomBytes(rng, 50) } }, "IWAD")));
    ASSERT_TRUE(support::writeFile(
        pwadPath, buildWad({ { "DSNEWONE", randomBytes(rng, 50) }, { "DSPISTOL", randomBytes(rng, 50) } })));
    Wad iwad;
    Wad pwad;
    char why[200] = "";
    ASSERT_EQ(openWad(iwadPath.c_str(), false, &iwad, why, sizeof why), INSERT_OK) << why;
    ASSERT_EQ(openWad(pwadPath.c_str(), false, &pwad, why, sizeof why), INSERT_OK) << why;
    struct EngineCase {
        const char *name;
        bool withPwad;
        LumpSource source;
        int index;
    };
    const EngineCase cases[] = {
        { "DSPISTOL", true, LUMP_IN_PWAD, 1 },   { "dspistol", true, LUMP_IN_PWAD, 1 },
        { "DSSHOTGN", true, LUMP_IN_IWAD, 1 },   { "DSNEWONE", true, LUMP_IN_PWAD, 0 },
        { "DSNOSUCH", true, LUMP_NOWHERE, -1 },  { "DSPISTOL", false, LUMP_IN_IWAD, 0 },
        { "DSNEWONE", false, LUMP_NOWHERE, -1 },
    };
    for (const EngineCase &c : cases) {
        int index = 99;
        EXPECT_EQ(findEngineLump(c.withPwad ? &pwad : nullptr, &iwad, c.name, &index), c.source) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
    }
    closeWad(&iwad);
    closeWad(&pwad);
}

// ---------------------------------------------------------------------------
// Killed writers. A child writes over and over and tells the parent through
// a pipe what it starts and what it finishes; the parent kills it at a
// random moment and checks what is on the disk.

using killed::Report;
using killed::runAndKill;
using killed::tell;

// Version v of a new PWAD: one to three lumps of sizes of its own.
Bytes versionBytes(int v, std::vector<NamedLump> *lumps)
{
    std::mt19937 rng((unsigned)v);
    lumps->clear();
    for (int i = 0; i <= v % 3; i++) {
        char name[LUMP_NAME_SIZE];
        snprintf(name, sizeof name, "DSV%d", i);
        lumps->push_back({ name, randomBytes(rng, 200 + rng() % 20000) });
    }
    return buildWad(*lumps);
}

// Make version after version of the PWAD, removing the last one first.
void createOverAndOver(int iteration, const std::string &file)
{
    for (int v = iteration * 1000;; v++) {
        std::vector<NamedLump> lumps;
        versionBytes(v, &lumps);
        std::vector<PwadLump> pwad;
        for (NamedLump &lump : lumps)
            pwad.push_back(pwadLump(lump.name.c_str(), lump.data));
        tell({ v, 0, 0 });
        unlink(file.c_str());
        bool existed = false;
        char why[200];
        if (createPwad(file.c_str(), pwad.data(), (int)pwad.size(), &existed, why, sizeof why) != INSERT_OK)
            _exit(4);
        tell({ v, 1, 0 });
    }
}

TEST_F(PwadTest, AKilledCreateLeavesNoFileOrTheCompleteOne)
{
    std::mt19937 rng(45);
    std::string file = path("SOUNDS.WAD");
    int absent = 0;
    int complete = 0;
    int tempsLeft = 0;
    for (int iteration = 0; iteration < 200; iteration++) {
        SCOPED_TRACE(iteration);
        std::vector<Report> reports = runAndKill(createOverAndOver, iteration, file, rng, iteration % 2 == 1);
        Bytes now;
        bool exists = support::readFile(file, &now);
        if (!exists) {
            EXPECT_TRUE(reports.empty() || !reports.back().done) << "made, yet gone";
            absent++;
        } else {
            // The version being made, or the one before when the kill came
            // before the old file was removed.
            ASSERT_FALSE(reports.empty());
            const Report &last = reports.back();
            std::vector<NamedLump> lumps;
            bool isLast = now == versionBytes(last.op, &lumps);
            bool isBefore = !last.done && now == versionBytes(last.op - 1, &lumps);
            ASSERT_TRUE(isLast || isBefore) << "neither a version made nor the one before";
            complete++;
        }
        // What the killed writer may leave: one temporary file, which the
        // clean-up of a later run removes.
        std::vector<std::string> left = othersIn("SOUNDS.WAD");
        EXPECT_LE(left.size(), 1u);
        for (const std::string &name : left)
            EXPECT_NE(name.find(TEMP_MARK), std::string::npos) << name;
        tempsLeft += (int)left.size();
        removeStaleTempsBeside(file.c_str());
        EXPECT_TRUE(othersIn("SOUNDS.WAD").empty());
        unlink(file.c_str());
    }
    EXPECT_GT(absent, 0);
    EXPECT_GT(complete, 0);
    EXPECT_GT(tempsLeft, 0) << "no kill landed while a PWAD was being written";
}

// The lumps the updates put in and take out, and their data by generation.
const char *const UPDATE_NAMES[] = { "DSPISTOL", "DSSHOTGN", "DSITEMUP", "DSBAREXP", "DSPLPAIN", "DSOOF" };
const int UPDATE_NAME_COUNT = 6;

Bytes generationData(int name, unsigned gen)
{
    std::mt19937 rng(gen * 131u + (unsigned)name);
    return randomBytes(rng, 1 + rng() % 9000);
}

// An update: op is name * 2, plus 1 for a removal.
void updateOverAndOver(int iteration, const std::string &file)
{
    std::mt19937 rng((unsigned)iteration);
    for (unsigned k = 1;; k++) {
        int name = (int)(rng() % UPDATE_NAME_COUNT);
        bool remove = rng() % 3 == 0;
        unsigned gen = (unsigned)iteration * 100000u + k;
        tell({ name * 2 + (remove ? 1 : 0), 0, gen });
        char why[200];
        InsertStatus status;
        if (remove) {
            status = removePwadLump(file.c_str(), UPDATE_NAMES[name], why, sizeof why);
        } else {
            Bytes data = generationData(name, gen);
            status = putPwadLump(file.c_str(), UPDATE_NAMES[name], data.data(), (uint32_t)data.size(), why,
                                 sizeof why);
        }
        if (status != INSERT_OK)
            _exit(4);
        tell({ name * 2 + (remove ? 1 : 0), 1, gen });
    }
}

// set with the update of report made.
LumpSet applied(LumpSet set, const Report &report)
{
    int name = report.op / 2;
    if (report.op % 2)
        set.erase(UPDATE_NAMES[name]);
    else
        set[UPDATE_NAMES[name]] = generationData(name, report.gen);
    return set;
}

TEST_F(PwadTest, KilledUpdatesLeaveTheOldOrTheNewPwad)
{
    std::mt19937 rng(46);
    std::string file = path("SOUNDS.WAD");
    LumpSet expected;  // what the PWAD holds after the last finished update
    int killedMidUpdate = 0;
    for (int iteration = 0; iteration < 200; iteration++) {
        SCOPED_TRACE(iteration);
        std::vector<Report> reports = runAndKill(updateOverAndOver, iteration, file, rng);
        const Report *inFlight = nullptr;
        for (const Report &report : reports) {
            if (report.done)
                expected = applied(expected, report);
            inFlight = report.done ? nullptr : &report;
        }
        LumpSet now;
        if (access(file.c_str(), F_OK) == 0)
            now = lumpSetOf(readAllLumps(file));
        if (now == expected)
            continue;
        ASSERT_NE(inFlight, nullptr) << "the PWAD holds neither the old nor the new lumps";
        ASSERT_TRUE(now == applied(expected, *inFlight))
            << "the PWAD holds neither the old nor the new lumps";
        expected = now;
        killedMidUpdate++;
    }
    EXPECT_GT(killedMidUpdate, 0) << "no kill landed after a switch but before the writer reported";
    // The file is a PWAD that the reader takes, with our marker last.
    Wad wad;
    char why[200] = "";
    ASSERT_EQ(openWad(file.c_str(), false, &wad, why, sizeof why), INSERT_OK) << why;
    EXPECT_STREQ(wad.type, "PWAD");
    closeWad(&wad);
}

}  // namespace
