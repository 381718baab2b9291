// A sound file's header through libsndfile's sf_open: only the header is
// read, so it is quick enough to do on every move of the list cursor.
#include "platform/sound_info.h"

#include <fcntl.h>
#include <limits.h>
#include <sndfile.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "platform/dos.h"
#include "platform/host_files.h"

bool readSoundInfo(const char *dosPath, SoundInfo *info, char *why, size_t whySize)
{
    char host[PATH_MAX];
    struct stat st;
    int fd = dosPathToHost(dosPath, host, sizeof host) ? openRegularFile(host, O_RDONLY, &st) : -1;
    if (fd == -1) {
        snprintf(why, whySize, "%s: file not found", dosPath);
        return false;
    }
    // A FIFO or a device would keep the reader waiting.
    if (fd == NOT_A_REGULAR_FILE) {
        const char *kind = specialFileKind(dosPath);
        snprintf(why, whySize, "%s: %s, not a sound file", dosPath, kind ? kind : "not a regular file");
        return false;
    }
    SF_INFO sf;
    memset(&sf, 0, sizeof sf);
    SNDFILE *file = sf_open_fd(fd, SFM_READ, &sf, SF_TRUE);
    if (!file) {
        snprintf(why, whySize, "%s: not a sound file: %s", dosPath, sf_strerror(nullptr));
        return false;
    }
    sf_close(file);
    if (sf.samplerate <= 0 || sf.channels <= 0 || sf.frames < 0) {
        snprintf(why, whySize, "%s: not a sound file: no rate, channels or length", dosPath);
        return false;
    }
    info->seconds = (double)sf.frames / sf.samplerate;
    info->rate = sf.samplerate;
    info->channels = sf.channels;
    return true;
}

// Other spellings of the extensions of formats libsndfile reads, beside
// those its format list gives.
static const char *const OTHER_SOUND_EXTENSIONS[] = {
    "aif", "aifc", "ogg", "opus", "snd", "mp3", "mp2", "nist", "sph", "svx", "ircam", "8svx", "wavex",
};

// Whether extension (without its dot) is that of a sound format, in any case.
static bool soundExtension(const char *extension)
{
    for (const char *other : OTHER_SOUND_EXTENSIONS)
        if (strcasecmp(extension, other) == 0)
            return true;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; i++) {
        SF_FORMAT_INFO format;
        memset(&format, 0, sizeof format);
        format.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &format, sizeof format) != 0 || !format.extension)
            continue;
        // Headerless data reads as noise from any file.
        if ((format.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW)
            continue;
        if (strcasecmp(extension, format.extension) == 0)
            return true;
    }
    return false;
}

bool isSoundFileName(const char *name)
{
    const char *dot = strrchr(name, '.');
    if (!dot || dot == name || dot[1] == '\0')
        return false;
    return soundExtension(dot + 1);
}

void formatSoundLength(double seconds, char *text, size_t size)
{
    // Tenths, except for a sound too short to show in tenths.
    snprintf(text, size, seconds > 0 && seconds < 0.1 ? "%.2f s" : "%.1f s", seconds);
}

void formatSoundChannels(int channels, char *text, size_t size)
{
    if (channels == 1)
        snprintf(text, size, "mono");
    else if (channels == 2)
        snprintf(text, size, "stereo");
    else
        snprintf(text, size, "%d ch", channels);
}

void formatSoundInfo(const SoundInfo *info, char *text, size_t size)
{
    char length[24];
    char channels[16];
    formatSoundLength(info->seconds, length, sizeof length);
    formatSoundChannels(info->channels, channels, sizeof channels);
    snprintf(text, size, "%s  %d Hz %s", length, info->rate, channels);
}
