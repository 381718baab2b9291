// Homes that keep their IWAD, with the built tkins on a copy of Freedoom
// and on the packaged Freedoom itself: the sounds go into SOUNDS.WAD and
// out again, the IWAD's SHA-1 and modification time checked after every
// step, the PWAD read back by the project's WAD reader and the tests' own;
// -l, -e, --revert there; --keep-iwad DIR on a home whose sounds went into
// its WAD; and writers killed while they make and update SOUNDS.WAD.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "inserter/modes.h"
#include "inserter/sounds.h"
#include "inserter/wad.h"
#include "inserter/wad_commit.h"
#include "platform/dos.h"
#include "platform/home_record.h"
#include "platform/trusted_file.h"
#include "tests/inserter/inserter_fixture.h"
#include "tests/inserter/killed_writer.h"
#include "tests/support/file_faults.h"

using fixture::Bytes;
using fixture::describe;
using fixture::RunResult;
using fixture::runTkins;
using fixture::TempDir;
using fixture::WadDir;

namespace {

// The SHA-1 of a file (sha1sum's), and its modification time to the
// nanosecond: what a file that was never written keeps.
struct FileSeal {
    std::string sha1;
    long long mtimeNs;
};

FileSeal sealOf(const std::string &path, bool withSha1 = true)
{
    FileSeal seal = { "", -1 };
    std::string cmd = "sha1sum '" + path + "'";
    FILE *p = withSha1 ? popen(cmd.c_str(), "r") : nullptr;
    char line[256] = "";
    if (p && fgets(line, sizeof line, p))
        seal.sha1 = std::string(line, strcspn(line, " "));
    if (p)
        pclose(p);
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        seal.mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return seal;
}

void expectSealed(const std::string &path, const FileSeal &seal, const char *after)
{
    FileSeal now = sealOf(path);
    EXPECT_EQ(now.sha1, seal.sha1) << path << " changed after " << after;
    EXPECT_EQ(now.mtimeNs, seal.mtimeNs) << path << "'s modification time changed after " << after;
}

// A WAD as the project's reader opens it: type, and the lump named name
// (empty and false when it holds none).
struct WadView {
    bool opened;
    std::string type;
    int lumpCount;
};

WadView viewWad(const std::string &path, const char *name, Bytes *lump)
{
    WadView view = { false, "", 0 };
    Wad wad;
    char why[256];
    lump->clear();
    if (openWad(path.c_str(), false, &wad, why, sizeof why) != INSERT_OK)
        return view;
    view.opened = true;
    view.type = wad.type;
    view.lumpCount = wad.lumpCount;
    int index = findLump(&wad, name);
    unsigned char *data = nullptr;
    uint32_t size = 0;
    if (index >= 0 && readLump(&wad, index, &data, &size))
        lump->assign(data, data + size);
    free(data);
    closeWad(&wad);
    return view;
}

// The lump tkins makes of a sound file, as it writes it into a WAD: the
// sound put into a scratch copy of Freedoom, read back.
Bytes lumpMadeOf(const std::string &wav, int number)
{
    WadDir scratch;
    char nn[3];
    snprintf(nn, sizeof nn, "%02d", number);
    RunResult r = runTkins(scratch.dir.path, { nn, "-s", wav, "-x", "-q" });
    EXPECT_EQ(r.status, 0) << describe(r);
    Bytes lump;
    fixture::lumpBytes(scratch.now(), SOUNDS[number - 1].lump, &lump);
    return lump;
}

// The row of sound nn ("01") in the output of -l, without its line end.
std::string listRow(const std::string &list, const char *nn)
{
    size_t at = list.find(std::string("\n") + nn + " ");
    if (at == std::string::npos)
        return "";
    size_t end = list.find('\n', at + 1);
    return list.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

// A home that keeps iwad, made by tkins --init --keep-iwad in parent/home,
// and two tones to apply.
struct KeptHome {
    std::string home;
    std::string pwad;
    std::string toneA;  // 1500 Hz
    std::string toneB;  // 2500 Hz
};

bool makeKeptHome(const TempDir &parent, const std::string &iwad, KeptHome *h)
{
    h->home = parent / "home";
    h->pwad = h->home + "/" HOME_PWAD_NAME;
    h->toneA = parent / "a.wav";
    h->toneB = parent / "b.wav";
    RunResult r = runTkins(parent.path, { "--init", h->home, "--wad", iwad, "--keep-iwad" });
    EXPECT_EQ(r.status, 0) << describe(r);
    return r.status == 0 && fixture::sox("-n -r 11025 -c 1 -b 16 " + h->toneA + " synth 0.4 sine 1500") &&
           fixture::sox("-n -r 11025 -c 1 -b 16 " + h->toneB + " synth 0.3 sine 2500");
}

// Apply, restore and apply again in the home that keeps iwad, the IWAD
// sealed after each; SOUNDS.WAD read back each time.
void applyRestoreApply(const std::string &iwad, const TempDir &parent)
{
    FileSeal seal = sealOf(iwad);
    KeptHome h;
    ASSERT_TRUE(makeKeptHome(parent, iwad, &h));
    expectSealed(iwad, seal, "--init --keep-iwad");
    char real[PATH_MAX];
    ASSERT_NE(realpath(iwad.c_str(), real), nullptr);
    EXPECT_NE(fixture::slurp(h.home + "/" HOME_RECORD_NAME).find(std::string("iwad=") + real + "\n"),
              std::string::npos);
    EXPECT_FALSE(fixture::fileExists(h.home + "/DOOM.WAD")) << "the home has no link to write through";
    EXPECT_FALSE(fixture::fileExists(h.pwad)) << "made by the first sound";

    Bytes lumpA = lumpMadeOf(h.toneA, 1);
    Bytes lumpB = lumpMadeOf(h.toneB, 1);
    Bytes lumpB5 = lumpMadeOf(h.toneB, 5);

    // Apply: SOUNDS.WAD is made, holding the sound and nothing else.
    RunResult r = runTkins(h.home, { "01", "-s", h.toneA, "-x" });
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("the IWAD stays as it is"), std::string::npos) << r.out;
    expectSealed(iwad, seal, "the first apply");
    Bytes in;
    WadView view = viewWad(h.pwad, "DSPISTOL", &in);
    ASSERT_TRUE(view.opened);
    EXPECT_EQ(view.type, "PWAD");
    EXPECT_EQ(view.lumpCount, 1);
    EXPECT_EQ(in, lumpA);
    Bytes file;
    ASSERT_TRUE(fixture::readFile(h.pwad, &file));
    ASSERT_GE(file.size(), 12u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "PWAD");
    Bytes ours;
    ASSERT_TRUE(fixture::lumpBytes(file, "DSPISTOL", &ours)) << "the tests' own reader finds it";
    EXPECT_EQ(ours, lumpA);

    // Restore (the slot's default, DSPISTOL.WAV, the IWAD's own sound):
    // taken out again; SOUNDS.WAD stays a PWAD with no sound in it.
    r = runTkins(h.home, { "01", "-s", "DSPISTOL.WAV", "-x" });
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("took DSPISTOL"), std::string::npos) << r.out;
    expectSealed(iwad, seal, "the restore");
    view = viewWad(h.pwad, "DSPISTOL", &in);
    ASSERT_TRUE(view.opened) << "an empty SOUNDS.WAD is still a valid PWAD";
    EXPECT_EQ(view.type, "PWAD");
    EXPECT_EQ(view.lumpCount, 0);
    EXPECT_TRUE(in.empty());
    // The same again writes nothing.
    r = runTkins(h.home, { "01", "-s", "DSPISTOL.WAV", "-x" });
    EXPECT_NE(r.out.find("nothing to write"), std::string::npos) << r.out;

