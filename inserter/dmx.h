// DMX digital sound lumps, as DOOM's sound code reads them, and the marked
// WAV file that carries one lump exactly.
//
// A lump is: uint16 format (3), uint16 sample rate (never 0), uint32
// sample count, then count unsigned 8-bit samples (0x80 is silence), all
// little-endian. What tkins writes has count = lump length - 8 exactly; the
// first and last DMX_PAD samples are copies of the first and last sound
// sample (some engines skip them, others play them), and count is above
// DMX_MIN_COUNT - 1 because engines refuse a shorter sound.
//
// The marked WAV: `tkins -e` writes all count samples of a lump, pads
// included, as an 8-bit unsigned mono WAV at the lump's rate, followed by a
// "dmx " chunk holding the lump's header, any bytes behind the samples and
// a CRC-32 of both. A WAV whose samples still match that CRC gives the
// original lump back bit for bit. A lump that is not a DMX sound (Freedoom
// keeps a few sound names as placeholders of 4 bytes) has a stand-in: a
// marked WAV of a moment of silence whose mark (version 2) carries the
// lump's bytes as they are, so that it too goes back bit for bit.
#ifndef TK_INSERTER_DMX_H
#define TK_INSERTER_DMX_H

#include <stddef.h>
#include <stdint.h>

const int DMX_FORMAT = 3;                 // the format number of a digital sound
const int DMX_HEADER_SIZE = 8;            // format, rate and count
const int DMX_PAD = 16;                   // pad samples at each end
const uint32_t DMX_MIN_COUNT = 49;        // engines refuse a count of 48 or less
const uint32_t DMX_MAX_COUNT = 16000000;  // far above any sound we make (60 s at 65535 Hz)
const unsigned char DMX_SILENCE = 0x80;   // the sample value of silence
const char DMX_MARK_CHUNK[] = "dmx ";     // the RIFF chunk of the marked WAV

// A decoded lump; the pointers point into the lump's bytes.
struct DmxSound {
    unsigned rate;                  // Hz, 1..65535
    const unsigned char *samples;   // all count samples, pads included
    uint32_t count;                 // samples, as the header says
    const unsigned char *trailing;  // bytes behind the samples (usually none)
    uint32_t trailingSize;          // how many bytes trailing holds
};

// Check and take apart a lump: format 3, rate not 0, count <= size - 8.
// Bytes beyond count are tolerated (engines ignore them) and reported as
// trailing. Returns false and a one-line reason in why otherwise.
bool decodeDmx(const unsigned char *lump, size_t size, DmxSound *sound, char *why, size_t whySize);

// decodeDmx, then the sound narrowed to what an engine plays: samples and
// count are the samples between the pads, or all of them when there is
// no sound between the pads. False with a reason in why as decodeDmx.
bool decodePlayedSound(const unsigned char *lump, size_t size, DmxSound *sound, char *why, size_t whySize);

// Make a lump of the sound samples body[0..n-1] at rate: DMX_PAD copies
// of the first and last sample around them, a sound too short for
// DMX_MIN_COUNT lengthened with silence at its end. Returns a malloc'd lump
// and its size, or null when rate is 0 or n is too large.
unsigned char *encodeDmx(unsigned rate, const unsigned char *body, uint32_t n, uint32_t *lumpSize);

// Make the lump that a decoded sound came from, byte for byte: its header,
// its samples as they are (no padding added) and its trailing bytes.
// Returns a malloc'd lump, or null when the sound cannot be a lump.
unsigned char *rebuildDmx(const DmxSound *sound, uint32_t *lumpSize);

// CRC-32 (the zlib / PNG one) of size bytes, continuing from crc (start at 0).
uint32_t crc32Update(uint32_t crc, const unsigned char *data, size_t size);

// ---- The marked WAV ---------------------------------------------------

// Write the marked WAV of a decoded lump into a malloc'd buffer (*wav,
// *wavSize). False when the sound is too large for a WAV.
bool makeDmxWav(const DmxSound *sound, unsigned char **wav, size_t *wavSize);

// The stand-in of size bytes of lump that are not a DMX sound:
// DMX_MIN_COUNT samples of silence at STAND_IN_RATE and the lump's bytes in
// the mark, into a malloc'd buffer. False when out of memory or the lump
// is too large.
const unsigned STAND_IN_RATE = 11025;
bool makeStandInWav(const unsigned char *lump, uint32_t size, unsigned char **wav, size_t *wavSize);

// What a file's bytes say about the marked WAV.
enum DmxWavResult {
    DMX_WAV_NONE,      // not a marked WAV: convert it as any sound
    DMX_WAV_CHANGED,   // marked, but its samples or format no longer match the mark
    DMX_WAV_EXACT,     // marked and intact: *lump is the original lump
    DMX_WAV_STAND_IN,  // an intact stand-in: *lump is the lump that is no sound
};

// Recognise a marked WAV in the bytes of a file. On DMX_WAV_EXACT and
// DMX_WAV_STAND_IN *lump and *lumpSize hold a malloc'd copy of the lump it
// was extracted from.
DmxWavResult readDmxWav(const unsigned char *file, size_t size, unsigned char **lump, uint32_t *lumpSize);
// The same on the file's own malloc'd bytes, which on DMX_WAV_EXACT and
// DMX_WAV_STAND_IN become the lump (*lump is file, to be freed as the
// lump; no copy: a restore takes every sound this way). On any other
// result file is left as it was, and still the caller's.
DmxWavResult takeDmxWav(unsigned char *file, size_t size, unsigned char **lump, uint32_t *lumpSize);

// The lump rate a marked WAV's mark records (its pads are DMX_PAD samples
// at that rate), 0 when the bytes hold no mark of a sound (a stand-in has
// no pads).
unsigned dmxWavMarkRate(const unsigned char *file, size_t size);

#endif
