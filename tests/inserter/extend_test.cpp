// tkins --extend with the built program: a home of today (61 slots, the
// user's own list) on a copy of freedoom2 gets the 46 other sounds, its
// list kept byte for byte; a second run changes nothing; a file in the
// way, a directory that is no home and a list Tonekiln would reject are
// refused with nothing changed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "inserter/sounds.h"
#include "tests/inserter/inserter_fixture.h"

using fixture::describe;
using fixture::expectOneErrorLine;
using fixture::RunResult;
using fixture::runTkins;
using fixture::shipped;
using fixture::slurp;
using fixture::WadDir;

namespace {

const std::string E = fixture::LIST_END;

void put(const std::string &path, const std::string &text)
{
    ASSERT_TRUE(fixture::writeFile(path, text.data(), text.size())) << path;
}

// Every file of dir with its bytes (links as "-> target").
std::map<std::string, std::string> files(const std::string &dir)
{
    std::map<std::string, std::string> all;
    DIR *d = opendir(dir.c_str());
    while (struct dirent *e = d ? readdir(d) : nullptr) {
        std::string name = e->d_name, path = dir + "/" + name;
        struct stat st;
        if (name == "." || name == ".." || lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            char target[4096] = {};
            all[name] =
                "-> " +
                std::string(target, (size_t)std::max<ssize_t>(0, readlink(path.c_str(), target, 4095)));
        } else {
            all[name] = slurp(path);
        }
    }
    if (d)
        closedir(d);
    return all;
}

// A home of today in w's directory "home": the shipped sounds.dat and
// wav.bak, a list of the user's own, DOOM.WAD a link to w's WAD.
std::string oldHome(const WadDir &w, const std::string &list)
{
    std::string home = w.dir / "home";
    EXPECT_EQ(mkdir(home.c_str(), 0755), 0);
    put(home + "/sounds.dat", shipped("sounds.dat"));
    put(home + "/wav.bak", shipped("wav.bak"));
    put(home + "/wavlist.dat", list);
    EXPECT_EQ(symlink(w.wad.c_str(), (home + "/DOOM.WAD").c_str()), 0);
    return home;
}

TEST(TkinsExtend, GivesAHomeOfTodayEverySoundOfItsWadKeepingItsList)
{
    WadDir w(fixture::FREEDOOM2);
    NEED_FREEDOOM(w);
    const std::string list = fixture::listWithOwnEntry();
    std::string home = oldHome(w, list);
    RunResult r = runTkins(w.dir.path, { "--extend", "home" });
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("46 new slots"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("107 slots in all"), std::string::npos) << r.out;
    std::map<std::string, std::string> after = files(home);
    EXPECT_EQ(after["wavlist.dat"].substr(0, list.size()), list)
        << "the user's list is not kept byte for byte";
    std::string dat = shipped("sounds.dat"), blocks;
    for (int i = ORIGINAL_SOUND_COUNT; i < SOUND_COUNT; i++) {
        char line[SOUNDS_DAT_LINE_SIZE];
        formatSoundsDatLine(i, line, sizeof line);
        dat += std::string(line) + "\r\n";
        blocks += "*" + std::string(SOUNDS[i].lump) + ".WAV" + E + E + "DOOM default sound" + E + "]" + E;
    }
    EXPECT_EQ(after["sounds.dat"], dat);
    EXPECT_EQ(after["wavlist.dat"], list + blocks);
    EXPECT_EQ(after["wav.bak"], shipped("wav.bak") + blocks);
    // The new slots' default files are those --defaults writes.
    ASSERT_EQ(runTkins(w.dir.path, { "--defaults", "defaults", "-q" }).status, 0);
    std::map<std::string, std::string> defaults = files(w.dir / "defaults");
    for (int i = ORIGINAL_SOUND_COUNT; i < SOUND_COUNT; i++) {
        std::string name = std::string(SOUNDS[i].lump) + ".WAV";
        EXPECT_TRUE(after[name] == defaults[name]) << name;
    }
    EXPECT_EQ(after.size(), 4u + 46u) << "no more files than the new default sounds";
    EXPECT_TRUE(w.now() == w.original) << "--extend changed the WAD";

    // Again: nothing to add, nothing written.
    r = runTkins(w.dir.path, { "--extend", "home" });
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("nothing changed"), std::string::npos) << r.out;
    EXPECT_TRUE(files(home) == after);

