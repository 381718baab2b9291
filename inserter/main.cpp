// tkins, the sound inserter: the command line.
//
//   tkins NN -s FILE [-x] [-q] [-r RATE]    put FILE into DOOM.WAD as sound NN
//   tkins -n DSNAME -s FILE [-x] [-q] [-r RATE]   the same for any DS lump
//   tkins -l                                list the 61 sounds
//   tkins NN -e OUT.wav                     extract a sound (exactly)
//   tkins NN -p    (or NN -s FILE -p)       play a sound as DOOM will play it
//   tkins --defaults DIR                    write the 61 sounds as DSxxxx.WAV
//   tkins --init DIR                        make a Tonekiln home directory
//   tkins --pwad OUT.wad                    the changed sounds as a PWAD
//   tkins --revert                          give back the original WAD
//   --wad PATH picks the WAD; without it DOOM.WAD is looked for in the
//   current directory, then along PATH.
//
// Exit status is an InsertStatus. Every error is one line on stderr, and
// on any error nothing has been changed.
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "inserter/audio.h"
#include "inserter/dmx.h"
#include "inserter/files.h"
#include "inserter/home.h"
#include "inserter/play.h"
#include "inserter/pwad.h"
#include "inserter/sounds.h"
#include "inserter/wad.h"
#include "platform/dos.h"

static const char VERSION_TEXT[] = "tkins " TK_VERSION;
static const int WHY_SIZE = 512;

static const char USAGE_TEXT[] =
    "Usage: tkins NN -s FILE [-x] [-q] [-r RATE] [--gain DB] [--normalize] [--wad PATH]\n"
    "       tkins -n DSNAME -s FILE [-x] [-q] [-r RATE] [--gain DB] [--normalize] [--wad PATH]\n"
    "       tkins NN -e OUT.WAV [--wad PATH]      (or -n DSNAME -e OUT.WAV)\n"
    "       tkins NN -p [--wad PATH]              (or -n DSNAME -p)\n"
    "       tkins -l [--wad PATH]\n"
    "       tkins --defaults DIR [--wad PATH]\n"
    "       tkins --init DIR [--copy] [--wad PATH]\n"
    "       tkins --pwad OUT.WAD [--wad PATH]\n"
    "       tkins --revert [--wad PATH]\n"
    "       tkins --help | --version\n"
    "\n"
    "Puts a sound file (WAV, AIFF, FLAC, Ogg Vorbis, ...) into DOOM.WAD as\n"
    "sound NN (01-61), converted to 8-bit mono at 22050 Hz (11025 Hz for\n"
    "sources slower than 22050 Hz). Without -x nothing is written: tkins\n"
    "converts and checks everything and tells what it would write.\n"
    "\n"
    "  NN            sound number 01-61 (tkins -l lists them)\n"
    "  -n DSNAME     any sound lump of the WAD, by name\n"
    "  -s FILE       the sound to insert (a DOS or host path)\n"
    "  -x            write it into the WAD\n"
    "  -p            play it as -x would write it (with -x: write, then play);\n"
    "                NN -p alone plays what the WAD holds; nothing is written\n"
    "  -q            print nothing on success\n"
    "  -r RATE       sample rate of the lump, 1000-65535 Hz\n"
    "  --gain DB     change the level by DB decibels, -60 to 60 (-3 lowers it)\n"
    "  --normalize   bring the peak to full scale without clipping\n"
    "  -e OUT.WAV    extract the sound as a WAV that inserts back exactly\n"
    "  -l            list the 61 sounds: rate, length, changed or original\n"
    "  --defaults DIR  write the WAD's 61 sounds as DSxxxx.WAV into DIR\n"
    "  --init DIR    make a Tonekiln home in DIR: data files, a link to tkins,\n"
    "                the WAD's 61 sounds (refused where wavlist.dat exists),\n"
    "                DOOM.WAD: a link to the WAD\n"
    "  --copy        with --init: DOOM.WAD in the home is a copy of the WAD\n"
    "  --pwad OUT.WAD  write every sound lump that differs from the original\n"
    "                WAD into a PWAD (load it with a source port's -file)\n"
    "  --revert      give back the original WAD, bit for bit\n"
    "  --wad PATH    the WAD (default: DOOM.WAD in the current directory,\n"
    "                then along PATH)\n"
    "\n"
    "Exit status: 0 done, 1 bad usage, 2 bad sound file, 3 WAD (or, for\n"
    "--init, the data files) missing, unreadable or corrupt, 4 cannot write,\n"
    "5 no audio to play through (-p).\n";

// What a run does.
enum Mode {
    MODE_NONE,
    MODE_INSERT,    // NN or -n, -s FILE
    MODE_EXTRACT,   // NN or -n, -e OUT.wav
    MODE_PLAY,      // NN or -n, -p: the WAD's own sound
    MODE_LIST,      // -l
    MODE_DEFAULTS,  // --defaults DIR
    MODE_INIT,      // --init DIR
    MODE_PWAD,      // --pwad OUT.wad
    MODE_REVERT,    // --revert
    MODE_HELP,      // --help
    MODE_VERSION,   // --version
};

enum OptionId { OPT_SOUND_NAME, OPT_SOURCE, OPT_WRITE, OPT_QUIET, OPT_RATE, OPT_EXTRACT,
                OPT_LIST, OPT_DEFAULTS, OPT_INIT, OPT_PWAD, OPT_REVERT, OPT_WAD, OPT_HELP,
                OPT_VERSION, OPT_GAIN, OPT_NORMALIZE, OPT_PLAY, OPT_COPY, OPT_COUNT };

struct OptionSpec {
    const char *text;
    bool takesValue;
    OptionId id;
    Mode mode;  // the mode the option selects, MODE_NONE for a modifier
};

static const OptionSpec OPTION_SPECS[] = {
    // Modes.
    { "-s", true, OPT_SOURCE, MODE_INSERT },
    { "-e", true, OPT_EXTRACT, MODE_EXTRACT },
    { "-l", false, OPT_LIST, MODE_LIST },
    { "--defaults", true, OPT_DEFAULTS, MODE_DEFAULTS },
    { "--init", true, OPT_INIT, MODE_INIT },
    { "--pwad", true, OPT_PWAD, MODE_PWAD },
    { "--revert", false, OPT_REVERT, MODE_REVERT },
    { "--help", false, OPT_HELP, MODE_HELP },
    { "--version", false, OPT_VERSION, MODE_VERSION },
    // Modifiers.
    { "-n", true, OPT_SOUND_NAME, MODE_NONE },
    { "-x", false, OPT_WRITE, MODE_NONE },
    { "-p", false, OPT_PLAY, MODE_NONE },
    { "-q", false, OPT_QUIET, MODE_NONE },
    { "-r", true, OPT_RATE, MODE_NONE },
    { "--wad", true, OPT_WAD, MODE_NONE },
    { "--gain", true, OPT_GAIN, MODE_NONE },
    { "--normalize", false, OPT_NORMALIZE, MODE_NONE },
    { "--copy", false, OPT_COPY, MODE_NONE },
};

struct Options {
    Mode mode;
    int sound;                   // index 0..60 when the sound came as NN or is one of the 61, else -1
    char lump[LUMP_NAME_SIZE];   // the lump, upper case; empty when none was named
    const char *value[OPT_COUNT];  // the value of each option given (the option text for a flag)
    bool write;                  // -x
    bool quiet;                  // -q
    bool play;                   // -p
    unsigned rate;               // -r, 0 for the automatic choice
    double gainDb;               // --gain, 0 for none
    bool normalize;              // --normalize
};

