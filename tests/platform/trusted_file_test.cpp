// Trusted files: the real operations in their order (a flow that leaves
// out the fsync or renames before it fails here), rollback leaving the old
// file and no temporary one, and the clean-up of dead writers' temporary
// files in both programs' name forms.
#include "platform/trusted_file.h"
#include "tests/support/host_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string fileOps;  // operations in order, one letter each (FileOp)

int recordFileOp(FileOp op)
{
    fileOps += (char)op;
    return 0;
}

std::vector<std::string> listDir(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TrustedFile, CommitWritesFlushesRenamesThenSyncsTheDirectory)
{
    support::TempDir dir("tk-trusted");
    ASSERT_FALSE(dir.path.empty());
    for (TempForm form : { TEMP_FORM_HIDDEN, TEMP_FORM_TKINS }) {
        SCOPED_TRACE(form);
        std::string path = dir / "data.dat";
        ASSERT_TRUE(support::writeFile(path, std::string("old")));
        std::string data(100000, 'n');
        TrustedFile file;
        fileOps.clear();
        fileOpSeam = recordFileOp;
        bool ok = createTrustedFile(&file, path.c_str(), form, 0640) &&
                  writeTrustedFile(&file, data.data(), 60000) &&
                  writeTrustedFile(&file, data.data() + 60000, data.size() - 60000) &&
                  commitTrustedFile(&file);
        fileOpSeam = nullptr;
        ASSERT_TRUE(ok) << strerror(errno);
        size_t writes = fileOps.find_first_not_of('w', 1);
        EXPECT_EQ(fileOps[0], 'c') << fileOps;
        EXPECT_GE(writes, 3u) << fileOps;
        EXPECT_EQ(fileOps.substr(writes), "frd");
        EXPECT_EQ(support::readFileText(path), data);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(listDir(dir.path), std::vector<std::string>{ "data.dat" });
        // A rollback after the write leaves the old file and nothing else.
        ASSERT_TRUE(createTrustedFile(&file, path.c_str(), form, -1));
        ASSERT_TRUE(writeTrustedFile(&file, "new", 3));
        EXPECT_EQ(listDir(dir.path).size(), 2u);
        rollbackTrustedFile(&file);
        rollbackTrustedFile(&file);  // twice is harmless
        EXPECT_EQ(support::readFileText(path), data);
        EXPECT_EQ(listDir(dir.path), std::vector<std::string>{ "data.dat" });
        unlink(path.c_str());
    }
    // Never flushed means never renamed.
    TrustedFile file;
    std::string path = dir / "x";
    ASSERT_TRUE(createTrustedFile(&file, path.c_str(), TEMP_FORM_TKINS, -1));
    EXPECT_FALSE(renameTrustedFile(&file));
    rollbackTrustedFile(&file);
    EXPECT_TRUE(listDir(dir.path).empty());
}

TEST(TrustedFile, RenameNewRefusesATakenPlace)
{
    support::TempDir dir("tk-trusted");
    std::string path = dir / "wavlist.dat";
    TrustedFile file;
    bool existed = true;
    ASSERT_TRUE(createTrustedFile(&file, path.c_str(), TEMP_FORM_TKINS, -1) &&
                writeTrustedFile(&file, "a", 1) && flushTrustedFile(&file));
    ASSERT_TRUE(renameTrustedFileNew(&file, &existed));
    EXPECT_FALSE(existed);
    ASSERT_TRUE(createTrustedFile(&file, path.c_str(), TEMP_FORM_TKINS, -1) &&
                writeTrustedFile(&file, "b", 1) && flushTrustedFile(&file));
    EXPECT_FALSE(renameTrustedFileNew(&file, &existed));
    EXPECT_TRUE(existed);
    rollbackTrustedFile(&file);
    EXPECT_EQ(support::readFileText(path), "a");
    EXPECT_EQ(listDir(dir.path), std::vector<std::string>{ "wavlist.dat" });
}

