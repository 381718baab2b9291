// tkins's staged files: the real operations in their order, so that a
// missing fsync or a rename before the data are on disk fails here.
#include "inserter/files.h"
#include "platform/trusted_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string fileOps;  // operations in order, one letter each (FileOp)

int recordFileOp(FileOp op)
{
    fileOps += (char)op;
    return 0;
}

TEST(TrustedFiles, WriteFlushRenameThenTheDirectory)
{
    support::TempDir dir("tk-files");
    ASSERT_FALSE(dir.path.empty());
    std::string path = dir / "a.wav", fresh = dir / "b.wav";
    std::string data(65536, 'd');
    char why[256] = "";
    TrustedFile staged, stagedNew;
    bool existed = true;
    fileOps.clear();
    fileOpSeam = recordFileOp;
    bool ok = stageFile(path.c_str(), data.data(), data.size(), &staged, why, sizeof why) &&
              commitStaged(&staged, why, sizeof why);
    syncDirectoryOf(path.c_str());
    std::string replaceOps = fileOps;
    fileOps.clear();
    ok = ok && stageFile(fresh.c_str(), "x", 1, &stagedNew, why, sizeof why) &&
         commitStagedNew(&stagedNew, &existed, why, sizeof why);
    syncDirectory(dir.path.c_str());
    fileOpSeam = nullptr;
    ASSERT_TRUE(ok) << why;
    EXPECT_FALSE(existed);
    size_t writes = replaceOps.find_first_not_of('w', 1);
    EXPECT_EQ(replaceOps.substr(0, 2), "cw");
    EXPECT_EQ(replaceOps.substr(writes), "frd");
    EXPECT_EQ(fileOps, "cwfrd");
}

}  // namespace
