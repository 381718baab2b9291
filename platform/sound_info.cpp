// A sound file's header through libsndfile's sf_open: only the header is
// read, so it is quick enough to do on every move of the list cursor.
#include "platform/sound_info.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sndfile.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/host_files.h"

// libsndfile reads a header in many small pieces, each a read or a seek
// of its own on a descriptor; through these callbacks the start of the
// file is read once and the pieces come from that copy (the description
// line reads a header on every move of the list cursor).
struct HeaderReader {
    int fd;
    sf_count_t size;            // the file's length
    sf_count_t at;              // libsndfile's position
    unsigned char start[4096];  // the file's first bytes
    sf_count_t startLength;     //   how many
};

static sf_count_t readerLength(void *user) { return ((HeaderReader *)user)->size; }

static sf_count_t readerSeek(sf_count_t offset, int whence, void *user)
{
    HeaderReader *r = (HeaderReader *)user;
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? r->at : r->size;
    if (base + offset < 0)
        return -1;
    r->at = base + offset;
    return r->at;
}

static sf_count_t readerRead(void *into, sf_count_t count, void *user)
{
    HeaderReader *r = (HeaderReader *)user;
    unsigned char *out = (unsigned char *)into;
    sf_count_t done = 0;
    if (count > 0 && r->at < r->startLength) {
        sf_count_t part = r->startLength - r->at < count ? r->startLength - r->at : count;
        memcpy(out, r->start + r->at, (size_t)part);
        done = part;
        r->at += part;
    }
    while (done < count) {
        ssize_t n = pread(r->fd, out + done, (size_t)(count - done), (off_t)r->at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
        r->at += n;
    }
    return done;
}

static sf_count_t readerWrite(const void *, sf_count_t, void *) { return 0; }

static sf_count_t readerTell(void *user) { return ((HeaderReader *)user)->at; }

// The header of the regular file open at fd (of st), shown as shownPath
// in reasons; fd is closed.
static bool readOpenSoundInfo(int fd, const struct stat *st, const char *shownPath, SoundInfo *info,
                              char *why, size_t whySize)
{
    HeaderReader reader;
    reader.fd = fd;
    reader.size = (sf_count_t)st->st_size;
    // The first bytes come through the reader itself, while it holds none.
    reader.at = 0;
    reader.startLength = 0;
    reader.startLength = readerRead(reader.start, (sf_count_t)sizeof reader.start, &reader);
    reader.at = 0;
    SF_VIRTUAL_IO io = { readerLength, readerSeek, readerRead, readerWrite, readerTell };
    SF_INFO sf;
    memset(&sf, 0, sizeof sf);
    SNDFILE *file = sf_open_virtual(&io, SFM_READ, &sf, &reader);
    if (!file) {
        close(fd);
        snprintf(why, whySize, "%s: not a sound file: %s", shownPath, sf_strerror(nullptr));
        return false;
    }
    sf_close(file);
    close(fd);
    if (sf.samplerate <= 0 || sf.channels <= 0 || sf.frames < 0) {
        snprintf(why, whySize, "%s: not a sound file: no rate, channels or length", shownPath);
        return false;
    }
    info->seconds = (double)sf.frames / sf.samplerate;
    info->rate = sf.samplerate;
    info->channels = sf.channels;
    return true;
}

bool readHostSoundInfo(const char *host, const char *shownPath, SoundInfo *info, char *why, size_t whySize)
{
    struct stat st;
    int fd = openRegularFile(host, O_RDONLY, &st);
    if (fd == -1) {
        snprintf(why, whySize, "%s: file not found", shownPath);
        return false;
    }
    // A FIFO or a device would keep the reader waiting.
    if (fd == NOT_A_REGULAR_FILE) {
        const char *kind = specialFileKind(shownPath);
        snprintf(why, whySize, "%s: %s, not a sound file", shownPath, kind ? kind : "not a regular file");
        return false;
    }
    return readOpenSoundInfo(fd, &st, shownPath, info, why, whySize);
}

bool readSoundInfo(const char *dosPath, SoundInfo *info, char *why, size_t whySize)
{
    char host[PATH_MAX];
    if (!dosPathToHost(dosPath, host, sizeof host)) {
        snprintf(why, whySize, "%s: file not found", dosPath);
        return false;
    }
    return readHostSoundInfo(host, dosPath, info, why, whySize);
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
