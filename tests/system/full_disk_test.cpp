// Full and read-only file systems under wavlist.dat, tkl.ini and DOOM.WAD:
// a tmpfs of 64 KiB filled to the last page, a read-only bind mount, and
// the platform's injected write failure. The program must say so in a
// message box, keep the old file byte for byte, go on running, and save
// normally once the disk has room again; tkins must exit with status 4 and
// one line on stderr and leave the WAD as it was.
//
// Mounting needs root: the test process first moves into a mount namespace
// of its own, so that nothing it mounts is seen outside it or outlives it.
// Where that is not possible the mounted cases are skipped (the injected
// failure still runs).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "app/doom_search.h"
#include "doom/locator.h"
#include "doom/settings.h"
#include "platform/keys.h"
#include "tests/db/db_support.h"

namespace {

const int DRIVE_D = 3;
const char FREEDOOM1[] = "/usr/share/games/doom/freedoom1.wad";
const size_t SMALL_TMPFS_BYTES = 64 * 1024;

// ---- Mounts ------------------------------------------------------------

// True once this process has a private mount namespace; why says what
// stood in the way otherwise.
bool privateMountNamespace(std::string *why)
{
    static int state = 0;  // 0 not tried, 1 ready, -1 impossible
    static std::string reason;
    if (state == 0) {
        state = -1;
        if (geteuid() != 0)
            reason = "not running as root";
        else if (unshare(CLONE_NEWNS) != 0)
            reason = std::string("unshare(CLONE_NEWNS): ") + strerror(errno);
        else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            reason = std::string("making / private: ") + strerror(errno);
        else
            state = 1;
    }
    *why = reason;
    return state == 1;
}

bool mountSmallTmpfs(const std::string &dir, size_t bytes, std::string *why)
{
    std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
        return true;
    *why = "mount -t tmpfs -o " + options + ": " + strerror(errno);
    return false;
}

bool bindMount(const std::string &from, const std::string &to, std::string *why)
{
    if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0)
        return true;
    *why = "mount --bind: " + std::string(strerror(errno));
    return false;
}

bool remountBind(const std::string &dir, bool readOnly)
{
    unsigned long flags = MS_REMOUNT | MS_BIND | (readOnly ? MS_RDONLY : 0);
    return mount(nullptr, dir.c_str(), nullptr, flags, nullptr) == 0;
}

// Write zeros to path until the file system is full. True when the last
// write failed with ENOSPC.
bool fillUp(const std::string &path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return false;
    static const char zeros[4096] = {};
    ssize_t n;
    do {
        n = write(fd, zeros, sizeof zeros);
    } while (n > 0);
    bool full = n < 0 && errno == ENOSPC;
    close(fd);
    return full;
}

using support::readFileText;
using support::writeFile;

