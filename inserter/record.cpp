// Recording a take: capture through SDL2, levels on stdout, a stop from
// stdin or a signal, then trim, level-match and write.
#include "inserter/record.h"

#include <errno.h>
#include <math.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "inserter/audio.h"
#include "inserter/dmx.h"
#include "inserter/files.h"
#include "inserter/home_wads.h"
#include "inserter/loudness.h"
#include "inserter/maths.h"
#include "inserter/play.h"
#include "inserter/run_support.h"
#include "inserter/trim.h"
#include "platform/doom_names.h"
#include "platform/dos.h"
#include "platform/text.h"

// Capture buffer in sample frames (about 23 ms at 44100 Hz).
static const Uint16 CAPTURE_FRAMES = 1024;
static const uint32_t TAKE_CAPACITY = RECORD_RATE * (uint32_t)RECORD_MAX_SECONDS;
// The level line's floor: silence shows as this.
static const double LEVEL_FLOOR_DB = -99.9;
// The peak at which the 16-bit take itself would clip.
static const double TAKE_FULL_SCALE = 32767.0 / 32768.0;

// ---- The WAV ------------------------------------------------------------------

static void putLe16(unsigned char *p, unsigned v)
{
    p[0] = (unsigned char)(v & 0xff);
    p[1] = (unsigned char)(v >> 8 & 0xff);
}

static void putLe32(unsigned char *p, uint32_t v)
{
    putLe16(p, v & 0xffff);
    putLe16(p + 2, v >> 16);
}

bool makeWav16(const int16_t *samples, uint32_t n, unsigned rate, unsigned char **wav, size_t *size)
{
    const uint32_t header = 44;
    if (n > (UINT32_MAX - header) / 2)
        return false;
    uint32_t data = n * 2;
    unsigned char *w = (unsigned char *)malloc(header + data);
    if (!w)
        return false;
    memcpy(w, "RIFF", 4);
    putLe32(w + 4, 36 + data);
    memcpy(w + 8, "WAVEfmt ", 8);
    putLe32(w + 16, 16);
    putLe16(w + 20, 1);  // PCM
    putLe16(w + 22, 1);  // mono
    putLe32(w + 24, rate);
    putLe32(w + 28, rate * 2);
    putLe16(w + 32, 2);   // bytes per frame
    putLe16(w + 34, 16);  // bits per sample
    memcpy(w + 36, "data", 4);
    putLe32(w + 40, data);
    for (uint32_t i = 0; i < n; i++)
        putLe16(w + header + 2 * i, (unsigned)(uint16_t)samples[i]);
    *wav = w;
    *size = header + data;
    return true;
}

// ---- What --match matches ---------------------------------------------------

// The loudness of the WAD's original lump; false (why) when there is no
// WAD or it no longer holds the original.
static bool originalLoudness(const Options *o, double *lufs, char *from, size_t fromSize, char *why,
                             size_t whySize)
{
    char wadPath[HOST_PATH_SIZE];
    const char *given = o->value[OPT_WAD];
    // A home that keeps its IWAD: the IWAD is the original.
    HomeWadPaths home;
    bool inHome = locateHome(o, &home) == INSERT_OK && home.keepsIwad;
    bool found = inHome  ? snprintf(wadPath, sizeof wadPath, "%s", home.iwad) < (int)sizeof wadPath
                 : given ? resolveArgument(given, wadPath, sizeof wadPath)
                         : searchOnPath(DOOM_WAD_NAME, wadPath, sizeof wadPath);
    if (!found) {
        snprintf(why, whySize, "no WAD");
        return false;
    }
    Wad wad;
    if (openWad(wadPath, false, &wad, why, whySize) != INSERT_OK)
        return false;
    unsigned char *lump = nullptr;
    uint32_t size = 0;
    bool ok = !wad.foreignMarker && readOriginalLump(&wad, o->lump, &lump, &size);
    closeWad(&wad);
    if (!ok)
        snprintf(why, whySize, "%.300s no longer holds the original %s", wadPath, o->lump);
    ok = ok && measureLumpLoudness(lump, size, lufs, why, whySize);
    free(lump);
    if (ok)
        snprintf(from, fromSize, "the original %s of %.300s", o->lump, wadPath);
    return ok;
}

