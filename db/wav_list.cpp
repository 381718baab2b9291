// The wav list file: wavlist.dat read into the slot database at start-up
// (wav.bak when it is rejected) and written back after every add and delete.
// Nothing here paints: the answers say what happened.
#include "db/wav_list.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "db/data_files.h"
#include "db/data_line.h"
#include "db/slots.h"
#include "platform/dos.h"
#include "platform/text.h"

// Reading capacities of the three lines of an entry group; the end line
// is read where a first line would be.
static const int FIRST_LINE_CAPACITY = 19;
static const int PATH_CAPACITY = PATH_SIZE - 1;
static const int DESCRIPTION_CAPACITY = DESCRIPTION_SIZE - 1;

// A reader counts 1 plus the additional entries read and rejects a file
// above ENTRY_LIMIT (900 or more additional entries).
static const int ENTRY_LIMIT = MAX_ADDITIONAL_ENTRIES + 1;

// The two files the reader takes. wavlist.dat must give each entry a mark
// ' ' or '*'; wav.bak is trusted for its marks. A reader stops at once
// after appendLimit additional entries (the file is rejected by then).
struct ListFile {
    const char *name;
    bool anyMark;     // any first character is a mark
    int appendLimit;  // additional entries read at most
};

static const ListFile WAV_LIST_FILE = { "wavlist.dat", false, 999 };  // a count of 1000
static const ListFile WAV_BACKUP_FILE = { "wav.bak", true, ENTRY_LIMIT + 1 };

static const char LINE_END[] = "\r\r\n";
static const int LINE_END_LENGTH = 3;

// The largest list the reader takes as the writer ends its lines: every
// entry it reads at the capacity of its three lines, and each slot's end
// line. A rejected list is copied aside up to this many bytes, so that a
// huge file (or one that never ends) cannot fill the disk.
static const uint64_t LARGEST_LIST_BYTES =
    (uint64_t)(MAX_SLOT_COUNT + MAX_ADDITIONAL_ENTRIES) *
        (FIRST_LINE_CAPACITY + PATH_CAPACITY + DESCRIPTION_CAPACITY + 3 * LINE_END_LENGTH) +
    (uint64_t)MAX_SLOT_COUNT * (1 + LINE_END_LENGTH);

// ---- Reading -----------------------------------------------------------

// Store a first line (mark and name) in the entry. A line longer than the
// record holds keeps its first 13 name characters.
static void storeFirstLine(WavEntry *entry, const char *line)
{
    memset(entry->markName, 0, sizeof entry->markName);
    for (int i = 0; i < MARK_NAME_SIZE - 1 && line[i] != '\0'; i++)
        entry->markName[i] = line[i];
}

// Read the path and description lines of the entry whose first line is
// line. An empty path stands for homeDir followed by the name (the whole
// name of the line, also when the record keeps only 13 characters of it).
// Returns false when that path does not fit the record: the file cannot
// be taken as it is, and the path is never cut.
static bool readEntryLines(DataFile *in, WavEntry *entry, const char *line)
{
    storeFirstLine(entry, line);
    readDataLine(in, entry->path, PATH_CAPACITY);
    readDataLine(in, entry->description, DESCRIPTION_CAPACITY);
    if (entry->path[0] != '\0')
        return true;
    const char *name = line[0] != '\0' ? line + 1 : "";
    if (strlen(homeDir) + strlen(name) > (size_t)PATH_CAPACITY)
        return false;
    copyText(entry->path, PATH_SIZE, homeDir);
    appendText(entry->path, PATH_SIZE, name);
    return true;
}

// Link a new additional entry behind current in slot and count it; null,
// nothing changed, when memory ran out.
static WavEntry *appendEntry(int slot, WavEntry *current)
{
    WavEntry *added = allocateEntry();
    if (added == nullptr)
        return nullptr;
    current->next = added;
    entryCount[slot]++;
    return added;
}

// How one read of a list file went.
enum ListRead {
    READ_TAKEN,
    READ_MISSING,     // the file cannot be opened
    READ_NOT_A_FILE,  // a FIFO, a device or a directory, refused unopened
    READ_REJECTED,    // a bad mark, a path that does not fit, too many entries
    READ_OUT_OF_MEMORY,
};

// Why the last read rejected its file, "" when it did not.
static char rejectWhy[120];

