// WAD files for the WAD module's tests: a temporary directory to keep them
// in, built as a WAD editor writes them, filled with random bytes, and read
// back whole through the WAD reader.
#ifndef TK_TESTS_INSERTER_WAD_FIXTURE_H
#define TK_TESTS_INSERTER_WAD_FIXTURE_H

#include "inserter/wad.h"
#include "inserter/wad_commit.h"
#include "platform/trusted_file.h"
#include "tests/support/file_faults.h"
#include "tests/support/host_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

namespace wadfixture {

using support::Bytes;

// Store v little-endian at b[at].
inline void put32(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = (unsigned char)(v >> (8 * i));
}

// A lump by name and bytes, as a test expects to find it.
struct NamedLump {
    std::string name;
    Bytes data;
};

// A WAD as a WAD editor writes it: header, lump data, directory last.
inline Bytes buildWad(const std::vector<NamedLump> &lumps, const char *type = "PWAD")
{
    Bytes wad(12);
    memcpy(wad.data(), type, 4);
    std::vector<uint32_t> offsets;
    for (const NamedLump &lump : lumps) {
        offsets.push_back((uint32_t)wad.size());
        wad.insert(wad.end(), lump.data.begin(), lump.data.end());
    }
    put32(wad, 4, (uint32_t)lumps.size());
    put32(wad, 8, (uint32_t)wad.size());
    for (size_t i = 0; i < lumps.size(); i++) {
        size_t at = wad.size();
        wad.resize(at + 16);
        put32(wad, at, offsets[i]);
        put32(wad, at + 4, (uint32_t)lumps[i].data.size());
        memcpy(&wad[at + 8], lumps[i].name.data(), lumps[i].name.size());
    }
    return wad;
}

// size random bytes.
inline Bytes randomBytes(std::mt19937 &rng, size_t size)
{
    Bytes bytes(size);
    for (unsigned char &b : bytes)
        b = (unsigned char)rng();
    return bytes;
}

// Every lump of the WAD at path, read through the WAD layer; fails the
// test when the file does not validate.
inline std::vector<NamedLump> readAllLumps(const std::string &path)
{
    std::vector<NamedLump> all;
    Wad wad;
    char why[200] = "";
    EXPECT_EQ(openWad(path.c_str(), false, &wad, why, sizeof why), INSERT_OK) << why;
    for (int i = 0; i < wad.lumpCount; i++) {
        unsigned char *data = nullptr;
        uint32_t size = 0;
        EXPECT_TRUE(readLump(&wad, i, &data, &size));
        all.push_back({ wad.lumps[i].name, Bytes(data, data + size) });
        free(data);
    }
    closeWad(&wad);
    return all;
}

// A temporary directory, removed with everything in it; the WAD writer's
// syncs are off and the write-fault seam cleared around each test.
class WadFileTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        dir = support::makeTempDir("tk-wad-test");
        ASSERT_FALSE(dir.empty());
        setDataSync(false);
        support::clearFileFaults();
    }

    void TearDown() override
    {
        setDataSync(true);
        support::clearFileFaults();
        support::removeTree(dir);
    }

    std::string path(const char *name) const { return dir + "/" + name; }
};

}  // namespace wadfixture

#endif
