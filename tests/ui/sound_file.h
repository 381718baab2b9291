// Sound files for the tests of ui/: a WAV of a given rate, channel count and
// length, written with libsndfile, for the panes and the file picker to
// read the header of.
#ifndef TK_TESTS_UI_SOUND_FILE_H
#define TK_TESTS_UI_SOUND_FILE_H

#include <sndfile.h>

#include <string>
#include <vector>

// Write a 16-bit WAV of frames frames at rate with channels to path (every
// sample 1000). False when it cannot be written.
inline bool writeSound(const std::string &path, int rate, int channels, int frames)
{
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    std::vector<short> samples((size_t)frames * channels, 1000);
    sf_writef_short(f, samples.data(), frames);
    return sf_close(f) == 0;
}

#endif
