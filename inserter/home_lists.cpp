// The sound lists of a home as bytes (see home_lists.h). The reading
// follows Tonekiln's reader of DOS text: every CR is ignored, LF ends a
// line, Ctrl-Z ends the data, and a list line longer than its field is cut
// at the field, its rest read as the next line.
#include "inserter/home_lists.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

static const unsigned char CTRL_Z = 0x1A;

// Tonekiln's fields of an entry group: the first line (mark and name), the
// path, the description; the end line is read as a first line.
static const int FIRST_LINE_FIELD = LIST_FIRST_LINE_FIELD;
static const int PATH_FIELD = LIST_PATH_FIELD;
static const int DESCRIPTION_FIELD = 44;
// Tonekiln reads at most this many added entries (entry 0 of each slot
// aside) from a list.
static const int MOST_ADDED_ENTRIES = 899;

static const char LIST_LINE_END[] = "\r\r\n";  // as Tonekiln writes its lists
static const char DAT_LINE_END[] = "\r\n";     // as the shipped sounds.dat has it
static const char DEFAULT_DESCRIPTION[] = "DOOM default sound";

// ---- Reading as Tonekiln does ---------------------------------------------

// The bytes being read and where.
struct ByteReader {
    const unsigned char *data;
    size_t size;
    size_t at;   // the next byte
    bool ended;  // the data has ended: its end, or a Ctrl-Z (at stays on it)
};

// The next byte that is not a CR; -1 once the data has ended.
static int nextByte(ByteReader *r)
{
    while (r->at < r->size && r->data[r->at] != CTRL_Z) {
        unsigned char c = r->data[r->at++];
        if (c != '\r')
            return c;
    }
    r->ended = true;
    return -1;
}

// One line into a field of capacity characters, as Tonekiln's readDataLine
// reads it: a full field ends the line, taking the LF right behind it.
// *lineEnded tells whether an LF ended it. Empty once the data has ended.
static void readLine(ByteReader *r, char *field, int capacity, bool *lineEnded)
{
    int stored = 0;
    *lineEnded = false;
    while (!r->ended) {
        size_t before = r->at;
        int c = nextByte(r);
        if (c == '\n') {
            *lineEnded = true;
            break;
        }
        if (c < 0)
            break;
        if (stored == capacity) {
            r->at = before;  // the first byte of the next line
            break;
        }
        field[stored++] = (char)c;
    }
    field[stored] = '\0';
}

// ---- sounds.dat -----------------------------------------------------------

// The sound number at the start of a line ("62. "), 0 when it has none.
static int lineNumber(const char *line)
{
    int n = 0;
    int digits = 0;
    for (; line[digits] >= '0' && line[digits] <= '9' && digits < 3; digits++)
        n = n * 10 + (line[digits] - '0');
    return digits > 0 && line[digits] == '.' && line[digits + 1] == ' ' ? n : 0;
}

// Whether the line ends in the lump name lump, after a blank.
static bool endsInLump(const char *line, const char *lump)
{
    size_t n = strlen(line);
    size_t l = strlen(lump);
    return n > l && line[n - l - 1] == ' ' && strcasecmp(line + n - l, lump) == 0;
}

bool splitSoundsDat(const unsigned char *data, size_t size, SoundsDatLines *lines, char *why, size_t whySize)
{
    memset(lines, 0, sizeof *lines);
    ByteReader r = { data, size, 0, false };
    static char text[SOUND_COUNT][SOUNDS_DAT_LINE_LIMIT + 2];
    // Every line, the empty ones at the end left out.
    for (int read = 0; !r.ended; read++) {
        size_t start = r.at;
        char line[SOUNDS_DAT_LINE_LIMIT + 2];
        bool ended = false;
        readLine(&r, line, SOUNDS_DAT_LINE_LIMIT + 1, &ended);
        if (line[0] == '\0' && !ended)
            break;  // the data's end
        if (strlen(line) > (size_t)SOUNDS_DAT_LINE_LIMIT) {
            snprintf(why, whySize, "sounds.dat: line %d is longer than the %d characters Tonekiln reads",
                     read + 1, SOUNDS_DAT_LINE_LIMIT);
            return false;
        }
        if (read >= SOUND_COUNT) {
            if (line[0] == '\0')
                continue;
            snprintf(why, whySize, "sounds.dat: more than %d lines, the sounds tkins knows", SOUND_COUNT);
            return false;
        }
        snprintf(text[read], sizeof text[read], "%s", line);
        lines->line[read] = { start, r.at };
        if (line[0] != '\0') {
            lines->lastLineEnded = ended;
            lines->count = read + 1;
        }
    }
    if (lines->count < ORIGINAL_SOUND_COUNT) {
        snprintf(why, whySize, "sounds.dat: %d lines, a home's has at least %d", lines->count,
                 ORIGINAL_SOUND_COUNT);
        return false;
    }
    bool used[SOUND_COUNT] = {};
    for (int s = 0; s < lines->count; s++) {
        int sound = s;
        if (s >= ORIGINAL_SOUND_COUNT) {
            int n = lineNumber(text[s]);
            sound = n - 1;
            if (n <= ORIGINAL_SOUND_COUNT || n > SOUND_COUNT || !endsInLump(text[s], SOUNDS[sound].lump)) {
                snprintf(why, whySize, "sounds.dat: line %d is not the line of one of the sounds %d-%d",
                         s + 1, ORIGINAL_SOUND_COUNT + 1, SOUND_COUNT);
                return false;
            }
            if (used[sound]) {
                snprintf(why, whySize, "sounds.dat: line %d names sound %d a second time", s + 1, n);
                return false;
            }
        }
        used[sound] = true;
        lines->sound[s] = sound;
    }
    lines->rest = lines->line[lines->count - 1].end;
    return true;
}