// The reason a read rejects the entry index of slot s whose first line is
// line: a first line that is no mark, or one the data ended before.
static void rejectFirstLine(const DataFile *in, int s, int index, const char *line)
{
    unsigned char c = (unsigned char)line[0];
    if (c == '\0' && in->ended)
        snprintf(rejectWhy, sizeof rejectWhy, "it ends inside sound %02d", slotSoundNumber(s));
    else if (c == '\0')
        snprintf(rejectWhy, sizeof rejectWhy, "sound %02d, entry %d: an empty line where an entry belongs",
                 slotSoundNumber(s), index);
    else if (c >= ' ' && c < 127)
        snprintf(rejectWhy, sizeof rejectWhy, "sound %02d, entry %d: '%c' where a mark (' ' or '*') belongs",
                 slotSoundNumber(s), index, c);
    else
        snprintf(rejectWhy, sizeof rejectWhy,
                 "sound %02d, entry %d: the byte 0x%02X where a mark (' ' or '*') belongs",
                 slotSoundNumber(s), index, c);
}

// Read the block of slot s, its first line in line, into the slot (entry 0
// into slotTable[s], the others behind it, counted in *appended). Stops
// at the end line, or once *appended reaches the list's appendLimit.
static ListRead readBlock(DataFile *in, const ListFile &list, int s, char *line, int *appended)
{
    entryCount[s] = 1;
    WavEntry *current = &slotTable[s];
    while (*appended < list.appendLimit) {
        if (!list.anyMark && line[0] != ' ' && line[0] != '*') {
            rejectFirstLine(in, s, entryCount[s] - 1, line);
            return READ_REJECTED;
        }
        if (!readEntryLines(in, current, line)) {
            snprintf(rejectWhy, sizeof rejectWhy,
                     "sound %02d, entry %d: its path would be over %d characters", slotSoundNumber(s),
                     entryCount[s] - 1, PATH_CAPACITY);
            return READ_REJECTED;
        }
        readDataLine(in, line, FIRST_LINE_CAPACITY);
        if (line[0] == ']') {
            current->next = nullptr;
            break;
        }
        current = appendEntry(s, current);
        if (current == nullptr)
            return READ_OUT_OF_MEMORY;
        (*appended)++;
    }
    return READ_TAKEN;
}

// Pass over one block of wav.bak, its first line in line, as its reader
// reads it. False when the data ends (or the block never does) first.
static bool skipBlock(DataFile *in, char *line)
{
    for (int groups = 0; groups <= ENTRY_LIMIT; groups++) {
        char field[PATH_CAPACITY + 1];
        readDataLine(in, field, PATH_CAPACITY);
        readDataLine(in, field, DESCRIPTION_CAPACITY);
        readDataLine(in, line, FIRST_LINE_CAPACITY);
        if (line[0] == ']')
            return true;
        if (in->ended && line[0] == '\0')
            return false;
    }
    return false;
}

// Slot s's default file alone, as the shipped lists hold it: "*" and the
// name, homeDir and the name, "DOOM default sound". False when that path
// does not fit.
static bool setDefaultEntry(int s)
{
    char name[MARK_NAME_SIZE];
    slotDefaultName(s, name);
    releaseSlotEntries(s);
    WavEntry *entry = &slotTable[s];
    memset(entry, 0, sizeof *entry);
    entry->markName[0] = '*';
    copyText(entry->markName + 1, MARK_NAME_SIZE - 1, name);
    copyText(entry->description, DESCRIPTION_SIZE, "DOOM default sound");
    return copyText(entry->path, PATH_SIZE, homeDir) && appendText(entry->path, PATH_SIZE, name);
}

// The slots from first on, which the list file lacks: with fromBackup,
// wav.bak's blocks where it has them (read as wav.bak is, within the
// entry limit), the default file's entry for the others. READ_REJECTED
// when a default path does not fit.
static ListRead fillMissingSlots(int first, int *appended, bool fromBackup)
{
    DataFile bak = { fromBackup ? openDosFile(WAV_BACKUP_FILE.name, "rb") : nullptr, false };
    char line[FIRST_LINE_CAPACITY + 1];
    fromBackup = bak.file != nullptr;
    for (int s = 0; s < first && fromBackup; s++) {
        readDataLine(&bak, line, FIRST_LINE_CAPACITY);
        fromBackup = skipBlock(&bak, line);
    }
    ListRead result = READ_TAKEN;
    for (int s = first; s < slotCount && result == READ_TAKEN; s++) {
        if (fromBackup) {
            readDataLine(&bak, line, FIRST_LINE_CAPACITY);
            int before = *appended;
            ListFile backup = WAV_BACKUP_FILE;
            backup.appendLimit = ENTRY_LIMIT - 1;
            fromBackup = !(bak.ended && line[0] == '\0');
            ListRead read = fromBackup ? readBlock(&bak, backup, s, line, appended) : READ_REJECTED;
            if (read == READ_OUT_OF_MEMORY)
                result = read;
            fromBackup = read == READ_TAKEN && line[0] == ']';
            if (fromBackup)
                continue;
            *appended = before;
        }
        if (result == READ_TAKEN && !setDefaultEntry(s))
            result = READ_REJECTED;
    }
    if (bak.file != nullptr)
        fclose(bak.file);
    return result;
}