// The loudness of DSxxxx.WAV in the current directory (the home's default
// sound): its lump when tkins extracted it and it is unchanged, else the
// file converted as an insert would.
static bool homeDefaultLoudness(const Options *o, double *lufs, char *from, size_t fromSize, char *why,
                                size_t whySize)
{
    char name[LUMP_NAME_SIZE + 4];
    char found[HOST_PATH_SIZE];
    snprintf(name, sizeof name, "%s.WAV", o->lump);
    if (!findNameInAnyCase(".", name, found, sizeof found)) {
        snprintf(why, whySize, "no %s here", name);
        return false;
    }
    unsigned char *file = nullptr;
    size_t fileSize = 0;
    if (!readWholeFile(found, &file, &fileSize, why, whySize))
        return false;
    unsigned char *lump = nullptr;
    uint32_t lumpSize = 0;
    bool ok;
    if (readDmxWav(file, fileSize, &lump, &lumpSize) == DMX_WAV_EXACT) {
        ok = measureLumpLoudness(lump, lumpSize, lufs, why, whySize);
        free(lump);
    } else {
        SoundInput input = memoryInput(file, fileSize);
        float *x = nullptr;
        uint32_t n = 0;
        unsigned rate = 0;
        AudioSource source;
        ok = decodeAtRate(&input, 0, &x, &n, &source, &rate, why, whySize) &&
             measureLoudness(x, n, rate, lufs, why, whySize);
        free(x);
    }
    free(file);
    if (ok)
        snprintf(from, fromSize, "%s, the home's default sound", found);
    return ok;
}

InsertStatus findMatchTarget(const Options *o, double *lufs, char *from, size_t fromSize)
{
    if (!o->lump[0])
        return fail(INSERT_BAD_USAGE, "--match needs the sound it replaces: give NN or -n DSNAME");
    // Without the meter nothing can be matched: said once, not as a lack
    // of sounds to measure.
    char meterWhy[WHY_SIZE];
    if (!loadLoudnessMeter(meterWhy, sizeof meterWhy))
        return fail(INSERT_BAD_SOUND, "--match: %s", meterWhy);
    char wadWhy[WHY_SIZE];
    char homeWhy[WHY_SIZE];
    if (originalLoudness(o, lufs, from, fromSize, wadWhy, sizeof wadWhy) ||
        homeDefaultLoudness(o, lufs, from, fromSize, homeWhy, sizeof homeWhy))
        return INSERT_OK;
    return fail(INSERT_BAD_WAD, "--match: no %s to measure: %s; %s", o->lump, wadWhy, homeWhy);
}

InsertStatus convertForLump(const Options *o, const char *sourceArg, SoundInput *input, ConvertedSound *sound,
                            char *shaped, size_t shapedSize)
{
    char why[WHY_SIZE];
    shaped[0] = '\0';
    if (!o->trim && !o->match) {
        if (!convertSoundWithGain(input, o->rate, o->gainDb, o->normalize, sound, why, sizeof why))
            return fail(INSERT_BAD_SOUND, "%s: %s", sourceArg, why);
        return INSERT_OK;
    }
    SoundShaping shaping;
    memset(&shaping, 0, sizeof shaping);
    shaping.trim = o->trim;
    shaping.match = o->match;
    shaping.gainDb = o->gainDb;
    shaping.normalize = o->normalize;
    char from[WHY_SIZE];
    if (o->match) {
        InsertStatus status = findMatchTarget(o, &shaping.targetLufs, from, sizeof from);
        if (status != INSERT_OK)
            return status;
    }
    ShapingNotes notes;
    ShapeResult result = convertShapedSound(input, o->rate, &shaping, sound, &notes, why, sizeof why);
    if (result == SHAPE_SILENT)
        return fail(INSERT_SILENT_TAKE, "%s: %s; nothing written", sourceArg, why);
    if (result != SHAPE_OK)
        return fail(INSERT_BAD_SOUND, "%s: %s", sourceArg, why);
    size_t at = 0;
    if (o->trim)
        at += (size_t)snprintf(shaped, shapedSize, "; trimmed from %.2f s to %.2f s",
                               (double)notes.decodedCount / sound->rate, (double)sound->count / sound->rate);
    if (o->match && at < shapedSize)
        snprintf(shaped + at, shapedSize - at, "; matched to %.1f LUFS (%.200s) from %.1f: %+.1f dB%s",
                 shaping.targetLufs, from, notes.sourceLufs, notes.appliedDb,
                 notes.limited ? ", held back by its peak" : "");
    return INSERT_OK;
}