// ---- Messages ------------------------------------------------------------

static bool quietRun = false;

// One line on stdout, unless -q.
static void report(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void report(const char *format, ...)
{
    if (quietRun)
        return;
    va_list ap;
    va_start(ap, format);
    fputs("tkins: ", stdout);
    vfprintf(stdout, format, ap);
    fputc('\n', stdout);
    va_end(ap);
}

// One error line on stderr; returns status so callers can return it.
static InsertStatus fail(InsertStatus status, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
static InsertStatus fail(InsertStatus status, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    fputs("tkins: ", stderr);
    vfprintf(stderr, format, ap);
    fputc('\n', stderr);
    va_end(ap);
    return status;
}

static InsertStatus usageError(const char *format, const char *arg)
{
    char text[WHY_SIZE];
    snprintf(text, sizeof text, format, arg);
    return fail(INSERT_BAD_USAGE, "%s (tkins --help shows the usage)", text);
}

// ---- The command line ----------------------------------------------------

static const OptionSpec *findOption(const char *text)
{
    for (const OptionSpec &spec : OPTION_SPECS) {
        if (strcmp(spec.text, text) == 0)
            return &spec;
    }
    return nullptr;
}

// A lump name for -n: "DS" and up to six characters a lump name may hold.
static bool setLumpName(const char *text, char *lump)
{
    size_t n = strlen(text);
    if (n < 3 || n > (size_t)LUMP_NAME_SIZE - 1 || strncasecmp(text, "DS", 2) != 0)
        return false;
    for (size_t i = 0; i < n; i++) {
        char c = text[i];
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || strchr("[]-_\\", c)))
            return false;
        lump[i] = c;
    }
    lump[n] = '\0';
    return true;
}

// A gain in dB for --gain: a decimal number (sign and fraction allowed)
// within -AUDIO_MAX_GAIN_DB..+AUDIO_MAX_GAIN_DB.
static bool parseGain(const char *text, double *db)
{
    if (!*text || strlen(text) > 12)
        return false;
    char *end = nullptr;
    double v = strtod(text, &end);
    if (*end || !(v >= -AUDIO_MAX_GAIN_DB && v <= AUDIO_MAX_GAIN_DB))
        return false;
    for (const char *p = text; *p; p++) {
        if (!strchr("+-.0123456789", *p))
            return false;  // no "inf", "nan", hex or exponents
    }
    *db = v;
    return true;
}

static bool parseRate(const char *text, unsigned *rate)
{
    unsigned long v = 0;
    if (!*text || strlen(text) > 6)
        return false;
    for (const char *p = text; *p; p++) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + (unsigned long)(*p - '0');
    }
    if (v < LUMP_MIN_RATE || v > LUMP_MAX_RATE)
        return false;
    *rate = (unsigned)v;
    return true;
}

// Which options each mode takes besides its own: --wad and -q always.
static bool optionAllowed(Mode mode, OptionId id)
{
    switch (id) {
    case OPT_WAD:
    case OPT_QUIET:
        return true;
    case OPT_SOUND_NAME:
        return mode == MODE_INSERT || mode == MODE_EXTRACT || mode == MODE_PLAY;
    case OPT_PLAY:
        return mode == MODE_INSERT || mode == MODE_PLAY;
    case OPT_WRITE:
    case OPT_RATE:
    case OPT_GAIN:
    case OPT_NORMALIZE:
        return mode == MODE_INSERT;
    case OPT_COPY:
        return mode == MODE_INIT;
    default:
        return false;
    }
}

static InsertStatus parseCommandLine(int argc, char **argv, Options *o)
{
    memset(o, 0, sizeof *o);
    o->sound = -1;
    const char *number = nullptr;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        const OptionSpec *spec = findOption(arg);
        if (!spec) {
            if (arg[0] == '-')
                return usageError("unknown option %s", arg);
            if (number)
                return usageError("unexpected argument %s", arg);
            number = arg;
            continue;
        }
        if (o->value[spec->id])
            return usageError("%s given twice", arg);
        const char *value = arg;
        if (spec->takesValue) {
            if (i + 1 >= argc)
                return usageError("%s needs a value", arg);
            value = argv[++i];
        }
        o->value[spec->id] = value;
        if (spec->mode == MODE_HELP || spec->mode == MODE_VERSION) {
            o->mode = spec->mode;
            return INSERT_OK;
        }
        if (spec->mode != MODE_NONE) {
            if (o->mode != MODE_NONE)
                return usageError("%s cannot be combined with another mode", arg);
            o->mode = spec->mode;
        }
    }
    // -p without a source plays the WAD's own sound.
    if (o->mode == MODE_NONE && o->value[OPT_PLAY])
        o->mode = MODE_PLAY;
    if (o->mode == MODE_NONE) {
        if (argc <= 1)
            return fail(INSERT_BAD_USAGE, "no command (tkins --help shows the usage)");
        return usageError("%s", "nothing to do: give -s FILE, -e OUT.WAV, -l, --defaults DIR, --init DIR, "
                                "--pwad OUT.WAD or --revert");
    }
    for (const OptionSpec &spec : OPTION_SPECS) {
        if (o->value[spec.id] && spec.mode == MODE_NONE && !optionAllowed(o->mode, spec.id))
            return usageError("%s does not go with this mode", spec.text);
    }
    bool needsSound = o->mode == MODE_INSERT || o->mode == MODE_EXTRACT || o->mode == MODE_PLAY;
    if (number && o->value[OPT_SOUND_NAME])
        return usageError("%s", "give a sound number or -n DSNAME, not both");
    if (number && !needsSound)
        return usageError("unexpected argument %s", number);
    if (number) {
        o->sound = parseSoundNumber(number);
        if (o->sound < 0)
            return usageError("sound number %s is not 01-61", number);
        snprintf(o->lump, sizeof o->lump, "%s", SOUNDS[o->sound].lump);
    } else if (o->value[OPT_SOUND_NAME]) {
        if (!setLumpName(o->value[OPT_SOUND_NAME], o->lump))
            return usageError("%s is not a sound lump name (DS and up to 6 characters)",
                              o->value[OPT_SOUND_NAME]);
        o->sound = findSoundByLump(o->lump);
    } else if (needsSound) {
        return usageError("%s", "which sound? give its number 01-61 or -n DSNAME");
    }
    if (o->value[OPT_RATE] && !parseRate(o->value[OPT_RATE], &o->rate))
        return usageError("rate %s is not 1000-65535 Hz", o->value[OPT_RATE]);
    if (o->value[OPT_GAIN] && !parseGain(o->value[OPT_GAIN], &o->gainDb))
        return usageError("gain %s is not a number of dB from -60 to 60", o->value[OPT_GAIN]);
    o->normalize = o->value[OPT_NORMALIZE] != nullptr;
    o->write = o->value[OPT_WRITE] != nullptr;
    o->quiet = o->value[OPT_QUIET] != nullptr;
    o->play = o->value[OPT_PLAY] != nullptr;
    return INSERT_OK;
}

// ---- Paths -----------------------------------------------------------------

static bool looksLikeDosPath(const char *path)
{
    bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                 path[1] == ':';
    return drive || strchr(path, '\\') != nullptr;
}

