// tkins --init and --pwad with the built program on copies of Freedoom's
// WADs: a new home holds the data files, a link to the program and the 61
// sounds, and nothing is written when the home exists already or anything
// it needs is missing or in the way (a full disk included); the PWAD holds
// exactly the sound lumps that differ from the original, read back with
// the tests' own WAD reader. Also the search for the data directory.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "inserter/home.h"
#include "inserter/home.h"  // twice: its include guard holds all of it
#include "inserter/sounds.h"
#include "tests/inserter/inserter_fixture.h"

using fixture::Bytes;
using fixture::Lump;
using fixture::sox;
using fixture::TempDir;
using fixture::WadDir;

namespace {

using fixture::TKINS;
const char DATA_DIR[] = TK_SOURCE_DIR "/data";

using fixture::describe;
using fixture::expectOneErrorLine;
using fixture::RunResult;
using fixture::slurp;

// Run program (tkins unless given) with args in dir.
RunResult runIn(const std::string &dir, const std::vector<std::string> &args,
                const std::string &program = TKINS)
{
    std::vector<std::string> argv = { program };
    argv.insert(argv.end(), args.begin(), args.end());
    return fixture::runIn(dir, argv);
}

// Every file under dir (names relative to it) with its bytes; links as
// "-> target".
std::map<std::string, std::string> snapshot(const std::string &dir, const std::string &prefix = "")
{
    std::map<std::string, std::string> files;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return files;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = dir + "/" + name;
        struct stat st;
        lstat(path.c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            files[prefix + name + "/"] = "";
            for (auto &f : snapshot(path, prefix + name + "/"))
                files.insert(f);
        } else if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX] = {};
            ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
            files[prefix + name] = "-> " + std::string(target, n > 0 ? (size_t)n : 0);
        } else {
            files[prefix + name] = slurp(path);
        }
    }
    closedir(d);
    return files;
}

std::string realPath(const std::string &path)
{
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// The sounds of the table that wad holds, in the table's order.
std::vector<const DoomSound *> heldSounds(const Bytes &wad)
{
    std::vector<const DoomSound *> held;
    for (const DoomSound &s : SOUNDS) {
        Bytes lump;
        if (fixture::lumpBytes(wad, s.lump, &lump))
            held.push_back(&s);
    }
    return held;
}

// The entries of a home made for wad: the three data files, tkins,
// DOOM.WAD and the default file of every sound of the table it holds (67
// in freedoom1, the WadDir's WAD unless given).
std::vector<std::string> homeNames(const Bytes &wad = WadDir().original)
{
    std::vector<std::string> names = { "sounds.dat", "wavlist.dat", "wav.bak", "tkins", "DOOM.WAD" };
    for (const DoomSound *s : heldSounds(wad))
        names.push_back(std::string(s->lump) + ".WAV");
    std::sort(names.begin(), names.end());
    return names;
}

// The lines of text (a sounds.dat) or the end lines of a list file.
int linesOf(const std::string &text) { return (int)std::count(text.begin(), text.end(), '\n'); }
int blocksOf(const std::string &list)
{
    int blocks = list.compare(0, 2, "]\r") == 0;
    for (size_t at = 0; (at = list.find("\n]", at)) != std::string::npos; at++)
        blocks++;
    return blocks;
}

std::vector<std::string> namesOf(const std::map<std::string, std::string> &files)
{
    std::vector<std::string> names;
    for (auto &f : files)
        names.push_back(f.first);
    return names;
}

// ---- --init -----------------------------------------------------------------

// A home has a slot and a default file for every sound of the table its
// WAD holds: 67 for freedoom1, all 107 for freedoom2. The shipped data
// files hold the first 61 slots byte for byte; the others follow in the
// order of their numbers.
TEST(TkinsInit, MakesAWholeHomeWithASlotForEverySoundOfTheWad)
{
    const struct {
        const char *wad;
        int slots;
    } cases[] = { { fixture::FREEDOOM1, 67 }, { fixture::FREEDOOM2, SOUND_COUNT } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.wad);
        WadDir w(c.wad);
        NEED_FREEDOOM(w);
        RunResult r = runIn(w.dir.path, { "--init", "home", "--wad", "DOOM.WAD" });
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(" the " + std::to_string(c.slots) + " original sounds of DOOM.WAD, a slot each"),
                  std::string::npos)
            << r.out;
        std::map<std::string, std::string> home = snapshot(w.dir / "home");
        EXPECT_EQ(namesOf(home), homeNames(w.original))
            << "no more and no fewer files (no temporary ones left)";
        std::vector<const DoomSound *> held = heldSounds(w.original);
        ASSERT_EQ((int)held.size(), c.slots);
        for (const char *name : { "sounds.dat", "wavlist.dat", "wav.bak" }) {
            std::string shipped = slurp(std::string(DATA_DIR) + "/" + name);
            EXPECT_EQ(home[name].substr(0, shipped.size()), shipped) << name;
        }
        EXPECT_EQ(linesOf(home["sounds.dat"]), c.slots);
        EXPECT_EQ(blocksOf(home["wavlist.dat"]), c.slots);
        EXPECT_EQ(home["wav.bak"], home["wavlist.dat"]);
        // Slot 62 on: the table's line and the default file's entry.
        std::string dat = home["sounds.dat"].substr(slurp(std::string(DATA_DIR) + "/sounds.dat").size());
        std::string list = home["wavlist.dat"].substr(slurp(std::string(DATA_DIR) + "/wavlist.dat").size());
        std::string wantDat, wantList;
        for (int s = ORIGINAL_SOUND_COUNT; s < c.slots; s++) {
            char line[SOUNDS_DAT_LINE_SIZE];
            formatSoundsDatLine(held[s]->number - 1, line, sizeof line);
            wantDat += std::string(line) + "\r\n";
            wantList += "*" + std::string(held[s]->lump) + ".WAV\r\r\n\r\r\nDOOM default sound\r\r\n]\r\r\n";
        }
        EXPECT_EQ(dat, wantDat);
        EXPECT_EQ(list, wantList);
        // The link names the program by its absolute real path, so it works
        // from wherever Tonekiln is started.
        EXPECT_EQ(home["tkins"], "-> " + realPath(TKINS));
        // DOOM.WAD in the home is the WAD, so Tonekiln and tkins find it there.
        EXPECT_EQ(home["DOOM.WAD"], "-> " + realPath(w.wad));
        // The sounds are those --defaults writes, which insert back exactly.
        ASSERT_EQ(runIn(w.dir.path, { "--defaults", "defaults", "-q" }).status, 0);
        EXPECT_EQ(namesOf(snapshot(w.dir / "defaults")).size(), held.size());
        for (const DoomSound *s : held) {
            std::string name = std::string(s->lump) + ".WAV";
            EXPECT_TRUE(home[name] == slurp(w.dir / ("defaults/" + name))) << name;
        }
        EXPECT_TRUE(w.now() == w.original) << "--init changed the WAD";
        // The link runs: a sound of the home goes back into its place unchanged.
        r = runIn(w.dir / "home", { "-n", "DSPISTOL", "-s", "DSPISTOL.WAV", "--wad", w.wad },
                  w.dir / "home/tkins");
        EXPECT_EQ(r.status, 0) << describe(r);
        EXPECT_NE(r.out.find("nothing to write"), std::string::npos) << r.out;
    }
}