// What followed the last slot block of wavlist.dat (blocks of slots
// sounds.dat no longer names, anything else): kept as it was, and written
// back behind the last block by every save.
static char *listTail = nullptr;
static size_t listTailSize = 0;

static void forgetListTail()
{
    free(listTail);
    listTail = nullptr;
    listTailSize = 0;
}

// Keep the rest of in's file as the list's tail. False when it is larger
// than any list (the file is then not taken) or memory ran out.
static bool keepListTail(DataFile *in)
{
    forgetListTail();
    size_t room = 0;
    for (int c; (c = getc(in->file)) != EOF;) {
        if (listTailSize == room) {
            room = room ? room * 2 : 4096;
            char *grown = listTailSize + 1 > LARGEST_LIST_BYTES ? nullptr : (char *)realloc(listTail, room);
            if (grown == nullptr) {
                forgetListTail();
                return false;
            }
            listTail = grown;
        }
        listTail[listTailSize++] = (char)c;
    }
    return true;
}

// Fill the slot database from the list file in the current directory,
// starting from entry 0 of every slot alone. A list whose data ends after
// a whole block from the 61st on lacks the slots behind it: they get
// their default entries (fillMissingSlots). What follows the last block
// of wavlist.dat is kept (keepListTail).
static ListRead readListFile(const ListFile &list)
{
    releaseAdditionalEntries();
    forgetListTail();
    DataFile in = { openDosFile(list.name, "rb"), false };
    if (in.file == nullptr)
        return errno == ENODEV || errno == EISDIR ? READ_NOT_A_FILE : READ_MISSING;
    char line[FIRST_LINE_CAPACITY + 1];
    int appended = 0;
    ListRead result = READ_TAKEN;
    rejectWhy[0] = '\0';
    for (int s = 0; s < slotCount && result == READ_TAKEN; s++) {
        readDataLine(&in, line, FIRST_LINE_CAPACITY);
        if (s >= ORIGINAL_SLOT_COUNT && in.ended && line[0] == '\0') {
            // wav.bak itself: the default files' entries.
            result = fillMissingSlots(s, &appended, !list.anyMark);
            break;
        }
        result = readBlock(&in, list, s, line, &appended);
        if (result == READ_TAKEN && appended + 1 > ENTRY_LIMIT) {
            snprintf(rejectWhy, sizeof rejectWhy, "it holds more than the %d added sounds a list can",
                     MAX_ADDITIONAL_ENTRIES);
            result = READ_REJECTED;
        }
    }
    if (result == READ_TAKEN && !list.anyMark && !in.ended && !keepListTail(&in)) {
        snprintf(rejectWhy, sizeof rejectWhy, "what follows its last sound is larger than any list");
        result = READ_REJECTED;
    }
    fclose(in.file);
    if (result != READ_TAKEN)
        forgetListTail();
    return result;
}

// ---- A rejected list is kept aside -------------------------------------

// The copy of a rejected wavlist.dat: where it was kept, or why it could
// not be; pendingKeep while a rejected file waits for its copy, and no
// save may replace it until it has one.
static char keptCopy[HOME_DIR_SIZE + 32];
static char keptWhy[160];
static bool pendingKeep = false;

// Copy homeDir + "wavlist.dat" to "wavlist-rejected-N.dat" beside it. A
// missing file holds nothing to keep.
static bool keepRejectedList()
{
    char target[HOME_DIR_SIZE + 16];
    snprintf(target, sizeof target, "%swavlist.dat", homeDir);
    keptWhy[0] = '\0';
    if (keepFileAside(target, KEPT_LIST_STEM, KEPT_LIST_EXTENSION, LARGEST_LIST_BYTES, keptCopy,
                      sizeof keptCopy, keptWhy, sizeof keptWhy)) {
        pendingKeep = false;
        return true;
    }
    FILE *probe = openDosFile(target, "rb");
    if (probe == nullptr) {
        keptWhy[0] = '\0';
        pendingKeep = false;
        return true;
    }
    fclose(probe);
    pendingKeep = true;
    return false;
}

const char *rejectedListCopy() { return keptCopy; }

const char *rejectedListFailure() { return pendingKeep ? keptWhy : ""; }

void forgetRejectedList()
{
    keptCopy[0] = '\0';
    keptWhy[0] = '\0';
    pendingKeep = false;
}