// The host path for a path argument: a host path that exists is taken as
// it is; anything else is a DOS path as Tonekiln stores it (drive,
// backslashes, 8.3 aliases, any case, relative to the current directory),
// whose last component need not exist yet. False when it names a drive or
// directory that does not exist.
static bool resolveArgument(const char *arg, char *host, size_t size)
{
    if (!arg[0])
        return false;
    struct stat st;
    if (!looksLikeDosPath(arg) && stat(arg, &st) == 0) {
        int n = snprintf(host, size, "%s", arg);
        return n >= 0 && (size_t)n < size;
    }
    return dosPathToHost(arg, host, size);
}

// The WAD of this run: --wad, else DOOM.WAD (any case) in the current
// directory, then along PATH.
static InsertStatus locateWad(const Options *o, char *path, size_t size)
{
    const char *given = o->value[OPT_WAD];
    if (given) {
        if (!resolveArgument(given, path, size))
            return fail(INSERT_BAD_WAD, "%s: no such file or directory", given);
        return INSERT_OK;
    }
    if (!searchOnPath("DOOM.WAD", path, size))
        return fail(INSERT_BAD_WAD, "DOOM.WAD not found in the current directory or along PATH "
                                    "(--wad PATH names it)");
    return INSERT_OK;
}

static InsertStatus openWadOrFail(const char *path, bool forUpdate, Wad *wad)
{
    char why[WHY_SIZE];
    InsertStatus status = openWad(path, forUpdate, wad, why, sizeof why);
    if (status != INSERT_OK)
        return fail(status, "%s: %s", path, why);
    return INSERT_OK;
}

