// The host-file helpers: the join and directory rules, the open that
// cannot block on a FIFO or a device, and the stderr mute.
#include "platform/host_files.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/host_files.h"
#include "tests/support/temp_dir.h"

namespace {

// Exercises path joining and splitting, file identity, guarded opening and the muting of
// descriptor 2. The path checks work purely on strings in caller-sized buffers, where a result
// that does not fit must be reported as a failure. The remaining tests build real links, a FIFO
// and plain files in a temporary directory of their own, because the answers depend on what the
// file system holds.
struct PathCase {
    const char *dir;
    const char *name;
    const char *joined;  // joinPath(dir, name)
};

TEST(HostFiles, JoinAndDirectoryFollowOneRule)
{
    static const PathCase CASES[] = {
        { "/home/doom", "wavlist.dat", "/home/doom/wavlist.dat" },
        { "/home/doom/", "wavlist.dat", "/home/doom/wavlist.dat" },
        { "/", "tkl.ini", "/tkl.ini" },
        { "", "tkl.ini", "/tkl.ini" },  // "" is the root
        { "rel", "x", "rel/x" },
    };
    for (const PathCase &c : CASES) {
        char path[64];
        ASSERT_TRUE(joinPath(c.dir, c.name, path, sizeof path)) << c.dir;
        EXPECT_STREQ(path, c.joined);
    }
    // The join needs 18 bytes: 5 for "/home", 1 for the slash, 11 for the name and 1 for the
    // terminator.
    char small[8];
    EXPECT_FALSE(joinPath("/home", "wavlist.dat", small, sizeof small));

    char dir[64];
    ASSERT_TRUE(directoryOf("/home/doom/wavlist.dat", dir, sizeof dir));
    EXPECT_STREQ(dir, "/home/doom");
    ASSERT_TRUE(directoryOf("/tkl.ini", dir, sizeof dir));
    EXPECT_STREQ(dir, "/");
    ASSERT_TRUE(directoryOf("tkl.ini", dir, sizeof dir));
    EXPECT_STREQ(dir, ".");
    // "/home/doom" takes 11 bytes with its terminator, so a size of 5 must fail rather than give a
    // shortened directory.
    EXPECT_FALSE(directoryOf("/home/doom/x", dir, 5));
}

TEST(HostFiles, SameFileFollowsLinksAndHardLinks)
{
    support::TempDir dir("tk-host");
    std::string a = dir / "a", hard = dir / "hard", soft = dir / "soft", other = dir / "other";
    ASSERT_TRUE(support::writeFile(a, std::string("x")));
    // Same content as a but a separate file, so comparing bytes or sizes would wrongly call them
    // the same.
    ASSERT_TRUE(support::writeFile(other, std::string("x")));
    ASSERT_EQ(link(a.c_str(), hard.c_str()), 0);
    ASSERT_EQ(symlink(a.c_str(), soft.c_str()), 0);
    EXPECT_TRUE(sameFile(a.c_str(), hard.c_str()));
    EXPECT_TRUE(sameFile(soft.c_str(), a.c_str()));
    EXPECT_FALSE(sameFile(a.c_str(), other.c_str()));
    EXPECT_FALSE(sameFile(a.c_str(), (dir / "missing").c_str()));
}

// A FIFO with no writer would hang a plain open for reading; a device
// would feed a reader for ever. Both are refused at once.
TEST(HostFiles, OpenRegularFileRefusesWhatIsNotOneWithoutBlocking)
{
    support::TempDir dir("tk-host");
    std::string fifo = dir / "fifo", file = dir / "file";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(support::writeFile(file, std::string("data")));
    struct stat st;
    EXPECT_EQ(openRegularFile(fifo.c_str(), O_RDONLY, &st), NOT_A_REGULAR_FILE);
    EXPECT_EQ(openRegularFile("/dev/zero", O_RDONLY, &st), NOT_A_REGULAR_FILE);
    EXPECT_EQ(openRegularFile(dir.path.c_str(), O_RDONLY, &st), NOT_A_REGULAR_FILE);
    // Cleared first so that ENOENT below can only come from this call.
    errno = 0;
    EXPECT_EQ(openRegularFile((dir / "missing").c_str(), O_RDONLY, &st), -1);
    EXPECT_EQ(errno, ENOENT);

    int fd = openRegularFile(file.c_str(), O_RDONLY, &st);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(st.st_size, 4);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);  // blocking again
    // Close-on-exec belongs to the descriptor, not to the open file's status flags, hence F_GETFD
    // here and F_GETFL above. It keeps the file from leaking into programs started by exec.
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);
}

TEST(HostFiles, MutedStderrWritesNowhereAndComesBack)
{
    support::TempDir dir("tk-host");
    std::string sink = dir / "sink";
    int sinkFd = open(sink.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(sinkFd, 0);
    int savedErr = dup(2);
    dup2(sinkFd, 2);
    // Descriptor 2 now keeps the sink open by itself.
    close(sinkFd);
    ASSERT_EQ(write(2, "before ", 7), 7);
    int muted = muteStderr();
    EXPECT_GE(muted, 0);
    // A full count of 6 shows that descriptor 2 stays open and writable while muted, so code that
    // writes to stderr sees no error.
    ASSERT_EQ(write(2, "muted ", 6), 6);
    unmuteStderr(muted);
    ASSERT_EQ(write(2, "after", 5), 5);
    dup2(savedErr, 2);
    close(savedErr);
    // The sink holds 7 + 5 bytes: the 6 muted ones are missing, and "after" follows on at offset 7
    // instead of overwriting the start.
    EXPECT_EQ(support::readFileText(sink), "before after");
}

}  // namespace
