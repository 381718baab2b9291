// A sound file as the converter reads it, and the checks tkins makes on
// its container before libsndfile decodes it (see audio_input.h).
#include "inserter/audio_input.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "inserter/bytes.h"
#include "platform/host_files.h"

// ---- Inputs ----------------------------------------------------------------

SoundInput memoryInput(const unsigned char *data, size_t size)
{
    SoundInput input = { data, -1, size, 0 };
    return input;
}

// The input is reset to no data and fd -1 before anything can fail, so closeSoundInput is harmless
// on an input whose opening failed. On success the caller owns the descriptor until that call.
bool openSoundInput(const char *path, SoundInput *input, char *why, size_t whySize)
{
    *input = memoryInput(nullptr, 0);
    struct stat st;
    int fd = openRegularFile(path, O_RDONLY, &st);
    if (fd == -1) {
        snprintf(why, whySize, "cannot open: %s", strerror(errno));
        return false;
    }
    // A negative result other than -1 marks a path that is no regular file. It is tested first, so
    // st is looked at only when a file was opened.
    if (fd < 0 || st.st_size == 0) {
        snprintf(why, whySize, "%s", fd >= 0 ? "empty file" : "not a regular file");
        if (fd >= 0)
            close(fd);
        return false;
    }
    input->fd = fd;
    input->size = (uint64_t)st.st_size;
    return true;
}

void closeSoundInput(SoundInput *input)
{
    // Setting fd to -1 afterwards makes a second call do nothing.
    if (!input->data && input->fd >= 0)
        close(input->fd);
    input->fd = -1;
}