// Whether paths a and b name one existing file.
static bool sameFile(const char *a, const char *b)
{
    struct stat sa;
    struct stat sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// ---- Reading sounds from the WAD ----------------------------------------

// The marked WAV of the lump named lump: malloc'd bytes. INSERT_BAD_WAD
// (reported) when the WAD lacks it or it is not a DMX sound.
static InsertStatus extractWav(const Wad *wad, const char *wadPath, const char *lump,
                               unsigned char **wav, size_t *wavSize, DmxSound *info)
{
    int index = findLump(wad, lump);
    if (index < 0)
        return fail(INSERT_BAD_WAD, "%s: no lump %s", wadPath, lump);
    unsigned char *data = nullptr;
    uint32_t size = 0;
    if (!readLump(wad, index, &data, &size))
        return fail(INSERT_BAD_WAD, "%s: cannot read lump %s", wadPath, lump);
    char why[WHY_SIZE];
    DmxSound sound;
    InsertStatus status = INSERT_OK;
    if (!decodeDmx(data, size, &sound, why, sizeof why))
        status = fail(INSERT_BAD_WAD, "%s: %s is not a DMX sound: %s", wadPath, lump, why);
    else if (!makeDmxWav(&sound, wav, wavSize))
        status = fail(INSERT_BAD_WAD, "%s: %s is too large for a WAV", wadPath, lump);
    else
        *info = sound;
    // The caller only uses the counts and the rate of info, not its bytes.
    info->samples = nullptr;
    info->trailing = nullptr;
    free(data);
    return status;
}

// ---- The modes -------------------------------------------------------------

static void describeSound(const Options *o, char *text, size_t size)
{
    if (o->sound >= 0)
        snprintf(text, size, "%s (%02d %s)", o->lump, SOUNDS[o->sound].number, SOUNDS[o->sound].name);
    else
        snprintf(text, size, "%s", o->lump);
}

// What a conversion said beyond the lump: the clipped samples and the peak.
struct LumpNotes {
    uint32_t clipped;
    uint32_t count;
    double peak;
};

// Make the lump for the sound file at host path source: the original
// lump again for a WAV that tkins extracted and nobody changed since, else
// the converted sound. A marked WAV that was changed since gives its
// samples without the pads it was extracted with (the lump gets new ones).
static InsertStatus makeLump(const Options *o, const char *sourceArg, const char *source,
                             unsigned char **lump, uint32_t *lumpSize, char *how, size_t howSize,
                             LumpNotes *notes)
{
    char why[WHY_SIZE];
    memset(notes, 0, sizeof *notes);
    SoundInput input;
    if (!openSoundInput(source, &input, why, sizeof why))
        return fail(INSERT_BAD_SOUND, "%s: %s", sourceArg, why);
    DmxWavResult marked = DMX_WAV_NONE;
    unsigned markRate = 0;
    uint64_t markOffset = 0;
    uint32_t markSize = 0;
    if (findWavChunk(&input, DMX_MARK_CHUNK, &markOffset, &markSize)) {
        unsigned char *file = nullptr;
        size_t fileSize = 0;
        if (!readWholeInput(&input, &file, &fileSize, why, sizeof why)) {
            closeSoundInput(&input);
            return fail(INSERT_BAD_SOUND, "%s: %s", sourceArg, why);
        }
        marked = readDmxWav(file, fileSize, lump, lumpSize);
        if (marked == DMX_WAV_CHANGED)
            markRate = dmxWavMarkRate(file, fileSize);
        free(file);
    }
    bool levelChanged = o->gainDb != 0.0 || o->normalize;
    if (marked == DMX_WAV_EXACT) {
        DmxSound s;
        decodeDmx(*lump, *lumpSize, &s, why, sizeof why);
        if ((o->rate == 0 || o->rate == s.rate) && !levelChanged) {
            snprintf(how, howSize, "restored exactly from a sound extracted by tkins");
            closeSoundInput(&input);
            return INSERT_OK;
        }
        free(*lump);
        *lump = nullptr;
        markRate = s.rate;  // converted anew: its pads go as an edited one's do
    }
    ConvertedSound sound;
    bool ok = convertSoundWithGain(&input, o->rate, o->gainDb, o->normalize, &sound, why, sizeof why);
    closeSoundInput(&input);
    if (!ok)
        return fail(INSERT_BAD_SOUND, "%s: %s", sourceArg, why);
    const unsigned char *body = sound.samples;
    uint32_t count = sound.count;
    if (markRate > 0) {
        uint32_t pad = (uint32_t)lround((double)DMX_PAD * sound.rate / markRate);
        if (count > 2 * pad) {
            body += pad;
            count -= 2 * pad;
        }
    }
    *lump = encodeDmx(sound.rate, body, count, lumpSize);
    if (!*lump) {
        freeConvertedSound(&sound);
        return fail(INSERT_BAD_SOUND, "%s: cannot make a sound lump of it", sourceArg);
    }
    snprintf(how, howSize, "%s from %s, %u Hz, %d channel%s%s", sound.copied ? "copied" : "converted",
             sound.source.format, sound.source.rate, sound.source.channels,
             sound.source.channels == 1 ? "" : "s",
             marked == DMX_WAV_CHANGED ? " (extracted by tkins, changed since)" : "");
    notes->clipped = sound.clipped;
    notes->count = sound.count;
    notes->peak = sound.peak;
    freeConvertedSound(&sound);
    return INSERT_OK;
}

// More clipped samples than this are worth a word.
static const uint32_t CLIP_TOLD = 8;

// One line when the sound clips: how many samples, the peak and the cure.
static void reportClipping(const LumpNotes *notes)
{
    if (notes->clipped <= CLIP_TOLD || notes->peak <= 0.0)
        return;
    double db = 20.0 * log10(notes->peak);
    // The gain that brings the peak under full scale, rounded up to a tenth of a dB.
    double cure = ceil((db - 20.0 * log10(AUDIO_NORMALIZED_PEAK)) * 10.0) / 10.0;
    report("warning: %u of %u samples clip (peak %+.1f dBFS): --gain %.1f or --normalize avoids it",
           (unsigned)notes->clipped, (unsigned)notes->count, db, -cure);
}

// Told once when the WAD's lock is long in coming.
static void lockNotice(int waitMs)
{
    report("the WAD is in use by another program: waiting for it (up to %d s)", waitMs / 1000);
    fflush(stdout);
}

// The lump named lump of the WAD at wadPath now: its index and bytes.
// Reported on failure.
static InsertStatus readTargetLump(const Wad *wad, const char *wadPath, const char *lump, int *index,
                                   unsigned char **data, uint32_t *size)
{
    *index = findLump(wad, lump);
    if (*index < 0)
        return fail(INSERT_BAD_WAD, "%s: no lump %s", wadPath, lump);
    if (!readLump(wad, *index, data, size))
        return fail(INSERT_BAD_WAD, "%s: cannot read lump %s", wadPath, lump);
    return INSERT_OK;
}

// The sound is converted before the WAD is opened, so a slow conversion
// holds no lock; the WAD is first read (nothing to write needs no write
// access), then opened for update and its directory read again under the
// lock.
static InsertStatus playMadeLump(const Options *o, const unsigned char *lump, uint32_t size,
                                 const char *how);
static InsertStatus runPlaySource(const Options *o);

static InsertStatus runInsert(const Options *o)
{
    if (o->play && !o->write)
        return runPlaySource(o);
    char wadPath[HOST_PATH_SIZE];
    InsertStatus status = locateWad(o, wadPath, sizeof wadPath);
    if (status != INSERT_OK)
        return status;
    char source[HOST_PATH_SIZE];
    const char *sourceArg = o->value[OPT_SOURCE];
    if (!resolveArgument(sourceArg, source, sizeof source))
        return fail(INSERT_BAD_SOUND, "%s: cannot open: no such file or directory", sourceArg);
    unsigned char *lump = nullptr;
    unsigned char *old = nullptr;
    uint32_t lumpSize = 0;
    uint32_t oldSize = 0;
    int index = -1;
    char how[WHY_SIZE];
    char what[WHY_SIZE];
    char why[WHY_SIZE];
    DmxSound made;
    LumpNotes notes;
    Wad wad;
    memset(&wad, 0, sizeof wad);
    wad.fd = -1;
    describeSound(o, what, sizeof what);
    status = makeLump(o, sourceArg, source, &lump, &lumpSize, how, sizeof how, &notes);
    if (status != INSERT_OK)
        goto done;
    decodeDmx(lump, lumpSize, &made, why, sizeof why);
    setWadLockNotice(lockNotice);
    status = openWadOrFail(wadPath, false, &wad);
    if (status == INSERT_OK)
        status = readTargetLump(&wad, wadPath, o->lump, &index, &old, &oldSize);
    if (status != INSERT_OK)
        goto done;
    if (oldSize == lumpSize && memcmp(old, lump, lumpSize) == 0) {
        report("%s already holds this sound in %s: nothing to write", what, wadPath);
        goto done;
    }
    reportClipping(&notes);
    if (!o->write) {
        report("would write %s into %s: %u Hz, %u samples, %.2f s, %u bytes; %s", what, wadPath,
               made.rate, (unsigned)made.count, (double)made.count / made.rate, (unsigned)lumpSize, how);
        report("dry run: nothing written (-x writes it)");
        goto done;
    }
    closeWad(&wad);
    free(old);
    old = nullptr;
    status = openWadOrFail(wadPath, true, &wad);
    if (status == INSERT_OK)
        status = readTargetLump(&wad, wadPath, o->lump, &index, &old, &oldSize);
    if (status != INSERT_OK)
        goto done;
    status = replaceLump(&wad, index, lump, lumpSize, why, sizeof why);
    if (status != INSERT_OK) {
        fail(status, "%s: %s", wadPath, why);
        goto done;
    }
    report("wrote %s into %s: %u Hz, %u samples, %.2f s, %u bytes; %s", what, wadPath, made.rate,
           (unsigned)made.count, (double)made.count / made.rate, (unsigned)lumpSize, how);
done:
    closeWad(&wad);
    if (status == INSERT_OK && o->play)
        status = playMadeLump(o, lump, lumpSize, how);
    free(lump);
    free(old);
    return status;
}

// An output about to be replaced must not be the WAD (by any name: the
// same file) nor anything but a regular file. Reported on failure.
static InsertStatus checkOutput(const char *out, const char *outArg, const char *wadPath)
{
    struct stat st;
    if (stat(out, &st) != 0)
        return INSERT_OK;  // made anew
    if (sameFile(out, wadPath))
        return fail(INSERT_BAD_USAGE, "%s is the WAD itself: nothing written", outArg);
    if (!S_ISREG(st.st_mode))
        return fail(INSERT_WRITE_FAILED, "%s: in the way (not a file); nothing written", outArg);
    return INSERT_OK;
}

static InsertStatus runExtract(const Options *o)
{
    char wadPath[HOST_PATH_SIZE];
    InsertStatus status = locateWad(o, wadPath, sizeof wadPath);
    if (status != INSERT_OK)
        return status;
    const char *outArg = o->value[OPT_EXTRACT];
    char out[HOST_PATH_SIZE];
    if (!resolveArgument(outArg, out, sizeof out))
        return fail(INSERT_WRITE_FAILED, "%s: no such directory", outArg);
    status = checkOutput(out, outArg, wadPath);
    if (status != INSERT_OK)
        return status;
    removeStaleTempsBeside(out);
    Wad wad;
    status = openWadOrFail(wadPath, false, &wad);
    if (status != INSERT_OK)
        return status;
    unsigned char *wav = nullptr;
    size_t wavSize = 0;
    DmxSound info;
    status = extractWav(&wad, wadPath, o->lump, &wav, &wavSize, &info);
    closeWad(&wad);
    if (status != INSERT_OK)
        return status;
    char why[WHY_SIZE];
    TrustedFile staged;
    if (!stageFile(out, wav, wavSize, &staged, why, sizeof why) || !commitStaged(&staged, why, sizeof why)) {
        free(wav);
        return fail(INSERT_WRITE_FAILED, "%s: %s", outArg, why);
    }
    syncDirectoryOf(out);
    free(wav);
    char what[WHY_SIZE];
    describeSound(o, what, sizeof what);
    report("wrote %s: %s, %u Hz, %u samples, %.2f s", outArg, what, info.rate, (unsigned)info.count,
           (double)info.count / info.rate);
    return INSERT_OK;
}

// ---- Playing -----------------------------------------------------------------

// Play a lump made or read for sound o->lump; from says where it came from.
static InsertStatus playMadeLump(const Options *o, const unsigned char *lump, uint32_t size,
                                 const char *from)
{
    char what[WHY_SIZE];
    char why[WHY_SIZE];
    describeSound(o, what, sizeof what);
    DmxSound s;
    if (!decodeDmx(lump, size, &s, why, sizeof why))
        return fail(INSERT_BAD_WAD, "%s is not a DMX sound: %s", o->lump, why);
    bool noDevice = false;
    if (!playLump(lump, size, &noDevice, why, sizeof why))
        return fail(noDevice ? INSERT_NO_AUDIO : INSERT_BAD_WAD, "%s", why);
    report("played %s: %u Hz, %.2f s; %s", what, s.rate, (double)s.count / s.rate, from);
    return INSERT_OK;
}

// -s FILE -p: the sound as -x would write it; the WAD is not needed.
static InsertStatus runPlaySource(const Options *o)
{
    char source[HOST_PATH_SIZE];
    const char *sourceArg = o->value[OPT_SOURCE];
    if (!resolveArgument(sourceArg, source, sizeof source))
        return fail(INSERT_BAD_SOUND, "%s: cannot open: no such file or directory", sourceArg);
    unsigned char *lump = nullptr;
    uint32_t lumpSize = 0;
    char how[WHY_SIZE];
    LumpNotes notes;
    InsertStatus status = makeLump(o, sourceArg, source, &lump, &lumpSize, how, sizeof how, &notes);
    if (status == INSERT_OK) {
        reportClipping(&notes);
        status = playMadeLump(o, lump, lumpSize, how);
    }
    free(lump);
    return status;
}

// NN -p: what the WAD holds now for the sound.
static InsertStatus runPlayWad(const Options *o)
{
    char wadPath[HOST_PATH_SIZE];
    InsertStatus status = locateWad(o, wadPath, sizeof wadPath);
    if (status != INSERT_OK)
        return status;
    Wad wad;
    status = openWadOrFail(wadPath, false, &wad);
    if (status != INSERT_OK)
        return status;
    int index = findLump(&wad, o->lump);
    unsigned char *lump = nullptr;
    uint32_t size = 0;
    if (index < 0)
        status = fail(INSERT_BAD_WAD, "%s: no lump %s", wadPath, o->lump);
    else if (!readLump(&wad, index, &lump, &size))
        status = fail(INSERT_BAD_WAD, "%s: cannot read lump %s", wadPath, o->lump);
    closeWad(&wad);
    if (status == INSERT_OK) {
        char from[WHY_SIZE];
        snprintf(from, sizeof from, "as %.400s holds it", wadPath);
        status = playMadeLump(o, lump, size, from);
    }
    free(lump);
    return status;
}

// ---- The 61 default sounds, a home directory, a PWAD ------------------------

// The marked WAVs of the 61 sounds of the WAD at wadPath, every one read
// and checked. On failure (reported: INSERT_BAD_WAD or the open's status)
// nothing is left allocated.
static InsertStatus extractDefaults(const char *wadPath, unsigned char *wavs[SOUND_COUNT],
                                    size_t sizes[SOUND_COUNT])
{
    for (int i = 0; i < SOUND_COUNT; i++) {
        wavs[i] = nullptr;
        sizes[i] = 0;
    }
    Wad wad;
    InsertStatus status = openWadOrFail(wadPath, false, &wad);
    if (status != INSERT_OK)
        return status;
    for (int i = 0; i < SOUND_COUNT && status == INSERT_OK; i++) {
        DmxSound info;
        status = extractWav(&wad, wadPath, SOUNDS[i].lump, &wavs[i], &sizes[i], &info);
    }
    closeWad(&wad);
    if (status != INSERT_OK) {
        for (int i = 0; i < SOUND_COUNT; i++) {
            free(wavs[i]);
            wavs[i] = nullptr;
        }
    }
    return status;
}

static void freeDefaults(unsigned char *wavs[SOUND_COUNT])
{
    for (int i = 0; i < SOUND_COUNT; i++)
        free(wavs[i]);
}

// Every DIR/DSxxxx.WAV that exists is a regular file and not the WAD.
// Reported on failure.
static InsertStatus checkDefaultsPlaces(const char *dir, const char *wadPath)
{
    InsertStatus status = INSERT_OK;
    for (int i = 0; i < SOUND_COUNT && status == INSERT_OK; i++) {
        char name[LUMP_NAME_SIZE + 4];
        char path[HOST_PATH_SIZE];
        snprintf(name, sizeof name, "%s.WAV", SOUNDS[i].lump);
        if (!joinPath(dir, name, path, sizeof path))
            return fail(INSERT_WRITE_FAILED, "%s: path too long", dir);
        status = checkOutput(path, path, wadPath);
    }
    return status;
}

// The 61 sounds as DIR/DSxxxx.WAV, staged under temporary names. On
// failure (reported, INSERT_WRITE_FAILED) none is left.
static InsertStatus stageDefaults(const char *dir, unsigned char *wavs[SOUND_COUNT],
                                  const size_t sizes[SOUND_COUNT], TrustedFile staged[SOUND_COUNT])
{
    char why[WHY_SIZE];
    InsertStatus status = INSERT_OK;
    int stagedCount = 0;
    for (int i = 0; i < SOUND_COUNT && status == INSERT_OK; i++) {
        char name[LUMP_NAME_SIZE + 4];
        char path[HOST_PATH_SIZE];
        snprintf(name, sizeof name, "%s.WAV", SOUNDS[i].lump);
        if (!joinPath(dir, name, path, sizeof path))
            status = fail(INSERT_WRITE_FAILED, "%s: path too long", dir);
        else if (!stageFile(path, wavs[i], sizes[i], &staged[i], why, sizeof why))
            status = fail(INSERT_WRITE_FAILED, "%s: %s", path, why);
        else
            stagedCount = i + 1;
    }
    if (status != INSERT_OK) {
        for (int i = 0; i < stagedCount; i++)
            rollbackTrustedFile(&staged[i]);
    }
    return status;
}

// Rename count staged files into place, in order (those with nothing
// staged are skipped); after a failure (reported) the rest are discarded.
static InsertStatus commitAll(TrustedFile staged[], int count)
{
    char why[WHY_SIZE];
    InsertStatus status = INSERT_OK;
    for (int i = 0; i < count; i++) {
        if (!staged[i].temp[0])
            continue;
        if (status != INSERT_OK)
            rollbackTrustedFile(&staged[i]);
        else if (!commitStaged(&staged[i], why, sizeof why))
            status = fail(INSERT_WRITE_FAILED, "%s: %s", staged[i].path, why);
    }
    return status;
}

static TrustedFile stagedSounds[SOUND_COUNT];

static InsertStatus runDefaults(const Options *o)
{
    char wadPath[HOST_PATH_SIZE];
    InsertStatus status = locateWad(o, wadPath, sizeof wadPath);
    if (status != INSERT_OK)
        return status;
    const char *dirArg = o->value[OPT_DEFAULTS];
    char dir[HOST_PATH_SIZE];
    if (!resolveArgument(dirArg, dir, sizeof dir))
        return fail(INSERT_WRITE_FAILED, "%s: no such directory", dirArg);
    // Every sound is read and checked before the first file is written.
    unsigned char *wavs[SOUND_COUNT];
    size_t sizes[SOUND_COUNT];
    status = extractDefaults(wadPath, wavs, sizes);
    if (status != INSERT_OK)
        return status;
    status = checkDefaultsPlaces(dir, wadPath);
    char why[WHY_SIZE];
    bool made = false;
    if (status == INSERT_OK && !ensureDirectory(dir, &made, why, sizeof why))
        status = fail(INSERT_WRITE_FAILED, "%s: %s", dirArg, why);
    if (status == INSERT_OK)
        removeStaleTemps(dir, TEMP_FORM_TKINS, nullptr);
    if (status == INSERT_OK)
        status = stageDefaults(dir, wavs, sizes, stagedSounds);
    // All 61 are on disk under temporary names; now they take their places.
    if (status == INSERT_OK)
        status = commitAll(stagedSounds, SOUND_COUNT);
    freeDefaults(wavs);
    if (status != INSERT_OK)
        return status;
    syncDirectory(dir);
    report("wrote the %d sounds of %s into %s", SOUND_COUNT, wadPath, dirArg);
    return INSERT_OK;
}

// The files of a new home besides the 61 sounds, in the order they take
// their places: wavlist.dat last, so a directory holds a wavlist.dat only
// once it is a whole home (and a run cut short can simply be repeated).
enum HomeFile { HOME_SOUNDS_DAT, HOME_WAV_BAK, HOME_LINK, HOME_WAVLIST, HOME_FILE_COUNT };

static const int HOME_DATA_INDEX[HOME_FILE_COUNT] = { 0, 2, -1, DATA_WAVLIST };

// A directory entry about to be replaced must be a file (for the link: a
// file or a link). *exists tells whether there is one. False (reported)
// when something else is in the way.
static InsertStatus checkPlace(const char *dir, const char *name, bool linkToo, bool *exists,
                               bool *isLink)
{
    char path[HOST_PATH_SIZE];
    if (!joinPath(dir, name, path, sizeof path))
        return fail(INSERT_WRITE_FAILED, "%s: path too long", dir);
    struct stat st;
    *exists = lstat(path, &st) == 0;
    *isLink = *exists && S_ISLNK(st.st_mode);
    if (*exists && !S_ISREG(st.st_mode) && !(linkToo && *isLink))
        return fail(INSERT_WRITE_FAILED, "%s: in the way (not a file); nothing changed", path);
    return INSERT_OK;
}

// The data directories tried, for the message when none has the files.
static void listDataDirectories(const char dirs[][HOST_PATH_SIZE], int count, char *text, size_t size)
{
    text[0] = '\0';
    size_t used = 0;
    for (int i = 0; i < count; i++) {
        if (!dirs[i][0])
            continue;
        int n = snprintf(text + used, size - used, "%s%s", used ? ", " : "", dirs[i]);
        if (n < 0 || (size_t)n >= size - used)
            break;
        used += (size_t)n;
    }
}

// What a new home is made of, all read and checked before anything is
// written.
struct HomeSource {
    char program[HOST_PATH_SIZE];          // this program's real path, the link's target
    char dataDir[HOST_PATH_SIZE];          // where the data files come from
    unsigned char *data[DATA_FILE_COUNT];  // sounds.dat, wavlist.dat, wav.bak (malloc'd)
    size_t dataSizes[DATA_FILE_COUNT];
    unsigned char *wavs[SOUND_COUNT];      // the WAD's 61 sounds as marked WAVs (malloc'd)
    size_t wavSizes[SOUND_COUNT];
    bool keepProgram;                      // the home holds a program file named tkins: it stays
    HomeWadAction wadAction;               // what the home's DOOM.WAD becomes
    char wadTarget[HOST_PATH_SIZE];        // the WAD's real path
    unsigned char *wadCopy;                // its bytes for --copy (malloc'd)
    size_t wadCopySize;
};

static void freeHomeSource(HomeSource *src)
{
    for (unsigned char *d : src->data)
        free(d);
    free(src->wadCopy);
    freeDefaults(src->wavs);
}

// This program's path, the data files from the first data directory that
// has all three, and the WAD's 61 sounds. Reported on failure.
static InsertStatus readHomeSource(const char *wadPath, HomeSource *src)
{
    memset(src, 0, sizeof *src);
    char why[WHY_SIZE];
    if (!runningProgramPath(src->program, sizeof src->program, why, sizeof why))
        return fail(INSERT_WRITE_FAILED, "%s", why);
    char dataDirs[DATA_DIR_CANDIDATES][HOST_PATH_SIZE];
    dataDirectoryCandidates(TK_DATA_DIR_INSTALLED, src->program, TK_DATA_DIR_SOURCE, dataDirs);
    int found = findDataDirectory(dataDirs, DATA_DIR_CANDIDATES);
    if (found < 0) {
        char tried[WHY_SIZE];
        listDataDirectories(dataDirs, DATA_DIR_CANDIDATES, tried, sizeof tried);
        return fail(INSERT_BAD_WAD, "no data directory holds sounds.dat, wavlist.dat and wav.bak "
                                    "(looked in %s): Tonekiln is not completely installed", tried);
    }
    snprintf(src->dataDir, sizeof src->dataDir, "%s", dataDirs[found]);
    for (int i = 0; i < DATA_FILE_COUNT; i++) {
        char path[HOST_PATH_SIZE];
        if (!joinPath(src->dataDir, DATA_FILE_NAMES[i], path, sizeof path))
            return fail(INSERT_BAD_WAD, "%s: path too long", src->dataDir);
        if (!readWholeFile(path, &src->data[i], &src->dataSizes[i], why, sizeof why))
            return fail(INSERT_BAD_WAD, "%s: %s", path, why);
    }
    return extractDefaults(wadPath, src->wavs, src->wavSizes);
}

// An existing dir must be a directory whose entries of the home's names are
// files (the link's also a link). Sets src->keepProgram. Reported on failure.
static InsertStatus checkHomePlaces(const char *dir, const char *dirArg, HomeSource *src)
{
    struct stat st;
    if (stat(dir, &st) != 0)
        return INSERT_OK;  // made anew
    if (!S_ISDIR(st.st_mode))
        return fail(INSERT_WRITE_FAILED, "%s: not a directory", dirArg);
    bool exists = false;
    bool isLink = false;
    InsertStatus status = INSERT_OK;
    for (int i = 0; i < DATA_FILE_COUNT && status == INSERT_OK; i++)
        status = checkPlace(dir, DATA_FILE_NAMES[i], false, &exists, &isLink);
    for (int i = 0; i < SOUND_COUNT && status == INSERT_OK; i++) {
        char name[LUMP_NAME_SIZE + 4];
        snprintf(name, sizeof name, "%s.WAV", SOUNDS[i].lump);
        status = checkPlace(dir, name, false, &exists, &isLink);
    }
    if (status == INSERT_OK)
        status = checkPlace(dir, HOME_INSERTER_NAME, true, &exists, &isLink);
    src->keepProgram = exists && !isLink;
    return status;
}

static TrustedFile stagedHome[HOME_FILE_COUNT];
static TrustedFile stagedWad;  // the home's DOOM.WAD, a link or a copy

// Every file of the home under a temporary name in dir. On failure
// (reported) whatever was staged is discarded.
static InsertStatus stageHome(const char *dir, const char *dirArg, HomeSource *src)
{
    for (TrustedFile &s : stagedHome)
        s.temp[0] = '\0';
    InsertStatus status = stageDefaults(dir, src->wavs, src->wavSizes, stagedSounds);
    char why[WHY_SIZE];
    for (int f = 0; f < HOME_FILE_COUNT && status == INSERT_OK; f++) {
        if (f == HOME_LINK && src->keepProgram)
            continue;
        const char *name = f == HOME_LINK ? HOME_INSERTER_NAME : DATA_FILE_NAMES[HOME_DATA_INDEX[f]];
        char path[HOST_PATH_SIZE];
        bool staged = false;
        if (!joinPath(dir, name, path, sizeof path)) {
            status = fail(INSERT_WRITE_FAILED, "%s: path too long", dirArg);
            break;
        }
        if (f == HOME_LINK)
            staged = stageLink(path, src->program, &stagedHome[f], why, sizeof why);
        else
            staged = stageFile(path, src->data[HOME_DATA_INDEX[f]], src->dataSizes[HOME_DATA_INDEX[f]],
                               &stagedHome[f], why, sizeof why);
        if (!staged)
            status = fail(INSERT_WRITE_FAILED, "%s: %s", path, why);
    }
    stagedWad.temp[0] = '\0';
    if (status == INSERT_OK && src->wadAction != HOME_WAD_PRESENT) {
        char path[HOST_PATH_SIZE];
        bool staged = joinPath(dir, HOME_WAD_NAME, path, sizeof path);
        if (staged && src->wadAction == HOME_WAD_LINK)
            staged = stageLink(path, src->wadTarget, &stagedWad, why, sizeof why);
        else if (staged)
            staged = stageFile(path, src->wadCopy, src->wadCopySize, &stagedWad, why, sizeof why);
        else
            snprintf(why, sizeof why, "path too long");
        if (!staged)
            status = fail(INSERT_WRITE_FAILED, "%s: %s", path, why);
    }
    if (status != INSERT_OK) {
        rollbackTrustedFile(&stagedWad);
        for (TrustedFile &s : stagedSounds)
            rollbackTrustedFile(&s);
        for (TrustedFile &s : stagedHome)
            rollbackTrustedFile(&s);
    }
    return status;
}

// The staged home takes its places, wavlist.dat last and only where none
// has appeared meanwhile. Reported on failure; what is left staged is
// discarded.
static InsertStatus commitHome(const char *dir)
{
    InsertStatus status = commitAll(stagedSounds, SOUND_COUNT);
    if (status == INSERT_OK)
        status = commitAll(stagedHome, HOME_WAVLIST);
    if (status == INSERT_OK && stagedWad.temp[0])
        status = commitAll(&stagedWad, 1);
    if (status != INSERT_OK) {
        rollbackTrustedFile(&stagedHome[HOME_WAVLIST]);
        return status;
    }
    syncDirectory(dir);
    char why[WHY_SIZE];
    bool existed = false;
    if (!commitStagedNew(&stagedHome[HOME_WAVLIST], &existed, why, sizeof why))
        return fail(existed ? INSERT_BAD_USAGE : INSERT_WRITE_FAILED, "%s: %s",
                    stagedHome[HOME_WAVLIST].path, why);
    syncDirectory(dir);
    return INSERT_OK;
}

// The home's DOS path must leave room for its files' paths, which Tonekiln
// builds in 79 characters. Reported on failure.
static InsertStatus checkHomeWhere(const char *dir, const char *dirArg)
{
    char dosPath[HOST_PATH_SIZE];
    char why[WHY_SIZE];
    if (!homeDosPath(dir, dosPath, sizeof dosPath, why, sizeof why))
        return fail(INSERT_WRITE_FAILED, "%s: %s", dirArg, why);
    int limit = homeDosPathLimit();
    if ((int)strlen(dosPath) > limit)
        return fail(INSERT_BAD_USAGE, "%s: its DOS path %s has %d characters, a home's may have "
                    "at most %d (Tonekiln names its files in 79): choose a shorter one; "
                    "nothing written", dirArg, dosPath, (int)strlen(dosPath), limit);
    return INSERT_OK;
}

// What the home's DOOM.WAD becomes: a link to a WAD the user can write, a
// copy with --copy; a WAD the user cannot write is refused, never touched.
// Reported on failure.
static InsertStatus planInitWad(const char *dir, const char *dirArg, const char *wadPath, bool copy,
                                HomeSource *src)
{
    char found[HOST_PATH_SIZE];
    src->wadAction = planHomeWad(dir, wadPath, copy, src->wadTarget, sizeof src->wadTarget, found,
                                 sizeof found);
    char why[WHY_SIZE];
    switch (src->wadAction) {
    case HOME_WAD_CLASH:
        return fail(INSERT_BAD_USAGE, "%s already holds %s, another WAD than %s: nothing written",
                    dirArg, found, wadPath);
    case HOME_WAD_COPY:
        if (!readWholeFile(wadPath, &src->wadCopy, &src->wadCopySize, why, sizeof why))
            return fail(INSERT_BAD_WAD, "%s: %s", wadPath, why);
        return INSERT_OK;
    default:
        if (!wadWritable(wadPath, why, sizeof why))
            return fail(INSERT_WRITE_FAILED, "%s cannot be written (%s), and Tonekiln writes the "
                        "sounds into it: nothing written; add --copy to work on a copy in %s",
                        wadPath, why, dirArg);
        return INSERT_OK;
    }
}

static InsertStatus runInit(const Options *o)
{
    char wadPath[HOST_PATH_SIZE];
    InsertStatus status = locateWad(o, wadPath, sizeof wadPath);
    if (status != INSERT_OK)
        return status;
    const char *dirArg = o->value[OPT_INIT];
    char dir[HOST_PATH_SIZE];
    if (!resolveArgument(dirArg, dir, sizeof dir))
        return fail(INSERT_WRITE_FAILED, "%s: no such directory", dirArg);
    // An existing home is never touched: Tonekiln opens wavlist.dat in any case.
    char found[HOST_PATH_SIZE];
    if (findNameInAnyCase(dir, DATA_FILE_NAMES[DATA_WAVLIST], found, sizeof found))
        return fail(INSERT_BAD_USAGE, "%s already holds a Tonekiln home (%s): nothing changed",
                    dirArg, found);
    status = checkHomeWhere(dir, dirArg);
    if (status != INSERT_OK)
        return status;
    HomeSource src;
    status = readHomeSource(wadPath, &src);
    if (status == INSERT_OK)
        status = planInitWad(dir, dirArg, wadPath, o->value[OPT_COPY] != nullptr, &src);
    if (status == INSERT_OK)
        status = checkHomePlaces(dir, dirArg, &src);
    if (status == INSERT_OK)
        status = checkDefaultsPlaces(dir, wadPath);
    for (int i = 0; i < DATA_FILE_COUNT && status == INSERT_OK; i++) {
        char path[HOST_PATH_SIZE];
        if (joinPath(dir, DATA_FILE_NAMES[i], path, sizeof path))
            status = checkOutput(path, path, wadPath);
    }
    char why[WHY_SIZE];
    bool made = false;
    if (status == INSERT_OK && !ensureDirectory(dir, &made, why, sizeof why))
        status = fail(INSERT_WRITE_FAILED, "%s: %s", dirArg, why);
    if (status == INSERT_OK)
        removeStaleTemps(dir, TEMP_FORM_TKINS, nullptr);
    if (status == INSERT_OK)
        status = stageHome(dir, dirArg, &src);
    if (status == INSERT_OK)
        status = commitHome(dir);
    if (status != INSERT_OK && made)
        rmdir(dir);  // only when nothing got into it
    if (status == INSERT_OK) {
        report("made a Tonekiln home in %s: sounds.dat, wavlist.dat and wav.bak from %s, %s, "
               "the %d sounds of %s, and %s", dirArg, src.dataDir,
               src.keepProgram ? "the tkins program kept as it was" : "a link tkins to this program",
               SOUND_COUNT, wadPath,
               src.wadAction == HOME_WAD_LINK   ? "DOOM.WAD, a link to it"
               : src.wadAction == HOME_WAD_COPY ? "DOOM.WAD, a copy of it"
                                                : "DOOM.WAD as it was");
        report("start Tonekiln there: cd %s && tonekiln", dirArg);
    }
    freeHomeSource(&src);
    return status;
}

static InsertStatus runPwad(const Options *o)
{
    char wadPath[HOST_PATH_SIZE];
    InsertStatus status = locateWad(o, wadPath, sizeof wadPath);
    if (status != INSERT_OK)
        return status;
    const char *outArg = o->value[OPT_PWAD];
    char out[HOST_PATH_SIZE];
    if (!resolveArgument(outArg, out, sizeof out))
        return fail(INSERT_WRITE_FAILED, "%s: no such directory", outArg);
    if (sameFile(out, wadPath))
        return fail(INSERT_BAD_USAGE, "%s is the WAD itself: name a new file for the PWAD", outArg);
    status = checkOutput(out, outArg, wadPath);
    if (status != INSERT_OK)
        return status;
    removeStaleTempsBeside(out);
    Wad wad;
    status = openWadOrFail(wadPath, false, &wad);
    if (status != INSERT_OK)
        return status;
    char why[WHY_SIZE];
    PwadLump *lumps = nullptr;
    int count = 0;
    bool collected = collectChangedSounds(&wad, &lumps, &count, why, sizeof why);
    closeWad(&wad);
    if (!collected)
        return fail(INSERT_BAD_WAD, "%s: %s", wadPath, why);
    if (count == 0) {
        report("no sound of %s differs from the original: nothing written", wadPath);
        return INSERT_OK;
    }
    size_t size = 0;
    unsigned char *file = buildPwad(lumps, count, &size);
    TrustedFile staged;
    if (!file)
        status = fail(INSERT_WRITE_FAILED, "%s: too large for a WAD or out of memory", outArg);
    else if (!stageFile(out, file, size, &staged, why, sizeof why) || !commitStaged(&staged, why, sizeof why))
        status = fail(INSERT_WRITE_FAILED, "%s: %s", outArg, why);
    if (status == INSERT_OK) {
        syncDirectoryOf(out);
        char names[WHY_SIZE];
        size_t used = 0;
        names[0] = '\0';
        for (int i = 0; i < count; i++) {
            int n = snprintf(names + used, sizeof names - used, "%s%s", i ? " " : "", lumps[i].name);
            if (n < 0 || (size_t)n >= sizeof names - used - 4) {
                snprintf(names + used, sizeof names - used, " ...");
                break;
            }
            used += (size_t)n;
        }
        report("wrote the %d changed sound%s of %s into %s (%u bytes): %s", count, count == 1 ? "" : "s",
               wadPath, outArg, (unsigned)size, names);
    }
    free(file);
    freePwadLumps(lumps, count);
    return status;
}

static InsertStatus runList(const Options *o)
{
    char wadPath[HOST_PATH_SIZE];
    InsertStatus status = locateWad(o, wadPath, sizeof wadPath);
    if (status != INSERT_OK)
        return status;
    Wad wad;
    status = openWadOrFail(wadPath, false, &wad);
    if (status != INSERT_OK)
        return status;
    if (!o->quiet) {
        printf("%s\n", wadPath);
        printf("%-2s  %-22s %-8s %6s %8s %8s  %s\n", "NN", "Sound", "Lump", "Rate", "Samples",
               "Seconds", "State");
    }
    for (int i = 0; i < SOUND_COUNT; i++) {
        const char *state = "original";
        char rate[16] = "-";
        char count[16] = "-";
        char seconds[16] = "-";
        int index = findLump(&wad, SOUNDS[i].lump);
        unsigned char *data = nullptr;
        unsigned char *original = nullptr;
        uint32_t size = 0;
        uint32_t originalSize = 0;
        DmxSound s;
        char why[WHY_SIZE];
        if (index < 0) {
            state = "missing";
        } else if (!readLump(&wad, index, &data, &size)) {
            state = "unreadable";
        } else {
            if (!decodeDmx(data, size, &s, why, sizeof why)) {
                state = "not a sound";
            } else {
                snprintf(rate, sizeof rate, "%u", s.rate);
                snprintf(count, sizeof count, "%u", (unsigned)s.count);
                snprintf(seconds, sizeof seconds, "%.2f", (double)s.count / s.rate);
            }
            if (!readOriginalLump(&wad, SOUNDS[i].lump, &original, &originalSize))
                state = "new";
            else if (originalSize != size || memcmp(original, data, size) != 0)
                state = "changed";
        }
        if (!o->quiet)
            printf("%02d  %-22s %-8s %6s %8s %8s  %s\n", SOUNDS[i].number, SOUNDS[i].name,
                   SOUNDS[i].lump, rate, count, seconds, state);
        free(data);
        free(original);
    }
    closeWad(&wad);
    fflush(stdout);
    if (ferror(stdout))
        return fail(INSERT_WRITE_FAILED, "cannot write the list: %s", strerror(errno));
    return INSERT_OK;
}

static InsertStatus runRevert(const Options *o)
{
    char wadPath[HOST_PATH_SIZE];
    InsertStatus status = locateWad(o, wadPath, sizeof wadPath);
    if (status != INSERT_OK)
        return status;
    Wad wad;
    status = openWadOrFail(wadPath, false, &wad);
    if (status != INSERT_OK)
        return status;
    bool updated = wad.hasOriginal;
    bool foreign = wad.foreignMarker;
    closeWad(&wad);
    if (foreign)
        return fail(INSERT_BAD_WAD, "%s: holds a %s lump of tkins, but another program has rebuilt the "
                                    "file since: the original cannot be given back; nothing changed",
                    wadPath, WAD_MARKER_NAME);
    char why[WHY_SIZE];
    status = revertWad(wadPath, why, sizeof why);
    if (status != INSERT_OK)
        return fail(status, "%s: %s", wadPath, why);
    if (updated)
        report("%s is the original again", wadPath);
    else
        report("%s is the original: nothing to revert", wadPath);
    return INSERT_OK;
}

int main(int argc, char **argv)
{
    Options o;
    InsertStatus status = parseCommandLine(argc, argv, &o);
    if (status != INSERT_OK)
        return status;
    quietRun = o.quiet;
    resetDrives();
    switch (o.mode) {
    case MODE_HELP:
        fputs(USAGE_TEXT, stdout);
        return INSERT_OK;
    case MODE_VERSION:
        puts(VERSION_TEXT);
        return INSERT_OK;
    case MODE_INSERT:
        return runInsert(&o);
    case MODE_EXTRACT:
        return runExtract(&o);
    case MODE_PLAY:
        return runPlayWad(&o);
    case MODE_LIST:
        return runList(&o);
    case MODE_DEFAULTS:
        return runDefaults(&o);
    case MODE_INIT:
        return runInit(&o);
    case MODE_PWAD:
        return runPwad(&o);
    case MODE_REVERT:
        return runRevert(&o);
    case MODE_NONE:
        break;
    }
    return INSERT_BAD_USAGE;
}
