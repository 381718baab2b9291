// The file picker's list: sorting, the scrolling window, type-ahead and
// marks over the rows of one folder.
#include "ui/picker_list.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "platform/text.h"

// Holds one folder's rows as a sorted array, with the cursor, the first visible row, the number of
// marks and the letters typed so far. initPickerList has to run first, because loadPickerList
// frees whatever array the list already points to before it puts the new one in. Once loaded, key
// moves and type-ahead both end in setPickerCursor, which keeps the cursor inside the visible
// rows. Headers are read row by row on request, and toggleMark goes by what that reading found.
static const char PARENT_NAME[] = "..";

// The group a row sorts in: the parent, the folders, the files.
static int groupOf(const PickerEntry *entry)
{
    // Tested before the folder flag, because the ".." row carries that flag too and would
    // otherwise sort among the folders.
    if (strcmp(entry->file.name, PARENT_NAME) == 0)
        return 0;
    return entry->file.folder ? 1 : 2;
}

static unsigned char upperAscii(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? (unsigned char)(c - 32) : c;
}

// strcmp without regard to ASCII case.
static int compareNoCase(const char *a, const char *b)
{
    for (;; a++, b++) {
        unsigned char x = upperAscii((unsigned char)*a);
        unsigned char y = upperAscii((unsigned char)*b);
        // Equal bytes end the loop only at the terminator. A name that is the start of another
        // meets its 0 first and sorts before it: "AB" before "ABC".
        if (x != y || x == '\0')
            return x < y ? -1 : (x > y ? 1 : 0);
    }
}

static int compareEntries(const void *a, const void *b)
{
    const PickerEntry *x = (const PickerEntry *)a;
    const PickerEntry *y = (const PickerEntry *)b;
    int group = groupOf(x) - groupOf(y);
    if (group != 0)
        return group;
    int byName = compareNoCase(x->file.name, y->file.name);
    // Names that differ only in case fall back to strcmp, since qsort promises no order for equal
    // rows: "A.WAV" comes before "a.wav".
    return byName != 0 ? byName : strcmp(x->file.name, y->file.name);
}

void sortPickerEntries(PickerEntry *entries, int count)
{
    if (count > 1)
        qsort(entries, (size_t)count, sizeof(PickerEntry), compareEntries);
}

void initPickerList(PickerList *list, int rows)
{
    memset(list, 0, sizeof *list);
    // At least one row, or the window could never contain the cursor.
    list->rows = rows > 0 ? rows : 1;
}

bool loadPickerList(PickerList *list, const char *hostDir)
{
    FolderListing listing;
    // The list is untouched on failure, so the rows of the previous folder stay usable.
    if (!readFolder(hostDir, &listing))
        return false;
    bool root = strcmp(hostDir, "/") == 0;
    // One element more than the listing, for the ".." row; it also keeps the request above zero
    // for an empty folder.
    PickerEntry *entries = (PickerEntry *)calloc((size_t)listing.count + 1, sizeof(PickerEntry));
    if (!entries) {
        freeFolder(&listing);
        // Set after freeFolder, so that nothing done there can replace it.
        errno = ENOMEM;
        return false;
    }
    int count = 0;
    if (!root) {
        copyText(entries[0].file.name, sizeof entries[0].file.name, PARENT_NAME);
        copyText(entries[0].file.hostName, sizeof entries[0].file.hostName, PARENT_NAME);
        copyText(entries[0].file.alias, sizeof entries[0].file.alias, PARENT_NAME);
        entries[0].file.folder = true;
        count = 1;
    }
    for (int i = 0; i < listing.count; i++) {
        const FolderEntry *from = &listing.entries[i];
        if (!from->folder && !isSoundFileName(from->name))
            continue;
        entries[count].file = *from;
        count++;
    }
    freeFolder(&listing);
    sortPickerEntries(entries, count);
    // The old rows go only here, when no later step can fail.
    free(list->entries);
    copyText(list->folder, sizeof list->folder, hostDir);
    // "/a/b/" is listed as "/a/b".
    size_t length = strlen(list->folder);
    while (length > 1 && list->folder[length - 1] == '/')
        list->folder[--length] = '\0';
    list->entries = entries;
    list->count = count;
    list->cursor = 0;
    list->top = 0;
    list->marked = 0;
    list->typed[0] = '\0';
    // Enter at once opens the first folder or takes the first file, not "..".
    if (!root && count > 1)
        list->cursor = 1;
    return true;
}

void freePickerList(PickerList *list)
{
    // rows and folder are kept, so the list can be loaded again without initPickerList.
    free(list->entries);
    list->entries = nullptr;
    list->count = 0;
    list->cursor = 0;
    list->top = 0;
    list->marked = 0;
}

// The highest first row: the last page shows the last rows whole.
static int lastTop(const PickerList *list)
{
    int top = list->count - list->rows;
    return top > 0 ? top : 0;
}

void setPickerCursor(PickerList *list, int index)
{
    // The upper limit comes first: an empty list gives -1 here, which the next test raises to 0. A
    // cursor of 0 therefore does not prove that there is a row.
    if (index > list->count - 1)
        index = list->count - 1;
    if (index < 0)
        index = 0;
    list->cursor = index;
    if (list->cursor < list->top)
        list->top = list->cursor;
    // Scrolls just far enough: with 14 rows and top 0, cursor 14 gives top 1.
    if (list->cursor >= list->top + list->rows)
        list->top = list->cursor - list->rows + 1;
    if (list->top > lastTop(list))
        list->top = lastTop(list);
}