// ---- Capturing -----------------------------------------------------------------

// How a take ended.
enum TakeEnd {
    TAKE_KEEP,     // a line, a signal or the length limit
    TAKE_MATCH,    // the line "match"
    TAKE_DISCARD,  // the line "discard"
};

static volatile sig_atomic_t stopRequested = 0;

static void onStopSignal(int) { stopRequested = 1; }

// SIGTERM and SIGINT stop the take (and let it be written) instead of
// ending the process; poll is interrupted by them.
static void catchStopSignals()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

// The take as it is captured.
struct Take {
    int16_t *samples;  // TAKE_CAPACITY of them
    uint32_t count;    // captured so far
};

// Move what the device has captured into the take, up to its capacity.
static void drainCapture(const SdlAudio *sdl, SDL_AudioDeviceID device, Take *take)
{
    while (take->count < TAKE_CAPACITY) {
        Uint32 room = (TAKE_CAPACITY - take->count) * 2;
        Uint32 got = sdl->dequeueAudio(device, take->samples + take->count, room);
        take->count += got / 2;
        if (got < room || got == 0)
            break;
    }
}

// One level line for samples from..count-1 of the take.
static void printLevel(const Take *take, uint32_t from)
{
    int peak = 0;
    bool clip = false;
    for (uint32_t i = from; i < take->count; i++) {
        int v = take->samples[i];
        int m = v < 0 ? -v : v;
        if (m > peak)
            peak = m;
        if (v >= 32767 || v <= -32768)
            clip = true;
    }
    double db = peak > 0 ? 20.0 * takeLog10(peak / 32768.0) : LEVEL_FLOOR_DB;
    if (db < LEVEL_FLOOR_DB)
        db = LEVEL_FLOOR_DB;
    printf("level %.1f %d %.2f\n", db, clip ? 1 : 0, (double)take->count / RECORD_RATE);
    fflush(stdout);
}

// The stop line's word: "discard", "match", or anything else to keep.
static TakeEnd takeEndOfLine(const char *line)
{
    if (strcmp(line, "discard") == 0)
        return TAKE_DISCARD;
    if (strcmp(line, "match") == 0)
        return TAKE_MATCH;
    return TAKE_KEEP;
}

// Read what stdin holds; true when a whole line came (*end set from it).
// *open goes false at the end of stdin.
static bool readStopLine(char *line, size_t size, size_t *length, bool *open, TakeEnd *end)
{
    char buf[128];
    ssize_t got = read(0, buf, sizeof buf);
    if (got < 0 && errno == EINTR)
        return false;
    if (got <= 0) {
        *open = false;
        return false;
    }
    for (ssize_t i = 0; i < got; i++) {
        if (buf[i] == '\n') {
            line[*length] = '\0';
            if (*length > 0 && line[*length - 1] == '\r')
                line[*length - 1] = '\0';
            *end = takeEndOfLine(line);
            return true;
        }
        if (*length + 1 < size)
            line[(*length)++] = buf[i];
    }
    return false;
}

