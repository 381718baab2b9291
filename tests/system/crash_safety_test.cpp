// Crash safety of the files the program rewrites: a child process saves
// wavlist.dat (writeWavList) or tkl.ini (writeSettings) over and over, each
// time another version, and is killed with SIGKILL at a random moment or
// at or just after a chosen step of writeFileAtomically (the step hook
// reports every step through a pipe and pauses there). After each kill the
// file must be byte for byte the version before the save that was running
// or, once the rename was reached, the new one; the program's reader must
// take it as it is; and whatever the killed writer left behind must be
// invisible to the program (hidden, never matched by findFile).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "doom/locator.h"
#include "doom/settings.h"
#include "tests/db/db_support.h"

namespace {

const int KILLS_PER_FILE = 300;
const int STEP_PAUSE_US = 300;  // the child waits this long at every step
const int HOLD_US = 2000000;    // and this long where the parent means to kill it
const int LAST_STEP = 5;        // after the rename, before the directory sync
const char SETTINGS_DOS_PATH[] = "c:\\tkl.ini";

// What the child tells the parent before each step: which save (counted
// from 1; 0 is the file as the parent wrote it) has reached which step.
struct StepReport {
    int save;
    int step;
};

int reportFd = -1;
int saveInProgress = 0;
StepReport holdAt = { 0, 0 };  // the step of the save where the child waits long

// The step of a save that op begins: 1 create, 2 write, 3 fsync,
// 4 rename, 5 the directory's fsync.
int stepOf(FileOp op)
{
    switch (op) {
    case FILE_OP_CREATE:
        return 1;
    case FILE_OP_WRITE:
        return 2;
    case FILE_OP_SYNC_FILE:
        return 3;
    case FILE_OP_RENAME:
        return 4;
    default:
        return LAST_STEP;
    }
}

// The write-fault seam of the writer: each step told, then a pause.
int reportStep(FileOp op)
{
    int step = stepOf(op);
    StepReport report = { saveInProgress, step };
    if (write(reportFd, &report, sizeof report) != (ssize_t)sizeof report)
        _exit(4);
    usleep(report.save == holdAt.save && report.step == holdAt.step ? HOLD_US : STEP_PAUSE_US);
    return 0;
}

void exitChildOnKeyWait()
{
    _exit(3);  // a save failed and its message box waited for a key
}

// ---- The versions written ----------------------------------------------

const int VERSION_COUNT = 4;

// Version v of the database: the 61 defaults and a different set of
// additional entries, so that every version has its own size and bytes.
void buildDatabase(int v)
{
    releaseAdditionalEntries();
    for (int s = 0; s < slotCount; s++) {
        snprintf(slotTable[s].markName, MARK_NAME_SIZE, "*DS%02d.WAV", s + 1);
        snprintf(slotTable[s].path, PATH_SIZE, "C:\\DS%02d.WAV", s + 1);
        snprintf(slotTable[s].description, DESCRIPTION_SIZE, "DOOM default sound v%d", v);
        slotTable[s].next = nullptr;
    }
    const int extra[VERSION_COUNT] = { 0, 37, 3, 240 };
    for (int i = 0; i < extra[v]; i++) {
        int slot = (i * 7 + v) % slotCount;
        WavEntry *entry = allocateEntry();
        if (entry == nullptr)
            abort();
        std::string markName = " V" + std::to_string(v) + "E" + std::to_string(i) + ".WAV";
        snprintf(entry->markName, MARK_NAME_SIZE, "%s", markName.c_str());
        snprintf(entry->path, PATH_SIZE, "C:\\SOUNDS\\VERSION%d\\%s", v, std::string(i % 50, 'p').c_str());
        snprintf(entry->description, DESCRIPTION_SIZE, "version %d entry %d %s", v, i,
                 std::string(i % 30, 'd').c_str());
        insertEntryAfter(slot, entryCount[slot] - 1, entry);
    }
}

bool saveDatabase()
{
    char why[160];
    return writeWavList(why, sizeof why) == WAV_LIST_SAVED;
}

char settingsVersion[DOOM_PATH_SIZE];

// Version v of tkl.ini: 80 bytes, a path, its NUL and a tail that differs.
void buildSettings(int v)
{
    static const char *const PATHS[VERSION_COUNT] = { "c:\\doom", "d:\\games\\doom2\\iwads", "c:\\d",
                                                      "e:\\a\\rather\\long\\doom\\directory" };
    memset(settingsVersion, ' ', sizeof settingsVersion);
    for (int i = 0; i < DOOM_PATH_SIZE; i++)
        settingsVersion[i] = (char)('A' + (i * (v + 3)) % 26);
    memcpy(settingsVersion, PATHS[v], strlen(PATHS[v]) + 1);
}

bool saveSettings()
{
    char why[160];
    return writeSettings(SETTINGS_DOS_PATH, settingsVersion, why, sizeof why);
}

// One of the two files: how to make version v, how to write it, its name.
struct RewrittenFile {
    const char *name;            // on the host, in the home directory
    void (*build)(int version);  // make version current in memory
    bool (*save)();              // write it the program's way; false when it failed
};

const RewrittenFile WAV_LIST = { "wavlist.dat", buildDatabase, saveDatabase };
const RewrittenFile SETTINGS = { "tkl.ini", buildSettings, saveSettings };

// ---- The test ------------------------------------------------------------

class CrashSafety : public TempHome {
protected:
    std::vector<std::string> versions;  // the file's bytes, version by version
    std::vector<std::string> loaded;    // what the reader makes of each version
    std::mt19937 random{ 20240607 };