// Why wavlist.dat was rejected, for rejectedListReason.
static char listRejectWhy[sizeof rejectWhy];

const char *rejectedListReason() { return listRejectWhy; }

WavListLoad loadWavList()
{
    forgetRejectedList();
    ListRead read = readListFile(WAV_LIST_FILE);
    copyText(listRejectWhy, sizeof listRejectWhy, read == READ_REJECTED ? rejectWhy : "");
    if (read == READ_TAKEN)
        return LIST_TAKEN;
    if (read == READ_OUT_OF_MEMORY)
        return LIST_OUT_OF_MEMORY;
    // A missing wavlist.dat reads as an empty, rejected one. The rejected
    // entries are released by the next read; wavlist.dat stays as it is on
    // disk, and its bytes are kept aside before any save can replace it
    // with what wav.bak gave.
    keepRejectedList();
    switch (readListFile(WAV_BACKUP_FILE)) {
    case READ_TAKEN:
        return LIST_FROM_BACKUP;
    case READ_MISSING:
        return LIST_BACKUP_MISSING;
    case READ_NOT_A_FILE:
        return LIST_BACKUP_NOT_A_FILE;
    case READ_OUT_OF_MEMORY:
        return LIST_BACKUP_OUT_OF_MEMORY;
    default:
        return LIST_BACKUP_CORRUPT;
    }
}

int wavListExitStatus(WavListLoad load)
{
    switch (load) {
    case LIST_TAKEN:
    case LIST_FROM_BACKUP:
        return 0;
    case LIST_OUT_OF_MEMORY:
    case LIST_BACKUP_OUT_OF_MEMORY:
        return EXIT_OUT_OF_MEMORY;
    default:
        return EXIT_BAD_BACKUP;
    }
}

// ---- Writing -----------------------------------------------------------

// Length of a text field, never beyond its record.
static size_t fieldLength(const char *text, size_t size)
{
    size_t n = 0;
    while (n < size - 1 && text[n] != '\0')
        n++;
    return n;
}

static const char *nameOf(const WavEntry *entry)
{
    return entry->markName[0] != '\0' ? entry->markName + 1 : "";
}

// A path that is exactly homeDir followed by the entry's name is written
// as an empty line, as the shipped files hold it: the reader builds the
// same path again from wherever the home is then, so a home can be moved.
// Returns the characters of the path left out of the file.
static size_t homePathCut(const WavEntry *entry)
{
    size_t homeLength = strlen(homeDir);
    size_t pathLength = fieldLength(entry->path, PATH_SIZE);
    const char *name = nameOf(entry);
    if (homeLength == 0 || name[0] == '\0' || strncmp(entry->path, homeDir, homeLength) != 0)
        return 0;
    if (strlen(name) != pathLength - homeLength || strcmp(entry->path + homeLength, name) != 0)
        return 0;
    return pathLength;
}

// Bytes the entry's three lines take in the file.
static size_t entryBytes(const WavEntry *entry)
{
    return 1 + fieldLength(nameOf(entry), MARK_NAME_SIZE - 1) + fieldLength(entry->path, PATH_SIZE) -
           homePathCut(entry) + fieldLength(entry->description, DESCRIPTION_SIZE) + 3 * LINE_END_LENGTH;
}

static char *putLine(char *out, const char *text, size_t length)
{
    memcpy(out, text, length);
    memcpy(out + length, LINE_END, LINE_END_LENGTH);
    return out + length + LINE_END_LENGTH;
}

// Entries of the last write whose mark was written as ' '.
static int blankedMarks = 0;
static int leftOutEntries = 0;  // added entries the last write left out

int blankedMarkCount() { return blankedMarks; }

int leftOutEntryCount() { return leftOutEntries; }

bool lineStorable(const char *text) { return strpbrk(text, "\r\n\x1a") == nullptr; }

// Whether the entry at index of its slot goes into the file: entry 0 always
// (every slot has it; the reader gave it), an added one when the reader
// would give each of its texts back as it is.
static bool entryWritten(const WavEntry *entry, int index)
{
    return index == 0 ||
           (lineStorable(nameOf(entry)) && lineStorable(entry->path) && lineStorable(entry->description));
}

// How many of the slot's entries go into the file.
static int writtenEntryCount(int slot)
{
    int count = 0;
    const WavEntry *entry = &slotTable[slot];
    for (int i = 0; i < entryCount[slot]; i++, entry = entry->next)
        count += entryWritten(entry, i);
    return count;
}