// Record into take until a line, a signal or the length limit.
// INSERT_NO_AUDIO (why) when no capture device opens.
static InsertStatus captureTake(const SdlAudio *sdl, Take *take, TakeEnd *end, char *why, size_t whySize)
{
    // Queued: the take is dequeued as it comes.
    SDL_AudioSpec have;
    SDL_AudioDeviceID device = openQueuedDevice(sdl, true, RECORD_RATE, AUDIO_S16LSB, CAPTURE_FRAMES,
                                                "no capture device: ", &have, why, whySize);
    if (device == 0)
        return INSERT_NO_AUDIO;
    catchStopSignals();
    sdl->pauseAudioDevice(device, 0);
    report("recording %u Hz 16-bit mono, up to %d s: a line on stdin stops it", RECORD_RATE,
           RECORD_MAX_SECONDS);
    fflush(stdout);
    *end = TAKE_KEEP;
    bool stdinOpen = true;
    char line[64];
    size_t length = 0;
    bool stop = false;
    while (!stop && !stopRequested && take->count < TAKE_CAPACITY) {
        struct pollfd in = { 0, POLLIN, 0 };
        int ready = poll(&in, stdinOpen ? 1 : 0, RECORD_LEVEL_MS);
        if (ready > 0 && in.revents)
            stop = readStopLine(line, sizeof line, &length, &stdinOpen, end);
        uint32_t from = take->count;
        drainCapture(sdl, device, take);
        printLevel(take, from);
    }
    sdl->pauseAudioDevice(device, 1);
    uint32_t from = take->count;
    drainCapture(sdl, device, take);
    // The last line: where nobody reads any more (Tonekiln has gone and a
    // SIGTERM stopped the take), SIGPIPE ends the run before a take
    // nobody asked for is written.
    printLevel(take, from);
    sdl->closeAudioDevice(device);
    stopSdlAudio(sdl);
    return INSERT_OK;
}

// ---- Keeping the take -------------------------------------------------------

// The gain in dB that matches the take (x, n at RECORD_RATE) to
// targetLufs as the lump will play it: measured at the lump's rate, held
// back where the lump or the take itself would clip. False (why) when it
// cannot be measured.
static bool takeMatchGain(const float *x, uint32_t n, const int16_t *pcm, double targetLufs, double *gainDb,
                          bool *limited, double *takeLufs, char *why, size_t whySize)
{
    unsigned char *wav = nullptr;
    size_t wavSize = 0;
    if (!makeWav16(pcm, n, RECORD_RATE, &wav, &wavSize)) {
        snprintf(why, whySize, "out of memory");
        return false;
    }
    SoundInput input = memoryInput(wav, wavSize);
    float *lumpRate = nullptr;
    uint32_t count = 0;
    unsigned rate = 0;
    AudioSource source;
    bool ok = decodeAtRate(&input, 0, &lumpRate, &count, &source, &rate, why, whySize) &&
              measureLoudness(lumpRate, count, rate, takeLufs, why, whySize);
    if (ok) {
        double lumpPeak = 0.0;
        for (uint32_t i = 0; i < count; i++)
            lumpPeak = pickLarger(lumpPeak, fabs((double)lumpRate[i]));
        double takePeak = 0.0;
        for (uint32_t i = 0; i < n; i++)
            takePeak = pickLarger(takePeak, fabs((double)x[i]));
        *gainDb = matchingGainDb(*takeLufs, targetLufs, 0.0, lumpPeak, limited);
        double most = takePeak > 0.0 ? 20.0 * takeLog10(TAKE_FULL_SCALE / takePeak) : *gainDb;
        if (*gainDb > most) {
            *gainDb = most;
            *limited = true;
        }
    }
    free(lumpRate);
    free(wav);
    return ok;
}

