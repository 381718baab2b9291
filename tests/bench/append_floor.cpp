// The floor of a crash-safe WAD update, for tests/bench/insert_bench.py and
// restore_defaults.py: the least a program can do to replace one lump of a
// WAD so that a crash at any moment leaves the old WAD or the new one. It
// reads the header and the directory, writes the new lump and a new
// directory (the old one with the lump's entry changed) behind the end of
// the file in one pwritev, syncs, writes the header's directory offset,
// and syncs again. Nothing is validated, nothing is locked, no space is
// reused and nothing is converted: the lump file holds the lump's bytes.
// The syncs are fdatasync, as tkins's (enough for data and file size).
//
// Usage: append_floor WAD LUMPNAME LUMPFILE   (exit 0 done, 1 failed)
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

static uint32_t readLe32(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void writeLe32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (unsigned char)(v >> (8 * i));
}

static bool readAll(int fd, unsigned char *into, size_t size, off_t at)
{
    for (size_t done = 0; done < size;) {
        ssize_t n = pread(fd, into + done, size - done, at + (off_t)done);
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

static int fail(const char *what)
{
    perror(what);
    return 1;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: append_floor WAD LUMPNAME LUMPFILE\n");
        return 1;
    }
    int lumpFd = open(argv[3], O_RDONLY);
    struct stat lumpStat;
    if (lumpFd < 0 || fstat(lumpFd, &lumpStat) != 0)
        return fail(argv[3]);
    size_t lumpSize = (size_t)lumpStat.st_size;
    unsigned char *lump = (unsigned char *)malloc(lumpSize + 1);
    if (!lump || !readAll(lumpFd, lump, lumpSize, 0))
        return fail(argv[3]);
    close(lumpFd);

    int fd = open(argv[1], O_RDWR);
    unsigned char header[12];
    struct stat wadStat;
    if (fd < 0 || fstat(fd, &wadStat) != 0 || !readAll(fd, header, 12, 0))
        return fail(argv[1]);
    uint32_t count = readLe32(header + 4);
    uint32_t dirOffset = readLe32(header + 8);
    size_t dirSize = 16 * (size_t)count;
    unsigned char *dir = (unsigned char *)malloc(dirSize + 1);
    if (!dir || !readAll(fd, dir, dirSize, dirOffset))
        return fail(argv[1]);

    char name[8] = { 0 };
    size_t nameLength = strlen(argv[2]);
    memcpy(name, argv[2], nameLength < sizeof name ? nameLength : sizeof name);
    long found = -1;
    for (uint32_t i = 0; i < count; i++)
        if (memcmp(dir + 16 * (size_t)i + 8, name, 8) == 0)
            found = (long)i;  // the last of its name, as DOOM takes it
    if (found < 0) {
        fprintf(stderr, "append_floor: no lump %s\n", argv[2]);
        return 1;
    }
    off_t end = wadStat.st_size;
    writeLe32(dir + 16 * (size_t)found, (uint32_t)end);
    writeLe32(dir + 16 * (size_t)found + 4, (uint32_t)lumpSize);

    struct iovec parts[2] = { { lump, lumpSize }, { dir, dirSize } };
    if (pwritev(fd, parts, 2, end) != (ssize_t)(lumpSize + dirSize) || fdatasync(fd) != 0)
        return fail(argv[1]);
    unsigned char newOffset[4];
    writeLe32(newOffset, (uint32_t)(end + (off_t)lumpSize));
    if (pwrite(fd, newOffset, 4, 8) != 4 || fdatasync(fd) != 0 || close(fd) != 0)
        return fail(argv[1]);
    return 0;
}
