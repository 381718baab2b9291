// The modes that put a sound file into the WAD or play a sound: NN -s FILE
// (-n DSNAME -s FILE) as a dry run or, with -x, written; with -p played as
// -x would write it; NN -p alone plays what the WAD holds. See modes.h.
#include "inserter/modes.h"
#include "inserter/run_support.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "inserter/audio.h"
#include "inserter/dmx.h"
#include "inserter/home_wads.h"
#include "inserter/maths.h"
#include "inserter/play.h"
#include "inserter/record.h"
#include "inserter/wad.h"
#include "inserter/wad_update.h"
#include "platform/doom_names.h"

// ---- Making the lump -------------------------------------------------------

// See run_support.h.
InsertStatus makeLump(const Options *o, const char *sourceArg, const char *source, unsigned char **lump,
                      uint32_t *lumpSize, char *how, size_t howSize, LumpNotes *notes)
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
        marked = takeDmxWav(file, fileSize, lump, lumpSize);
        if (marked == DMX_WAV_CHANGED)
            markRate = dmxWavMarkRate(file, fileSize);
        if (marked != DMX_WAV_EXACT && marked != DMX_WAV_STAND_IN)
            free(file);
    }
    bool levelChanged = o->gainDb != 0.0 || o->normalize || o->trim || o->match;
    if (marked == DMX_WAV_STAND_IN) {
        // The placeholder the WAD held under this name, given back as it was;
        // asked to change it, its silence is converted as any sound.
        if (o->rate == 0 && !levelChanged) {
            snprintf(how, howSize, "restored exactly from the stand-in of a lump that is no sound");
            closeSoundInput(&input);
            return INSERT_OK;
        }
        free(*lump);
        *lump = nullptr;
    }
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
    char shaped[WHY_SIZE];
    InsertStatus converted = convertForLump(o, sourceArg, &input, &sound, shaped, sizeof shaped);
    closeSoundInput(&input);
    if (converted != INSERT_OK)
        return converted;
    const unsigned char *body = sound.samples;
    uint32_t count = sound.count;
    // A trimmed sound has lost the pads with the silence around it.
    if (markRate > 0 && !o->trim) {
        uint32_t pad = (uint32_t)roundHalfAway((double)DMX_PAD * sound.rate / markRate);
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
    snprintf(how, howSize, "%s from %s, %u Hz, %d channel%s%s%.300s", sound.copied ? "copied" : "converted",
             sound.source.format, sound.source.rate, sound.source.channels,
             sound.source.channels == 1 ? "" : "s",
             marked == DMX_WAV_CHANGED ? " (extracted by tkins, changed since)" : "", shaped);
    notes->clipped = sound.clipped;
    notes->count = sound.count;
    notes->peak = sound.peak;
    freeConvertedSound(&sound);
    return INSERT_OK;
}

// More clipped samples than this are worth a word.
static const uint32_t CLIP_TOLD = 8;

// One line when the sound clips: how many samples, the peak and the cure.
static void reportClipping(const Options *o, const LumpNotes *notes)
{
    if (notes->clipped <= CLIP_TOLD || notes->peak <= 0.0)
        return;
    double db = 20.0 * takeLog10(notes->peak);
    char cure[64] = "--normalize without --gain";  // a normalized sound clips only when raised
    if (!o->normalize) {
        // The gain in place of the one given that brings the peak under
        // full scale, rounded down to a tenth of a dB.
        double over = ceil((db - 20.0 * takeLog10(AUDIO_NORMALIZED_PEAK)) * 10.0 - 1e-6) / 10.0;
        snprintf(cure, sizeof cure, "--gain %.1f or --normalize", o->gainDb - over + 0.0);
    }
    report("warning: %u of %u samples clip (peak %+.1f dBFS): %s avoids it", (unsigned)notes->clipped,
           (unsigned)notes->count, db, cure);
}

// ---- Playing ---------------------------------------------------------------

