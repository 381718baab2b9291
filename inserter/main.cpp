// tkins, the sound inserter: the command line.
//
//   tkins NN -s FILE [-x] [-q] [-r RATE]    put FILE into DOOM.WAD as sound NN
//   tkins -n DSNAME -s FILE [-x] [-q] [-r RATE]   the same for any DS lump
//   tkins -l                                list every sound of the WAD
//   tkins [NN] --marks DIR                  which entry of each slot the WAD holds
//   tkins NN -e OUT.wav                     extract a sound (exactly)
//   tkins NN -p    (or NN -s FILE -p)       play a sound as DOOM will play it
//   tkins [NN] --record OUT.WAV             record a take (inserter/record.cpp)
//   tkins --defaults DIR                    write the sounds as DSxxxx.WAV
//   tkins --init DIR [--keep-iwad]          make a Tonekiln home directory
//   tkins --extend DIR                      give a home the WAD's other sounds
//   tkins --keep-iwad DIR                   make a home keep its IWAD
//   tkins --pwad OUT.wad                    the changed sounds as a PWAD
//   tkins --revert                          give back the original WAD
//   --wad PATH picks the WAD; without it DOOM.WAD is looked for in the
//   current directory, then along PATH.
//
// Exit status is an InsertStatus. Every error is one line on stderr, and
// on any error nothing has been changed. This file parses the command line
// into Options; runMode (modes.cpp) runs the mode they name.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "inserter/audio.h"
#include "inserter/modes.h"
#include "inserter/run_support.h"
#include "inserter/sounds.h"
#include "platform/doom_names.h"
#include "platform/dos.h"
#include "platform/home_record.h"
#include "platform/host_signals.h"

// What --version prints.
static const char VERSION_TEXT[] = "tkins " TK_VERSION;

