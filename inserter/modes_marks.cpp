// [NN] --marks DIR: which entry of each slot of the home in DIR the WAD
// holds now, so that Tonekiln can make its current marks say it with one
// run. See modes.h.
//
// The slots' lumps are read first (the engine's in a home that keeps its
// IWAD) and the WAD closed again, so that the conversions hold no lock. A
// slot whose lump is DOOM's original is entry 0's. Any other lump is
// compared byte for byte with what -x (as Tonekiln applies: no -r, --gain,
// --normalize, --trim or --match) makes of the slot's entries: the current
// ones first (the answer at every start where nothing changed outside),
// then the rest in list order, until one gives the same bytes. A
// conversion is deterministic (audio.h: fixed dither), so the same file
// gives the same lump as when it was written.
#include "inserter/home_wads.h"
#include "inserter/modes.h"
#include "inserter/run_support.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "inserter/home.h"
#include "inserter/home_lists.h"
#include "inserter/pwad.h"
#include "inserter/sounds.h"
#include "inserter/wad.h"

// The most entries one slot can have: entry 0 and every added entry
// Tonekiln reads.
static const int MOST_SLOT_ENTRIES = 900;

// The home's sounds.dat and wavlist.dat, read and split.
struct MarksHome {
    char dosDir[HOST_PATH_SIZE];  // the home's DOS path, as Tonekiln's homeDir (without its backslash)
    unsigned char *list;          // wavlist.dat's bytes (malloc'd)
    size_t listSize;
    SoundsDatLines slots;  // sounds.dat
    ListBlocks blocks;     // wavlist.dat's slot blocks
};

// What the WAD gives one slot.
struct SlotLump {
    unsigned char
        *data;  // the lump the engine plays (malloc'd); null when the WAD has none or it is unreadable
    uint32_t size;
    bool original;  // DOOM's own sound, as the WAD was before tkins first changed it
};

static SlotLump slotLumps[SOUND_COUNT];
static ListEntry slotEntries[MOST_SLOT_ENTRIES];

// Read file name (in any case, as Tonekiln opens it) of the home directory
// dir (dirArg as the user named it). Reported on failure.
static InsertStatus readHomeFile(const char *dir, const char *dirArg, const char *name, unsigned char **data,
                                 size_t *size)
{
    char found[HOST_PATH_SIZE];
    char path[HOST_PATH_SIZE];
    char why[WHY_SIZE];
    if (!findNameInAnyCase(dir, name, found, sizeof found))
        return fail(INSERT_BAD_USAGE, "%s holds no Tonekiln home (no %s)", dirArg, name);
    if (!joinPath(dir, found, path, sizeof path))
        return fail(INSERT_BAD_USAGE, "%s: path too long", dirArg);
    if (!readWholeFile(path, data, size, why, sizeof why))
        return fail(INSERT_BAD_WAD, "%s: %s", path, why);
    return INSERT_OK;
}

// The home in the directory --marks names: its DOS path and its lists.
// Reported on failure (nothing is then allocated).
static InsertStatus readMarksHome(const Options *o, MarksHome *home)
{
    memset(home, 0, sizeof *home);
    const char *dirArg = o->value[OPT_MARKS];
    char dir[HOST_PATH_SIZE];
    char why[WHY_SIZE];
    if (!resolveArgument(dirArg, dir, sizeof dir))
        return fail(INSERT_BAD_USAGE, "%s: no such directory", dirArg);
    if (!homeDosPath(dir, home->dosDir, sizeof home->dosDir, why, sizeof why))
        return fail(INSERT_BAD_USAGE, "%s: %s", dirArg, why);
    unsigned char *sounds = nullptr;
    size_t soundsSize = 0;
    InsertStatus status = readHomeFile(dir, dirArg, DATA_FILE_NAMES[DATA_SOUNDS], &sounds, &soundsSize);
    if (status != INSERT_OK)
        return status;
    bool split = splitSoundsDat(sounds, soundsSize, &home->slots, why, sizeof why);
    free(sounds);
    if (!split)
        return fail(INSERT_BAD_WAD, "%s: %s", dirArg, why);
    status = readHomeFile(dir, dirArg, DATA_FILE_NAMES[DATA_WAVLIST], &home->list, &home->listSize);
    if (status != INSERT_OK)
        return status;
    if (!splitListBlocks(home->list, home->listSize, false, home->slots.count, &home->blocks, why,
                         sizeof why)) {
        free(home->list);
        home->list = nullptr;
        return fail(INSERT_BAD_WAD, "%s: %s", dirArg, why);
    }
    return INSERT_OK;
}