// Whatever the WAD's name, the home's DOOM.WAD is that WAD: a link, or with
// --copy a copy; another DOOM.WAD already in the directory is refused.
TEST(TkinsInit, TheHomesDoomWadIsTheWadWhateverItsName)
{
    WadDir w;
    NEED_FREEDOOM(w);
    ASSERT_EQ(rename(w.wad.c_str(), (w.dir / "freedoom2.wad").c_str()), 0);
    std::string wad = w.dir / "freedoom2.wad";
    RunResult r = runIn(w.dir.path, { "--init", "linked", "--wad", "freedoom2.wad" });
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(snapshot(w.dir / "linked")["DOOM.WAD"], "-> " + realPath(wad));
    // tkins in the home acts on that WAD without --wad.
    r = runIn(w.dir / "linked", { "-l" });
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("linked/DOOM.WAD\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DSPISTOL"), std::string::npos) << r.out;

    r = runIn(w.dir.path, { "--init", "copied", "--copy", "--wad", "freedoom2.wad" });
    ASSERT_EQ(r.status, 0) << describe(r);
    Bytes copy;
    ASSERT_TRUE(fixture::readFile(w.dir / "copied/DOOM.WAD", &copy));
    EXPECT_TRUE(copy == w.original) << "the copy is the WAD byte for byte";
    struct stat st;
    ASSERT_EQ(lstat((w.dir / "copied/DOOM.WAD").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "--copy makes a file, not a link";

    TempDir other;
    ASSERT_TRUE(fixture::writeFile(other / "doom.wad", "PWAD", 4));
    std::map<std::string, std::string> before = snapshot(other.path);
    r = runIn(w.dir.path, { "--init", other.path, "--wad", "freedoom2.wad" });
    EXPECT_EQ(r.status, 1) << describe(r);
    expectOneErrorLine(r);
    EXPECT_TRUE(snapshot(other.path) == before) << "nothing written beside another DOOM.WAD";
}

// A WAD under /usr belongs to a package: without --copy it is refused, even
// for root who can write it, also through a link from elsewhere; with
// --copy the home gets a copy and the packaged file is never touched.
TEST(TkinsInit, RefusesToLinkAPackagedWadAndCopiesItWithCopy)
{
    Bytes packaged;
    if (!fixture::readFile(fixture::FREEDOOM1, &packaged))
        GTEST_SKIP() << fixture::FREEDOOM1 << " is missing (Debian package freedoom)";
    // As another user the WAD cannot be written, which refuses it first.
    bool writable = access(fixture::FREEDOOM1, W_OK) == 0;
    TempDir t;
    ASSERT_EQ(symlink(fixture::FREEDOOM1, (t / "freedoom1.wad").c_str()), 0);
    ASSERT_EQ(mkdir((t / "empty").c_str(), 0755), 0);
    for (const std::string &wad : { std::string(fixture::FREEDOOM1), t / "freedoom1.wad" }) {
        for (const char *dir : { "home", "empty" }) {
            std::map<std::string, std::string> before = snapshot(t.path);
            RunResult r = runIn(t.path, { "--init", dir, "--wad", wad });
            EXPECT_EQ(r.status, 4) << wad << " into " << dir << "\n" << describe(r);
            expectOneErrorLine(r);
            EXPECT_NE(r.err.find("add --copy"), std::string::npos) << r.err;
            if (writable) {
                EXPECT_NE(r.err.find("under /usr"), std::string::npos) << r.err;
            }
            EXPECT_TRUE(snapshot(t.path) == before) << wad << " into " << dir << ": something was written";
        }
    }
    RunResult r = runIn(t.path, { "--init", "copied", "--copy", "--wad", fixture::FREEDOOM1 });
    ASSERT_EQ(r.status, 0) << describe(r);
    struct stat st;
    ASSERT_EQ(lstat((t / "copied/DOOM.WAD").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "--copy makes a file, not a link";
    Bytes copy;
    ASSERT_TRUE(fixture::readFile(t / "copied/DOOM.WAD", &copy));
    EXPECT_TRUE(copy == packaged) << "the copy is the packaged WAD byte for byte";
    Bytes after;
    ASSERT_TRUE(fixture::readFile(fixture::FREEDOOM1, &after));
    EXPECT_TRUE(after == packaged) << "the packaged WAD changed";
}

// Tonekiln builds every file's path as the home's DOS path, a backslash and
// the name in 79 characters: a home whose path leaves no room is refused.
// The characters are code page 437 ones, as Tonekiln counts them: an "é"
// is one, though UTF-8 spends two bytes on it.
TEST(TkinsInit, RefusesAHomeWhoseDosPathLeavesNoRoomForItsFiles)
{
    WadDir w;
    NEED_FREEDOOM(w);
    // The longest name a home holds is a default sound's, "DSPISTOL.WAV".
    const int limit = 79 - 1 - 12;
    std::string base = realPath(w.dir.path);
    int dosBase = (int)base.size() + 2;  // "C:" and the path, '/' as '\'
    ASSERT_LT(dosBase + 2, limit) << "TMPDIR is too long for this test";
    for (const std::string letter : { "h", "\xc3\xa9" }) {
        for (int length : { limit, limit + 1, 79 }) {
            std::string name;
            for (int i = 0; i < length - dosBase - 1; i++)
                name += letter;
            std::string dir = base + "/" + name;
            std::map<std::string, std::string> before = snapshot(w.dir.path);
            RunResult r = runIn(w.dir.path, { "--init", dir, "--wad", "DOOM.WAD" });
            SCOPED_TRACE(std::to_string(length) + " of " + letter);
            if (length <= limit) {
                EXPECT_EQ(r.status, 0) << describe(r);
                continue;
            }
            EXPECT_EQ(r.status, 1) << describe(r);
            expectOneErrorLine(r);
            // Shown as the terminal shows it, counted as Tonekiln counts it.
            std::string dosPath = "C:" + base + "/" + name;
            std::replace(dosPath.begin(), dosPath.end(), '/', '\\');
            EXPECT_NE(r.err.find(dosPath + " has " + std::to_string(length) + " characters"),
                      std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("choose a shorter one"), std::string::npos) << r.err;
            EXPECT_TRUE(snapshot(w.dir.path) == before) << "something was written";
        }
    }
}

TEST(TkinsInit, RefusesAnExistingHomeAndChangesNothing)
{
    WadDir w;
    NEED_FREEDOOM(w);
    // Tonekiln opens wavlist.dat in any case, so any case counts.
    for (const char *name : { "wavlist.dat", "WAVLIST.DAT", "WavList.Dat" }) {
        TempDir home;
        ASSERT_TRUE(fixture::writeFile(home / name, "mine\r\n", 6));
        ASSERT_TRUE(fixture::writeFile(home / "sounds.dat", "my names\r\n", 10));
        ASSERT_EQ(symlink("/bin/true", (home / "tkins").c_str()), 0);
        std::map<std::string, std::string> before = snapshot(home.path);
        RunResult r = runIn(w.dir.path, { "--init", home.path });
        EXPECT_EQ(r.status, 1) << name << "\n" << describe(r);
        expectOneErrorLine(r);
        EXPECT_NE(r.err.find("already holds a Tonekiln home"), std::string::npos) << r.err;
        EXPECT_TRUE(snapshot(home.path) == before) << name;
    }
}

// What stands in the way of a new home, and the status it gives.
struct InitFailureCase {
    const char *what;
    void (*prepare)(WadDir *w);  // breaks the WAD or the place
    const char *dir;             // the home, relative to the WAD's directory
    int status;
};

void noGetpow(WadDir *w)
{
    // Rename the directory entry of DSGETPOW, the last of the 61 sounds.
    Bytes wad = w->original;
    std::vector<Lump> lumps = fixture::wadLumps(wad);
    uint32_t dir = fixture::le32(&wad[8]);
    for (size_t i = 0; i < lumps.size(); i++) {
        if (lumps[i].name == "DSGETPOW")
            wad[dir + i * 16 + 8] = 'X';
    }
    fixture::writeFile(w->wad, wad);
}
void noWad(WadDir *w) { unlink(w->wad.c_str()); }
void notAWad(WadDir *w) { fixture::writeFile(w->wad, "JUNK and more junk", 18); }
void homeIsAFile(WadDir *w) { fixture::writeFile(w->dir / "home", "x", 1); }
void emptyHome(WadDir *w) { mkdir((w->dir / "home").c_str(), 0755); }
void soundIsADirectory(WadDir *w)
{
    mkdir((w->dir / "home").c_str(), 0755);
    mkdir((w->dir / "home/DSGETPOW.WAV").c_str(), 0755);
}
void linkIsADirectory(WadDir *w)
{
    mkdir((w->dir / "home").c_str(), 0755);
    mkdir((w->dir / "home/tkins").c_str(), 0755);
}
void nothing(WadDir *) {}

// clang-format off
const InitFailureCase INIT_FAILURES[] = {
    { "a sound missing from the WAD", noGetpow, "home", 3 },
    { "a sound missing, into an empty home", [](WadDir *w) { noGetpow(w); emptyHome(w); }, "home", 3 },
    { "no WAD", noWad, "home", 3 },
    { "not a WAD", notAWad, "home", 3 },
    { "the home is a file", homeIsAFile, "home", 4 },
    { "a directory where a sound goes", soundIsADirectory, "home", 4 },
    { "a directory where the link goes", linkIsADirectory, "home", 4 },
    { "the home's parent is missing", nothing, "no/such/home", 4 },
};
// clang-format on

TEST(TkinsInit, ChecksTheWadAndThePlaceBeforeWritingAnything)
{
    for (const InitFailureCase &c : INIT_FAILURES) {
        WadDir w;
        NEED_FREEDOOM(w);
        c.prepare(&w);
        std::map<std::string, std::string> before = snapshot(w.dir.path);
        RunResult r = runIn(w.dir.path, { "--init", c.dir, "--wad", "DOOM.WAD" });
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << describe(r);
        expectOneErrorLine(r);
        EXPECT_TRUE(snapshot(w.dir.path) == before) << c.what << ": something was written";
    }
}

// `tkins --init .` in the directory that holds the program itself must not
// put a link over the program; a link is kept only when it is the one the
// home would get.
TEST(TkinsInit, KeepsAProgramNamedTkinsAndWritesNoLinkOverAnother)
{
    WadDir w;
    NEED_FREEDOOM(w);
    Bytes program;
    ASSERT_TRUE(fixture::readFile(TKINS, &program));
    ASSERT_EQ(mkdir((w.dir / "copy").c_str(), 0755), 0);
    std::string copy = w.dir / "copy/tkins";
    ASSERT_TRUE(fixture::writeFile(copy, program));
    ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
    RunResult r = runIn(w.dir / "copy", { "--init", ".", "--wad", w.wad }, copy);
    ASSERT_EQ(r.status, 0) << describe(r);
    struct stat st;
    ASSERT_EQ(lstat(copy.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    Bytes after;
    ASSERT_TRUE(fixture::readFile(copy, &after));
    EXPECT_TRUE(after == program) << "the program was overwritten";
    EXPECT_TRUE(fixture::fileExists(w.dir / "copy/wavlist.dat"));

    // Another link (a wrapper of the user's, or a program since moved) is
    // refused and named; the one the home would get is kept.
    ASSERT_EQ(mkdir((w.dir / "old").c_str(), 0755), 0);
    ASSERT_EQ(symlink("/nonexistent/tkins", (w.dir / "old/tkins").c_str()), 0);
    std::map<std::string, std::string> before = snapshot(w.dir.path);
    r = runIn(w.dir.path, { "--init", "old", "-q" });
    EXPECT_EQ(r.status, 1) << describe(r);
    expectOneErrorLine(r);
    EXPECT_NE(r.err.find("old already holds tkins"), std::string::npos) << r.err;
    EXPECT_TRUE(snapshot(w.dir.path) == before) << "something was written";
    ASSERT_EQ(unlink((w.dir / "old/tkins").c_str()), 0);
    ASSERT_EQ(symlink(realPath(TKINS).c_str(), (w.dir / "old/tkins").c_str()), 0);
    r = runIn(w.dir.path, { "--init", "old", "-q" });
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(namesOf(snapshot(w.dir / "old")), homeNames());
}

// An installed tree may be moved: the data beside the program
// (../share/games/tonekiln) is used before the source tree's.
TEST(TkinsInit, TakesTheDataFilesBesideAnInstalledProgram)
{
    WadDir w;
    NEED_FREEDOOM(w);
    Bytes program;
    ASSERT_TRUE(fixture::readFile(TKINS, &program));
    std::string prefix = w.dir / "prefix";
    std::string data = prefix + "/share/games/tonekiln";
    for (const char *d : { "", "/games", "/share", "/share/games", "/share/games/tonekiln" })
        ASSERT_EQ(mkdir((prefix + d).c_str(), 0755), 0) << d;
    std::string installed = prefix + "/games/tkins";
    ASSERT_TRUE(fixture::writeFile(installed, program));
    ASSERT_EQ(chmod(installed.c_str(), 0755), 0);
    // The installed data carries a mark, so its origin shows in the home.
    for (const char *name : { "sounds.dat", "wavlist.dat", "wav.bak" }) {
        std::string text = slurp(std::string(DATA_DIR) + "/" + name);
        size_t at = text.find(name == std::string("sounds.dat") ? "Pistol" : "DOOM default");
        ASSERT_NE(at, std::string::npos);
        text[at] = 'd';
        ASSERT_TRUE(fixture::writeFile(data + "/" + name, text.data(), text.size()));
    }
    RunResult r = runIn(w.dir.path, { "--init", "home" }, installed);
    ASSERT_EQ(r.status, 0) << describe(r);
    if (r.out.find(" from " + data + ",") == std::string::npos) {
        // Only a data directory installed for this build's own prefix may
        // come first; the source tree must not.
        ASSERT_EQ(r.out.find(" from " + std::string(DATA_DIR) + ","), std::string::npos) << r.out;
        GTEST_SKIP() << "this build's installed data directory exists and comes first: " << r.out;
    }
    for (const char *name : { "sounds.dat", "wavlist.dat", "wav.bak" }) {
        std::string installedData = slurp(data + "/" + name);
        EXPECT_EQ(slurp(w.dir / ("home/" + std::string(name))).substr(0, installedData.size()), installedData)
            << name;
    }
    EXPECT_EQ(snapshot(w.dir / "home")["tkins"], "-> " + installed);
}

TEST(DataDirectory, CandidatesInOrderAndTheFirstWithAllThreeFiles)
{
    char dirs[DATA_DIR_CANDIDATES][HOST_PATH_SIZE];
    dataDirectoryCandidates("/usr/share/games/tonekiln", "/opt/tk/games/tkins", "/src/data", dirs);
    EXPECT_STREQ(dirs[0], "/usr/share/games/tonekiln");
    EXPECT_STREQ(dirs[1], "/opt/tk/share/games/tonekiln");
    EXPECT_STREQ(dirs[2], "/src/data");
    dataDirectoryCandidates("", "/tkins", nullptr, dirs);
    EXPECT_STREQ(dirs[0], "");
    EXPECT_STREQ(dirs[1], "/share/games/tonekiln");
    EXPECT_STREQ(dirs[2], "");

    TempDir t;
    const std::string partial = t / "partial", full = t / "full", also = t / "also";
    for (const std::string &d : { partial, full, also })
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    for (const char *name : { "sounds.dat", "wavlist.dat", "wav.bak" }) {
        ASSERT_TRUE(fixture::writeFile(full + "/" + name, "x", 1));
        ASSERT_TRUE(fixture::writeFile(also + "/" + name, "x", 1));
    }
    ASSERT_TRUE(fixture::writeFile(partial + "/sounds.dat", "x", 1));
    ASSERT_TRUE(fixture::writeFile(partial + "/wavlist.dat", "x", 1));
    ASSERT_EQ(mkdir((partial + "/wav.bak").c_str(), 0755), 0);  // a directory is not the file
    char list[4][HOST_PATH_SIZE] = {};
    snprintf(list[1], HOST_PATH_SIZE, "%s", partial.c_str());
    snprintf(list[2], HOST_PATH_SIZE, "%s", full.c_str());
    snprintf(list[3], HOST_PATH_SIZE, "%s", also.c_str());
    EXPECT_EQ(findDataDirectory(list, 4), 2);
    EXPECT_EQ(findDataDirectory(list, 2), -1);
}

// ---- What a directory already holds ---------------------------------------

// A file of a name the home uses (in any case, as Tonekiln opens them) is
// the user's: --init refuses and names it, and writes nothing at all.
TEST(TkinsInit, WritesNoFileOverAnExistingOne)
{
    WadDir w;
    NEED_FREEDOOM(w);
    const char *const names[] = { "DSPISTOL.WAV", "dsgetpow.wav", "sounds.dat", "WAV.BAK" };
    for (const char *name : names) {
        TempDir home;
        ASSERT_TRUE(fixture::writeFile(home / name, "my own recording", 16));
        ASSERT_TRUE(fixture::writeFile(home / "notes.txt", "mine", 4));
        std::map<std::string, std::string> before = snapshot(home.path);
        RunResult r = runIn(w.dir.path, { "--init", home.path });
        EXPECT_EQ(r.status, 1) << name << "\n" << describe(r);
        expectOneErrorLine(r);
        EXPECT_NE(r.err.find(home.path + " already holds " + name + ","), std::string::npos) << r.err;
        EXPECT_TRUE(snapshot(home.path) == before) << name << ": something was written";
    }
    // Files of other names stay beside the new home as they were.
    TempDir home;
    ASSERT_TRUE(fixture::writeFile(home / "notes.txt", "mine", 4));
    ASSERT_TRUE(fixture::writeFile(home / "LASER.WAV", "RIFF", 4));
    RunResult r = runIn(w.dir.path, { "--init", home.path });
    ASSERT_EQ(r.status, 0) << describe(r);
    std::map<std::string, std::string> made = snapshot(home.path);
    EXPECT_EQ(made["notes.txt"], "mine");
    EXPECT_EQ(made["LASER.WAV"], "RIFF");
    EXPECT_EQ(made.size(), homeNames().size() + 2) << "nothing left of the work directory";
}

// A home whose moving-in was cut short holds files that are what --init
// would put there: they are no one else's, and a second run completes it.
TEST(TkinsInit, CompletesAHomeWhoseFilesAreAlreadyWhatItWouldHold)
{
    WadDir w;
    NEED_FREEDOOM(w);
    ASSERT_EQ(runIn(w.dir.path, { "--init", "whole", "-q" }).status, 0);
    std::map<std::string, std::string> whole = snapshot(w.dir / "whole");
    ASSERT_EQ(mkdir((w.dir / "cut").c_str(), 0755), 0);
    for (const char *name : { "DSPISTOL.WAV", "sounds.dat", "DSGETPOW.WAV" })
        ASSERT_TRUE(
            fixture::writeFile(w.dir / ("cut/" + std::string(name)), whole[name].data(), whole[name].size()));
    ASSERT_EQ(symlink(realPath(TKINS).c_str(), (w.dir / "cut/tkins").c_str()), 0);
    RunResult r = runIn(w.dir.path, { "--init", "cut" });
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(snapshot(w.dir / "cut") == whole);
}

// A run killed outright (SIGKILL, a power cut) leaves its work directory
// beside the home; the next run removes it when it is of the exact form,
// its lock is free, it has not changed for a while and it holds nothing but
// the home's files. Anything else is left alone.
TEST(TkinsInit, RemovesTheWorkDirectoriesOfKilledRuns)
{
    WadDir w;
    NEED_FREEDOOM(w);
    struct Left {
        const char *name;
        const char *file;  // what it holds
        bool old;          // not changed for a minute
        bool removed;
    };
    const Left left[] = {
        { "home.tkins-99999-AbC123", "DSPISTOL.WAV", true, true },
        { "home.tkins-99998-Staged", "sounds.dat.tkins-99998-x1Y2z3", true, true },
        { "home.tkins-99997-Locked", "DSPISTOL.WAV", true, false },
        { "home.tkins-99996-Notes1", "notes.txt", true, false },
        { "home.tkins-99995-Fresh1", "DSPISTOL.WAV", false, false },
        { "home.tkins-99994-abc", "DSPISTOL.WAV", true, false },
        { "other.tkins-99993-AbC123", "DSPISTOL.WAV", true, false },
    };
    int lock = -1;
    for (const Left &l : left) {
        std::string dir = w.dir / l.name;
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        ASSERT_TRUE(fixture::writeFile(dir + "/" + l.file, "x", 1));
        struct timeval minuteAgo[2] = { { time(nullptr) - 60, 0 }, { time(nullptr) - 60, 0 } };
        if (l.old) {
            ASSERT_EQ(utimes(dir.c_str(), minuteAgo), 0);
        }
        if (std::string(l.name).find("Locked") != std::string::npos) {
            lock = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
            ASSERT_EQ(flock(lock, LOCK_EX), 0);  // a live run's
        }
    }
    RunResult r = runIn(w.dir.path, { "--init", "home" });
    EXPECT_EQ(r.status, 0) << describe(r);
    for (const Left &l : left)
        EXPECT_EQ(fixture::fileExists(w.dir / (std::string(l.name) + "/" + l.file)), !l.removed) << l.name;
    EXPECT_FALSE(fixture::fileExists(w.dir / "home.tkins-99999-AbC123")) << "the directory itself stayed";
    close(lock);
}

// ---- The defaults are DOOM's own sounds ------------------------------------

// The directory entry of the WAD's last lump swapped with the one before:
// tkins's marker is then no longer last, as when a WAD editor rebuilds a
// file tkins changed.
void hideMarker(const std::string &wadPath)
{
    Bytes wad;
    ASSERT_TRUE(fixture::readFile(wadPath, &wad));
    uint32_t count = fixture::le32(&wad[4]), dir = fixture::le32(&wad[8]);
    ASSERT_GE(count, 2u);
    unsigned char *last = &wad[dir + (count - 1) * 16], *before = last - 16;
    ASSERT_EQ(std::string((const char *)last + 8, 8), "TKORIGIN");
    std::swap_ranges(last, last + 16, before);
    ASSERT_TRUE(fixture::writeFile(wadPath, wad));
}

// On a WAD whose sounds tkins has changed, the home's defaults are the
// sounds the WAD had before: restoring them (as Tonekiln's restore runs
// tkins) gives back the original WAD. When the original cannot be told,
// --init refuses and says why.
TEST(TkinsInit, TakesTheOriginalSoundsOfAWadTkinsChanged)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    ASSERT_TRUE(sox("-n -r 22050 '" + (w.dir / "t.wav") + "' synth 0.3 sine 700"));
    for (const char *number : { "01", "61" })
        ASSERT_EQ(runIn(w.dir.path, { number, "-s", "t.wav", "-x", "-q" }).status, 0) << number;
    ASSERT_FALSE(w.now() == w.original);
    TempDir pristine;
    ASSERT_TRUE(fixture::writeFile(pristine / "DOOM.WAD", w.original));
    ASSERT_EQ(runIn(pristine.path, { "--defaults", "defaults", "-q" }).status, 0);

    RunResult r = runIn(w.dir.path, { "--init", "home" });
    ASSERT_EQ(r.status, 0) << describe(r);
    std::map<std::string, std::string> home = snapshot(w.dir / "home");
    for (const DoomSound &s : SOUNDS) {
        std::string name = std::string(s.lump) + ".WAV";
        EXPECT_TRUE(home[name] == slurp(pristine / ("defaults/" + name))) << name << " is not DOOM's own";
    }
    for (const char *number : { "01", "61" }) {
        std::string wav =
            w.dir / ("home/" + std::string(number == std::string("01") ? "DSPISTOL" : "DSGETPOW") + ".WAV");
        r = runIn(w.dir / "home", { number, "-s", wav, "-x", "-q" });
        ASSERT_EQ(r.status, 0) << describe(r);
    }
    r = runIn(w.dir / "home", { "-l" });
    EXPECT_EQ(r.out.find("changed"), std::string::npos) << r.out;
    EXPECT_TRUE(w.now() == w.original) << "the restored defaults are not the WAD's original sounds";

    // Rebuilt by another program after tkins changed it: the original
    // sounds cannot be told from the marker any more.
    ASSERT_EQ(runIn(w.dir.path, { "01", "-s", "t.wav", "-x", "-q" }).status, 0);
    hideMarker(w.wad);
    std::map<std::string, std::string> before = snapshot(w.dir.path);
    r = runIn(w.dir.path, { "--init", "rebuilt" });
    EXPECT_EQ(r.status, 3) << describe(r);
    expectOneErrorLine(r);
    EXPECT_NE(r.err.find("another program has rebuilt the file"), std::string::npos) << r.err;
    EXPECT_TRUE(snapshot(w.dir.path) == before) << "something was written";
}

// ---- Two at once -----------------------------------------------------------

// Two runs with different WADs into one new directory (or one empty one),
// started together, round after round: one makes the whole home, the other
// says it wrote nothing and indeed leaves nothing of its own, in the home
// or beside it.
TEST(TkinsInit, TwoAtOnceIntoOneNewDirectoryNeverMix)
{
    WadDir one(fixture::FREEDOOM1), two(fixture::FREEDOOM2);
    NEED_FREEDOOM(one);
    NEED_FREEDOOM(two);
    const WadDir *wads[2] = { &one, &two };
    std::map<std::string, std::string> defaults[2];
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(runIn(wads[i]->dir.path, { "--defaults", "defaults", "-q" }).status, 0);
        defaults[i] = snapshot(wads[i]->dir / "defaults");
    }
    for (int round = 0; round < 8; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir place;
        std::string home = place / "home";
        // Every other round into an empty directory that exists already.
        if (round % 2 == 1) {
            ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
        }
        RunResult results[2];
        std::thread runs[2];
        for (int i = 0; i < 2; i++)
            runs[i] = std::thread([&, i] {
                results[i] = runIn(place.path, { "--init", home, "--wad", wads[i]->wad });
            });
        for (std::thread &t : runs)
            t.join();
        ASSERT_EQ((results[0].status == 0) + (results[1].status == 0), 1) << describe(results[0]) << "\n"
                                                                          << describe(results[1]);
        int winner = results[0].status == 0 ? 0 : 1;
        const RunResult &lost = results[1 - winner];
        expectOneErrorLine(lost);
        EXPECT_TRUE(lost.err.find("nothing written") != std::string::npos ||
                    lost.err.find("nothing changed") != std::string::npos)
            << lost.err;
        std::map<std::string, std::string> made = snapshot(home);
        ASSERT_EQ(namesOf(made), homeNames(wads[winner]->original));
        EXPECT_EQ(made["DOOM.WAD"], "-> " + realPath(wads[winner]->wad));
        for (const DoomSound *s : heldSounds(wads[winner]->original)) {
            std::string name = std::string(s->lump) + ".WAV";
            EXPECT_TRUE(made[name] == defaults[winner][name]) << name << " is not the winner's";
        }
        EXPECT_EQ(namesOf(snapshot(place.path)).size(), 1 + homeNames(wads[winner]->original).size())
            << "left beside the home";
    }
}

// ---- A full disk under a new home ---------------------------------------

// True once this process has a mount namespace of its own (root only), so
// nothing it mounts is seen outside it or outlives it.
bool privateMounts(std::string *why)
{
    if (geteuid() != 0) {
        *why = "not running as root";
        return false;
    }
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *why = std::string("no private mount namespace: ") + strerror(errno);
        return false;
    }
    return true;
}

// A tmpfs of size (mount's size= option) made at disk, a new directory, in
// a mount namespace of this process's own; false with why when this
// process may not have one (the test skips then). A directory that cannot
// be made fails the test.
bool mountPrivateTmpfs(const std::string &disk, const char *size, std::string *why)
{
    if (!privateMounts(why))
        return false;
    if (mkdir(disk.c_str(), 0755) != 0) {
        ADD_FAILURE() << "cannot make " << disk << ": " << strerror(errno);
        *why = "no directory to mount on";
        return false;
    }
    std::string options = std::string("size=") + size + ",mode=0755";
    if (mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        *why = std::string("cannot mount a tmpfs: ") + strerror(errno);
        return false;
    }
    return true;
}

TEST(TkinsInit, AFullDiskLeavesNoHalfMadeHome)
{
    WadDir w;
    NEED_FREEDOOM(w);
    // Room for the data files and some sounds, not for all 61 (1.2 MB).
    std::string disk = w.dir / "disk", why;
    if (!mountPrivateTmpfs(disk, "256k", &why))
        GTEST_SKIP() << why;
    // A new home on the full disk, and the disk's root as the home; the
    // defaults alone into a new directory there.
    const std::vector<std::vector<std::string>> runs = { { "--init", "disk/home" },
                                                         { "--init", "disk" },
                                                         { "--defaults", "disk/sounds" } };
    for (const std::vector<std::string> &args : runs) {
        const std::string &dir = args[1];
        RunResult r = runIn(w.dir.path, args);
        EXPECT_EQ(r.status, 4) << dir << "\n" << describe(r);
        expectOneErrorLine(r);
        EXPECT_TRUE(snapshot(disk).empty())
            << dir << ": left " << namesOf(snapshot(disk)).size() << " entries behind";
    }
    umount2(disk.c_str(), MNT_DETACH);
}

// ---- A hard link to a packaged WAD -----------------------------------------

// In a mount namespace of its own, a tmpfs stands in for the packaged
// files: its doom/ over /usr/share/games/doom, its local/ over /usr/local,
// where another game's data folder holds extra.wad.
// A hard link elsewhere on it to either WAD writes the packaged file: it is
// refused without --copy; a WAD with two links of the user's own is not.
TEST(TkinsInit, RefusesAHardLinkToAPackagedWad)
{
    WadDir w;
    NEED_FREEDOOM(w);
    std::string disk = w.dir / "disk", why;
    if (!mountPrivateTmpfs(disk, "256m", &why))
        GTEST_SKIP() << why;
    for (const char *d :
         { "doom", "local", "local/share", "local/share/games", "local/share/games/heretic", "mine" })
        ASSERT_EQ(mkdir((disk + "/" + d).c_str(), 0755), 0) << d;
    ASSERT_TRUE(fixture::writeFile(disk + "/doom/freedoom1.wad", w.original));
    ASSERT_TRUE(fixture::writeFile(disk + "/local/share/games/heretic/extra.wad", w.original));
    ASSERT_TRUE(fixture::writeFile(disk + "/mine/own.wad", w.original));
    const std::pair<std::string, std::string> binds[] = {
        { disk + "/doom", "/usr/share/games/doom" },
        { disk + "/local", "/usr/local" },
    };
    for (const auto &b : binds) {
        struct stat st;
        if (stat(b.second.c_str(), &st) != 0 ||
            mount(b.first.c_str(), b.second.c_str(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "cannot bind " << b.second << ": " << strerror(errno);
    }
    ASSERT_EQ(link((disk + "/doom/freedoom1.wad").c_str(), (disk + "/mine/DOOM.WAD").c_str()), 0);
    ASSERT_EQ(
        link((disk + "/local/share/games/heretic/extra.wad").c_str(), (disk + "/mine/extra.wad").c_str()), 0);
    ASSERT_EQ(link((disk + "/mine/own.wad").c_str(), (disk + "/mine/own-too.wad").c_str()), 0);
    struct Case {
        const char *wad;
        const char *packaged;  // null: accepted
    };
    const Case cases[] = {
        { "DOOM.WAD", "/usr/share/games/doom/freedoom1.wad" },
        { "extra.wad", "/usr/local/share/games/heretic/extra.wad" },
        { "own-too.wad", nullptr },
    };
    for (const Case &c : cases) {
        std::string wad = disk + "/mine/" + c.wad;
        std::map<std::string, std::string> before = snapshot(disk + "/mine");
        RunResult r = runIn(disk, { "--init", std::string("home-") + c.wad, "--wad", wad });
        if (!c.packaged) {
            EXPECT_EQ(r.status, 0) << c.wad << "\n" << describe(r);
            continue;
        }
        EXPECT_EQ(r.status, 4) << c.wad << "\n" << describe(r);
        expectOneErrorLine(r);
        EXPECT_NE(r.err.find("is a hard link to " + std::string(c.packaged)), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("add --copy"), std::string::npos) << r.err;
        EXPECT_TRUE(snapshot(disk + "/mine") == before) << c.wad << ": something was written";
        EXPECT_FALSE(fixture::fileExists(disk + "/home-" + c.wad));
        // A copy never writes the packaged file.
        r = runIn(disk, { "--init", std::string("copy-") + c.wad, "--copy", "--wad", wad });
        EXPECT_EQ(r.status, 0) << c.wad << "\n" << describe(r);
    }
    for (const auto &b : binds)
        umount2(b.second.c_str(), MNT_DETACH);
    umount2(disk.c_str(), MNT_DETACH);
}

// ---- --pwad -----------------------------------------------------------------

// The DS lumps of wad (the last of each name) whose bytes differ from
// original's, in wad's directory order: what the PWAD must hold.
std::vector<std::pair<std::string, Bytes>> changedSounds(const Bytes &wad, const Bytes &original)
{
    std::vector<std::pair<std::string, Bytes>> changed;
    std::vector<Lump> lumps = fixture::wadLumps(wad);
    for (size_t i = 0; i < lumps.size(); i++) {
        const std::string &name = lumps[i].name;
        if (name.compare(0, 2, "DS") != 0)
            continue;
        bool later = false;
        for (size_t j = i + 1; j < lumps.size(); j++)
            later = later || lumps[j].name == name;
        Bytes now, was;
        if (later || !fixture::lumpBytes(wad, name, &now))
            continue;
        if (!fixture::lumpBytes(original, name, &was) || now != was)
            changed.push_back({ name, now });
    }
    return changed;
}

// A PWAD's bytes as laid out: header, data from byte 12, the directory
// last; its lumps in order.
void expectPwad(const Bytes &pwad, const std::vector<std::pair<std::string, Bytes>> &lumps)
{
    ASSERT_GE(pwad.size(), 12u);
    EXPECT_EQ(std::string(pwad.begin(), pwad.begin() + 4), "PWAD");
    std::vector<Lump> dir = fixture::wadLumps(pwad);
    ASSERT_EQ(dir.size(), lumps.size());
    size_t dataSize = 0;
    for (size_t i = 0; i < lumps.size(); i++) {
        EXPECT_EQ(dir[i].name, lumps[i].first) << i;
        EXPECT_EQ(dir[i].offset, 12 + dataSize) << dir[i].name;
        Bytes data;
        ASSERT_TRUE(fixture::lumpBytes(pwad, dir[i].name, &data));
        EXPECT_TRUE(data == lumps[i].second) << dir[i].name;
        dataSize += lumps[i].second.size();
    }
    EXPECT_EQ(fixture::le32(&pwad[8]), 12 + dataSize);
    EXPECT_EQ(pwad.size(), 12 + dataSize + 16 * lumps.size());
}

TEST(TkinsPwad, HoldsExactlyTheSoundLumpsThatDifferFromTheOriginal)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    ASSERT_TRUE(sox("-n -r 22050 '" + (w.dir / "a.wav") + "' synth 0.3 sine 500"));
    ASSERT_TRUE(sox("-n -r 44100 '" + (w.dir / "b.wav") + "' synth 0.2 sine 1500"));
    // Two of the 61, one DS lump beyond them, and one changed and put back.
    const std::vector<std::vector<std::string>> steps = {
        { "61", "-s", "a.wav", "-x" },
        { "01", "-s", "b.wav", "-x" },
        { "-n", "DSCYBSIT", "-s", "a.wav", "-x" },
        { "02", "-e", "shotgun.wav" },
        { "02", "-s", "b.wav", "-x" },
        { "02", "-s", "shotgun.wav", "-x" },
    };
    for (const std::vector<std::string> &args : steps)
        ASSERT_EQ(runIn(w.dir.path, args).status, 0) << args[0] << " " << args[1];
    std::vector<std::pair<std::string, Bytes>> expected = changedSounds(w.now(), w.original);
    std::vector<std::string> names;
    for (auto &l : expected)
        names.push_back(l.first);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, (std::vector<std::string>{ "DSCYBSIT", "DSGETPOW", "DSPISTOL" }));

    // An old file of that name is replaced whole.
    ASSERT_TRUE(fixture::writeFile(w.dir / "MYSOUNDS.WAD", "old", 3));
    Bytes before = w.now();
    RunResult r = runIn(w.dir.path, { "--pwad", "MYSOUNDS.WAD" });
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("3 changed sounds"), std::string::npos) << r.out;
    Bytes pwad;
    ASSERT_TRUE(fixture::readFile(w.dir / "MYSOUNDS.WAD", &pwad));
    expectPwad(pwad, expected);
    EXPECT_TRUE(w.now() == before) << "--pwad changed the WAD";
    std::vector<std::string> left = namesOf(snapshot(w.dir.path));
    for (const std::string &n : left)
        EXPECT_EQ(n.find(".tkins-"), std::string::npos) << n;
    // tkins reads it back as a WAD of its own: the pistol extracts.
    r = runIn(w.dir.path, { "-n", "DSPISTOL", "-e", "p.wav", "--wad", "MYSOUNDS.WAD" });
    EXPECT_EQ(r.status, 0) << describe(r);
}

TEST(TkinsPwad, NothingChangedWritesNothing)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    RunResult r = runIn(w.dir.path, { "--pwad", "out.wad" });
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("nothing written"), std::string::npos) << r.out;
    EXPECT_FALSE(fixture::fileExists(w.dir / "out.wad"));
    // Changed, then every sound back as it was (the WAD updated twice): an
    // older PWAD of that name is left alone.
    ASSERT_TRUE(sox("-n -r 22050 '" + (w.dir / "a.wav") + "' synth 0.3 sine 500"));
    ASSERT_EQ(runIn(w.dir.path, { "05", "-e", "bfg.wav" }).status, 0);
    ASSERT_EQ(runIn(w.dir.path, { "05", "-s", "a.wav", "-x" }).status, 0);
    ASSERT_EQ(runIn(w.dir.path, { "05", "-s", "bfg.wav", "-x" }).status, 0);
    ASSERT_TRUE(fixture::writeFile(w.dir / "out.wad", "old", 3));
    r = runIn(w.dir.path, { "--pwad", "out.wad", "-q" });
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(slurp(w.dir / "out.wad"), "old");
}