// What --help prints.
static const char USAGE_TEXT[] =
    "Usage: tkins NN -s FILE [-x] [-q] [-r RATE] [--gain DB] [--normalize] [--wad PATH]\n"
    "       tkins -n DSNAME -s FILE [-x] [-q] [-r RATE] [--gain DB] [--normalize] [--wad PATH]\n"
    "       tkins NN -e OUT.WAV [--wad PATH]      (or -n DSNAME -e OUT.WAV)\n"
    "       tkins NN -p [--wad PATH]              (or -n DSNAME -p)\n"
    "       tkins [NN] --record OUT.WAV|DIR [--match] [--wad PATH]\n"
    "       tkins -l [--wad PATH]\n"
    "       tkins [NN] --marks DIR [--wad PATH]\n"
    "       tkins --defaults DIR [--wad PATH]\n"
    "       tkins --init DIR [--keep-iwad | --copy] [--wad PATH]\n"
    "       tkins --extend DIR [--wad PATH]\n"
    "       tkins --keep-iwad DIR\n"
    "       tkins --pwad OUT.WAD [--wad PATH]\n"
    "       tkins --revert [--wad PATH]\n"
    "       tkins --help | --version\n"
    "\n"
    "Puts a sound file (WAV, AIFF, FLAC, Ogg Vorbis, ...) into " DOOM_WAD_NAME
    " (in\n"
    "a home that keeps its IWAD: into " HOME_PWAD_NAME
    ") as sound NN (01-107),\n"
    "converted to 8-bit mono at 22050 Hz (11025 Hz for sources slower than\n"
    "22050 Hz). Without -x nothing is written: tkins converts and checks\n"
    "everything and tells what it would write.\n"
    "\n"
    "  NN            sound number 01-107 (tkins -l lists the WAD's)\n"
    "  -n DSNAME     any sound lump of the WAD, by name\n"
    "  -s FILE       the sound to insert (a DOS or host path)\n"
    "  -x            write it into the WAD\n"
    "  -p            play it as -x would write it (with -x: write, then play);\n"
    "                NN -p alone plays what the WAD holds; nothing is written\n"
    "  -q            print nothing on success\n"
    "  -r RATE       sample rate of the lump, 1000-65535 Hz\n"
    "  --gain DB     change the level by DB decibels, -60 to 60 (-3 lowers it)\n"
    "  --normalize   bring the peak to full scale without clipping\n"
    "  --trim        cut the silence before and after the sound\n"
    "  --match       bring it to the loudness of the sound it replaces (the\n"
    "                WAD's original, else DSxxxx.WAV here), never clipping;\n"
    "                it sets the level: --normalize adds nothing, --gain DB\n"
    "                shifts the matched level\n"
    "  --record OUT  record a take from the microphone (up to 30 s: a line on\n"
    "                stdin, SIGTERM or SIGINT stops it), trimmed, as a 16-bit\n"
    "                mono WAV: OUT, or RECnnnn.WAV in the directory OUT\n"
    "  -e OUT.WAV    extract the sound as a WAV that inserts back exactly\n"
    "  -l            list every sound of the WAD: rate, length, changed or\n"
    "                original\n"
    "  --marks DIR   for each slot of the home in DIR (NN: its slot alone), the\n"
    "                entry whose file -x makes the sound the WAD holds: a line\n"
    "                NN INDEX NAME (0 for DOOM's own), NN changed (none of\n"
    "                them) or NN unknown (a file or the lump cannot be read)\n"
    "  --defaults DIR  write the WAD's sounds as DSxxxx.WAV into DIR\n"
    "  --init DIR    make a Tonekiln home in DIR: data files, a link to tkins,\n"
    "                a slot and a default file for each sound of the WAD\n"
    "                (refused where wavlist.dat exists), " DOOM_WAD_NAME
    ": a link to\n"
    "                the WAD\n"
    "  --keep-iwad   with --init: the home keeps the WAD as it is, an IWAD\n"
    "                only read (one under /usr too): " HOME_RECORD_NAME
    " names it, and\n"
    "                the sounds go into DIR/" HOME_PWAD_NAME
    ", a PWAD loaded over it\n"
    "                (-iwad IWAD -file " HOME_PWAD_NAME
    ")\n"
    "  --extend DIR  give the home in DIR a slot for each sound of the WAD it\n"
    "                lacks, keeping every entry of its list\n"
    "  --copy        with --init: " DOOM_WAD_NAME
    " in the home is a copy of the WAD\n"
    "  --keep-iwad DIR  the home DIR keeps its WAD from now on: the changed\n"
    "                sounds move into DIR/" HOME_PWAD_NAME
    ", the WAD becomes the\n"
    "                original again, bit for bit (refused when it cannot)\n"
    "  --pwad OUT.WAD  write every sound lump that differs from the original\n"
    "                WAD into a PWAD (load it with a source port's -file)\n"
    "  --revert      give back the original WAD, bit for bit\n"
    "  --wad PATH    the WAD (default: in a home that keeps its IWAD, its\n"
    "                IWAD and " HOME_PWAD_NAME "; else " DOOM_WAD_NAME
    " in the current\n"
    "                directory, then along PATH); a directory holding\n"
    "                " HOME_RECORD_NAME
    " names that home;\n"
    "                --wad=PATH is the same, as for every long option that\n"
    "                takes a value\n"
    "\n"
    "Exit status: 0 done, 1 bad usage, 2 bad sound file, 3 WAD (or, for\n"
    "--init, the data files) missing, unreadable or corrupt, 4 cannot write,\n"
    "5 no audio to play through (-p) or record from, 6 a silent take or sound\n"
    "(--record, --trim): nothing written.\n";

// One option of the command line.
struct OptionSpec {
    const char *text;  // as typed: "-s", "--wad"
    bool takesValue;   // the next argument is its value
    OptionId id;       // where parseCommandLine keeps it (Options.value)
    Mode mode;         // the mode the option selects, MODE_NONE for a modifier
};