// Each form's clean-up removes exactly its own form of name, and only
// what no live writer holds: a locked file stays whatever process id its
// name carries (a writer in another PID namespace), an unlocked one goes
// even when its process id is alive again (taken by another process).
TEST(TrustedFile, StaleTemporaryFilesGoOnlyWhenUnlockedAndOfTheExactForm)
{
    support::TempDir dir("tk-trusted");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    std::string dead = std::to_string(child), live = std::to_string(getppid());
    struct NameCase {
        std::string name;
        bool locked;      // a live writer holds it
        bool goneHidden;  // removed by the hidden form's clean-up for "wavlist.dat"
        bool goneTkins;   // removed by tkins's clean-up for any name
    };
    const NameCase CASES[] = {
        // Tonekiln's form.
        { ".wavlist.dat." + dead + ".0.tmp", false, true, false },
        { ".wavlist.dat." + live + ".4.tmp", false, true, false },  // its pid taken again
        { ".wavlist.dat." + dead + ".3.tmp", true, false, false },  // held: another namespace
        { ".tkl.ini." + dead + ".7.tmp", false, false, false },     // another name
        { ".wavlist.dat.notes", false, false, false },
        { ".wavlist.dat. 123.0.tmp", false, false, false },
        { ".wavlist.dat.+123.0.tmp", false, false, false },
        { ".wavlist.dat.-1.0.tmp", false, false, false },
        { ".wavlist.dat.0123.0.tmp", false, false, false },
        { ".wavlist.dat.123.01.tmp", false, false, false },
        { ".wavlist.dat.123..tmp", false, false, false },
        // tkins's form.
        { "DSPISTOL.WAV.tkins-" + dead + "-a1B2c3.tmp", false, false, true },
        { "DSPLPAIN.WAV.tkins-" + live + "-a1B2c3.tmp", false, false, true },
        { "DSSHOTGN.WAV.tkins-" + dead + "-x9Y8z7.tmp", true, false, false },
        { "DSPISTOL.WAV.tkins-" + dead + "-a1B2.tmp", false, false, false },  // not six characters
        { "DSPISTOL.WAV.tkins-" + dead + "-a1B2c3", false, false, false },    // no .tmp
        { "DSPISTOL.WAV.tkins-+12-a1B2c3.tmp", false, false, false },
        { ".tkins-12-a1B2c3.tmp", false, false, false },  // no name
        { "notes.tkins-2024-backup", false, false, false },
        { "z.tkins-31999-abc.de", false, false, false },
        { "notes.tkins-backup", false, false, false },
    };
    for (bool hidden : { true, false }) {
        std::vector<int> held;
        for (const NameCase &c : CASES) {
            ASSERT_TRUE(support::writeFile(dir / c.name, std::string("x")));
            if (c.locked) {
                int fd = open((dir / c.name).c_str(), O_RDONLY);
                ASSERT_EQ(flock(fd, LOCK_EX), 0);
                held.push_back(fd);
            }
        }
        int expected = 0;
        for (const NameCase &c : CASES)
            expected += hidden ? c.goneHidden : c.goneTkins;
        int removed = hidden ? removeStaleTemps(dir.path.c_str(), TEMP_FORM_HIDDEN, "wavlist.dat")
                             : removeStaleTemps(dir.path.c_str(), TEMP_FORM_TKINS, nullptr);
        EXPECT_EQ(removed, expected);
        for (const NameCase &c : CASES) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(support::fileExists(dir / c.name), !(hidden ? c.goneHidden : c.goneTkins));
            unlink((dir / c.name).c_str());
        }
        for (int fd : held)
            close(fd);
    }
}

// A staged file holds its lock until it is renamed, so a clean-up (here in
// the writer's own process) leaves it; once renamed or rolled back, the
// name is gone with the lock.
TEST(TrustedFile, AStagedFileIsHeldUntilItsRename)
{
    support::TempDir dir("tk-trusted");
    for (TempForm form : { TEMP_FORM_HIDDEN, TEMP_FORM_TKINS }) {
        SCOPED_TRACE(form);
        std::string path = dir / "wavlist.dat";
        TrustedFile file;
        ASSERT_TRUE(createTrustedFile(&file, path.c_str(), form, -1) && writeTrustedFile(&file, "new", 3) &&
                    flushTrustedFile(&file));
        std::string temp = file.temp;
        EXPECT_EQ(
            removeStaleTemps(dir.path.c_str(), form, form == TEMP_FORM_HIDDEN ? "wavlist.dat" : nullptr), 0);
        EXPECT_TRUE(support::fileExists(temp));
        ASSERT_TRUE(renameTrustedFile(&file));
        EXPECT_EQ(file.lockFd, -1);
        EXPECT_EQ(support::readFileText(path), "new");
        EXPECT_EQ(listDir(dir.path), std::vector<std::string>{ "wavlist.dat" });
        unlink(path.c_str());
    }
}

}  // namespace