// Whether slot s of the home is one this run answers: every slot, or the
// one of the sound NN names.
static bool slotAsked(const Options *o, const MarksHome *home, int s)
{
    return o->sound < 0 || home->slots.sound[s] == o->sound;
}

// The lump named lump of wad (the engine's of the home's WADs when pwad is
// given: its lump over the IWAD's) into *slot, and whether it is original
// against own, the WAD that holds DOOM's own sounds.
static void readSlotLump(const Wad *wad, const Wad *pwad, const char *lump, SlotLump *slot)
{
    int index = -1;
    const Wad *from = wad;
    if (pwad) {
        LumpSource source = findEngineLump(pwad, wad, lump, &index);
        from = source == LUMP_IN_PWAD ? pwad : wad;
    } else {
        index = findLump(wad, lump);
    }
    if (index < 0 || !readLump(from, index, &slot->data, &slot->size)) {
        slot->data = nullptr;
        return;
    }
    unsigned char *own = nullptr;
    uint32_t ownSize = 0;
    if (readOriginalLump(wad, lump, &own, &ownSize))
        slot->original = ownSize == slot->size && memcmp(own, slot->data, ownSize) == 0;
    free(own);
}

// The lump of every slot asked (see slotAsked), the WADs closed again.
// Reported on failure (nothing is then allocated).
static InsertStatus readSlotLumps(const Options *o, const MarksHome *home)
{
    memset(slotLumps, 0, sizeof slotLumps);
    HomeWadPaths paths;
    InsertStatus status = locateHome(o, &paths);
    if (status != INSERT_OK)
        return status;
    Wad wad;
    Wad pwad;
    bool pwadOpen = false;
    if (paths.keepsIwad) {
        status = openHomeWads(&paths, &wad, &pwad, &pwadOpen);
    } else {
        char wadPath[HOST_PATH_SIZE];
        status = openRunWad(o, wadPath, sizeof wadPath, &wad);
    }
    if (status != INSERT_OK)
        return status;
    for (int s = 0; s < home->slots.count; s++) {
        if (slotAsked(o, home, s))
            readSlotLump(&wad, paths.keepsIwad ? (pwadOpen ? &pwad : nullptr) : nullptr,
                         SOUNDS[home->slots.sound[s]].lump, &slotLumps[s]);
    }
    // In a home that keeps its IWAD with no SOUNDS.WAD yet, every sound is
    // the IWAD's: readSlotLump was given no PWAD, and finds the IWAD's.
    if (pwadOpen)
        closeWad(&pwad);
    closeWad(&wad);
    return INSERT_OK;
}

// The path Tonekiln gives -s for entry: its path line, or for an empty one
// the home's DOS path, a backslash and the name. False when it would not
// fit.
static bool entrySourcePath(const MarksHome *home, const ListEntry *entry, char *path, size_t size)
{
    if (entry->path[0] != '\0')
        return snprintf(path, size, "%s", entry->path) < (int)size;
    size_t length = strlen(home->dosDir);
    const char *slash = length > 0 && home->dosDir[length - 1] == '\\' ? "" : "\\";
    return snprintf(path, size, "%s%s%s", home->dosDir, slash, entry->name) < (int)size;
}

// What comparing an entry with the slot's lump gave.
enum EntryMatch {
    ENTRY_SAME,        // -x makes the very lump of it
    ENTRY_OTHER,       // it makes another lump
    ENTRY_UNREADABLE,  // no lump could be made of it (told on stderr)
};