    void TearDown() override
    {
        fileOpSeam = nullptr;
        TempHome::TearDown();
    }

    // The bytes of every version as the program writes it, and what its
    // reader gives back for them.
    void learnVersions(const RewrittenFile &file)
    {
        for (int v = 0; v < VERSION_COUNT; v++) {
            file.build(v);
            ASSERT_TRUE(file.save());
            versions.push_back(readHostFile(file.name));
            loaded.push_back(readBack(file));
            ASSERT_NE(versions.back(), "<missing>");
        }
        for (int v = 1; v < VERSION_COUNT; v++)
            ASSERT_NE(versions[v], versions[v - 1]);
    }

    // The file as the program's reader takes it in, or a failure.
    std::string readBack(const RewrittenFile &file)
    {
        if (&file == &SETTINGS) {
            char line[DOOM_PATH_SIZE];
            if (!readSettingsLine(SETTINGS_DOS_PATH, line))
                return "<unreadable>";
            return line;
        }
        LoadOutcome outcome = runReader(loadWavList);
        if (outcome != LOADED)
            return std::string("<") + outcomeName(outcome) + ">";
        return databaseText();
    }

    // Start a writer that saves version 1, 2, 3, 0, 1, ... (save n writes
    // version n % VERSION_COUNT); it reports each step through fd and
    // waits long at hold.
    pid_t startWriter(const RewrittenFile &file, int fd, StepReport hold)
    {
        fflush(nullptr);
        pid_t pid = fork();
        if (pid != 0)
            return pid;
        reportFd = fd;
        holdAt = hold;
        setInputClosedHandler(exitChildOnKeyWait);
        fileOpSeam = reportStep;
        for (saveInProgress = 1;; saveInProgress++) {
            file.build(saveInProgress % VERSION_COUNT);
            if (!file.save())
                _exit(5);
        }
    }

    // Read reports until save `save` reaches `step`. False when the
    // writer ended first.
    static bool waitForStep(int fd, int save, int step, StepReport *last)
    {
        StepReport report;
        while (read(fd, &report, sizeof report) == (ssize_t)sizeof report) {
            *last = report;
            if (report.save == save && report.step == step)
                return true;
        }
        return false;
    }

    static void readRemainingReports(int fd, StepReport *last)
    {
        StepReport report;
        while (read(fd, &report, sizeof report) == (ssize_t)sizeof report)
            *last = report;
    }

    // Names in the home directory other than the file itself.
    std::vector<std::string> leftovers(const RewrittenFile &file)
    {
        std::vector<std::string> names;
        DIR *dir = opendir(hostDir);
        if (dir == nullptr)
            return names;
        while (dirent *e = readdir(dir)) {
            std::string name = e->d_name;
            if (name != "." && name != ".." && name != file.name)
                names.push_back(name);
        }
        closedir(dir);
        return names;
    }

