// Benchmark of the WAD update: prints, side by side, the time of one
// insert of a ready 1 s 8-bit sound lump (with its syncs) into a copy of
// freedoom2.wad, the time to write and fsync the lump's bytes alone, the
// time to copy the whole WAD with fsync (the least any rebuild of the WAD
// costs), and the same insert into a synthetic WAD ten times larger with
// the same directory. Inserts are timed twice: the first into the
// untouched WAD (which must grow the file and write the whole directory;
// a revert, not timed, restores it for the next run), and the next ones,
// as when sounds are applied one after another (each replaces one of
// eight sound lumps of a WAD updated before). Medians of interleaved
// runs, each after a sync so that no writeback of another step is
// charged to it.
//
// usage: tk_wad_bench [WORK_DIR [SOURCE_WAD]]   (default /tmp and Freedoom's freedoom2.wad)
#include "inserter/wad.h"
#include "inserter/wad_commit.h"
#include "inserter/wad_update.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

static const int RUNS = 21;
static const char LUMP_NAME[] = "DSPISTOL";
// The lumps that the following inserts replace in turn.
// clang-format off
static const char *const ROTATION[] = {
    "DSPISTOL", "DSSHOTGN", "DSPLASMA", "DSITEMUP", "DSOOF", "DSPOPAIN", "DSBAREXP", "DSRLAUNC",
};
// clang-format on

static double now()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

static void die(const char *what, const char *detail)
{
    fprintf(stderr, "tk_wad_bench: %s: %s\n", what, detail);
    exit(1);
}

static std::vector<unsigned char> readFile(const std::string &path)
{
    std::vector<unsigned char> bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        die(path.c_str(), strerror(errno));
    unsigned char buffer[1 << 16];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    return bytes;
}

// Write bytes to a new file at path and fsync it.
static void writeSynced(const std::string &path, const unsigned char *bytes, size_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        die(path.c_str(), strerror(errno));
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, bytes + done, size - done);
        if (n <= 0)
            die(path.c_str(), strerror(errno));
        done += (size_t)n;
    }
    if (fsync(fd) != 0 || close(fd) != 0)
        die(path.c_str(), strerror(errno));
}

// A ready DMX lump: format 3, 11025 Hz, 1 s of a 440 Hz tone, 16 pad
// bytes at each end holding the edge samples.
static std::vector<unsigned char> makeLump()
{
    const unsigned rate = 11025;
    const unsigned count = rate + 32;
    std::vector<unsigned char> lump(8 + count);
    lump[0] = 3;
    lump[2] = rate & 0xff;
    lump[3] = rate >> 8;
    for (int i = 0; i < 4; i++)
        lump[4 + i] = (unsigned char)(count >> (8 * i));
    for (unsigned i = 0; i < rate; i++)
        lump[8 + 16 + i] = (unsigned char)lround(128 + 100 * sin(2 * M_PI * 440 * i / rate));
    for (int i = 0; i < 16; i++) {
        lump[8 + i] = lump[8 + 16];
        lump[8 + 16 + rate + i] = lump[8 + 16 + rate - 1];
    }
    return lump;
}

// Replace the lump named name in the WAD at path with lump.
static void insert(const std::string &path, const char *name, const std::vector<unsigned char> &lump)
{
    char why[256];
    Wad wad;
    if (openWad(path.c_str(), true, &wad, why, sizeof why) != INSERT_OK)
        die(path.c_str(), why);
    int index = findLump(&wad, name);
    if (index < 0)
        die(path.c_str(), "a sound lump is missing");
    if (replaceLump(&wad, index, lump.data(), (uint32_t)lump.size(), why, sizeof why) != INSERT_OK)
        die(path.c_str(), why);
    closeWad(&wad);
}

// The first insert into the untouched WAD at path, timed; then a revert, not timed.
static double timeFirstInsert(const std::string &path, const std::vector<unsigned char> &lump)
{
    double start = now();
    insert(path, LUMP_NAME, lump);
    double elapsed = now() - start;
    char why[256];
    if (revertWad(path.c_str(), why, sizeof why) != INSERT_OK)
        die(path.c_str(), why);
    return elapsed;
}

// The next insert into a WAD updated before: lump number turn of the rotation.
static double timeNextInsert(const std::string &path, std::vector<unsigned char> lump, int turn)
{
    lump[100] = (unsigned char)turn;  // never the bytes already there
    double start = now();
    insert(path, ROTATION[turn % 8], lump);
    return now() - start;
}

// Write and fsync the lump's bytes to a new file, timed.
static double timeLumpAlone(const std::string &path, const std::vector<unsigned char> &lump)
{
    double start = now();
    writeSynced(path, lump.data(), lump.size());
    double elapsed = now() - start;
    unlink(path.c_str());
    return elapsed;
}

// Copy the WAD at from to a new file with fsync, timed.
static double timeCopy(const std::string &from, const std::string &to)
{
    double start = now();
    std::vector<unsigned char> bytes = readFile(from);
    writeSynced(to, bytes.data(), bytes.size());
    double elapsed = now() - start;
    unlink(to.c_str());
    return elapsed;
}