// Play a lump made or read for sound o->lump; from says where it came from.
static InsertStatus playMadeLump(const Options *o, const unsigned char *lump, uint32_t size, const char *from)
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
    InsertStatus status = locateSource(o, source, sizeof source);
    if (status != INSERT_OK)
        return status;
    const char *sourceArg = o->value[OPT_SOURCE];
    unsigned char *lump = nullptr;
    uint32_t lumpSize = 0;
    char how[WHY_SIZE];
    LumpNotes notes;
    status = makeLump(o, sourceArg, source, &lump, &lumpSize, how, sizeof how, &notes);
    if (status == INSERT_OK) {
        reportClipping(o, &notes);
        status = playMadeLump(o, lump, lumpSize, how);
    }
    free(lump);
    return status;
}

// ---- Writing into the WAD --------------------------------------------------

// What a lump about to be written is: "22050 Hz, 1000 samples, 0.05 s,
// 1008 bytes", or for the placeholder a stand-in gives back "4 bytes, no
// sound". Only reports say it: with -q it stays empty (a restore runs
// tkins once a sound, and the formatting is a good part of a quiet run).
static void describeLump(const unsigned char *lump, uint32_t size, char *text, size_t textSize)
{
    text[0] = 0;
    if (quietReports())
        return;
    DmxSound s;
    char why[WHY_SIZE];
    if (decodeDmx(lump, size, &s, why, sizeof why))
        snprintf(text, textSize, "%u Hz, %u samples, %.2f s, %u bytes", s.rate, (unsigned)s.count,
                 (double)s.count / s.rate, (unsigned)size);
    else
        snprintf(text, textSize, "%u bytes, no sound", (unsigned)size);
}

// The index of the lump named lump in the open WAD at wadPath, and whether
// it holds data already (read a piece at a time: a lump of another size
// is not read at all). Reported on failure.
static InsertStatus findTarget(const Wad *wad, const char *wadPath, const char *lump,
                               const unsigned char *data, uint32_t size, int *index, bool *holds)
{
    *index = findLump(wad, lump);
    if (*index < 0)
        return fail(INSERT_BAD_WAD, "%s: no lump %s", wadPath, lump);
    const WadLump *now = &wad->lumps[*index];
    bool readFailed = false;
    *holds = now->size == size && wadBytesEqual(wad, now->offset, data, size, &readFailed);
    if (readFailed)
        return fail(INSERT_BAD_WAD, "%s: cannot read lump %s", wadPath, lump);
    return INSERT_OK;
}

// Open the WAD at wadPath (for update or not) and find lump there (see
// findTarget). Reported on failure; the WAD may be left open.
static InsertStatus openAtLump(const char *wadPath, bool forUpdate, const char *lump,
                               const unsigned char *data, uint32_t size, Wad *wad, int *index, bool *holds)
{
    InsertStatus status = openWadOrFail(wadPath, forUpdate, wad);
    if (status == INSERT_OK)
        status = findTarget(wad, wadPath, lump, data, size, index, holds);
    return status;
}

// Open the WAD for update at once when the run writes, so that its
// directory is read and checked once; *opened tells whether it is open.
// A WAD that cannot be opened for writing is left closed and no error
// here: the caller reads it first, as a sound it holds already needs no
// write access. Any other failure is reported.
static InsertStatus openForWriting(const char *wadPath, const char *lump, const unsigned char *data,
                                   uint32_t size, Wad *wad, bool *opened, int *index, bool *holds)
{
    static const char NOT_WRITABLE[] = "cannot open for writing";
    char why[WHY_SIZE];
    *opened = false;
    InsertStatus status = openWad(wadPath, true, wad, why, sizeof why);
    if (status == INSERT_WRITE_FAILED && strncmp(why, NOT_WRITABLE, sizeof NOT_WRITABLE - 1) == 0)
        return INSERT_OK;
    if (status != INSERT_OK)
        return fail(status, "%s: %s", wadPath, why);
    *opened = true;
    return findTarget(wad, wadPath, lump, data, size, index, holds);
}