TEST(TkinsPwad, ErrorsLeaveTheWadAndTheOutputAsTheyWere)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    ASSERT_TRUE(sox("-n -r 22050 '" + (w.dir / "a.wav") + "' synth 0.3 sine 500"));
    ASSERT_EQ(runIn(w.dir.path, { "01", "-s", "a.wav", "-x", "-q" }).status, 0);
    ASSERT_EQ(mkdir((w.dir / "adir").c_str(), 0755), 0);
    ASSERT_EQ(symlink("DOOM.WAD", (w.dir / "link.wad").c_str()), 0);
    ASSERT_TRUE(fixture::writeFile(w.dir / "junk.wad", "JUNK and more junk", 18));
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // The WAD itself under any name it can be reached by would be replaced
    // by the PWAD: refused.
    const Case cases[] = {
        { { "--pwad", "DOOM.WAD" }, 1 },
        { { "--pwad", "doom.wad" }, 1 },
        { { "--pwad", "link.wad" }, 1 },
        { { "--pwad", "c:" + w.dir.path + "/DOOM.WAD" }, 1 },
        { { "--pwad", "no/such/dir/out.wad" }, 4 },
        { { "--pwad", "adir" }, 4 },
        { { "--pwad", "out.wad", "--wad", "junk.wad" }, 3 },
        { { "--pwad", "out.wad", "--wad", "missing.wad" }, 3 },
        { { "--pwad", "out.wad", "-x" }, 1 },
        { { "--pwad", "out.wad", "--init", "home" }, 1 },
    };
    Bytes before = w.now();
    std::map<std::string, std::string> files = snapshot(w.dir.path);
    for (const Case &c : cases) {
        RunResult r = runIn(w.dir.path, c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1] << "\n" << describe(r);
        expectOneErrorLine(r);
        EXPECT_TRUE(snapshot(w.dir.path) == files) << c.args[1] << ": something was written";
    }
    EXPECT_TRUE(w.now() == before);
}

}  // namespace