// A WAD ten times the size of source with the same directory plus one
// lump: source's lumps, then a padding lump, then the directory.
static void makeLargeWad(const std::vector<unsigned char> &source, const std::string &path)
{
    int32_t count;
    uint32_t dirOffset;
    memcpy(&count, &source[4], 4);
    memcpy(&dirOffset, &source[8], 4);
    std::vector<unsigned char> head(source.begin(), source.begin() + dirOffset);
    std::vector<unsigned char> dir(source.begin() + dirOffset,
                                   source.begin() + dirOffset + 16 * (size_t)count);
    uint32_t padding = (uint32_t)(source.size() * 9);
    uint32_t paddingOffset = dirOffset;
    uint32_t newDirOffset = paddingOffset + padding;
    int32_t newCount = count + 1;
    memcpy(&head[4], &newCount, 4);
    memcpy(&head[8], &newDirOffset, 4);
    unsigned char entry[16] = { 0 };
    memcpy(entry, &paddingOffset, 4);
    memcpy(entry + 4, &padding, 4);
    memcpy(entry + 8, "PADDING", 7);
    dir.insert(dir.begin(), entry, entry + 16);  // before the sounds: DSPISTOL stays the last of its name

    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        die(path.c_str(), strerror(errno));
    std::vector<unsigned char> block(1 << 20);
    for (size_t i = 0; i < block.size(); i++)
        block[i] = (unsigned char)(i * 2654435761u >> 24);
    bool ok = fwrite(head.data(), 1, head.size(), f) == head.size();
    for (uint32_t done = 0; ok && done < padding;) {
        uint32_t part = std::min<uint32_t>((uint32_t)block.size(), padding - done);
        ok = fwrite(block.data(), 1, part, f) == part;
        done += part;
    }
    ok = ok && fwrite(dir.data(), 1, dir.size(), f) == dir.size();
    if (!ok || fflush(f) != 0 || fsync(fileno(f)) != 0 || fclose(f) != 0)
        die(path.c_str(), "cannot write the synthetic WAD");
}

static const char *fileSystemName(const std::string &dir)
{
    struct statfs fs;
    if (statfs(dir.c_str(), &fs) != 0)
        return "unknown";
    switch ((unsigned long)fs.f_type) {
    case 0xEF53:
        return "ext2/3/4";
    case 0x01021994:
        return "tmpfs (fsync costs nothing here)";
    case 0x9123683E:
        return "btrfs";
    case 0x58465342:
        return "xfs";
    case 0x794C7630:
        return "overlayfs";
    default:
        return "other";
    }
}

static void row(const char *what, double seconds) { printf("  %-46s %9.3f ms\n", what, seconds * 1000); }

static void ratio(const char *what, double value, const char *target, bool met)
{
    printf("  %-46s %9.2fx   target %s: %s\n", what, value, target, met ? "met" : "NOT MET");
}

int main(int argc, char **argv)
{
    std::string base = argc > 1 ? argv[1] : "/tmp";
    std::string source = argc > 2 ? argv[2] : "/usr/share/games/doom/freedoom2.wad";
    std::string work = base + "/tk-wad-bench-XXXXXX";
    std::vector<char> pattern(work.begin(), work.end());
    pattern.push_back(0);
    if (!mkdtemp(pattern.data()))
        die(work.c_str(), strerror(errno));
    work = pattern.data();

    std::vector<unsigned char> original = readFile(source);
    std::vector<unsigned char> lump = makeLump();
    std::string wadPath = work + "/freedoom2.wad";
    std::string lumpPath = work + "/lump.bin";
    std::string copyPath = work + "/copy.wad";
    std::string largePath = work + "/large.wad";
    writeSynced(wadPath, original.data(), original.size());

    printf("WAD update benchmark in %s (%s), median of %d runs\n", work.c_str(), fileSystemName(work), RUNS);
    printf("%s: %zu bytes; lump %s: %zu bytes (1 s, 8-bit, 11025 Hz)\n", source.c_str(), original.size(),
           LUMP_NAME, lump.size());

    makeLargeWad(original, largePath);
    struct stat st;
    stat(largePath.c_str(), &st);
    std::string updatedPath = work + "/updated.wad";
    writeSynced(updatedPath, original.data(), original.size());
    for (int turn = 0; turn < 16; turn++)
        timeNextInsert(updatedPath, lump, turn);

    std::vector<double> firsts, nexts, alones, larges, copies;
    for (int round = 0; round <= RUNS; round++) {
        sync();
        double first = timeFirstInsert(wadPath, lump);
        sync();
        double alone = timeLumpAlone(lumpPath, lump);
        sync();
        double next = timeNextInsert(updatedPath, lump, 16 + round);
        sync();
        double large = timeFirstInsert(largePath, lump);
        sync();
        double copy = timeCopy(wadPath, copyPath);
        if (round == 0)
            continue;  // warm-up
        firsts.push_back(first);
        alones.push_back(alone);
        nexts.push_back(next);
        larges.push_back(large);
        copies.push_back(copy);
    }
    double first = median(firsts);
    double next = median(nexts);
    double alone = median(alones);
    double large = median(larges);
    double copy = median(copies);

    row("first insert into freedoom2.wad", first);
    row("next insert (a WAD updated before)", next);
    row("write + fsync of the lump's bytes alone", alone);
    row("copy of the whole WAD + fsync", copy);
    printf("synthetic WAD ten times larger: %lld bytes, the same directory + 1 lump\n",
           (long long)st.st_size);
    row("first insert into the synthetic WAD", large);
    ratio("first insert / lump alone", first / alone, "<= 1.5x", first <= 1.5 * alone);
    ratio("next insert / lump alone", next / alone, "<= 1.5x", next <= 1.5 * alone);
    ratio("whole copy / first insert", copy / first, ">= 10x", copy >= 10 * first);
    ratio("insert into the large WAD / into freedoom2", large / first, "<= 2x", large <= 2 * first);
    printf("An insert syncs twice (lump and directory, then the header); the lump alone once.\n");

    unlink(updatedPath.c_str());
    unlink(wadPath.c_str());
    unlink(largePath.c_str());
    rmdir(work.c_str());
    return 0;
}