// The sound is converted before the WAD is opened, so a slow conversion
// holds no lock. A run that writes opens the WAD for update straight away;
// a dry run, or a WAD that cannot be written, is read without (nothing to
// write needs no write access) and opened for update only when there is.
InsertStatus runInsert(const Options *o)
{
    if (o->play && !o->write)
        return runPlaySource(o);
    HomeWadPaths home;
    InsertStatus status = locateHome(o, &home);
    if (status != INSERT_OK)
        return status;
    char wadPath[HOST_PATH_SIZE];
    status = locateWadOfHome(o, &home, wadPath, sizeof wadPath);
    if (status != INSERT_OK)
        return status;
    char source[HOST_PATH_SIZE];
    status = locateSource(o, source, sizeof source);
    if (status != INSERT_OK)
        return status;
    const char *sourceArg = o->value[OPT_SOURCE];
    unsigned char *lump = nullptr;
    uint32_t lumpSize = 0;
    bool holds = false;
    int index = -1;
    char how[WHY_SIZE];
    char what[WHY_SIZE];
    char why[WHY_SIZE];
    char facts[WHY_SIZE];
    LumpNotes notes;
    bool forUpdate = false;
    Wad wad;
    memset(&wad, 0, sizeof wad);
    wad.fd = -1;
    describeSound(o, what, sizeof what);
    status = makeLump(o, sourceArg, source, &lump, &lumpSize, how, sizeof how, &notes);
    if (status != INSERT_OK)
        goto done;
    describeLump(lump, lumpSize, facts, sizeof facts);
    // A home that keeps its IWAD: the sound goes into SOUNDS.WAD.
    if (home.keepsIwad) {
        reportClipping(o, &notes);
        status = writeHomeSound(o, &home, lump, lumpSize, what, facts, how);
        goto done;
    }
    if (o->write)
        status = openForWriting(wadPath, o->lump, lump, lumpSize, &wad, &forUpdate, &index, &holds);
    if (status == INSERT_OK && !forUpdate)
        status = openAtLump(wadPath, false, o->lump, lump, lumpSize, &wad, &index, &holds);
    if (status != INSERT_OK)
        goto done;
    if (holds) {
        report("%s already holds this sound in %s: nothing to write", what, wadPath);
        goto done;
    }
    reportClipping(o, &notes);
    if (!o->write) {
        report("would write %s into %s: %s; %s", what, wadPath, facts, how);
        report("dry run: nothing written (-x writes it)");
        goto done;
    }
    if (!forUpdate) {
        closeWad(&wad);
        status = openAtLump(wadPath, true, o->lump, lump, lumpSize, &wad, &index, &holds);
        if (status != INSERT_OK)
            goto done;
    }
    status = replaceLump(&wad, index, lump, lumpSize, why, sizeof why);
    if (status != INSERT_OK) {
        fail(status, "%s: %s", wadPath, why);
        goto done;
    }
    report("wrote %s into %s: %s; %s", what, wadPath, facts, how);
done:
    closeWad(&wad);
    if (status == INSERT_OK && o->play)
        status = playMadeLump(o, lump, lumpSize, how);
    free(lump);
    return status;
}

// NN -p: what the WAD holds now for the sound (in a home that keeps its
// IWAD, what the engine plays).
InsertStatus runPlayWad(const Options *o)
{
    HomeWadPaths home;
    InsertStatus found = locateHome(o, &home);
    if (found != INSERT_OK)
        return found;
    if (home.keepsIwad) {
        unsigned char *lump = nullptr;
        uint32_t size = 0;
        bool fromPwad = false;
        InsertStatus status = readEngineLump(&home, o->lump, &lump, &size, &fromPwad);
        if (status == INSERT_OK) {
            char from[WHY_SIZE];
            snprintf(from, sizeof from, "as %.400s holds it", fromPwad ? home.pwad : home.iwad);
            status = playMadeLump(o, lump, size, from);
        }
        free(lump);
        return status;
    }
    char wadPath[HOST_PATH_SIZE];
    Wad wad;
    InsertStatus status = openRunWad(o, wadPath, sizeof wadPath, &wad);
    if (status != INSERT_OK)
        return status;
    int index = -1;
    unsigned char *lump = nullptr;
    uint32_t size = 0;
    status = readTargetLump(&wad, wadPath, o->lump, &index, &lump, &size);
    closeWad(&wad);
    if (status == INSERT_OK) {
        char from[WHY_SIZE];
        snprintf(from, sizeof from, "as %.400s holds it", wadPath);
        status = playMadeLump(o, lump, size, from);
    }
    free(lump);
    return status;
}
