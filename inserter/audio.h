// Audio conversion for tkins: any sound file libsndfile reads (WAV of every
// kind, AIFF, FLAC, Ogg Vorbis, ...) to the unsigned 8-bit mono samples of
// a DMX lump. What it reads from is a SoundInput (audio_input.h).
//
// The steps: decode, mix the channels down to mono in floating point,
// convert the rate with libsoxr at very high quality, then quantise to
// 8 bits with TPDF dither (fixed seed, so a file always converts to the
// same bytes), rounding symmetrically and clipping safely. Digital silence
// (exactly 0.0) is not dithered and stays 0x80. A source that is already
// 8-bit mono at the target rate is copied exactly; a plain 8-bit mono PCM
// WAV at the target rate (the lump's own format) is copied without the
// decoder.
//
// libsndfile (which brings the FLAC, Vorbis, Opus and MP3 codecs with it)
// and libsoxr are loaded by the first conversion that needs them, not when
// tkins starts: a marked WAV restored as it is, a WAV in the lump's own
// format, the lump reads and the WAD modes never pay for them
// (inserter/loader.h).
#ifndef TK_INSERTER_AUDIO_H
#define TK_INSERTER_AUDIO_H

#include <stddef.h>
#include <stdint.h>

#include "inserter/audio_input.h"
#include "platform/sound_info.h"

const int AUDIO_MAX_SECONDS = SOUND_MAX_SECONDS;  // longest sound accepted
const unsigned AUDIO_MIN_SOURCE_RATE = 1000;      // lowest source rate accepted
const unsigned AUDIO_MAX_SOURCE_RATE = 384000;    // highest source rate accepted
const unsigned LUMP_MIN_RATE = 1000;              // lowest rate -r accepts
const unsigned LUMP_MAX_RATE = 65535;             // highest rate -r accepts (a lump's rate is 16 bits)
const unsigned LUMP_HIGH_RATE = 22050;            // the rate chosen for sources of at least that
const unsigned LUMP_LOW_RATE = 11025;             // the rate chosen for slower sources

const int AUDIO_FORMAT_NAME_SIZE = 64;  // room for a source's format description
const double AUDIO_MAX_GAIN_DB = 60.0;  // the range --gain accepts, either way
// The peak --normalize brings a sound to: the loudest that the +-1 LSB
// dither cannot push past the 8-bit range (126 of 128 steps).
const double AUDIO_NORMALIZED_PEAK = 126.0 / 128.0;

// The files the libraries are loaded from: their run-time names (the
// Debian package depends on the packages that hold them).
const char SNDFILE_LIBRARY[] = "libsndfile.so.1";
const char SOXR_LIBRARY[] = "libsoxr.so.0";

// Load libsndfile's functions (once: later calls find them loaded). False
// with a one-line reason ("cannot load libsndfile.so.1: ...") in why.
bool loadSoundDecoder(char *why, size_t whySize);
// Load libsoxr's functions the same way ("cannot load libsoxr.so.0: ...").
bool loadResampler(char *why, size_t whySize);

// What the source was, for reports.
struct AudioSource {
    unsigned rate;                        // Hz
    int channels;                         // as stored, before the mix-down
    uint64_t frames;                      // samples per channel
    bool eightBit;                        // 8-bit PCM, whose samples convert to bytes exactly
    char format[AUDIO_FORMAT_NAME_SIZE];  // libsndfile's names, e.g. "WAV (Microsoft), Signed 16 bit PCM"
};

// A sound ready for encodeDmx.
struct ConvertedSound {
    unsigned char *samples;  // malloc'd, unsigned 8-bit, 0x80 silence
    uint32_t count;          // samples
    unsigned rate;           // Hz
    bool copied;             // the source's own 8-bit samples, not resampled or dithered
    uint32_t clipped;        // samples that fell outside the 8-bit range and were clipped
    double peak;             // the largest magnitude before quantising (1.0: full scale)
    AudioSource source;      // what it was made from
};

// The lump rate for a source rate when the user names none: LUMP_HIGH_RATE
// for sources of at least that, else LUMP_LOW_RATE.
unsigned chooseLumpRate(unsigned sourceRate);

// Decode a sound file, mix it down to mono and convert it to rate (0
// chooses chooseLumpRate; *target gets the rate used) with libsoxr (very
// high quality, linear phase), block by block as it is decoded: a malloc'd
// float array (*samples, *count), full scale -1.0..1.0. At the source's own
// rate the samples are the decoded ones. Refuses what is not audio,
// truncated, empty, without channels, at an absurd rate or longer than
// AUDIO_MAX_SECONDS: false and a one-line reason, starting "not a sound
// file: " when libsndfile cannot read it at all, "cannot decode it: cannot
// load" when libsndfile is missing and "rate conversion failed: " when the
// rates differ and libsoxr is missing.
bool decodeAtRate(SoundInput *input, unsigned rate, float **samples, uint32_t *count, AudioSource *source,
                  unsigned *target, char *why, size_t whySize);

// Quantise n samples (full scale -1.0..1.0) to unsigned 8 bits: value *
// 128 + TPDF dither of +-1 LSB, rounded half away from zero, clipped to
// 0..255; exactly 0.0 (and a non-number) gives 0x80. The dither sequence
// starts afresh each call. Returns the number of samples clipped.
uint32_t ditherToU8(const float *in, uint32_t n, unsigned char *out);

// The largest magnitude of n samples (full scale 1.0; non-numbers count
// as silence).
double peakOfSamples(const float *x, size_t n);

// The whole conversion of a sound file; rate 0 chooses chooseLumpRate.
// The samples stream from the decoder through the resampler. False with a
// one-line reason; *sound is then empty.
bool convertSound(SoundInput *input, unsigned rate, ConvertedSound *sound, char *why, size_t whySize);
// The same with the level changed by gainDb (negative lowers it) and, with
// normalize, first brought to a peak of AUDIO_NORMALIZED_PEAK. A gain or
// normalize never copies 8-bit samples as they are.
bool convertSoundWithGain(SoundInput *input, unsigned rate, double gainDb, bool normalize,
                          ConvertedSound *sound, char *why, size_t whySize);
// Free a converted sound's samples; *sound is then empty.
void freeConvertedSound(ConvertedSound *sound);

#endif