static void toPcm(const float *x, uint32_t n, int16_t *out)
{
    for (uint32_t i = 0; i < n; i++) {
        long v = roundHalfAway((double)x[i] * 32768.0);
        out[i] = (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
    }
}

// outArg as the user gave it, joined with name as the same kind of path
// (a DOS path with a backslash). False when it does not fit.
static bool joinShown(const char *outArg, const char *name, char *shown, size_t size)
{
    size_t n = strlen(outArg);
    bool ends = n > 0 && (outArg[n - 1] == '/' || outArg[n - 1] == '\\');
    const char *separator = ends ? "" : strchr(outArg, '\\') ? "\\" : "/";
    int made = snprintf(shown, size, "%s%s%s", outArg, separator, name);
    return made >= 0 && (size_t)made < size;
}

// Put the staged take in place: as out itself, or in the directory out
// under the first RECnnnn.WAV no file has (in any case). The name it took
// in name. False (reported) when it cannot.
static InsertStatus placeTake(TrustedFile *staged, const char *out, const char *outArg, bool intoDirectory,
                              char *name, size_t nameSize)
{
    bool existed = false;
    if (!intoDirectory) {
        snprintf(name, nameSize, "%s", outArg);
        if (renameTrustedFileNew(staged, &existed))
            return INSERT_OK;
        rollbackTrustedFile(staged);
        if (existed)
            return fail(INSERT_WRITE_FAILED, "%s: exists: a take never replaces a file; nothing written",
                        outArg);
        return fail(INSERT_WRITE_FAILED, "%s: cannot write: %s", outArg, strerror(errno));
    }
    for (unsigned number = 1; number <= TAKE_MAX_NUMBER; number++) {
        char candidate[16];
        char found[HOST_PATH_SIZE];
        snprintf(candidate, sizeof candidate, TAKE_NAME_FORM, number);
        if (findNameInAnyCase(out, candidate, found, sizeof found))
            continue;
        if (!joinPath(out, candidate, staged->path, sizeof staged->path))
            break;
        if (renameTrustedFileNew(staged, &existed)) {
            snprintf(name, nameSize, "%s", candidate);
            return INSERT_OK;
        }
        if (!existed) {
            int err = errno;
            rollbackTrustedFile(staged);
            return fail(INSERT_WRITE_FAILED, "%s: cannot write a take: %s", outArg, strerror(err));
        }
    }
    rollbackTrustedFile(staged);
    return fail(INSERT_WRITE_FAILED, "%s: every name REC0001.WAV to REC%04u.WAV is taken; nothing written",
                outArg, TAKE_MAX_NUMBER);
}

// Trim the take, match it when asked, write it. Reported.
static InsertStatus keepTake(const Options *o, Take *take, bool match, bool targetKnown, double targetLufs,
                             const char *out, bool intoDirectory)
{
    const char *outArg = o->value[OPT_RECORD];
    uint32_t recorded = take->count;
    uint32_t n = take->count;
    float *x = (float *)malloc(sizeof(float) * (n ? n : 1));
    if (!x)
        return fail(INSERT_WRITE_FAILED, "out of memory; nothing written");
    for (uint32_t i = 0; i < n; i++)
        x[i] = (float)(take->samples[i] / 32768.0);
    if (trimSound(x, &n, RECORD_RATE) == TRIM_SILENT) {
        free(x);
        return fail(INSERT_SILENT_TAKE,
                    "the take is silent: nothing louder than %.0f dBFS in %.2f s (is the microphone muted?); "
                    "nothing written",
                    TRIM_SILENT_DBFS, (double)recorded / RECORD_RATE);
    }
    toPcm(x, n, take->samples);
    char matched[WHY_SIZE] = "";
    if (match) {
        char from[WHY_SIZE];
        char why[WHY_SIZE];
        double gain = 0.0;
        double lufs = 0.0;
        bool limited = false;
        if (!targetKnown && findMatchTarget(o, &targetLufs, from, sizeof from) == INSERT_OK)
            targetKnown = true;
        if (!targetKnown) {
            fail(INSERT_OK, "warning: the take is kept as recorded, not level-matched");
        } else if (!takeMatchGain(x, n, take->samples, targetLufs, &gain, &limited, &lufs, why, sizeof why)) {
            fail(INSERT_OK, "warning: the take is kept as recorded, not level-matched: %s", why);
        } else {
            double scale = raisePower(10.0, gain / 20.0);
            for (uint32_t i = 0; i < n; i++)
                x[i] = (float)(x[i] * scale);
            toPcm(x, n, take->samples);
            snprintf(matched, sizeof matched, "; matched to %.1f LUFS from %.1f: %+.1f dB%s", targetLufs,
                     lufs, gain, limited ? " (held back by its peak)" : "");
        }
    }
    free(x);
    unsigned char *wav = nullptr;
    size_t wavSize = 0;
    if (!makeWav16(take->samples, n, RECORD_RATE, &wav, &wavSize))
        return fail(INSERT_WRITE_FAILED, "out of memory; nothing written");
    char why[WHY_SIZE];
    char stagePath[HOST_PATH_SIZE];
    char name[HOST_PATH_SIZE];
    TrustedFile staged;
    InsertStatus status = INSERT_OK;
    if (intoDirectory && !joinPath(out, "REC.WAV", stagePath, sizeof stagePath))
        status = fail(INSERT_WRITE_FAILED, "%s: the path is too long", outArg);
    else if (!stageFile(intoDirectory ? stagePath : out, wav, wavSize, &staged, why, sizeof why))
        status = fail(INSERT_WRITE_FAILED, "%s: %s", outArg, why);
    else
        status = placeTake(&staged, out, outArg, intoDirectory, name, sizeof name);
    free(wav);
    if (status != INSERT_OK)
        return status;
    syncDirectoryOf(staged.path);
    char shown[HOST_PATH_SIZE];
    if (!intoDirectory || !joinShown(outArg, name, shown, sizeof shown))
        copyText(shown, sizeof shown, intoDirectory ? staged.path : outArg);
    report("wrote %s: %.2f s of %.2f s recorded, the silence around it trimmed%s", shown,
           (double)n / RECORD_RATE, (double)recorded / RECORD_RATE, matched);
    printf("saved %s\n", shown);
    fflush(stdout);
    return INSERT_OK;
}

// Where the take goes: out a directory (*intoDirectory) or a file name
// that nothing has yet. Reported on failure.
static InsertStatus checkTakeOutput(const char *outArg, char *out, size_t size, bool *intoDirectory)
{
    if (!resolveArgument(outArg, out, size))
        return fail(INSERT_WRITE_FAILED, "%s: no such directory", outArg);
    struct stat st;
    *intoDirectory = stat(out, &st) == 0 && S_ISDIR(st.st_mode);
    if (*intoDirectory)
        return INSERT_OK;
    if (lstat(out, &st) == 0)
        return fail(INSERT_WRITE_FAILED, "%s: exists: a take never replaces a file; nothing recorded",
                    outArg);
    return INSERT_OK;
}

InsertStatus runRecord(const Options *o)
{
    char out[HOST_PATH_SIZE];
    bool intoDirectory = false;
    InsertStatus status = checkTakeOutput(o->value[OPT_RECORD], out, sizeof out, &intoDirectory);
    if (status != INSERT_OK)
        return status;
    // With --match the sound to match is found before anything is
    // recorded, so a missing one is told before the user speaks.
    double targetLufs = 0.0;
    char from[WHY_SIZE];
    if (o->match && (status = findMatchTarget(o, &targetLufs, from, sizeof from)) != INSERT_OK)
        return status;
    char why[WHY_SIZE];
    const SdlAudio *sdl = loadSdlAudio(why, sizeof why);
    if (!sdl)
        return fail(INSERT_NO_AUDIO, "%s", why);
    Take take;
    take.count = 0;
    take.samples = (int16_t *)malloc(sizeof(int16_t) * TAKE_CAPACITY);
    if (!take.samples)
        return fail(INSERT_WRITE_FAILED, "out of memory; nothing recorded");
    TakeEnd end = TAKE_KEEP;
    int saved = muteStderr();
    status = captureTake(sdl, &take, &end, why, sizeof why);
    unmuteStderr(saved);
    if (status != INSERT_OK)
        status = fail(status, "%s", why);
    else if (end == TAKE_DISCARD)
        report("the take is discarded: nothing written");
    else
        status = keepTake(o, &take, o->match || end == TAKE_MATCH, o->match, targetLufs, out, intoDirectory);
    free(take.samples);
    return status;
}