std::vector<std::string> namesIn(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return names;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// ---- The faults ----------------------------------------------------------

enum Fault {
    FULL_DISK,  // a 64 KiB tmpfs, filled up
    READ_ONLY,  // a read-only bind mount of a writable directory
    INJECTED,   // the write step made to fail (the write-fault seam)
};

struct FaultCase {
    Fault fault;
    const char *name;
    int err;  // what the write fails with
};

// clang-format off
const FaultCase FAULT_CASES[] = {
    { FULL_DISK, "FullTmpfs", ENOSPC },
    { READ_ONLY, "ReadOnlyBind", EROFS },
    { INJECTED, "InjectedFailure", EIO },
};
// clang-format on

// C: is mounted at the faulty file system; the home directory is its
// root. Files are put in place before the fault, which is switched on
// and off by the test.
class FaultyHome : public TempHome, public ::testing::WithParamInterface<FaultCase> {
protected:
    std::string fsDir;   // where C: is mounted
    std::string srcDir;  // READ_ONLY: the writable directory bound at fsDir
    bool mounted = false;
    bool broken = false;

    void SetUp() override
    {
        TempHome::SetUp();
        fsDir = hostPath("fs");
        ASSERT_EQ(mkdir(fsDir.c_str(), 0755), 0);
        std::string why;
        if (GetParam().fault != INJECTED) {
            if (!privateMountNamespace(&why))
                GTEST_SKIP() << "cannot mount (" << why << "): no real full or read-only file system here";
            if (GetParam().fault == FULL_DISK) {
                if (!mountSmallTmpfs(fsDir, SMALL_TMPFS_BYTES, &why))
                    GTEST_SKIP() << why;
            } else {
                srcDir = hostPath("src");
                ASSERT_EQ(mkdir(srcDir.c_str(), 0755), 0);
                if (!bindMount(srcDir, fsDir, &why))
                    GTEST_SKIP() << why;
            }
            mounted = true;
        }
        ASSERT_TRUE(mountDrive(DRIVE_C, fsDir.c_str()));
        selectDrive(DRIVE_C);
    }

    void TearDown() override
    {
        support::clearFileFaults();
        if (mounted) {
            if (chdir("/") != 0)
                ADD_FAILURE() << "chdir /";
            if (umount2(fsDir.c_str(), MNT_DETACH) != 0)
                ADD_FAILURE() << "umount " << fsDir << ": " << strerror(errno);
        }
        TempHome::TearDown();
    }

    std::string onFs(const std::string &name) const { return fsDir + "/" + name; }

    void put(const std::string &name, const std::string &bytes)
    {
        ASSERT_TRUE(writeFile((srcDir.empty() ? fsDir : srcDir) + "/" + name, bytes)) << name;
    }

    // Switch the fault on (again, for the one-shot injected failure).
    void breakIt()
    {
        switch (GetParam().fault) {
        case FULL_DISK:
            if (!broken) {
                ASSERT_TRUE(fillUp(onFs("filler"))) << "the tmpfs did not fill up";
            }
            break;
        case READ_ONLY:
            ASSERT_TRUE(remountBind(fsDir, true)) << strerror(errno);
            break;
        case INJECTED:
            support::failNextFileOp(FILE_OP_WRITE, GetParam().err);
            break;
        }
        broken = true;
    }

    void heal()
    {
        switch (GetParam().fault) {
        case FULL_DISK:
            ASSERT_EQ(unlink(onFs("filler").c_str()), 0);
            break;
        case READ_ONLY:
            ASSERT_TRUE(remountBind(fsDir, false)) << strerror(errno);
            break;
        case INJECTED:
            support::clearFileFaults();
            break;
        }
        broken = false;
    }

    // The names on the file system, the filler left out.
    std::vector<std::string> namesOnFs()
    {
        std::vector<std::string> names;
        for (const std::string &name : namesIn(fsDir))
            if (name != "filler")
                names.push_back(name);
        return names;
    }

    // The first screen shown while a key was awaited that has title on a
    // row; the three rows from it, trimmed. Empty when none had it.
    static std::vector<std::string> messageBox(const char *title)
    {
        for (const ConsoleState &screen : presentedScreens()) {
            for (int y = 1; y + 2 <= SCREEN_H; y++) {
                std::string row = capturedRow(screen, y, 1, SCREEN_W);
                size_t at = row.find(title);
                if (at == std::string::npos)
                    continue;
                // Its rows down to the first empty one (a long reason
                // takes two).
                std::vector<std::string> lines;
                for (int i = 0; y + i <= SCREEN_H && i < 8; i++) {
                    // The text ends at two blanks or at the box's frame.
                    std::string line = capturedRow(screen, y + i, (int)at + 1, SCREEN_W);
                    size_t end = line.find("  ");
                    for (size_t k = 0; k < line.size() && k < end; k++)
                        if ((unsigned char)line[k] < 0x20 || (unsigned char)line[k] >= 0x80)
                            end = k;
                    if (end == 0)
                        break;
                    lines.push_back(line.substr(0, end));
                }
                return lines;
            }
        }
        return {};
    }

    // The rows of messageBox without their blanks at either end, one blank
    // between each two.
    static std::string messageText(const char *title)
    {
        std::string text;
        for (const std::string &line : messageBox(title)) {
            size_t first = line.find_first_not_of(' ');
            if (first != std::string::npos)
                text +=
                    (text.empty() ? "" : " ") + line.substr(first, line.find_last_not_of(' ') + 1 - first);
        }
        return text;
    }

    static std::string liveScreen()
    {
        char text[SCREEN_H * (SCREEN_W + 1) + 1];
        screenText(1, SCREEN_H, text, sizeof text);
        return text;
    }
};

void PrintTo(const FaultCase &c, std::ostream *out) { *out << c.name; }

std::string faultName(const ::testing::TestParamInfo<FaultCase> &info) { return info.param.name; }

// ---- wavlist.dat ---------------------------------------------------------

// Slot 0 holds the default and three additional entries.
std::vector<std::string> threeInSlotZero()
{
    std::vector<std::string> extra(slotCount);
    for (int i = 1; i <= 3; i++)
        extra[0] += entryLines(" E" + std::to_string(i) + ".WAV", "C:\\E" + std::to_string(i) + ".WAV",
                               "entry " + std::to_string(i));
    return extra;
}

struct Panes {
    ViewState view = {};

    bool key() { return handleKey(&view); }
};

TEST_P(FaultyHome, WavListSaveFailsWithAMessageKeepsTheFileAndTheProgramGoesOn)
{
    const std::string listed = wavListFile(threeInSlotZero());
    put("wavlist.dat", listed);
    put("NEW.WAV", "RIFF");
    ASSERT_EQ(runReader(loadWavList), LOADED);
    const std::string old = readFileText(onFs("wavlist.dat"));
    ASSERT_EQ(old, listed);
    const std::vector<std::string> namesBefore = namesOnFs();
    Panes panes;

    // Delete E1: confirmed, the save fails, the box says why.
    breakIt();
    presentedScreens().clear();
    scriptKey(KEY_TAB);
    scriptKey(KEY_EXTENDED + SCAN_DOWN);
    scriptText("dyk");  // delete, yes, the message box
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(panes.key()) << "key " << i;
    EXPECT_EQ(scriptedKeysLeft(), 0);
    EXPECT_EQ(entryCount[0], 3);
    // The file as the host names it, the reason over as many rows as it takes.
    const std::string expected = "The sound database could not be saved: cannot write " +
                                 onFs("wavlist.dat") + ": " + std::string(strerror(GetParam().err)) +
                                 " wavlist.dat was left as it was";
    EXPECT_EQ(messageText("The sound database could not be saved:"), expected);
    EXPECT_EQ(liveScreen().find("could not be saved"), std::string::npos) << "the box stayed";
    EXPECT_EQ(readFileText(onFs("wavlist.dat")), old);
    EXPECT_EQ(namesOnFs(), namesBefore) << "a temporary file was left";

    // An add while the fault lasts: in memory, told, the file still old.
    breakIt();
    presentedScreens().clear();
    scriptText("anew.wav\rrecorded on a full day\rk");
    ASSERT_TRUE(panes.key());
    EXPECT_EQ(scriptedKeysLeft(), 0);
    ASSERT_EQ(entryCount[0], 4);
    EXPECT_STREQ(entryName(entryAt(0, 1)), "NEW.WAV");
    EXPECT_EQ(messageText("The sound database could not be saved:"), expected);
    EXPECT_EQ(readFileText(onFs("wavlist.dat")), old);
    EXPECT_EQ(namesOnFs(), namesBefore);

    // Room again: deleting E3 saves, and the file gets every change made
    // meanwhile (E1 gone, the new entry in).
    heal();
    presentedScreens().clear();
    scriptKey(KEY_EXTENDED + SCAN_END);
    scriptText("dy");
    ASSERT_TRUE(panes.key());
    ASSERT_TRUE(panes.key());
    EXPECT_EQ(scriptedKeysLeft(), 0);
    EXPECT_TRUE(messageBox("The sound database could not be saved:").empty());
    const std::string kept = databaseText();
    EXPECT_NE(readFileText(onFs("wavlist.dat")), old);
    ASSERT_EQ(runReader(loadWavList), LOADED);
    EXPECT_EQ(databaseText(), kept);
    ASSERT_EQ(entryCount[0], 3);
    EXPECT_STREQ(entryName(entryAt(0, 1)), "NEW.WAV");
    EXPECT_STREQ(entryAt(0, 1)->description, "recorded on a full day");
    EXPECT_STREQ(entryName(entryAt(0, 2)), "E2.WAV");
    EXPECT_EQ(namesOnFs(), namesBefore);
}

// ---- tkl.ini -------------------------------------------------------------

std::string settingsBytes(const std::string &path, const std::string &tail)
{
    std::string bytes = path + '\0' + tail;
    bytes.resize(DOOM_PATH_SIZE, ' ');
    return bytes;
}

TEST_P(FaultyHome, SettingsWriteFailsWithAMessageKeepsTheFileAndTheRunGoesOn)
{
    const std::string doomDrive = hostPath("d");
    ASSERT_EQ(mkdir(doomDrive.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((doomDrive + "/DOOM").c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(doomDrive + "/DOOM/DOOM.WAD", "IWAD"));
    ASSERT_TRUE(mountDrive(DRIVE_D, doomDrive.c_str()));
    const std::string old = settingsBytes("d:\\nowhere", "old tail");
    put("tkl.ini", old);
    const std::vector<std::string> namesBefore = namesOnFs();

    // The remembered directory is gone; the user names another one and
    // it cannot be recorded.
    breakIt();
    presentedScreens().clear();
    scriptKey('y');
    scriptText("d:\\doom\r");
    scriptKey('k');
    short startDrive = -1;
    char startDir[DOOM_PATH_SIZE] = "unset";
    EXPECT_TRUE(enterDoomDirectory(&startDrive, startDir));
    EXPECT_EQ(scriptedKeysLeft(), 0);
    EXPECT_EQ(currentDrive(), DRIVE_D);
    char dir[DOS_PATH_SIZE];
    EXPECT_STREQ(currentDirectory(dir), "DOOM");
    const std::vector<std::string> expected = {
        "Could not save the DOOM directory in tkl.ini:",
        "cannot write c:\\tkl.ini: " + std::string(strerror(GetParam().err)),
        // The old file names a directory that failed: it is kept, and
        // the next start asks again.
        "The old tkl.ini was kept; you will be asked again next time.",
    };
    EXPECT_EQ(messageBox("Could not save the DOOM directory in tkl.ini:"), expected);
    EXPECT_EQ(readFileText(onFs("tkl.ini")), old);
    EXPECT_EQ(namesOnFs(), namesBefore) << "a temporary file was left";

    // The next run, with room again, records it.
    heal();
    ASSERT_TRUE(changeDriveAndDir(startDrive, startDir));
    presentedScreens().clear();
    scriptKey('y');
    scriptText("d:\\doom\r");
    EXPECT_TRUE(enterDoomDirectory(&startDrive, startDir));
    EXPECT_EQ(scriptedKeysLeft(), 0);
    EXPECT_TRUE(messageBox("Could not save the DOOM directory in tkl.ini:").empty());
    // The directory is recorded by its long path, not as typed.
    EXPECT_EQ(readFileText(onFs("tkl.ini")), settingsBytes("D:\\DOOM", std::string("re\0", 3)));
    EXPECT_EQ(namesOnFs(), namesBefore);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultyHome, ::testing::ValuesIn(FAULT_CASES), faultName);

// ---- DOOM.WAD and tkins ----------------------------------------------------

struct TkinsRun {
    int status;       // exit status, or -1 when it did not exit
    std::string err;  // what it wrote on stderr
};

TkinsRun runTkins(const std::vector<std::string> &args)
{
    TkinsRun run = { -1, "" };
    std::string program = std::string(TK_BINARY_DIR) + "/inserter/tkins";
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return run;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 2);
        int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 1);
        close(pipeFds[0]);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0)
        run.err.append(buf, (size_t)n);
    close(pipeFds[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

// A 0.3 s 440 Hz tone, 16-bit mono PCM at 22050 Hz.
std::string toneWav()
{
    const int rate = 22050;
    const int samples = rate * 3 / 10;
    std::string data;
    for (int i = 0; i < samples; i++) {
        int v = (int)lround(12000.0 * sin(2.0 * M_PI * 440.0 * i / rate));
        data += (char)(v & 0xFF);
        data += (char)((v >> 8) & 0xFF);
    }
    auto le32 = [](uint32_t v) {
        return std::string{ (char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24) };
    };
    auto le16 = [](uint16_t v) { return std::string{ (char)v, (char)(v >> 8) }; };
    return "RIFF" + le32(36 + (uint32_t)data.size()) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(1) +
           le32(rate) + le32(rate * 2) + le16(2) + le16(16) + "data" + le32((uint32_t)data.size()) + data;
}

// A copy of freedoom1.wad on a small tmpfs or behind a read-only bind.
class DoomWadOnFaultyFs : public ::testing::Test {
protected:
    std::string root;
    std::string fsDir;
    std::string wad;       // the copy tkins is asked to change
    std::string tone;      // the sound, on a normal file system
    std::string original;  // freedoom1.wad's bytes
    bool mounted = false;

    void SetUp() override
    {
        std::string why;
        if (!privateMountNamespace(&why))
            GTEST_SKIP() << "cannot mount (" << why << "): no real full or read-only file system here";
        if (access(FREEDOOM1, R_OK) != 0)
            GTEST_SKIP() << FREEDOOM1 << " missing (Debian package freedoom)";
        std::string program = std::string(TK_BINARY_DIR) + "/inserter/tkins";
        ASSERT_EQ(access(program.c_str(), X_OK), 0) << program << " is not built";
        root = support::makeTempDir("tk-fullwad");
        ASSERT_FALSE(root.empty());
        fsDir = root + "/fs";
        ASSERT_EQ(mkdir(fsDir.c_str(), 0755), 0);
        wad = fsDir + "/DOOM.WAD";
        tone = root + "/tone.wav";
        ASSERT_TRUE(writeFile(tone, toneWav()));
        original = readFileText(FREEDOOM1);
        ASSERT_GT(original.size(), 12u);
    }

    void TearDown() override
    {
        if (mounted && umount2(fsDir.c_str(), MNT_DETACH) != 0)
            ADD_FAILURE() << "umount: " << strerror(errno);
        if (!support::removeTree(root))
            ADD_FAILURE() << "cannot remove " << root;
    }

    TkinsRun insert() { return runTkins({ "01", "-s", tone, "-x", "--wad", wad }); }

    void expectRefused(const TkinsRun &run, int err)
    {
        EXPECT_EQ(run.status, 4) << run.err;
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
        EXPECT_EQ(run.err.rfind("tkins: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(strerror(err)), std::string::npos) << run.err;
        EXPECT_TRUE(readFileText(wad) == original) << "DOOM.WAD changed";
    }
};

// The directory size of the WAD (the part tkins writes after the lump).
size_t directoryBytes(const std::string &wadBytes)
{
    const unsigned char *p = (const unsigned char *)wadBytes.data();
    return ((size_t)p[4] | (size_t)p[5] << 8 | (size_t)p[6] << 16 | (size_t)p[7] << 24) * 16;
}

TEST_F(DoomWadOnFaultyFs, FullTmpfsExitsFourAndLeavesTheWad)
{
    std::string why;
    ASSERT_TRUE(mountSmallTmpfs(fsDir, original.size() + SMALL_TMPFS_BYTES, &why)) << why;
    mounted = true;
    ASSERT_TRUE(writeFile(wad, original));
    ASSERT_TRUE(fillUp(fsDir + "/filler"));
    struct stat filler;
    ASSERT_EQ(stat((fsDir + "/filler").c_str(), &filler), 0);

    // No room at all; room for the lump but not for the new directory.
    const size_t FREE_BYTES[] = { 0, 8192, directoryBytes(original) * 3 / 4 };
    for (size_t free : FREE_BYTES) {
        SCOPED_TRACE(std::to_string(free) + " bytes free");
        ASSERT_LE(free, (size_t)filler.st_size);
        ASSERT_EQ(truncate((fsDir + "/filler").c_str(), filler.st_size - (off_t)free), 0);
        expectRefused(insert(), ENOSPC);
    }

    // With room the same run goes through: it was the disk.
    ASSERT_EQ(unlink((fsDir + "/filler").c_str()), 0);
    TkinsRun run = insert();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(readFileText(wad) == original);
}

TEST_F(DoomWadOnFaultyFs, ReadOnlyBindExitsFourAndLeavesTheWad)
{
    const std::string srcDir = root + "/src";
    ASSERT_EQ(mkdir(srcDir.c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(srcDir + "/DOOM.WAD", original));
    std::string why;
    ASSERT_TRUE(bindMount(srcDir, fsDir, &why)) << why;
    mounted = true;
    ASSERT_TRUE(remountBind(fsDir, true)) << strerror(errno);

    expectRefused(insert(), EROFS);

    ASSERT_TRUE(remountBind(fsDir, false)) << strerror(errno);
    TkinsRun run = insert();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(readFileText(wad) == original);
}

}  // namespace