void movePickerCursor(PickerList *list, PickerMove move)
{
    list->typed[0] = '\0';
    // A page is one row short of the window, so one row of the old page stays in view.
    int page = list->rows > 1 ? list->rows - 1 : 1;
    switch (move) {
    case PICK_UP:
        setPickerCursor(list, list->cursor - 1);
        break;
    case PICK_DOWN:
        setPickerCursor(list, list->cursor + 1);
        break;
    case PICK_PAGE_UP:
        // The window moves by a page and the cursor with it.
        list->top = list->top - page > 0 ? list->top - page : 0;
        setPickerCursor(list, list->cursor - page);
        break;
    case PICK_PAGE_DOWN:
        // Moving top by the same amount keeps the cursor on its screen row: with 14 rows and 40
        // entries, top 0 and cursor 5 become 13 and 18. Near the end top stops at lastTop while
        // the cursor goes on to the last row.
        list->top = list->top + page < lastTop(list) ? list->top + page : lastTop(list);
        setPickerCursor(list, list->cursor + page);
        break;
    case PICK_FIRST:
        setPickerCursor(list, 0);
        break;
    case PICK_LAST:
        setPickerCursor(list, list->count - 1);
        break;
    }
}

static bool startsWithNoCase(const char *name, const char *start)
{
    for (; *start; start++, name++)
        if (*name == '\0' || upperAscii((unsigned char)*name) != upperAscii((unsigned char)*start))
            return false;
    return true;
}

// The first row from row from on (round to the top when wrap) whose name
// starts with start, or -1.
static int findStart(const PickerList *list, const char *start, int from, bool wrap)
{
    for (int n = 0; n < list->count; n++) {
        int i = from + n;
        if (i >= list->count) {
            if (!wrap)
                return -1;
            // One subtraction is enough, as from is at most count: with 5 rows and the cursor on
            // row 4, the search starts at 5, which becomes row 0.
            i -= list->count;
        }
        if (startsWithNoCase(list->entries[i].file.name, start))
            return i;
    }
    return -1;
}

bool typeAhead(PickerList *list, char letter, long tick)
{
    size_t length = strlen(list->typed);
    // Starts afresh after a pause, or when the buffer has no room for another letter and its
    // terminator.
    if (length > 0 && (tick - list->typedTick > TYPE_AHEAD_TICKS || length + 2 > sizeof list->typed))
        length = 0;
    list->typed[length] = letter;
    list->typed[length + 1] = '\0';
    list->typedTick = tick;
    int found = findStart(list, list->typed, 0, false);
    if (found < 0) {
        // The letter alone, from the row after the cursor on.
        char alone[2] = { letter, '\0' };
        // Repeating a letter steps through its names: "s" then "s" makes "ss", and if no name
        // starts so, the next "s" row after the cursor is taken. The cursor's own row is tried
        // last.
        found = findStart(list, alone, list->cursor + 1, true);
        copyText(list->typed, sizeof list->typed, alone);
    }
    if (found < 0)
        return false;
    setPickerCursor(list, found);
    return true;
}

bool toggleMark(PickerList *list)
{
    if (list->count == 0)
        return false;
    PickerEntry *entry = &list->entries[list->cursor];
    // A file whose header has not been read yet can be marked; only one already found unreadable
    // is refused.
    if (entry->file.folder || entry->facts == FACTS_NOT_SOUND)
        return false;
    entry->marked = !entry->marked;
    list->marked += entry->marked ? 1 : -1;
    return true;
}

int findPickerName(const PickerList *list, const char *name)
{
    // Unlike type-ahead, this wants the whole name with its case.
    for (int i = 0; i < list->count; i++)
        if (strcmp(list->entries[i].file.name, name) == 0)
            return i;
    return -1;
}

bool parentFolder(const char *dir, char *parent, size_t parentSize, char *child, size_t childSize)
{
    size_t length = strlen(dir);
    while (length > 1 && dir[length - 1] == '/')
        length--;
    if (length <= 1 || dir[0] != '/')
        return false;
    size_t slash = length;
    while (slash > 0 && dir[slash - 1] != '/')
        slash--;
    // slash is just past the last '/' before the child's name.
    size_t childLength = length - slash;
    // For "/a/b" slash is 3, so the child is "b" and the parent "/a". For "/a" slash is 1, and the
    // length of 1 keeps the root's own "/".
    size_t parentLength = slash > 1 ? slash - 1 : 1;
    // Both sizes are checked before anything is written, so neither buffer changes on failure.
    if (childLength + 1 > childSize || parentLength + 1 > parentSize)
        return false;
    memcpy(child, dir + slash, childLength);
    child[childLength] = '\0';
    memcpy(parent, dir, parentLength);
    parent[parentLength] = '\0';
    return true;
}

bool pickerEntryPath(const PickerList *list, int index, char *path, size_t size)
{
    if (index < 0 || index >= list->count)
        return false;
    // Built from hostName, not from the name that sorting and type-ahead use.
    return joinPath(list->folder, list->entries[index].file.hostName, path, size);
}

void readPickerFacts(PickerList *list, int index)
{
    if (index < 0 || index >= list->count)
        return;
    PickerEntry *entry = &list->entries[index];
    // Each file is tried once per load; a failure is remembered like a success.
    if (entry->file.folder || entry->facts != FACTS_UNREAD)
        return;
    char path[HOST_PATH_SIZE];
    char why[2];
    bool sound =
        pickerEntryPath(list, index, path, sizeof path) && readSoundInfo(path, &entry->info, why, sizeof why);
    // A path too long to build counts as not sound too, so that row cannot be marked.
    entry->facts = sound ? FACTS_SOUND : FACTS_NOT_SOUND;
}