// Write the entry's lines at out. A mark other than ' ' or '*' is written
// as ' ' (the entry is not the current one) and counted in blankedMarks.
static char *putEntry(char *out, const WavEntry *entry)
{
    char mark = entryMark(entry);
    if (mark != ' ' && mark != '*') {
        blankedMarks++;
        mark = ' ';
    }
    *out++ = mark;
    out = putLine(out, nameOf(entry), fieldLength(nameOf(entry), MARK_NAME_SIZE - 1));
    out = putLine(out, entry->path, fieldLength(entry->path, PATH_SIZE) - homePathCut(entry));
    return putLine(out, entry->description, fieldLength(entry->description, DESCRIPTION_SIZE));
}

// Read data back as loadWavList would and compare it with the database:
// true only when the next start takes the file and finds every entry as
// it is now (a bad mark reads back as the blank it is written as).
static bool readsBack(const char *data, size_t size, char *why, size_t whySize)
{
    if (additionalEntryCount() > MAX_ADDITIONAL_ENTRIES) {
        snprintf(why, whySize, "it holds %d added sounds; at most %d can be read back",
                 additionalEntryCount(), MAX_ADDITIONAL_ENTRIES);
        return false;
    }
    DataFile in = { fmemopen(const_cast<char *>(data), size, "rb"), false };
    if (in.file == nullptr) {
        snprintf(why, whySize, "Not enough memory");
        return false;
    }
    char line[FIRST_LINE_CAPACITY + 1];
    bool same = true;
    int s = 0;
    int i = 0;
    for (s = 0; s < slotCount && same; s++) {
        readDataLine(&in, line, FIRST_LINE_CAPACITY);
        const WavEntry *entry = &slotTable[s];
        int written = writtenEntryCount(s);
        int compared = 0;
        for (i = 0; same && i < entryCount[s]; i++, entry = entry->next) {
            if (!entryWritten(entry, i))
                continue;
            WavEntry back;
            char mark = entryMark(entry) == '*' ? '*' : ' ';
            same = (line[0] == ' ' || line[0] == '*') && readEntryLines(&in, &back, line) &&
                   entryMark(&back) == mark && strcmp(entryName(&back), nameOf(entry)) == 0 &&
                   strcmp(back.path, entry->path) == 0 && strcmp(back.description, entry->description) == 0;
            if (!same)
                break;
            readDataLine(&in, line, FIRST_LINE_CAPACITY);
            bool lastEntry = ++compared == written;
            if (line[0] == ']') {
                same = lastEntry;
                break;
            }
            same = !lastEntry;
        }
        if (!same)
            break;
    }
    fclose(in.file);
    if (!same)
        snprintf(why, whySize, "sound %02d, entry %d would not read back as it is", slotSoundNumber(s), i);
    return same;
}

WavListSave writeWavList(char *why, size_t whySize)
{
    why[0] = '\0';
    blankedMarks = 0;
    leftOutEntries = 0;
    if (pendingKeep && !keepRejectedList()) {
        // The rejected file is the only copy of what the user had.
        snprintf(why, whySize, "%s", keptWhy);
        return WAV_LIST_NOT_KEPT;
    }
    size_t size = listTailSize;
    for (int s = 0; s < slotCount; s++) {
        const WavEntry *entry = &slotTable[s];
        for (int i = 0; i < entryCount[s]; i++, entry = entry->next)
            size += entryWritten(entry, i) ? entryBytes(entry) : 0;
        size += 1 + LINE_END_LENGTH;
    }

    char *data = new (std::nothrow) char[size];
    if (data == nullptr) {
        snprintf(why, whySize, "Not enough memory");
        return WAV_LIST_NOT_WRITTEN;
    }
    char *out = data;
    for (int s = 0; s < slotCount; s++) {
        const WavEntry *entry = &slotTable[s];
        for (int i = 0; i < entryCount[s]; i++, entry = entry->next) {
            // One entry the reader could not take back must not cost the
            // whole save: it is left out, and counted.
            if (entryWritten(entry, i))
                out = putEntry(out, entry);
            else
                leftOutEntries++;
        }
        out = putLine(out, "]", 1);
    }
    // What followed the last block when the list was read, as it was.
    if (listTailSize > 0)
        memcpy(out, listTail, listTailSize);
    WavListSave result = WAV_LIST_SAVED;
    if (!readsBack(data, size, why, whySize)) {
        result = WAV_LIST_UNREADABLE;
    } else {
        char target[HOME_DIR_SIZE + 16];
        snprintf(target, sizeof target, "%swavlist.dat", homeDir);
        if (!writeFileAtomically(target, data, size, why, whySize))
            result = WAV_LIST_NOT_WRITTEN;
    }
    delete[] data;
    return result;
}