// ---- wavlist.dat and wav.bak ------------------------------------------------

bool splitListBlocks(const unsigned char *data, size_t size, bool backup, int wanted, ListBlocks *blocks,
                     char *why, size_t whySize)
{
    memset(blocks, 0, sizeof *blocks);
    const char *file = backup ? "wav.bak" : "wavlist.dat";
    ByteReader r = { data, size, 0, false };
    int added = 0;
    char line[FIRST_LINE_FIELD + 1];
    char field[PATH_FIELD + 1];
    bool ended = false;
    for (int s = 0; s < wanted; s++) {
        size_t start = r.at;
        readLine(&r, line, FIRST_LINE_FIELD, &ended);
        // A list may end after any whole block from the 61st on.
        if (r.ended && line[0] == '\0' && !ended && s >= ORIGINAL_SOUND_COUNT)
            break;
        for (int entry = 0;; entry++) {
            bool marked = line[0] == ' ' || line[0] == '*' || (backup && line[0] != '\0');
            if (!marked || (entry == 0 && line[0] == ']')) {
                snprintf(why, whySize, "%s: slot %d, entry %d: %s", file, s + 1, entry,
                         r.ended && line[0] == '\0' ? "the file ends there"
                         : line[0] == ']'           ? "a list of no entry"
                                                    : "no mark ' ' or '*' in front of the name");
                return false;
            }
            readLine(&r, field, PATH_FIELD, &ended);
            readLine(&r, field, DESCRIPTION_FIELD, &ended);
            readLine(&r, line, FIRST_LINE_FIELD, &ended);
            if (line[0] == ']')
                break;
            if (++added > MOST_ADDED_ENTRIES) {
                snprintf(why, whySize, "%s: more than %d added sounds, more than Tonekiln reads", file,
                         MOST_ADDED_ENTRIES);
                return false;
            }
        }
        blocks->block[s] = { start, r.at };
        blocks->lastBlockEnded = ended;
        blocks->count = s + 1;
    }
    blocks->rest = blocks->count > 0 ? blocks->block[blocks->count - 1].end : 0;
    return true;
}

int readBlockEntries(const unsigned char *data, size_t size, TextSpan block, ListEntry *entries, int most)
{
    ByteReader r = { data, block.end < size ? block.end : size, block.start, false };
    char line[FIRST_LINE_FIELD + 1];
    char description[DESCRIPTION_FIELD + 1];
    bool ended = false;
    int count = 0;
    readLine(&r, line, FIRST_LINE_FIELD, &ended);
    // The block's first line is an entry's, whatever it starts with
    // (splitListBlocks took it); after it an end line ends the block.
    while (line[0] != '\0' && (count == 0 || line[0] != ']')) {
        ListEntry *entry = count < most ? &entries[count] : nullptr;
        if (entry) {
            entry->mark = line[0];
            snprintf(entry->name, sizeof entry->name, "%s", line + 1);
            readLine(&r, entry->path, PATH_FIELD, &ended);
        } else {
            char path[PATH_FIELD + 1];
            readLine(&r, path, PATH_FIELD, &ended);
        }
        readLine(&r, description, DESCRIPTION_FIELD, &ended);
        count++;
        readLine(&r, line, FIRST_LINE_FIELD, &ended);
    }
    return count;
}

// ---- Putting the files together -------------------------------------------

// A file being put together in a growing malloc'd buffer.
struct Output {
    unsigned char *data;
    size_t size;
    size_t room;
    bool failed;  // out of memory: the rest is not kept
};

static void put(Output *o, const void *bytes, size_t n)
{
    if (o->failed || n == 0)
        return;
    if (o->size + n > o->room) {
        size_t room = o->room ? o->room : 4096;
        while (room < o->size + n)
            room *= 2;
        unsigned char *grown = (unsigned char *)realloc(o->data, room);
        if (!grown) {
            o->failed = true;
            return;
        }
        o->data = grown;
        o->room = room;
    }
    memcpy(o->data + o->size, bytes, n);
    o->size += n;
}

static void putText(Output *o, const char *text) { put(o, text, strlen(text)); }

// The bytes of span in data, and a line end after them when unended (the
// file's last line without one) and more follows.
static void putSpan(Output *o, const unsigned char *data, TextSpan span, bool unended, const char *lineEnd)
{
    put(o, data + span.start, span.end - span.start);
    if (unended)
        putText(o, lineEnd);
}

