// The DOS layer over temporary directories mounted as drives: 8.3 names,
// path resolution, current directories, findFile, searchOnPath and the
// atomic rewrite of files.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "platform/dos.h"
#include "platform/trusted_file.h"
#include "tests/support/file_faults.h"
#include "tests/support/host_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_drives.h"

namespace {

const int DRIVE_C = 2;
const int DRIVE_D = 3;

using support::readFileText;

// The old name of readFileText, kept for tests written against it.
std::string readHostFile(const std::string &path) { return readFileText(path); }

std::vector<std::string> listHostDir(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return names;
    while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// A temporary directory tree for drives (TempDrives: the process's
// directory and the drive table are put back afterwards).
class DosTest : public TempDrives {
protected:
    void makeFile(const std::string &rel, const std::string &text = "x") { writeFile(rel, text); }

    // Mount root (or a directory below it) as C: and make C: current.
    void mountC(const std::string &rel = "")
    {
        ASSERT_TRUE(mountDrive(DRIVE_C, host(rel).c_str()));
        selectDrive(DRIVE_C);
        ASSERT_EQ(currentDrive(), DRIVE_C);
    }

    std::string found(const char *name)
    {
        char foundName[DOS_NAME_SIZE];
        if (findFile(name, foundName) != 0)
            return "<none>";
        return foundName;
    }

    std::string toHost(const char *dosPath)
    {
        char buf[PATH_MAX];
        if (!dosPathToHost(dosPath, buf, sizeof buf))
            return "<fail>";
        return buf;
    }

    std::string curDir()
    {
        char buf[DOS_PATH_SIZE];
        if (!currentDirectory(buf))
            return "<fail>";
        return buf;
    }
};

// ---- 8.3 names -----------------------------------------------------------

struct ShortNameCase {
    const char *hostName;   // file created in the directory
    const char *shortName;  // what DOS sees
};

TEST_F(DosTest, EveryHostNameHasAnEightThreeName)
{
    static const ShortNameCase CASES[] = {
        // Names that fit 8.3 are only upper-cased.
        { "readme.txt", "README.TXT" },
        { "Sound.WAV", "SOUND.WAV" },
        { "PISTOL", "PISTOL" },
        { "a_b-c(1).w~v", "A_B-C(1).W~V" },
        // Longer names: six characters, ~n, three of the extension.
        { "longfilename.wav", "LONGFI~1.WAV" },
        { "longfilenamex.wav", "LONGFI~2.WAV" },
        { "photo.jpeg", "PHOTO~1.JPE" },
        { "archive.tar.gz", "ARCHIV~1.GZ" },
        { "noextensionatall", "NOEXTE~1" },
        // Blanks dropped, characters DOS refuses become '_'.
        { "my sound.wav", "MYSOUN~1.WAV" },
        { "a+b.wav", "A_B~1.WAV" },
        { "two..dots", "TWO~1.DOT" },
        // A non-ASCII character counts as one '_'.
        { "\xc3\xa9t\xc3\xa9.wav", "_T_~1.WAV" },
    };
    mountC();
    for (const ShortNameCase &c : CASES)
        makeFile(c.hostName);
    for (const ShortNameCase &c : CASES) {
        SCOPED_TRACE(c.hostName);
        EXPECT_EQ(found(c.hostName), c.shortName);
        // The short name leads back to the same host file.
        EXPECT_EQ(toHost(c.shortName), host(c.hostName));
    }
}

TEST_F(DosTest, AliasesFollowSortedOrderNotCreationOrder)
{
    mountC();
    makeDir("x");
    makeDir("y");
    // The same three names, created in opposite orders.
    const char *names[] = { "soundfile_a.wav", "soundfile_b.wav", "soundfile_c.wav" };
    for (int i = 0; i < 3; i++)
        makeFile(std::string("x/") + names[i]);
    for (int i = 2; i >= 0; i--)
        makeFile(std::string("y/") + names[i]);
    for (const char *dir : { "C:\\X\\", "C:\\Y\\" }) {
        SCOPED_TRACE(dir);
        EXPECT_EQ(found((std::string(dir) + "soundfile_a.wav").c_str()), "SOUNDF~1.WAV");
        EXPECT_EQ(found((std::string(dir) + "soundfile_b.wav").c_str()), "SOUNDF~2.WAV");
        EXPECT_EQ(found((std::string(dir) + "soundfile_c.wav").c_str()), "SOUNDF~3.WAV");
    }
    // Asking again gives the same answer.
    EXPECT_EQ(found("C:\\X\\soundfile_b.wav"), "SOUNDF~2.WAV");
    EXPECT_EQ(toHost("C:\\Y\\SOUNDF~3.WAV"), host("y/soundfile_c.wav"));
}

TEST_F(DosTest, AliasNeverTakesANameThatExists)
{
    mountC();
    makeFile("LONGFI~1.WAV", "real");
    makeFile("longfilename.wav", "long");
    // Two names equal but for case: the first sorted keeps the plain name.
    makeFile("README.TXT", "upper");
    makeFile("readme.txt", "lower");
    EXPECT_EQ(found("LONGFI~1.WAV"), "LONGFI~1.WAV");
    EXPECT_EQ(found("longfilename.wav"), "LONGFI~2.WAV");
    EXPECT_EQ(found("readme.txt"), "README~1.TXT");
    EXPECT_EQ(toHost("C:\\LONGFI~1.WAV"), host("LONGFI~1.WAV"));
    EXPECT_EQ(toHost("C:\\LONGFI~2.WAV"), host("longfilename.wav"));
    EXPECT_EQ(toHost("C:\\README~1.TXT"), host("readme.txt"));
    // The exact host name wins over a match in another case.
    EXPECT_EQ(toHost("C:\\readme.txt"), host("readme.txt"));
    EXPECT_EQ(toHost("C:\\ReadMe.Txt"), host("README.TXT"));
}

// ---- Resolving paths -----------------------------------------------------

struct PathCase {
    const char *dosPath;
    const char *hostRel;  // below the drive's root; nullptr: resolution fails
};

TEST_F(DosTest, PathsResolveWithoutRegardToCaseThroughAliasesAndLongNames)
{
    static const PathCase CASES[] = {
        { "C:\\GAMES\\DOOMST~1\\PISTOL.WAV", "Games/Doom Stuff/pistol.wav" },
        { "c:/games/doom stuff/Pistol.Wav", "Games/Doom Stuff/pistol.wav" },
        { "C:\\Games/DOOMST~1\\pistol.wav", "Games/Doom Stuff/pistol.wav" },
        { "C:\\GAMES\\..\\GAMES\\.\\README.TXT", "Games/readme.txt" },
        { "C:\\GAMES\\\\README.TXT", "Games/readme.txt" },
        { "C:\\", "" },
        { "C:", "" },
        // A last component that does not exist is kept as given.
        { "C:\\GAMES\\DOOMST~1\\New File.wav", "Games/Doom Stuff/New File.wav" },
        // Relative to the current directory of C: (the root here).
        { "games\\readme.txt", "Games/readme.txt" },
        // Missing directories, a file used as a directory, no parent of
        // the root, a drive that is not mounted.
        { "C:\\NOPE\\new.wav", nullptr },
        { "C:\\GAMES\\README.TXT\\x", nullptr },
        { "C:\\..", nullptr },
        { "C:\\GAMES\\..\\..\\etc", nullptr },
        { "D:\\X", nullptr },
    };
    mountC();
    makeDir("Games");
    makeDir("Games/Doom Stuff");
    makeFile("Games/Doom Stuff/pistol.wav");
    makeFile("Games/readme.txt");
    for (const PathCase &c : CASES) {
        SCOPED_TRACE(c.dosPath);
        EXPECT_EQ(toHost(c.dosPath), c.hostRel ? host(c.hostRel) : "<fail>");
    }
    // A host path is taken as it stands.
    EXPECT_EQ(toHost("/no/such/dir/x"), "/no/such/dir/x");
}

TEST_F(DosTest, RelativePathsFollowTheDrivesCurrentDirectory)
{
    makeDir("c");
    makeDir("c/Games");
    makeFile("c/Games/readme.txt");
    makeDir("d");
    makeDir("d/Sub");
    mountC("c");
    ASSERT_TRUE(mountDrive(DRIVE_D, host("d").c_str()));
    ASSERT_EQ(changeDirectory("games"), 0);
    ASSERT_EQ(changeDirectory("D:sub"), 0);
    EXPECT_EQ(toHost("readme.txt"), host("c/Games/readme.txt"));
    EXPECT_EQ(toHost("C:readme.txt"), host("c/Games/readme.txt"));
    EXPECT_EQ(toHost("D:new.dat"), host("d/Sub/new.dat"));
    EXPECT_EQ(toHost("D:\\new.dat"), host("d/new.dat"));
    EXPECT_EQ(toHost("..\\x"), host("c/x"));
}

TEST_F(DosTest, NothingResolvesWithoutACurrentDrive)
{
    makeFile("a.txt");
    ASSERT_TRUE(mountDrive(DRIVE_C, root.c_str()));
    EXPECT_EQ(currentDrive(), -1);
    EXPECT_EQ(toHost("a.txt"), "<fail>");
    EXPECT_EQ(toHost("C:\\A.TXT"), host("a.txt"));
    char buf[DOS_PATH_SIZE];
    EXPECT_EQ(currentPath(buf, sizeof buf), -1);
    EXPECT_EQ(changeDirectory("\\"), -1);
}

// ---- Drives and current directories ---------------------------------------

TEST_F(DosTest, EachDriveKeepsItsOwnCurrentDirectory)
{
    makeDir("c");
    makeDir("c/Games");
    makeDir("d");
    makeDir("d/Sound Files");
    mountC("c");
    ASSERT_TRUE(mountDrive(DRIVE_D, host("d").c_str()));

    // Changing D:'s directory leaves C: current and the host where it was.
    EXPECT_EQ(changeDirectory("D:\\SOUNDF~1"), 0);
    EXPECT_EQ(currentDrive(), DRIVE_C);
    EXPECT_EQ(curDir(), "");
    EXPECT_EQ(hostCwd(), host("c"));

    EXPECT_EQ(changeDirectory("\\GAMES"), 0);
    EXPECT_EQ(hostCwd(), host("c/Games"));

    selectDrive(DRIVE_D);
    EXPECT_EQ(currentDrive(), DRIVE_D);
    EXPECT_EQ(curDir(), "Sound Files");  // long names: an alias could drift
    EXPECT_EQ(hostCwd(), host("d/Sound Files"));

    selectDrive(DRIVE_C);
    EXPECT_EQ(curDir(), "Games");
    EXPECT_EQ(hostCwd(), host("c/Games"));
}

TEST_F(DosTest, SelectingAnInvalidOrUnmountedDriveChangesNothing)
{
    mountC();
    for (int drive : { -1, 0, 1, 25, 26, 1000 }) {
        SCOPED_TRACE(drive);
        selectDrive(drive);
        EXPECT_EQ(currentDrive(), DRIVE_C);
        EXPECT_EQ(hostCwd(), root);
    }
    EXPECT_FALSE(mountDrive(-1, root.c_str()));
    EXPECT_FALSE(mountDrive(DRIVE_COUNT, root.c_str()));
    EXPECT_FALSE(mountDrive(DRIVE_D, host("missing").c_str()));
    makeFile("plain");
    EXPECT_FALSE(mountDrive(DRIVE_D, host("plain").c_str()));
    selectDrive(DRIVE_D);
    EXPECT_EQ(currentDrive(), DRIVE_C);
}

struct ChdirCase {
    const char *path;
    int result;         // 0 or -1
    const char *after;  // currentDirectory afterwards
};

TEST_F(DosTest, ChangeDirectoryCases)
{
    // Applied in order, each from where the one before left.
    static const ChdirCase CASES[] = {
        { "GAMES", 0, "Games" },
        { "doom stuff", 0, "Games\\Doom Stuff" },
        { "..", 0, "Games" },
        { ".", 0, "Games" },
        { "\\", 0, "" },
        { "/games/DOOMST~1/", 0, "Games\\Doom Stuff" },
        { "C:\\GAMES", 0, "Games" },
        { "C:..", 0, "" },
        { "..", -1, "" },
        { "C:\\NOPE", -1, "" },
        { "GAMES\\README.TXT", -1, "" },
        { "", -1, "" },
        { "Q:\\", -1, "" },
        { "C:\\GAMES\\NOPE\\..", -1, "" },
    };
    mountC();
    makeDir("Games");
    makeDir("Games/Doom Stuff");
    makeFile("Games/readme.txt");
    for (const ChdirCase &c : CASES) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(changeDirectory(c.path), c.result);
        EXPECT_EQ(curDir(), c.after);
        EXPECT_EQ(currentDrive(), DRIVE_C);
    }
}

TEST_F(DosTest, CurrentPathFailsWhenItDoesNotFit)
{
    mountC();
    makeDir("Games");
    makeDir("Games/Doom Stuff");
    ASSERT_EQ(changeDirectory("\\GAMES\\DOOM STUFF"), 0);
    const std::string expected = "C:\\Games\\Doom Stuff";
    char buf[DOS_PATH_SIZE];
    EXPECT_EQ(currentPath(buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), expected);
    EXPECT_EQ(currentPath(buf, (int)expected.size() + 1), 0);
    EXPECT_EQ(std::string(buf), expected);
    EXPECT_EQ(currentPath(buf, (int)expected.size()), -1);
    EXPECT_EQ(std::string(buf), "");
    EXPECT_EQ(currentPath(buf, 1), -1);
    EXPECT_EQ(currentPath(buf, 0), -1);
    ASSERT_EQ(changeDirectory("\\"), 0);
    EXPECT_EQ(currentPath(buf, 4), 0);
    EXPECT_EQ(std::string(buf), "C:\\");
}

TEST_F(DosTest, ChangeDirectoryRefusesADirectoryCurrentPathCannotName)
{
    mountC();
    // Eight levels of 8 characters: 8 * 9 - 1 = 71 characters fit, a
    // ninth level (80) would not fit "C:\" and the NUL in 80.
    std::string rel;
    std::string dos = "C:";
    for (int i = 0; i < 9; i++) {
        rel += (rel.empty() ? "" : "/") + std::string("DIRLEVEL");
        makeDir(rel);
        dos += "\\DIRLEVEL";
        SCOPED_TRACE(dos);
        EXPECT_EQ(changeDirectory(dos.c_str()), i < 8 ? 0 : -1);
    }
    char buf[DOS_PATH_SIZE];
    EXPECT_EQ(currentPath(buf, sizeof buf), 0);
    EXPECT_EQ(strlen(buf), 3u + 71u);
}

TEST_F(DosTest, ResetDrivesMakesTheHostDirectoryCurrentOnC)
{
    makeDir("Start Here");
    ASSERT_EQ(chdir(host("Start Here").c_str()), 0);
    resetDrives();
    EXPECT_EQ(currentDrive(), DRIVE_C);
    char path[DOS_PATH_SIZE];
    ASSERT_EQ(currentPath(path, sizeof path), 0);
    // The 8.3 form leads back to the same host directory.
    EXPECT_EQ(toHost(path), host("Start Here"));
    EXPECT_EQ(toHost("file.dat"), host("Start Here/file.dat"));
    EXPECT_EQ(toHost("C:\\"), "/");
}

// ---- findFile --------------------------------------------------------------

struct FindCase {
    const char *name;
    const char *found;  // 8.3 name, or "<none>"
};

TEST_F(DosTest, FindFileFollowsDosWildcardRules)
{
    static const FindCase CASES[] = {
        // First in sorted host-name order ("PISTOL2.WAV" sorts first).
        { "*.WAV", "PISTOL2.WAV" },
        { "*.*", "PISTOL2.WAV" },
        { "pistol.*", "PISTOL.WAV" },
        { "PIST?L.WAV", "PISTOL.WAV" },
        { "s*.wav", "SHOTGUN.WAV" },
        // '?' also matches the padding of a shorter name.
        { "PISTOL??.WAV", "PISTOL2.WAV" },
        { "README.???", "README" },
        // Name and extension are separate fields: '*' without a dot
        // matches names without an extension only.
        { "*", "README" },
        { "*.txt", "README.TXT" },
        { "long*.wav", "LONGFI~1.WAV" },
        { "longfilename.wav", "LONGFI~1.WAV" },
        { "LONGFI~1.WAV", "LONGFI~1.WAV" },
        { "Pistol.Wav", "PISTOL.WAV" },
        // Directories, hidden files, nothing at all.
        { "sounds.wav", "<none>" },
        { "sou*.wav", "<none>" },
        { ".hidden.wav", "<none>" },
        { "HIDDEN~1.WAV", "<none>" },
        { "*.voc", "<none>" },
        { "nothere.wav", "<none>" },
        { "", "<none>" },
        { "C:\\", "<none>" },
        // A directory part resolves like any path; no wildcards in it.
        { "C:\\SUB\\*.WAV", "INNER.WAV" },
        { "sub\\inner.wav", "INNER.WAV" },
        { "C:sub/*.*", "INNER.WAV" },
        { "*\\inner.wav", "<none>" },
        { "C:\\NOPE\\*.WAV", "<none>" },
        { "D:\\*.*", "<none>" },
    };
    mountC();
    makeFile("pistol.wav");
    makeFile("PISTOL2.WAV");
    makeFile("shotgun.wav");
    makeFile("readme");
    makeFile("readme.txt");
    makeFile("longfilename.wav");
    makeFile(".hidden.wav");
    makeDir("sounds.wav");
    makeDir("sub");
    makeFile("sub/inner.wav");
    for (const FindCase &c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(found(c.name), c.found);
    }
    char name[DOS_NAME_SIZE] = "junk";
    EXPECT_EQ(findFile("nothere.wav", name), -1);
    EXPECT_STREQ(name, "");
    // A host path works too.
    EXPECT_EQ(found((root + "/sub/*.wav").c_str()), "INNER.WAV");
}

TEST_F(DosTest, FindFileSeesSymlinksToFilesButNotToDirectories)
{
    mountC();
    makeFile("target.wav");
    makeDir("dir");
    ASSERT_EQ(symlink("target.wav", host("link.wav").c_str()), 0);
    ASSERT_EQ(symlink("dir", host("dirlink.wav").c_str()), 0);
    ASSERT_EQ(symlink("gone.wav", host("broken.wav").c_str()), 0);
    EXPECT_EQ(found("link.wav"), "LINK.WAV");
    EXPECT_EQ(found("dirlink.wav"), "<none>");
    EXPECT_EQ(found("broken.wav"), "<none>");
    EXPECT_EQ(found("b*.wav"), "<none>");
}

// ---- searchOnPath ------------------------------------------------------------

class SearchPathTest : public DosTest {
protected:
    std::string savedPath;
    bool hadPath = false;