    // Apply again, two sounds.
    ASSERT_EQ(runTkins(h.home, { "01", "-s", h.toneB, "-x", "-q" }).status, 0);
    ASSERT_EQ(runTkins(h.home, { "05", "-s", h.toneB, "-x", "-q" }).status, 0);
    expectSealed(iwad, seal, "applying again");
    view = viewWad(h.pwad, "DSPISTOL", &in);
    EXPECT_EQ(view.lumpCount, 2);
    EXPECT_EQ(in, lumpB);
    viewWad(h.pwad, "DSBFG", &in);
    EXPECT_EQ(in, lumpB5);

    // -l tells what the engine plays and where it comes from; -e gives it.
    r = runTkins(h.home, { "-l" });
    ASSERT_EQ(r.status, 0) << describe(r);
    std::string row01 = listRow(r.out, "01");
    std::string row02 = listRow(r.out, "02");
    EXPECT_NE(row01.find(HOME_PWAD_NAME), std::string::npos) << r.out;
    EXPECT_NE(row02.find("IWAD"), std::string::npos) << r.out;
    // The state comes last, as in every -l (Tonekiln reads it at start-up).
    EXPECT_EQ(row01.substr(row01.size() - 9), "  changed") << r.out;
    EXPECT_EQ(row02.substr(row02.size() - 10), "  original") << r.out;
    EXPECT_NE(r.out.find(std::string("IWAD ") + real + " (only read)"), std::string::npos) << r.out;
    std::string out = parent / "out.wav";
    ASSERT_EQ(runTkins(h.home, { "01", "-e", out }).status, 0);
    ASSERT_EQ(runTkins(h.home, { "02", "-s", out, "-x", "-q" }).status, 0);
    viewWad(h.pwad, "DSSHOTGN", &in);
    EXPECT_EQ(in, lumpB) << "the extracted sound is the PWAD's, and goes back exactly";

