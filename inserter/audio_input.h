// A sound file as tkins's converter reads it: bytes in memory or an open
// regular file read in place, the RIFF WAVE and AIFF chunks inside it, and
// the checks made before libsndfile decodes it (what it would quietly
// take though it is cut short, what makes it talk on stderr). The marked
// WAV of `tkins -e` is found by its chunk here (findWavChunk).
#ifndef TK_INSERTER_AUDIO_INPUT_H
#define TK_INSERTER_AUDIO_INPUT_H

#include <stddef.h>
#include <stdint.h>

const size_t AUDIO_MAX_FILE_SIZE = 256u << 20;  // largest file read whole (256 MiB)

// ---- Inputs ----------------------------------------------------------------

// Where a sound's bytes are: in memory, or in an open file read in place
// (no copy of the whole file is made for converting it).
struct SoundInput {
    const unsigned char *data;  // the bytes, or null to read fd
    int fd;                     // an open regular file when data is null, else -1
    uint64_t size;              // bytes
    uint64_t pos;               // where the decoder reads next
};

// Bytes in memory as an input.
SoundInput memoryInput(const unsigned char *data, size_t size);
// Open the file at path as an input; a FIFO or a device is refused without
// blocking. False with a one-line reason ("cannot open: ...", "not a
// regular file", "empty file").
bool openSoundInput(const char *path, SoundInput *input, char *why, size_t whySize);
// Close the file of an input opened by openSoundInput (an input in memory
// has nothing to close).
void closeSoundInput(SoundInput *input);
// Copy up to size bytes from offset into buf; the number copied.
size_t readSoundInput(const SoundInput *input, uint64_t offset, void *buf, size_t size);
// The whole input (at most AUDIO_MAX_FILE_SIZE) in a malloc'd buffer.
// False with a one-line reason.
bool readWholeInput(const SoundInput *input, unsigned char **data, size_t *size, char *why, size_t whySize);

// ---- Containers and their chunks -------------------------------------------

// The containers whose chunks tkins walks itself.
enum SoundContainer {
    CONTAINER_OTHER,  // anything else: libsndfile alone judges it
    CONTAINER_RIFF,   // RIFF WAVE: chunk sizes little-endian
    CONTAINER_AIFF,   // AIFF or AIFC: chunk sizes big-endian
};

// The container input's first 12 bytes name.
SoundContainer soundContainer(const SoundInput *input);

// A walk over the chunks of a RIFF WAVE or AIFF input, from the first one
// behind the 12-byte container header. The one chunk walker: the checks
// of a source and the marked-WAV reader use it alike.
struct ChunkWalk {
    const SoundInput *input;   // what is walked
    SoundContainer container;  // RIFF or AIFF: the byte order of the sizes
    uint64_t at;               // where the next chunk's header starts
};

// Start a walk over input. False when input is neither RIFF WAVE nor AIFF.
bool startChunkWalk(const SoundInput *input, ChunkWalk *walk);
// The next chunk: its 4-byte id (no NUL), its body's offset and the size
// it claims (which may run past the end of the input). 1 for a chunk, 0
// when fewer than 8 bytes are left, -1 when the last chunk (with its pad
// byte) ran past the end.
int nextChunk(ChunkWalk *walk, unsigned char id[4], uint64_t *offset, uint32_t *size);

// The first chunk named id (4 characters) of a RIFF WAVE input: its body's
// offset and size. False when the input is no RIFF WAVE or has no such
// chunk inside it.
bool findWavChunk(const SoundInput *input, const char *id, uint64_t *offset, uint32_t *size);

// ---- What libsndfile is not left to judge ----------------------------------

// True when a WAV's data chunk or an AIFF's SSND chunk claims more bytes
// than the file holds: libsndfile would quietly play the part that is left.
// A WAV data size of 0xffffffff (a stream never finished) means "to the end".
bool sampleChunkCut(const SoundInput *input);
// True when an Ogg input (Vorbis, Opus, FLAC in Ogg) is cut short: its
// last page runs past the end of the file, or the file ends without the
// page that closes the stream. libsndfile gives no length for such a file
// and plays what is left. A walk that meets anything but a page stops and
// leaves the judgement to libsndfile (false).
bool oggCut(const SoundInput *input);
// The sample count a WAV's fact chunk gives, 0 when it has none.
uint64_t wavFactFrames(const SoundInput *input);
// True when the input starts like an MPEG audio stream (an ID3 tag or a
// frame sync). Its decoder prints its own warnings on stderr.
bool looksLikeMpeg(const SoundInput *input);

#endif
