// The wav list file: wavlist.dat read into the slot database at start-up
// (wav.bak when it is rejected) and written back after every add and delete.
// Nothing here paints: the answers say what happened.
#include "db/wav_list.h"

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
    (uint64_t)(SLOT_COUNT + MAX_ADDITIONAL_ENTRIES) *
        (FIRST_LINE_CAPACITY + PATH_CAPACITY + DESCRIPTION_CAPACITY + 3 * LINE_END_LENGTH) +
    (uint64_t)SLOT_COUNT * (1 + LINE_END_LENGTH);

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
    READ_MISSING,   // the file cannot be opened
    READ_REJECTED,  // a bad mark, a path that does not fit, too many entries
    READ_OUT_OF_MEMORY,
};

// Fill the slot database from the list file in the current directory,
// starting from entry 0 of every slot alone.
static ListRead readListFile(const ListFile &list)
{
    releaseAdditionalEntries();
    DataFile in = { openDosFile(list.name, "rb"), false };
    if (in.file == nullptr)
        return READ_MISSING;
    char line[FIRST_LINE_CAPACITY + 1];
    int appended = 0;
    ListRead result = READ_TAKEN;
    for (int s = 0; s < SLOT_COUNT && result == READ_TAKEN; s++) {
        readDataLine(&in, line, FIRST_LINE_CAPACITY);
        entryCount[s] = 1;
        WavEntry *current = &slotTable[s];
        while (appended < list.appendLimit) {
            if (!list.anyMark && line[0] != ' ' && line[0] != '*') {
                result = READ_REJECTED;
                break;
            }
            if (!readEntryLines(&in, current, line)) {
                result = READ_REJECTED;
                break;
            }
            readDataLine(&in, line, FIRST_LINE_CAPACITY);
            if (line[0] == ']') {
                current->next = nullptr;
                break;
            }
            current = appendEntry(s, current);
            if (current == nullptr) {
                result = READ_OUT_OF_MEMORY;
                break;
            }
            appended++;
        }
        if (result == READ_TAKEN && appended + 1 > ENTRY_LIMIT)
            result = READ_REJECTED;
    }
    fclose(in.file);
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

WavListLoad loadWavList()
{
    forgetRejectedList();
    ListRead read = readListFile(WAV_LIST_FILE);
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

int blankedMarkCount() { return blankedMarks; }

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
    for (s = 0; s < SLOT_COUNT && same; s++) {
        readDataLine(&in, line, FIRST_LINE_CAPACITY);
        const WavEntry *entry = &slotTable[s];
        for (i = 0; same; i++, entry = entry->next) {
            WavEntry back;
            char mark = entryMark(entry) == '*' ? '*' : ' ';
            same = (line[0] == ' ' || line[0] == '*') && readEntryLines(&in, &back, line) &&
                   entryMark(&back) == mark && strcmp(entryName(&back), nameOf(entry)) == 0 &&
                   strcmp(back.path, entry->path) == 0 && strcmp(back.description, entry->description) == 0;
            if (!same)
                break;
            readDataLine(&in, line, FIRST_LINE_CAPACITY);
            bool lastEntry = i + 1 == entryCount[s];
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
        snprintf(why, whySize, "sound %02d, entry %d would not read back as it is", s + 1, i);
    return same;
}

WavListSave writeWavList(char *why, size_t whySize)
{
    why[0] = '\0';
    blankedMarks = 0;
    if (pendingKeep && !keepRejectedList()) {
        // The rejected file is the only copy of what the user had.
        snprintf(why, whySize, "%s", keptWhy);
        return WAV_LIST_NOT_KEPT;
    }
    size_t size = 0;
    for (int s = 0; s < SLOT_COUNT; s++) {
        const WavEntry *entry = &slotTable[s];
        for (int i = 0; i < entryCount[s]; i++, entry = entry->next)
            size += entryBytes(entry);
        size += 1 + LINE_END_LENGTH;
    }

    char *data = new (std::nothrow) char[size];
    if (data == nullptr) {
        snprintf(why, whySize, "Not enough memory");
        return WAV_LIST_NOT_WRITTEN;
    }
    char *out = data;
    for (int s = 0; s < SLOT_COUNT; s++) {
        const WavEntry *entry = &slotTable[s];
        for (int i = 0; i < entryCount[s]; i++, entry = entry->next)
            out = putEntry(out, entry);
        out = putLine(out, "]", 1);
    }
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