// Every option tkins takes, one row each: a mode's own option first, then
// the modifiers. To add an option: a name in OptionId (modes.h), a row
// here, a case in optionAllowed for the modes a modifier goes with (a
// mode's own option needs none), a field of Options set at the end of
// parseCommandLine where the modes want more than its text (as for -r,
// --gain and the flags), and a line of USAGE_TEXT, docs/tkins.md and the
// manual page. An option that selects a new mode also needs its row in
// MODE_RUNS (modes.cpp).
// clang-format off
static const OptionSpec OPTION_SPECS[] = {
    // Modes.
    { "-s", true, OPT_SOURCE, MODE_INSERT },
    { "-e", true, OPT_EXTRACT, MODE_EXTRACT },
    { "-l", false, OPT_LIST, MODE_LIST },
    { "--defaults", true, OPT_DEFAULTS, MODE_DEFAULTS },
    { "--init", true, OPT_INIT, MODE_INIT },
    { "--extend", true, OPT_EXTEND, MODE_EXTEND },
    { "--pwad", true, OPT_PWAD, MODE_PWAD },
    { "--revert", false, OPT_REVERT, MODE_REVERT },
    { "--record", true, OPT_RECORD, MODE_RECORD },
    { "--keep-iwad", true, OPT_KEEP_IWAD, MODE_KEEP_IWAD },  // a flag of --init, see parseCommandLine
    { "--marks", true, OPT_MARKS, MODE_MARKS },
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
    { "--trim", false, OPT_TRIM, MODE_NONE },
    { "--match", false, OPT_MATCH, MODE_NONE },
};
// clang-format on

// One usage error line: format with arg, and the pointer to --help.
static InsertStatus usageError(const char *format, const char *arg)
{
    char text[WHY_SIZE];
    snprintf(text, sizeof text, format, arg);
    return fail(INSERT_BAD_USAGE, "%s (tkins --help shows the usage)", text);
}

// ---- The command line ----------------------------------------------------

// The row of the option typed as text (its first length bytes); null for
// anything else.
static const OptionSpec *findOption(const char *text, size_t length)
{
    for (const OptionSpec &spec : OPTION_SPECS) {
        if (strlen(spec.text) == length && strncmp(spec.text, text, length) == 0)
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

// A lump rate for -r: decimal digits only, LUMP_MIN_RATE..LUMP_MAX_RATE.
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
        return mode != MODE_KEEP_IWAD;  // the home's own WAD
    case OPT_QUIET:
        return true;
    case OPT_SOUND_NAME:
        return mode == MODE_INSERT || mode == MODE_EXTRACT || mode == MODE_PLAY || mode == MODE_RECORD;
    case OPT_MATCH:
        return mode == MODE_INSERT || mode == MODE_RECORD;
    case OPT_PLAY:
        return mode == MODE_INSERT || mode == MODE_PLAY;
    case OPT_WRITE:
    case OPT_RATE:
    case OPT_GAIN:
    case OPT_NORMALIZE:
    case OPT_TRIM:
        return mode == MODE_INSERT;
    case OPT_COPY:
        return mode == MODE_INIT;
    default:
        return false;
    }
}