// Reads by absolute offset and leaves input->pos alone, so the container checks don't disturb
// where the decoder reads next. A short count is the only sign of an end or an error; callers
// compare it with what they asked for.
size_t readSoundInput(const SoundInput *input, uint64_t offset, void *buf, size_t size)
{
    // This test must come before the subtraction below, which would wrap for an offset past the
    // end. With 100 bytes, 8 asked for at offset 96 become 4.
    if (offset >= input->size)
        return 0;
    if (size > input->size - offset)
        size = (size_t)(input->size - offset);
    if (input->data) {
        memcpy(buf, input->data + offset, size);
        return size;
    }
    size_t got = 0;
    while (got < size) {
        ssize_t n = pread(input->fd, (unsigned char *)buf + got, size - got, (off_t)(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // an error or a file that shrank: the decoder sees its end
        got += (size_t)n;
    }
    return got;
}

bool readWholeInput(const SoundInput *input, unsigned char **data, size_t *size, char *why, size_t whySize)
{
    if (input->size > AUDIO_MAX_FILE_SIZE) {
        snprintf(why, whySize, "file of %llu bytes is larger than the limit of %zu MiB",
                 (unsigned long long)input->size, AUDIO_MAX_FILE_SIZE >> 20);
        return false;
    }
    // malloc(0) may return null, which would pass for a lack of memory, so an empty input gets one
    // byte.
    unsigned char *buf = (unsigned char *)malloc(input->size > 0 ? (size_t)input->size : 1);
    if (!buf) {
        snprintf(why, whySize, "out of memory");
        return false;
    }
    if (readSoundInput(input, 0, buf, (size_t)input->size) != input->size) {
        snprintf(why, whySize, "cannot read the whole file");
        free(buf);
        return false;
    }
    *data = buf;
    *size = (size_t)input->size;
    return true;
}

// ---- Containers and their chunks -------------------------------------------

static uint32_t be32(const unsigned char *p)
{
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return (uint32_t)p[3] | (uint32_t)p[2] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[0] << 24;
}

SoundContainer soundContainer(const SoundInput *input)
{
    unsigned char head[12];
    if (readSoundInput(input, 0, head, 12) != 12)
        return CONTAINER_OTHER;
    if (memcmp(head, "RIFF", 4) == 0 && memcmp(head + 8, "WAVE", 4) == 0)
        return CONTAINER_RIFF;
    if (memcmp(head, "FORM", 4) == 0 &&
        (memcmp(head + 8, "AIFF", 4) == 0 || memcmp(head + 8, "AIFC", 4) == 0))
        return CONTAINER_AIFF;
    return CONTAINER_OTHER;
}

bool startChunkWalk(const SoundInput *input, ChunkWalk *walk)
{
    walk->input = input;
    walk->container = soundContainer(input);
    walk->at = 12;
    return walk->container != CONTAINER_OTHER;
}

// Each chunk moves the walk on by at least 8 bytes, so even a run of empty chunks comes to an end.
// An overrun is reported only by the call after the chunk that caused it, so callers check the
// body's range themselves.
int nextChunk(ChunkWalk *walk, unsigned char id[4], uint64_t *offset, uint32_t *size)
{
    if (walk->at > walk->input->size)
        return -1;
    unsigned char head[8];
    if (readSoundInput(walk->input, walk->at, head, 8) != 8)
        return 0;
    uint32_t chunkSize = walk->container == CONTAINER_RIFF ? getLe32(head + 4) : be32(head + 4);
    memcpy(id, head, 4);
    *offset = walk->at + 8;
    *size = chunkSize;
    // Bodies are padded to an even length: a size of 5 advances 8 + 5 + 1 = 14. The sum is made in
    // 64 bits, as a claimed size near 4 GiB would wrap in 32.
    walk->at += 8 + (uint64_t)chunkSize + (chunkSize & 1);
    return 1;
}

// Walk the chunks of input to the first one named id. Returns 1 when
// found (*offset, *size of its body, which may claim more than the input
// holds), 0 when the walk ends without it, -1 when a chunk before it runs
// past the end (or input is neither RIFF WAVE nor AIFF).
static int walkToChunk(const SoundInput *input, const char *id, uint64_t *offset, uint32_t *size)
{
    ChunkWalk walk;
    if (!startChunkWalk(input, &walk))
        return -1;
    unsigned char found[4];
    int r;
    while ((r = nextChunk(&walk, found, offset, size)) == 1) {
        if (memcmp(found, id, 4) == 0)
            return 1;
    }
    return r;
}

bool findWavChunk(const SoundInput *input, const char *id, uint64_t *offset, uint32_t *size)
{
    // walkToChunk accepts AIFF too, so the container is checked here first.
    if (soundContainer(input) != CONTAINER_RIFF)
        return false;
    return walkToChunk(input, id, offset, size) == 1 && *offset + *size <= input->size;
}

// ---- What libsndfile is not left to judge ----------------------------------

bool sampleChunkCut(const SoundInput *input)
{
    SoundContainer container = soundContainer(input);
    if (container == CONTAINER_OTHER)
        return false;
    uint64_t offset = 0;
    uint32_t size = 0;
    if (walkToChunk(input, container == CONTAINER_RIFF ? "data" : "SSND", &offset, &size) != 1)
        return false;  // no sample chunk, or a broken chunk before it: libsndfile judges
    if (container == CONTAINER_RIFF && size == 0xffffffffu)
        return false;
    return offset + size > input->size;
}

bool oggCut(const SoundInput *input)
{
    // The fixed page header is 27 bytes, and its one-byte segment count allows at most 255 table
    // entries behind it.
    unsigned char head[27 + 255];
    uint64_t at = 0;
    unsigned lastType = 0;
    bool any = false;
    while (at < input->size) {
        size_t got = readSoundInput(input, at, head, 27);
        // A tail of under 4 bytes is compared as far as it goes, so a file ending in "Og" counts
        // as cut.
        if (got < 27)
            return memcmp(head, "OggS", got < 4 ? got : 4) == 0;  // a page header cut off
        if (memcmp(head, "OggS", 4) != 0)
            return false;
        unsigned segments = head[26];
        if (readSoundInput(input, at + 27, head + 27, segments) != segments)
            return true;
        // The body's length is the sum of the segment table: entries 255, 255 and 10 give 520, and
        // the next page starts 27 + 3 + 520 = 550 bytes on.
        uint64_t body = 0;
        for (unsigned i = 0; i < segments; i++)
            body += head[27 + i];
        lastType = head[5];
        any = true;
        at += 27 + segments + body;
    }
    // Bit 0x04 of the header type marks a stream's last page; only the final page walked is asked
    // for it.
    return any && (at > input->size || !(lastType & 0x04));
}

uint64_t wavFactFrames(const SoundInput *input)
{
    uint64_t offset = 0;
    uint32_t size = 0;
    unsigned char count[4];
    // A stored count of 0 looks the same to the caller as no fact chunk.
    if (soundContainer(input) != CONTAINER_RIFF || walkToChunk(input, "fact", &offset, &size) != 1 ||
        size < 4 || readSoundInput(input, offset, count, 4) != 4)
        return 0;
    return getLe32(count);
}

bool looksLikeMpeg(const SoundInput *input)
{
    unsigned char head[3];
    if (readSoundInput(input, 0, head, 3) != 3)
        return false;
    // A frame sync is eleven set bits: 0xff, then a byte whose top three bits are set, such as
    // 0xfb. Other data can start this way too, so a match is a hint, not proof.
    return memcmp(head, "ID3", 3) == 0 || (head[0] == 0xff && (head[1] & 0xe0) == 0xe0);
}
