// Temporary directories for tests: one under TMPDIR (or /tmp) whose name
// tells which tests made it, given by its real path (so paths built on it
// compare equal to what the code under test resolves), and removed with
// everything in it afterwards.
#ifndef TK_TESTS_SUPPORT_TEMP_DIR_H
#define TK_TESTS_SUPPORT_TEMP_DIR_H

#include <ftw.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace support {

inline int removeTreeEntry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

// A new directory TMPDIR/prefix.XXXXXX; its real path, "" when it cannot
// be made.
inline std::string makeTempDir(const char *prefix)
{
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return "";
    char real[PATH_MAX];
    return realpath(buf.data(), real) ? real : buf.data();
}

// Remove path and everything below it, without following links.
// Returns false when something stayed.
inline bool removeTree(const std::string &path)
{
    if (path.empty())
        return true;
    nftw(path.c_str(), removeTreeEntry, 16, FTW_DEPTH | FTW_PHYS);
    struct stat st;
    return lstat(path.c_str(), &st) != 0;
}

// A temporary directory that lives as long as the record; path is empty
// when it could not be made.
struct TempDir {
    std::string path;

    explicit TempDir(const char *prefix = "tk-test") : path(makeTempDir(prefix)) {}
    ~TempDir()
    {
        if (!removeTree(path))
            fprintf(stderr, "could not remove %s\n", path.c_str());
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    // A path inside the directory.
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

}  // namespace support

#endif