// The block of the default file of sound i: its entry, marked current, the
// empty path that stands for the home's own DSxxxx.WAV, and the end line.
static void putDefaultBlock(Output *o, int i)
{
    char text[64];
    snprintf(text, sizeof text, "*%s.WAV%s%s%s%s]%s", SOUNDS[i].lump, LIST_LINE_END, LIST_LINE_END,
             DEFAULT_DESCRIPTION, LIST_LINE_END, LIST_LINE_END);
    putText(o, text);
}

// A list file in the new order of slots: each old slot's block where the
// file has it, else fallback's (when given) where that has it, else the
// default file's; a new slot (old index -1) the default file's. Then what
// followed the file's last block.
static void putList(Output *o, const unsigned char *data, const ListBlocks *blocks,
                    const unsigned char *fallbackData, const ListBlocks *fallback, const int oldSlot[],
                    const int soundOf[], int slots)
{
    for (int s = 0; s < slots; s++) {
        int j = oldSlot[s];
        bool more = s + 1 < slots;
        if (j >= 0 && j < blocks->count)
            putSpan(o, data, blocks->block[j], more && j == blocks->count - 1 && !blocks->lastBlockEnded,
                    LIST_LINE_END);
        else if (j >= 0 && fallback && j < fallback->count)
            putSpan(o, fallbackData, fallback->block[j],
                    more && j == fallback->count - 1 && !fallback->lastBlockEnded, LIST_LINE_END);
        else
            putDefaultBlock(o, soundOf[s]);
    }
}

bool extendHomeLists(const unsigned char *const data[DATA_FILE_COUNT], const size_t sizes[DATA_FILE_COUNT],
                     const bool wanted[SOUND_COUNT], unsigned char *out[DATA_FILE_COUNT],
                     size_t outSizes[DATA_FILE_COUNT], int *slots, int *added, bool *backupKept, char *why,
                     size_t whySize)
{
    static SoundsDatLines lines;
    static ListBlocks list;
    static ListBlocks backup;
    for (int f = 0; f < DATA_FILE_COUNT; f++) {
        out[f] = nullptr;
        outSizes[f] = 0;
    }
    if (!splitSoundsDat(data[0], sizes[0], &lines, why, whySize) ||
        !splitListBlocks(data[1], sizes[1], false, lines.count, &list, why, whySize))
        return false;
    char backupWhy[2];
    *backupKept =
        !splitListBlocks(data[2], sizes[2], true, lines.count, &backup, backupWhy, sizeof backupWhy);

    // The new slots: the first 61 where they are, then every sound the
    // files have or wanted names, by number.
    int oldSlotOf[SOUND_COUNT];
    for (int i = 0; i < SOUND_COUNT; i++)
        oldSlotOf[i] = -1;
    for (int s = 0; s < lines.count; s++)
        oldSlotOf[lines.sound[s]] = s;
    int oldSlot[SOUND_COUNT];
    int soundOf[SOUND_COUNT];
    int count = 0;
    *added = 0;
    for (int i = 0; i < SOUND_COUNT; i++) {
        if (i >= ORIGINAL_SOUND_COUNT && oldSlotOf[i] < 0 && !wanted[i])
            continue;
        oldSlot[count] = oldSlotOf[i];
        soundOf[count++] = i;
        *added += oldSlotOf[i] < 0;
    }
    *slots = count;

    Output dat = {};
    for (int s = 0; s < count; s++) {
        int j = oldSlot[s];
        if (j < 0) {
            char line[SOUNDS_DAT_LINE_SIZE];
            formatSoundsDatLine(soundOf[s], line, sizeof line);
            putText(&dat, line);
            putText(&dat, DAT_LINE_END);
        } else {
            putSpan(&dat, data[0], lines.line[j],
                    j == lines.count - 1 && !lines.lastLineEnded && s + 1 < count, DAT_LINE_END);
        }
    }
    put(&dat, data[0] + lines.rest, sizes[0] - lines.rest);

    Output wavList = {};
    putList(&wavList, data[1], &list, *backupKept ? nullptr : data[2], *backupKept ? nullptr : &backup,
            oldSlot, soundOf, count);
    put(&wavList, data[1] + list.rest, sizes[1] - list.rest);

    Output wavBak = {};
    if (*backupKept) {
        put(&wavBak, data[2], sizes[2]);
    } else {
        putList(&wavBak, data[2], &backup, nullptr, nullptr, oldSlot, soundOf, count);
        put(&wavBak, data[2] + backup.rest, sizes[2] - backup.rest);
    }

    Output *files[DATA_FILE_COUNT] = { &dat, &wavList, &wavBak };
    bool failed = false;
    for (Output *o : files)
        failed = failed || o->failed;
    for (int f = 0; f < DATA_FILE_COUNT; f++) {
        if (failed) {
            free(files[f]->data);
            continue;
        }
        out[f] = files[f]->data ? files[f]->data : (unsigned char *)malloc(1);
        outSizes[f] = files[f]->size;
    }
    if (failed)
        snprintf(why, whySize, "out of memory");
    return !failed;
}