    void SetUp() override
    {
        DosTest::SetUp();
        const char *path = getenv("PATH");
        hadPath = path != nullptr;
        savedPath = path ? path : "";
    }

    void TearDown() override
    {
        if (hadPath)
            setenv("PATH", savedPath.c_str(), 1);
        else
            unsetenv("PATH");
        DosTest::TearDown();
    }

    std::string search(const char *name)
    {
        char buf[PATH_MAX];
        if (!searchOnPath(name, buf, sizeof buf))
            return "<none>";
        return buf;
    }
};

TEST_F(SearchPathTest, CurrentDirectoryFirstThenPathInOrder)
{
    for (const char *d : { "cur", "p1", "p2", "p3" })
        makeDir(d);
    makeDir("p1/doom.wad");  // a directory does not count
    makeFile("p2/DOOM.WAD");
    makeFile("p3/doom.wad");
    makeFile("p3/.hidden.wad");
    mountC("cur");
    std::string path = ":" + host("missing") + ":" + host("p1") + "::" + host("p2") + ":" + host("p3");
    setenv("PATH", path.c_str(), 1);

    EXPECT_EQ(search("doom.wad"), host("p2/DOOM.WAD"));
    EXPECT_EQ(search("Doom.Wad"), host("p2/DOOM.WAD"));
    makeFile("cur/Doom.wad");
    EXPECT_EQ(search("DOOM.WAD"), host("cur/Doom.wad"));
    EXPECT_EQ(search("nothing.wad"), "<none>");
    EXPECT_EQ(search(".hidden.wad"), "<none>");
    EXPECT_EQ(search(""), "<none>");
    unsetenv("PATH");
    EXPECT_EQ(search("doom.wad"), host("cur/Doom.wad"));
}

TEST_F(SearchPathTest, TooSmallABufferIsNotAMatch)
{
    makeFile("doom.wad");
    mountC();
    char buf[8];
    EXPECT_FALSE(searchOnPath("doom.wad", buf, sizeof buf));
    EXPECT_STREQ(buf, "");
}

// ---- Files -------------------------------------------------------------------

TEST_F(DosTest, OpenDosFileResolvesAliasesAndIsBinary)
{
    mountC();
    makeDir("Sound Files");
    makeFile("Sound Files/wavlist.dat", "a\r\r\nb\x1a");
    FILE *f = openDosFile("C:\\SOUNDF~1\\WAVLIST.DAT", "r");
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    EXPECT_EQ(fread(buf, 1, sizeof buf, f), 6u);
    fclose(f);
    EXPECT_EQ(std::string(buf, 6), "a\r\r\nb\x1a");
    // A new file keeps the name it was given.
    f = openDosFile("c:\\soundf~1\\New.Dat", "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(readFileText(host("Sound Files/New.Dat")), "");
    EXPECT_EQ(openDosFile("C:\\NOPE\\X.DAT", "w"), nullptr);
}

TEST_F(DosTest, WriteFileAtomicallyReplacesTheFileAndKeepsItsMode)
{
    mountC();
    makeDir("home");
    makeFile("home/wavlist.dat", "old contents, longer than the new");
    ASSERT_EQ(chmod(host("home/wavlist.dat").c_str(), 0640), 0);
    char why[128] = "junk";
    ASSERT_TRUE(writeFileAtomically("C:\\HOME\\WAVLIST.DAT", "new", 3, why, sizeof why));
    EXPECT_STREQ(why, "");
    EXPECT_EQ(readFileText(host("home/wavlist.dat")), "new");
    struct stat st;
    ASSERT_EQ(stat(host("home/wavlist.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(listHostDir(host("home")), std::vector<std::string>{ "wavlist.dat" });

    // A file that did not exist is created; an empty one is fine.
    ASSERT_TRUE(writeFileAtomically("C:\\HOME\\tkl.ini", "", 0, why, sizeof why));
    EXPECT_EQ(readFileText(host("home/tkl.ini")), "");

    EXPECT_FALSE(writeFileAtomically("C:\\NOPE\\X.DAT", "x", 1, why, sizeof why));
    EXPECT_STREQ(why, "cannot write C:\\NOPE\\X.DAT: No such file or directory");
    EXPECT_FALSE(writeFileAtomically("C:\\HOME", "x", 1, why, sizeof why));
    EXPECT_NE(std::string(why).find("cannot write C:\\HOME: "), std::string::npos);
    EXPECT_TRUE(S_ISDIR(stat(host("home").c_str(), &st) == 0 ? st.st_mode : 0));
}

std::string fileOps;  // the writer's operations in order, one letter each (FileOp)

int recordFileOp(FileOp op)
{
    fileOps += (char)op;
    return 0;
}

// Root writing through a link replaces another user's file with one that
// is still theirs (owner, group and mode kept); a writer that cannot give
// the new file the old owner refuses and says so, the old file untouched.
// A FIFO or a device is never replaced.
TEST_F(DosTest, AReplacedFileKeepsItsOwnerOrIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make files of another user";
    const uid_t NOBODY = 65534;
    mountC();
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    makeDir("home");
    makeDir("theirs");
    makeFile("theirs/list.dat", "theirs");
    ASSERT_EQ(chown(host("theirs/list.dat").c_str(), NOBODY, NOBODY), 0);
    ASSERT_EQ(chmod(host("theirs/list.dat").c_str(), 0640), 0);
    ASSERT_EQ(symlink(host("theirs/list.dat").c_str(), host("home/wavlist.dat").c_str()), 0);
    char why[200];
    ASSERT_TRUE(writeFileAtomically("C:\\HOME\\wavlist.dat", "new", 3, why, sizeof why)) << why;
    struct stat st;
    ASSERT_EQ(stat(host("theirs/list.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, NOBODY);
    EXPECT_EQ(st.st_gid, (gid_t)NOBODY);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readFileText(host("theirs/list.dat")), "new");
    ASSERT_EQ(lstat(host("home/wavlist.dat").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // nobody may write root's file in nobody's directory, but cannot make
    // the new one root's: refused.
    makeDir("shared");
    makeFile("shared/wavlist.dat", "root's");
    ASSERT_EQ(chmod(host("shared/wavlist.dat").c_str(), 0666), 0);
    ASSERT_EQ(chown(host("shared").c_str(), NOBODY, NOBODY), 0);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        if (setgid(NOBODY) != 0 || setuid(NOBODY) != 0)
            _exit(3);
        char childWhy[200] = "";
        bool written = writeFileAtomically("C:\\SHARED\\wavlist.dat", "new", 3, childWhy, sizeof childWhy);
        if (write(pipeFds[1], childWhy, strlen(childWhy)) < 0)
            _exit(4);
        _exit(written ? 1 : 0);
    }
    close(pipeFds[1]);
    char childWhy[200] = "";
    ssize_t n = read(pipeFds[0], childWhy, sizeof childWhy - 1);
    childWhy[n > 0 ? n : 0] = '\0';
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << childWhy;
    EXPECT_EQ(
        std::string(childWhy).substr(0, 64),
        std::string("cannot write C:\\SHARED\\wavlist.dat: cannot keep its owner (user 0").substr(0, 64));
    EXPECT_EQ(readFileText(host("shared/wavlist.dat")), "root's");
    EXPECT_EQ(listHostDir(host("shared")), std::vector<std::string>{ "wavlist.dat" });
    ASSERT_EQ(stat(host("shared/wavlist.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);

    // A link to a FIFO (as to a device): refused, the FIFO left as it is.
    ASSERT_EQ(mkfifo(host("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink(host("fifo").c_str(), host("home/tkl.ini").c_str()), 0);
    EXPECT_FALSE(writeFileAtomically("C:\\HOME\\tkl.ini", "x", 1, why, sizeof why));
    EXPECT_STREQ(why, "cannot write C:\\HOME\\tkl.ini: not a regular file");
    ASSERT_EQ(stat(host("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(DosTest, WriteFileAtomicallyWritesFlushesRenamesThenFlushesTheDirectory)
{
    mountC();
    makeDir("home");
    makeFile("home/wavlist.dat", "old");
    std::string data(65536, 'n');
    char why[128];
    fileOps.clear();
    fileOpSeam = recordFileOp;
    bool written = writeFileAtomically("C:\\HOME\\wavlist.dat", data.data(), data.size(), why, sizeof why);
    bool empty = writeFileAtomically("C:\\HOME\\tkl.ini", "", 0, why, sizeof why);
    fileOpSeam = nullptr;
    ASSERT_TRUE(written && empty) << why;
    // The temporary file, the data, their fsync, the rename, the
    // directory's fsync; for the empty file the same with its write of no
    // bytes (one writeAllAt, a step as any other).
    size_t writes = fileOps.find_first_not_of('w', 1);
    EXPECT_EQ(fileOps.substr(0, 2), "cw");
    EXPECT_EQ(fileOps.substr(writes), "frdcwfrd");
}

struct WriteFailureCase {
    FileOp step;  // the operation that fails
    int err;
};

TEST_F(DosTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    static const WriteFailureCase CASES[] = {
        { FILE_OP_CREATE, EACCES }, { FILE_OP_CREATE, EROFS },  { FILE_OP_WRITE, ENOSPC },
        { FILE_OP_WRITE, EIO },     { FILE_OP_SYNC_FILE, EIO }, { FILE_OP_SYNC_FILE, ENOSPC },
        { FILE_OP_RENAME, EACCES }, { FILE_OP_RENAME, EXDEV },
    };
    mountC();
    makeDir("home");
    makeFile("home/wavlist.dat", "the old database");
    // 64 KiB, so a write really reaches the disk before the failure.
    std::string data(65536, 'n');
    for (const WriteFailureCase &c : CASES) {
        SCOPED_TRACE(testing::Message() << "step " << (char)c.step << " errno " << c.err);
        char why[128] = "";
        support::failNextFileOp(c.step, c.err);
        EXPECT_FALSE(writeFileAtomically("C:\\HOME\\wavlist.dat", data.data(), data.size(), why, sizeof why));
        EXPECT_EQ(std::string(why), std::string("cannot write C:\\HOME\\wavlist.dat: ") + strerror(c.err));
        EXPECT_EQ(readFileText(host("home/wavlist.dat")), "the old database");
        EXPECT_EQ(listHostDir(host("home")), std::vector<std::string>{ "wavlist.dat" });
    }
    // The hook fires once: the next write goes through.
    char why[128];
    EXPECT_TRUE(writeFileAtomically("C:\\HOME\\wavlist.dat", data.data(), data.size(), why, sizeof why));
    EXPECT_EQ(readFileText(host("home/wavlist.dat")), data);
    // A failed write leaves no new file either.
    support::failNextFileOp(FILE_OP_WRITE, ENOSPC);
    EXPECT_FALSE(writeFileAtomically("C:\\HOME\\new.dat", "x", 1, why, sizeof why));
    EXPECT_EQ(listHostDir(host("home")), std::vector<std::string>{ "wavlist.dat" });
    // A short why buffer is cut, never overrun.
    char shortWhy[12];
    support::failNextFileOp(FILE_OP_CREATE, EIO);
    EXPECT_FALSE(writeFileAtomically("C:\\HOME\\wavlist.dat", "x", 1, shortWhy, sizeof shortWhy));
    EXPECT_STREQ(shortWhy, "cannot writ");
}

// A stored path must name the same file whatever appears beside it: the
// long form of an alias typed today still names that file after siblings
// that sort before and after it, at file and at folder level, appear.
TEST_F(DosTest, LongPathsKeepNamingTheirFileWhenSiblingsAppear)
{
    mountC();
    makeDir("longhomedir");
    makeFile("longhomedir/my recording.wav", "mine");
    char longPath[PATH_MAX];
    char name[DOS_NAME_SIZE];
    ASSERT_EQ(findFileLong("C:\\LONGHO~1\\MYRECO~1.WAV", name, longPath, sizeof longPath), 0);
    EXPECT_STREQ(longPath, "C:\\longhomedir\\my recording.wav");
    EXPECT_STREQ(name, "MYRECO~1.WAV");
    // A wildcard is resolved to the file it found.
    ASSERT_EQ(findFileLong("C:\\LONGHO~1\\my*.wav", name, longPath, sizeof longPath), 0);
    EXPECT_STREQ(longPath, "C:\\longhomedir\\my recording.wav");

    for (const char *sibling : { "longhoaaa", "longhozzz" })
        makeDir(sibling);
    for (const char *sibling : { "longhomedir/my recorder.wav", "longhomedir/my rezzz.wav" })
        makeFile(sibling, "other");
    // The alias now names the sibling that sorts first; the long path does not drift.
    EXPECT_EQ(toHost("C:\\LONGHO~1"), host("longhoaaa"));
    EXPECT_EQ(toHost(longPath), host("longhomedir/my recording.wav"));
    EXPECT_EQ(found(longPath), "MYRECO~2.WAV");
    ASSERT_EQ(changeDirectory("C:\\longhomedir"), 0);
    char buf[DOS_PATH_SIZE];
    ASSERT_EQ(currentPath(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "C:\\longhomedir");
    // A long form that does not fit is reported, never cut into aliases.
    EXPECT_EQ(findFileLong("my*.wav", name, longPath, 20), -2);
}

// Long names with letters code page 437 has are typed (and stored) in
// CP437 and name the host's UTF-8 names; the long form gives them in CP437.
TEST_F(DosTest, Cp437LettersNameUtf8HostNames)
{
    mountC();
    makeDir("Kl\xc3\xa4nge");
    makeFile("Kl\xc3\xa4nge/br\xc3\xbcll.wav");
    makeFile("Kl\xc3\xa4nge/caf\xc3\xa9.wav");
    EXPECT_EQ(toHost("C:\\kl\x84nge\\BR\x81LL.WAV"), host("Kl\xc3\xa4nge/br\xc3\xbcll.wav"));
    EXPECT_NE(found("C:\\Kl\x84nge\\caf\x82.wav"), "<none>");
    char longPath[PATH_MAX];
    char name[DOS_NAME_SIZE];
    ASSERT_EQ(findFileLong("C:\\kl\x84nge\\caf\x82", name, longPath, sizeof longPath), -1);
    ASSERT_EQ(findFileLong("C:\\kl\x84nge\\caf\x82.wav", name, longPath, sizeof longPath), 0);
    EXPECT_STREQ(longPath, "C:\\Kl\x84nge\\caf\x82.wav");
    // An accented letter is not its ASCII base letter.
    EXPECT_EQ(found("C:\\Kl\x84nge\\cafe.wav"), "<none>");
}

TEST_F(DosTest, OpenDosFileRefusesADirectory)
{
    mountC();
    makeDir("sounds.dat");
    errno = 0;
    EXPECT_EQ(openDosFile("sounds.dat", "rb"), nullptr);
    EXPECT_EQ(errno, EISDIR);
}

// What is there but is no file is named for a message; a file, a link to
// one and nothing at all give null.
TEST_F(DosTest, SpecialFilesAreNamedForWhatTheyAre)
{
    mountC();
    makeDir("folder.wav");
    makeFile("plain.wav");
    ASSERT_EQ(mkfifo(host("pipe.wav").c_str(), 0600), 0);
    ASSERT_EQ(symlink(host("plain.wav").c_str(), host("link.wav").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", host("zero.wav").c_str()), 0);
    struct KindCase {
        const char *path;
        const char *kind;  // null for none
    };
    const KindCase CASES[] = {
        { "C:\\FOLDER.WAV", "a directory" }, { "C:\\pipe.wav", "a named pipe (FIFO)" },
        { "C:\\zero.wav", "a device" },      { "/dev/zero", "a device" },
        { "C:\\PLAIN.WAV", nullptr },        { "C:\\link.wav", nullptr },
        { "C:\\none.wav", nullptr },
    };
    for (const KindCase &c : CASES) {
        const char *kind = specialFileKind(c.path);
        EXPECT_STREQ(kind ? kind : "(null)", c.kind ? c.kind : "(null)") << c.path;
    }
}

// A file reached through a symbolic link is replaced where it lives: the
// link stays a link, and its target gets the new bytes atomically.
TEST_F(DosTest, WriteFileAtomicallyThroughASymbolicLink)
{
    mountC();
    makeDir("real");
    makeFile("real/wavlist.dat", "old");
    ASSERT_EQ(symlink("real/wavlist.dat", host("wavlist.dat").c_str()), 0);
    char why[160];
    ASSERT_TRUE(writeFileAtomically("C:\\wavlist.dat", "new", 3, why, sizeof why)) << why;
    struct stat st;
    ASSERT_EQ(lstat(host("wavlist.dat").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readHostFile(host("real/wavlist.dat")), "new");
    EXPECT_EQ(listHostDir(host("real")), std::vector<std::string>{ "wavlist.dat" });
}

// Temporary files of writers that no longer run are removed by the next
// write; those of a live process, and other hidden files, stay.
TEST_F(DosTest, StaleTemporaryFilesOfDeadWritersAreRemoved)
{
    mountC();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string dead = ".wavlist.dat." + std::to_string(child) + ".0.tmp";
    const std::string live = ".wavlist.dat." + std::to_string(getppid()) + ".3.tmp";
    const std::string deadIni = ".tkl.ini." + std::to_string(child) + ".7.tmp";
    for (const std::string &name : { dead, live, deadIni, std::string(".wavlist.dat.notes") })
        makeFile(name);
    // The live writer holds its file's lock.
    int held = open(host(live).c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    char why[160];
    ASSERT_TRUE(writeFileAtomically("C:\\wavlist.dat", "data", 4, why, sizeof why)) << why;
    ASSERT_TRUE(writeFileAtomically("C:\\tkl.ini", "data", 4, why, sizeof why)) << why;
    close(held);
    std::vector<std::string> names = listHostDir(root);
    std::vector<std::string> expected = { live, ".wavlist.dat.notes", "tkl.ini", "wavlist.dat" };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

// keepFileAside never overwrites an earlier copy, copies no more than it
// is told, and copies nothing that is not a regular file: a link to
// /dev/zero would otherwise fill the disk, a FIFO hang the copy.
TEST_F(DosTest, KeepFileAsideTakesTheFirstFreeNumberAndOnlyARegularFile)
{
    mountC();
    makeFile("wavlist.dat", "first");
    makeFile("wavlist-rejected-1.dat", "an earlier copy");
    char kept[DOS_PATH_SIZE];
    char why[160];
    ASSERT_TRUE(keepFileAside("C:\\wavlist.dat", "wavlist-rejected-", ".dat", 1000, kept, sizeof kept, why,
                              sizeof why))
        << why;
    EXPECT_STREQ(kept, "C:\\wavlist-rejected-2.dat");
    EXPECT_EQ(readHostFile(host("wavlist-rejected-1.dat")), "an earlier copy");
    EXPECT_EQ(readHostFile(host("wavlist-rejected-2.dat")), "first");
    EXPECT_FALSE(keepFileAside("C:\\missing.dat", "m-", ".dat", 1000, kept, sizeof kept, why, sizeof why));
    EXPECT_NE(std::string(why).find("cannot keep a copy of C:\\missing.dat"), std::string::npos) << why;

    makeFile("big.dat", std::string(5000, 'b'));
    ASSERT_TRUE(keepFileAside("C:\\big.dat", "big-", ".dat", 1000, kept, sizeof kept, why, sizeof why))
        << why;
    EXPECT_EQ(readHostFile(host("big-1.dat")), std::string(1000, 'b'));

    ASSERT_EQ(symlink("/dev/zero", host("zero.dat").c_str()), 0);
    ASSERT_EQ(mkfifo(host("fifo.dat").c_str(), 0600), 0);
    for (const char *special : { "C:\\zero.dat", "C:\\fifo.dat" }) {
        SCOPED_TRACE(special);
        EXPECT_FALSE(keepFileAside(special, "s-", ".dat", 1000, kept, sizeof kept, why, sizeof why));
        EXPECT_NE(std::string(why).find(": not a regular file"), std::string::npos) << why;
        errno = 0;
        EXPECT_EQ(openDosFile(special, "rb"), nullptr);
        EXPECT_EQ(errno, ENODEV);
    }
    EXPECT_EQ(readHostFile(host("s-1.dat")), "<missing>");
}

}  // namespace