    // --init over it refuses and names --extend.
    r = runTkins(w.dir.path, { "--init", "home" });
    EXPECT_EQ(r.status, 1) << describe(r);
    expectOneErrorLine(r);
    EXPECT_NE(r.err.find("tkins --extend home"), std::string::npos) << r.err;
}

// A freedoom1 home (67 slots) on DOOM II's sounds: the 40 it lacks take
// their places by number; --wad names the WAD.
TEST(TkinsExtend, AFreedoomOneHomeTakesDoomTwosSounds)
{
    WadDir one(fixture::FREEDOOM1), two(fixture::FREEDOOM2);
    NEED_FREEDOOM(one);
    NEED_FREEDOOM(two);
    ASSERT_EQ(runTkins(one.dir.path, { "--init", "home", "-q" }).status, 0);
    ASSERT_EQ(runTkins(two.dir.path, { "--init", "home", "-q" }).status, 0);
    RunResult r = runTkins(one.dir.path, { "--extend", "home", "--wad", two.wad });
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("40 new slots"), std::string::npos) << r.out;
    std::map<std::string, std::string> extended = files(one.dir / "home"), made = files(two.dir / "home");
    for (const char *name : { "sounds.dat", "wavlist.dat", "wav.bak" })
        EXPECT_EQ(extended[name], made[name]) << name << " is not what --init makes for DOOM II";
}

TEST(TkinsExtend, RefusesAndChangesNothing)
{
    WadDir w(fixture::FREEDOOM2);
    NEED_FREEDOOM(w);
    std::string home = oldHome(w, fixture::listWithOwnEntry());
    std::string broken = fixture::listWithOwnEntry();
    broken[broken.find("*DSPLASMA")] = 'X';
    const struct {
        const char *name;
        const char *file;  // put into the home first
        std::string text;
        int status;
        const char *why;
    } cases[] = {
        { "the user's own DSDSHTGN.WAV", "dsdshtgn.wav", "my super shotgun", 1,
          "already holds dsdshtgn.wav" },
        { "a list Tonekiln rejects", "wavlist.dat", broken, 3, "wavlist.dat: slot 4, entry 0: no mark" },
        { "a sounds.dat of 60 lines", "sounds.dat",
          shipped("sounds.dat").substr(0, shipped("sounds.dat").rfind("61.")), 3, "60 lines" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> original = files(home);
        put(home + "/" + c.file, c.text);
        std::map<std::string, std::string> before = files(home);
        RunResult r = runTkins(w.dir.path, { "--extend", "home" });
        EXPECT_EQ(r.status, c.status) << describe(r);
        expectOneErrorLine(r);
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        EXPECT_TRUE(files(home) == before) << "something was written";
        // The home as it was for the next case.
        for (const auto &f : files(home)) {
            if (!original.count(f.first))
                unlink((home + "/" + f.first).c_str());
            else if (f.second != original[f.first])
                put(home + "/" + f.first, original[f.first]);
        }
    }
    ASSERT_EQ(mkdir((w.dir / "empty").c_str(), 0755), 0);
    RunResult r = runTkins(w.dir.path, { "--extend", "empty", "--wad", w.wad });
    EXPECT_EQ(r.status, 1) << describe(r);
    expectOneErrorLine(r);
    EXPECT_NE(r.err.find("holds no Tonekiln home"), std::string::npos) << r.err;
    EXPECT_TRUE(files(w.dir / "empty").empty());
}

}  // namespace
