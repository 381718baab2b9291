// Whole files on the host for tests: read, written and looked for by host
// path, outside the code under test, so a test checks what is really on
// the disk.
#ifndef TK_TESTS_SUPPORT_HOST_FILES_H
#define TK_TESTS_SUPPORT_HOST_FILES_H

#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace support {

typedef std::vector<unsigned char> Bytes;

// The bytes of the file at path into *out. False when it cannot be read.
inline bool readFile(const std::string &path, Bytes *out)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    out->clear();
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out->insert(out->end(), buf, buf + n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// The bytes of the file at path; none when it cannot be read.
inline Bytes readFileBytes(const std::string &path)
{
    Bytes bytes;
    if (!readFile(path, &bytes))
        bytes.clear();
    return bytes;
}

// The bytes of the file at path as a string; "<missing>" when it cannot be
// read (no file of a test holds that text).
inline std::string readFileText(const std::string &path)
{
    Bytes bytes;
    if (!readFile(path, &bytes))
        return "<missing>";
    return std::string(bytes.begin(), bytes.end());
}

// Create or replace the file at path with size bytes. False on failure.
inline bool writeFile(const std::string &path, const void *data, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

inline bool writeFile(const std::string &path, const Bytes &bytes)
{
    return writeFile(path, bytes.data(), bytes.size());
}

inline bool writeFile(const std::string &path, const std::string &bytes)
{
    return writeFile(path, bytes.data(), bytes.size());
}

// True when something (a file, a directory, a link's target) is at path.
inline bool fileExists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace support

#endif