// Whether -x, as Tonekiln applies, makes slot's lump of entry.
static EntryMatch compareEntry(const MarksHome *home, int sound, const ListEntry *entry, const SlotLump *slot)
{
    char dosPath[HOST_PATH_SIZE];
    char source[HOST_PATH_SIZE];
    if (!entrySourcePath(home, entry, dosPath, sizeof dosPath) ||
        !resolveArgument(dosPath, source, sizeof source)) {
        fail(INSERT_BAD_SOUND, "%s: no such file", entry->path[0] ? entry->path : entry->name);
        return ENTRY_UNREADABLE;
    }
    Options apply;
    clearOptions(&apply, MODE_INSERT);
    apply.sound = sound;
    snprintf(apply.lump, sizeof apply.lump, "%s", SOUNDS[sound].lump);
    apply.value[OPT_SOURCE] = dosPath;
    unsigned char *lump = nullptr;
    uint32_t size = 0;
    char how[WHY_SIZE];
    LumpNotes notes;
    InsertStatus made = makeLump(&apply, dosPath, source, &lump, &size, how, sizeof how, &notes);
    EntryMatch match = made != INSERT_OK                                           ? ENTRY_UNREADABLE
                       : size == slot->size && memcmp(lump, slot->data, size) == 0 ? ENTRY_SAME
                                                                                   : ENTRY_OTHER;
    free(lump);
    return match;
}

// The line of slot s: its sound's number, then the index and the name of
// the entry the WAD holds, "changed" when it holds none of them (every
// entry was compared), or "unknown" when that cannot be told (no lump, or
// an entry that could not be read).
static void answerSlot(const MarksHome *home, int s)
{
    int sound = home->slots.sound[s];
    const SlotLump *slot = &slotLumps[s];
    int count = 0;
    if (s < home->blocks.count)
        count = readBlockEntries(home->list, home->listSize, home->blocks.block[s], slotEntries,
                                 MOST_SLOT_ENTRIES);
    count = count < MOST_SLOT_ENTRIES ? count : MOST_SLOT_ENTRIES;
    if (slot->data && slot->original) {
        // A slot the list has no block for starts with its default file.
        char name[LUMP_NAME_SIZE + 4];
        defaultSoundName(sound, name, sizeof name);
        printf("%02d 0 %s\n", SOUNDS[sound].number, count > 0 ? slotEntries[0].name : name);
        return;
    }
    bool unreadable = !slot->data || count == 0;
    // The current entries first, then the others in list order.
    for (int pass = 0; pass < 2 && slot->data; pass++) {
        for (int e = 0; e < count; e++) {
            if ((slotEntries[e].mark == '*') != (pass == 0))
                continue;
            EntryMatch match = compareEntry(home, sound, &slotEntries[e], slot);
            if (match == ENTRY_SAME) {
                printf("%02d %d %s\n", SOUNDS[sound].number, e, slotEntries[e].name);
                return;
            }
            unreadable = unreadable || match == ENTRY_UNREADABLE;
        }
    }
    printf("%02d %s\n", SOUNDS[sound].number, unreadable ? "unknown" : "changed");
}

InsertStatus runMarks(const Options *o)
{
    MarksHome home;
    InsertStatus status = readMarksHome(o, &home);
    if (status != INSERT_OK)
        return status;
    bool asked = false;
    for (int s = 0; s < home.slots.count; s++)
        asked = asked || slotAsked(o, &home, s);
    if (!asked) {
        free(home.list);
        return fail(INSERT_BAD_USAGE, "the home in %s has no slot for sound %02d", o->value[OPT_MARKS],
                    SOUNDS[o->sound].number);
    }
    status = readSlotLumps(o, &home);
    if (status != INSERT_OK) {
        free(home.list);
        return status;
    }
    for (int s = 0; s < home.slots.count; s++) {
        if (slotAsked(o, &home, s) && !o->quiet)
            answerSlot(&home, s);
        free(slotLumps[s].data);
        slotLumps[s].data = nullptr;
    }
    free(home.list);
    fflush(stdout);
    if (ferror(stdout))
        return fail(INSERT_WRITE_FAILED, "cannot write the marks: %s", strerror(errno));
    return INSERT_OK;
}