// The command line into o: one mode, the options it allows, the sound it
// names. INSERT_BAD_USAGE (reported) for anything else.
static InsertStatus parseCommandLine(int argc, char **argv, Options *o)
{
    clearOptions(o, MODE_NONE);
    const char *number = nullptr;
    // With --init, --keep-iwad is a flag (the new home keeps its IWAD);
    // alone it is the mode --keep-iwad DIR.
    bool initGiven = false;
    for (int i = 1; i < argc; i++)
        initGiven = initGiven || strcmp(argv[i], "--init") == 0 || strncmp(argv[i], "--init=", 7) == 0;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        // A long option may carry its value as "--wad=PATH", as GNU
        // programs take it, besides "--wad PATH".
        const char *equals = strncmp(arg, "--", 2) == 0 ? strchr(arg, '=') : nullptr;
        const OptionSpec *spec = findOption(arg, equals ? (size_t)(equals - arg) : strlen(arg));
        if (spec && equals && !spec->takesValue)
            return usageError("%s takes no value", arg);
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
        bool flagOfInit = spec->id == OPT_KEEP_IWAD && initGiven;
        if (equals && flagOfInit)
            return usageError("%s takes no value with --init", arg);
        if (equals) {
            value = equals + 1;
            if (*value == '\0')
                return usageError("%s needs a value", arg);
        } else if (spec->takesValue && !flagOfInit) {
            if (i + 1 >= argc)
                return usageError("%s needs a value", arg);
            value = argv[++i];
        }
        o->value[spec->id] = value;
        if (spec->mode == MODE_HELP || spec->mode == MODE_VERSION) {
            o->mode = spec->mode;
            return INSERT_OK;
        }
        if (spec->mode != MODE_NONE && !flagOfInit) {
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
        return usageError("%s",
                          "nothing to do: give -s FILE, -e OUT.WAV, -l, --defaults DIR, --init DIR, "
                          "--extend DIR, --pwad OUT.WAD, --record OUT.WAV, --keep-iwad DIR, "
                          "--marks DIR or --revert");
    }
    for (const OptionSpec &spec : OPTION_SPECS) {
        if (o->value[spec.id] && spec.mode == MODE_NONE && !optionAllowed(o->mode, spec.id))
            return usageError("%s does not go with this mode", spec.text);
    }
    bool needsSound = o->mode == MODE_INSERT || o->mode == MODE_EXTRACT || o->mode == MODE_PLAY;
    if (number && o->value[OPT_SOUND_NAME])
        return usageError("%s", "give a sound number or -n DSNAME, not both");
    // --record takes a sound to match, --marks one slot to answer; both
    // need none.
    if (number && !needsSound && o->mode != MODE_RECORD && o->mode != MODE_MARKS)
        return usageError("unexpected argument %s", number);
    if (number) {
        o->sound = parseSoundNumber(number);
        if (o->sound < 0)
            return usageError("sound number %s is not 01-107", number);
        snprintf(o->lump, sizeof o->lump, "%s", SOUNDS[o->sound].lump);
    } else if (o->value[OPT_SOUND_NAME]) {
        if (!setLumpName(o->value[OPT_SOUND_NAME], o->lump))
            return usageError("%s is not a sound lump name (DS and up to 6 characters)",
                              o->value[OPT_SOUND_NAME]);
        o->sound = findSoundByLump(o->lump);
    } else if (needsSound) {
        return usageError("%s", "which sound? give its number 01-107 or -n DSNAME");
    }
    if (o->value[OPT_RATE] && !parseRate(o->value[OPT_RATE], &o->rate))
        return usageError("rate %s is not 1000-65535 Hz", o->value[OPT_RATE]);
    if (o->value[OPT_GAIN] && !parseGain(o->value[OPT_GAIN], &o->gainDb))
        return usageError("gain %s is not a number of dB from -60 to 60", o->value[OPT_GAIN]);
    o->normalize = o->value[OPT_NORMALIZE] != nullptr;
    o->write = o->value[OPT_WRITE] != nullptr;
    o->quiet = o->value[OPT_QUIET] != nullptr;
    o->play = o->value[OPT_PLAY] != nullptr;
    o->trim = o->value[OPT_TRIM] != nullptr;
    o->match = o->value[OPT_MATCH] != nullptr;
    return INSERT_OK;
}

int main(int argc, char **argv)
{
    resetInheritedSignals();
    Options o;
    InsertStatus status = parseCommandLine(argc, argv, &o);
    if (status != INSERT_OK)
        return status;
    resetDrives();
    switch (o.mode) {
    case MODE_HELP:
        fputs(USAGE_TEXT, stdout);
        break;
    case MODE_VERSION:
        puts(VERSION_TEXT);
        break;
    default:
        status = runMode(&o);
        break;
    }
    // What was printed must have reached stdout (a full disk, a closed pipe).
    if (fflush(stdout) != 0 || ferror(stdout)) {
        if (status == INSERT_OK)
            status = fail(INSERT_WRITE_FAILED, "cannot write to standard output: %s", strerror(errno));
    }
    return status;
}