    // --revert has nothing to do and says so.
    r = runTkins(h.home, { "--revert" });
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("was never changed"), std::string::npos) << r.out;
    expectSealed(iwad, seal, "the whole story");
}

TEST(PwadHome, ApplyRestoreApplyOnACopyLeaveTheIwadAsItWas)
{
    WadDir w;
    NEED_FREEDOOM(w);
    NEED_SOX();
    // An old modification time, so that any write would show.
    struct timeval old[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
    ASSERT_EQ(utimes(w.wad.c_str(), old), 0);
    applyRestoreApply(w.wad, w.dir);
    EXPECT_EQ(w.now(), w.original);
}

TEST(PwadHome, ThePackagedFreedoomIsTakenAsItIsAndOnlyRead)
{
    if (!fixture::fileExists(fixture::FREEDOOM1))
        GTEST_SKIP() << "Freedoom is not installed (Debian package freedoom)";
    NEED_SOX();
    TempDir parent;
    applyRestoreApply(fixture::FREEDOOM1, parent);
}

TEST(PwadHome, AMissingIwadOrABadRecordIsOneLineAndStatusThree)
{
    WadDir w;
    NEED_FREEDOOM(w);
    NEED_SOX();
    KeptHome h;
    ASSERT_TRUE(makeKeptHome(w.dir, w.wad, &h));
    std::string away = w.dir / "away.wad";
    ASSERT_EQ(rename(w.wad.c_str(), away.c_str()), 0);
    for (const std::vector<std::string> &args : { std::vector<std::string>{ "-l" },
                                                  { "01", "-s", h.toneA, "-x" },
                                                  { "01", "-p" },
                                                  { "--revert" } }) {
        RunResult r = runTkins(h.home, args);
        EXPECT_EQ(r.status, 3) << describe(r);
        fixture::expectOneErrorLine(r);
        EXPECT_NE(r.err.find("the IWAD this home keeps is gone: " + w.wad), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fixture::fileExists(h.pwad));
    ASSERT_EQ(rename(away.c_str(), w.wad.c_str()), 0);

    ASSERT_TRUE(fixture::writeFile(h.home + "/" HOME_RECORD_NAME, "iwad=relative.wad\n", 18));
    RunResult r = runTkins(h.home, { "-l" });
    EXPECT_EQ(r.status, 3) << describe(r);
    fixture::expectOneErrorLine(r);
    EXPECT_NE(r.err.find("not absolute"), std::string::npos) << r.err;

    // --wad names a home by its directory, from anywhere.
    ASSERT_TRUE(fixture::writeFile(h.home + "/" HOME_RECORD_NAME, "iwad=" + w.wad + "\n"));
    r = runTkins(w.dir.path, { "-l", "--wad", h.home });
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("PWAD " + h.pwad), std::string::npos) << r.out;
}

TEST(PwadHome, InitRefusesAWadTkinsChangedAndCopyWithKeepIwad)
{
    WadDir w;
    NEED_FREEDOOM(w);
    NEED_SOX();
    std::string tone = w.dir / "t.wav";
    ASSERT_TRUE(fixture::sox("-n -r 11025 -c 1 " + tone + " synth 0.2 sine 700"));
    ASSERT_EQ(runTkins(w.dir.path, { "01", "-s", tone, "-x", "-q" }).status, 0);
    RunResult r = runTkins(w.dir.path, { "--init", "home", "--keep-iwad" });
    EXPECT_EQ(r.status, 3) << describe(r);
    fixture::expectOneErrorLine(r);
    EXPECT_NE(r.err.find("holds sounds tkins changed"), std::string::npos) << r.err;
    EXPECT_FALSE(fixture::fileExists(w.dir / "home"));

    r = runTkins(w.dir.path, { "--init", "home", "--keep-iwad", "--copy" });
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_FALSE(fixture::fileExists(w.dir / "home"));
}

// ---- --keep-iwad DIR -----------------------------------------------------------

TEST(KeepIwad, MovesTheChangedSoundsAndGivesTheWadBackBitForBit)
{
    WadDir w;
    NEED_FREEDOOM(w);
    NEED_SOX();
    for (bool copy : { false, true }) {
        SCOPED_TRACE(copy ? "--copy" : "a link");
        TempDir parent;
        std::string home = parent / "home";
        std::vector<std::string> init = { "--init", home, "--wad", w.wad, "-q" };
        if (copy)
            init.push_back("--copy");
        ASSERT_EQ(runTkins(parent.path, init).status, 0);
        std::string wad = copy ? home + "/DOOM.WAD" : w.wad;
        Bytes original;
        ASSERT_TRUE(fixture::readFile(wad, &original));
        std::string tone = parent / "t.wav";
        ASSERT_TRUE(fixture::sox("-n -r 11025 -c 1 " + tone + " synth 0.3 sine 900"));
        ASSERT_EQ(runTkins(home, { "01", "-s", tone, "-x", "-q" }).status, 0);
        ASSERT_EQ(runTkins(home, { "-n", "DSBFG", "-s", tone, "-x", "-q" }).status, 0);
        Bytes changed;
        ASSERT_TRUE(fixture::readFile(wad, &changed));
        ASSERT_NE(changed, original);
        Bytes pistol, bfg;
        ASSERT_TRUE(fixture::lumpBytes(changed, "DSPISTOL", &pistol));
        ASSERT_TRUE(fixture::lumpBytes(changed, "DSBFG", &bfg));

        RunResult r = runTkins(parent.path, { "--keep-iwad", home });
        ASSERT_EQ(r.status, 0) << describe(r);
        Bytes now;
        ASSERT_TRUE(fixture::readFile(wad, &now));
        EXPECT_EQ(now, original) << "the WAD is the original again, bit for bit";
        Bytes in;
        WadView view = viewWad(home + "/" HOME_PWAD_NAME, "DSPISTOL", &in);
        ASSERT_TRUE(view.opened);
        EXPECT_EQ(view.type, "PWAD");
        EXPECT_EQ(view.lumpCount, 2);
        EXPECT_EQ(in, pistol);
        viewWad(home + "/" HOME_PWAD_NAME, "DSBFG", &in);
        EXPECT_EQ(in, bfg);
        char real[PATH_MAX];
        ASSERT_NE(realpath(wad.c_str(), real), nullptr);
        EXPECT_NE(fixture::slurp(home + "/" HOME_RECORD_NAME).find(std::string("iwad=") + real),
                  std::string::npos);
        EXPECT_EQ(fixture::fileExists(home + "/DOOM.WAD"), copy) << "a link goes, a copy is the IWAD";
        // The home plays what it played, from SOUNDS.WAD now.
        r = runTkins(home, { "-l" });
        EXPECT_NE(listRow(r.out, "01").find(HOME_PWAD_NAME), std::string::npos) << r.out;
        // Again: nothing to do.
        r = runTkins(parent.path, { "--keep-iwad", home });
        EXPECT_EQ(r.status, 0) << describe(r);
        EXPECT_NE(r.out.find("nothing to do"), std::string::npos) << r.out;
    }
}

// The directory entry of the WAD's last lump swapped with the one before:
// the marker is no longer last, as when a WAD editor rebuilds a file.
void hideMarker(const std::string &wadPath)
{
    Bytes b;
    ASSERT_TRUE(fixture::readFile(wadPath, &b));
    uint32_t count = fixture::le32(&b[4]);
    uint32_t dir = fixture::le32(&b[8]);
    unsigned char *last = &b[dir + (count - 1) * 16];
    unsigned char *before = &b[dir + (count - 2) * 16];
    for (int i = 0; i < 16; i++)
        std::swap(last[i], before[i]);
    ASSERT_TRUE(fixture::writeFile(wadPath, b));
}

TEST(KeepIwad, RefusesAWadThatCannotBeRevertedAndChangesNothing)
{
    WadDir w;
    NEED_FREEDOOM(w);
    NEED_SOX();
    TempDir parent;
    std::string home = parent / "home";
    ASSERT_EQ(runTkins(parent.path, { "--init", home, "--wad", w.wad, "-q" }).status, 0);
    std::string tone = parent / "t.wav";
    ASSERT_TRUE(fixture::sox("-n -r 11025 -c 1 " + tone + " synth 0.3 sine 900"));
    ASSERT_EQ(runTkins(home, { "01", "-s", tone, "-x", "-q" }).status, 0);
    hideMarker(w.wad);
    Bytes before = w.now();
    RunResult r = runTkins(parent.path, { "--keep-iwad", home });
    EXPECT_EQ(r.status, 3) << describe(r);
    fixture::expectOneErrorLine(r);
    EXPECT_NE(r.err.find("cannot be given back"), std::string::npos) << r.err;
    EXPECT_EQ(w.now(), before);
    EXPECT_FALSE(fixture::fileExists(home + "/" HOME_PWAD_NAME));
    EXPECT_FALSE(fixture::fileExists(home + "/" HOME_RECORD_NAME));
    struct stat st;
    EXPECT_EQ(lstat((home + "/DOOM.WAD").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";

    // A directory that is no home is refused too.
    r = runTkins(parent.path, { "--keep-iwad", parent.path });
    EXPECT_EQ(r.status, 1) << describe(r);
}

// ---- Killed writers -------------------------------------------------------------

// What the killed run does in its home, one step after another: sound 01
// from each of these files in turn (the last is the IWAD's own: taken out
// again). The child tells the parent the step it starts and the one it
// finished.
struct KillRun {
    const char *sources[3];
};

KillRun killRun;

[[noreturn]] void applyOverAndOver(int iteration, const std::string &home)
{
    setQuietReports(true);
    if (chdir(home.c_str()) != 0)
        _exit(5);
    for (int step = iteration % 3;; step++) {
        killed::tell({ step, 0, 0 });
        Options o;
        clearOptions(&o, MODE_INSERT);
        o.sound = 0;
        snprintf(o.lump, sizeof o.lump, "%s", SOUNDS[0].lump);
        o.value[OPT_SOURCE] = killRun.sources[step % 3];
        o.write = true;
        o.quiet = true;
        if (runMode(&o) != INSERT_OK)
            _exit(4);
        killed::tell({ step, 1, 0 });
    }
}

TEST(PwadHome, KilledAppliesLeaveTheOldOrTheNewSoundsWad)
{
    WadDir w;
    NEED_FREEDOOM(w);
    NEED_SOX();
    KeptHome h;
    ASSERT_TRUE(makeKeptHome(w.dir, w.wad, &h));
    FileSeal seal = sealOf(w.wad);
    // What DSPISTOL is after each step: tone A, tone B, the IWAD's own (no
    // lump in SOUNDS.WAD).
    Bytes expected[3] = { lumpMadeOf(h.toneA, 1), lumpMadeOf(h.toneB, 1), Bytes() };
    std::string own = h.home + "/DSPISTOL.WAV";
    killRun = { { h.toneA.c_str(), h.toneB.c_str(), own.c_str() } };
    std::mt19937 rng(22);
    int made = 0, midWay = 0;
    for (int iteration = 0; iteration < 150; iteration++) {
        SCOPED_TRACE(iteration);
        // Every fourth run starts without SOUNDS.WAD: the kill may land in
        // its making.
        if (iteration % 4 == 0) {
            unlink(h.pwad.c_str());
            removeStaleTemps(h.home.c_str(), TEMP_FORM_TKINS, nullptr);
        }
        bool hadPwad = fixture::fileExists(h.pwad);
        Bytes before;
        viewWad(h.pwad, "DSPISTOL", &before);
        std::vector<killed::Report> reports =
            killed::runAndKill(applyOverAndOver, iteration, h.home, rng, false, 30000);
        ASSERT_FALSE(::testing::Test::HasFailure()) << "stopped at the first failure";
        int lastDone = -1;  // the last step the writer finished
        int inFlight = -1;  // the step it had started when the kill came
        for (const killed::Report &told : reports) {
            if (told.done)
                lastDone = told.op;
            inFlight = told.done ? -1 : told.op;
        }

        // No SOUNDS.WAD plays the IWAD's own sound, as one without the lump.
        Bytes now;
        WadView view = viewWad(h.pwad, "DSPISTOL", &now);
        bool exists = fixture::fileExists(h.pwad);
        if (exists) {
            ASSERT_TRUE(view.opened) << "SOUNDS.WAD is no valid WAD after a kill";
            EXPECT_EQ(view.type, "PWAD");
        }
        const Bytes &old = lastDone >= 0 ? expected[lastDone % 3] : before;
        bool isNew = inFlight >= 0 && now == expected[inFlight % 3];
        EXPECT_TRUE(now == old || isNew) << "neither the old nor the new sound";
        if (exists && !hadPwad)
            made++;
        if (isNew && now != old)
            midWay++;
        // The modification time after each kill, the bytes at the end.
        EXPECT_EQ(sealOf(w.wad, false).mtimeNs, seal.mtimeNs) << "the IWAD was written";
    }
    expectSealed(w.wad, seal, "the killed applies");
    EXPECT_GT(made, 0) << "no kill landed after SOUNDS.WAD was made";
    EXPECT_GT(midWay, 0) << "no kill landed after a switch but before the writer reported";
}

}  // namespace