    void killRepeatedly(const RewrittenFile &file)
    {
        learnVersions(file);
        if (HasFatalFailure())
            return;
        int lastStepSeen[LAST_STEP + 1] = {};
        for (int kill = 0; kill < KILLS_PER_FILE; kill++) {
            SCOPED_TRACE("kill " + std::to_string(kill));
            writeHostFile(file.name, versions[0]);

            // Every sixth kill comes at a random moment. The others come at
            // a chosen step of one of the first saves: half of them while
            // the writer waits there, the other half a little after it
            // reported the step, wherever it has got to by then.
            const int target = kill % (LAST_STEP + 1);
            const bool held = target != 0 && (kill / (LAST_STEP + 1)) % 2 == 0;
            const int save = 1 + (int)(random() % 3);
            StepReport hold = { 0, 0 };
            if (held)
                hold = { save, target };

            int pipeFds[2];
            ASSERT_EQ(pipe(pipeFds), 0);
            pid_t writer = startWriter(file, pipeFds[1], hold);
            ASSERT_GT(writer, 0);
            close(pipeFds[1]);

            StepReport last = { 0, 0 };
            if (target == 0) {
                usleep((useconds_t)(random() % 6000));
            } else {
                EXPECT_TRUE(waitForStep(pipeFds[0], save, target, &last));
                if (!held)
                    usleep((useconds_t)(random() % (2 * STEP_PAUSE_US)));
            }
            ::kill(writer, SIGKILL);
            int status = 0;
            ASSERT_EQ(waitpid(writer, &status, 0), writer);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "the writer ended by itself, status " << status;
            readRemainingReports(pipeFds[0], &last);
            close(pipeFds[0]);
            lastStepSeen[last.step]++;
            if (held) {
                EXPECT_EQ(last.save, save);
                EXPECT_EQ(last.step, target);
            }

            // Before the rename the old version; from it on, old or new.
            const int oldVersion = (last.save - (last.step > 0 ? 1 : 0)) % VERSION_COUNT;
            const int newVersion = last.save % VERSION_COUNT;
            const std::string now = readHostFile(file.name);
            int version = -1;
            if (now == versions[oldVersion])
                version = oldVersion;
            if (last.step >= 4 && now == versions[newVersion])
                version = newVersion;
            if (last.step == LAST_STEP) {
                EXPECT_EQ(version, newVersion) << "renamed, yet not the new version";
            }
            if (held && target <= 4) {
                EXPECT_EQ(version, oldVersion) << "killed before the rename, yet not the old version";
            }
            ASSERT_GE(version, 0) << file.name << " is neither the old nor the new version after save "
                                  << last.save << " reached step " << last.step << " (" << now.size()
                                  << " bytes)";
            EXPECT_EQ(readBack(file), loaded[version]);

            // What a killed writer leaves is a hidden temporary file that
            // no lookup of the program can meet. It is removed for the next
            // round.
            char found[DOS_NAME_SIZE];
            std::vector<std::string> left = leftovers(file);
            EXPECT_LE(left.size(), 1u);
            for (const std::string &name : left) {
                EXPECT_EQ(name[0], '.') << name;
                EXPECT_NE(findFile(name.c_str(), found), 0) << name;
            }
            EXPECT_EQ(findFile("*.*", found), 0);
            EXPECT_STREQ(found, &file == &SETTINGS ? "TKL.INI" : "WAVLIST.DAT");
            EXPECT_NE(findFile("*.TMP", found), 0) << found;
            for (const std::string &name : left)
                unlink(hostPath(name).c_str());
        }
        for (int step = 1; step <= LAST_STEP; step++) {
            EXPECT_GT(lastStepSeen[step], 0) << "no writer was killed at step " << step;
        }
    }
};

TEST_F(CrashSafety, KilledWavListSaveLeavesTheOldOrTheNewFile) { killRepeatedly(WAV_LIST); }

TEST_F(CrashSafety, KilledSettingsWriteLeavesTheOldOrTheNewFile) { killRepeatedly(SETTINGS); }

}  // namespace
