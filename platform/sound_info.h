// What a sound file is, read from its header alone (libsndfile): length,
// rate and channels, for the description line and before playing.
#ifndef TK_PLATFORM_SOUND_INFO_H
#define TK_PLATFORM_SOUND_INFO_H

#include <stddef.h>

// The longest sound tkins takes, in seconds (as inserter/audio.h has it).
const int SOUND_MAX_SECONDS = 60;

// What the header of a sound file says.
struct SoundInfo {
    double seconds;  // length
    int rate;        // Hz, as the file has it
    int channels;
};

// Room for the text formatSoundInfo writes, with its NUL.
const int SOUND_INFO_TEXT_SIZE = 40;

// Read the header of the regular file at the DOS (or host) path. False and
// a one-line reason in why when it is missing, not a regular file, or not
// a sound libsndfile reads.
bool readSoundInfo(const char *dosPath, SoundInfo *info, char *why, size_t whySize);
// The same for the host path host (found already), named shownPath in why.
bool readHostSoundInfo(const char *host, const char *shownPath, SoundInfo *info, char *why, size_t whySize);

// Whether name ends in the extension of a sound format libsndfile reads
// (its own list of formats, and the other usual spellings: .aif, .ogg,
// .snd, ...), in any case; headerless raw data is no sound file. Only the
// name is looked at: readSoundInfo tells whether the file is one.
bool isSoundFileName(const char *name);

// info as the description line shows it: "1.2 s  44100 Hz stereo".
void formatSoundInfo(const SoundInfo *info, char *text, size_t size);
// A length as formatSoundInfo shows it: "1.2 s", hundredths below 0.1 s.
void formatSoundLength(double seconds, char *text, size_t size);
// A channel count as formatSoundInfo shows it: "mono", "stereo", "6 ch".
void formatSoundChannels(int channels, char *text, size_t size);

#endif
