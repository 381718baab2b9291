// Add: ask for a .wav file and a description, and insert the new candidate
// right after the slot's selected entry.
#include "commands/commands.h"

#include "db/data_files.h"
#include "db/slots.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/dos_complete.h"
#include "platform/dos_folder.h"
#include "platform/dos_shown.h"
#include "platform/host_files.h"
#include "platform/keys.h"
#include "platform/text.h"
#include "ui/dialogs.h"
#include "ui/file_picker.h"
#include "ui/layout.h"
#include "ui/saved_screen.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const int TYPED_PATH_CAPACITY = PATH_SIZE;                // readLine: 79 characters
static const int TYPED_DESCRIPTION_CAPACITY = DESCRIPTION_SIZE;  // 44 characters
// homeDir, the typed text and ".wav": longer than any path an entry holds.
static const int CANDIDATE_SIZE = HOME_DIR_SIZE + PATH_SIZE + 4;
// The long form of a found candidate, before it is checked against PATH_SIZE.
static const int LONG_PATH_SIZE = 1024;

// What the search for the typed file gave.
struct FoundFile {
    char path[PATH_SIZE];      // the long path of the file the candidate matched
    char name[DOS_NAME_SIZE];  // the 8.3 name findFile reported
    int tooLong;               // length of a matching candidate that did not fit, else 0
    const char *notAFile;      // what a candidate named that is no file ("a directory"), else null
};

static void setUpPathField()
{
    setWindow(12, 13, 68, 13);
    setColours(COLOUR_WHITE, COLOUR_BLUE);
    moveCursor(1, 1);
    clearToLineEnd();
}

// The path dialog's box, and the description dialog's over it.
static const Box PATH_BOX = { 10, 11, 70, 14 };
static const Box DESCRIPTION_DIALOG_BOX = { 12, 13, 72, 16 };

static void drawPathDialog()
{
    openBox(PATH_BOX, COLOUR_BLACK, COLOUR_CYAN, false);
    setWindow(13, 12, 68, 12);
    setColours(COLOUR_YELLOW, COLOUR_CYAN);
    setCursorShape(CURSOR_NORMAL);
    writeText("Enter complete path/filename of .wav file:");
    setUpPathField();
}

// Whether candidate names a file an entry can keep: found gets its long
// path and 8.3 name. A match whose long path does not fit an entry's path
// is passed over (its length goes to found->tooLong, the first time),
// never cut or shortened into aliases; what candidate names that is no
// file goes to found->notAFile when named is set.
static bool matchCandidate(const char *candidate, FoundFile *found, bool named)
{
    char name[DOS_NAME_SIZE];
    char longPath[LONG_PATH_SIZE];
    int result = findFileLong(candidate, name, longPath, sizeof longPath);
    if (result == -1) {
        if (found->notAFile == nullptr && named)
            found->notAFile = specialFileKind(candidate);
        return false;
    }
    int length = result == 0 ? (int)strlen(longPath) : LONG_PATH_SIZE;
    if (length >= PATH_SIZE) {
        if (found->tooLong == 0)
            found->tooLong = length;
        return false;
    }
    copyText(found->path, sizeof found->path, longPath);
    copyText(found->name, sizeof found->name, name);
    return true;
}

// Try typed as given, in homeDir, and both with ".wav" appended, in that
// order; blanks behind the typed text are ignored, as DOS ignores them.
// The first candidate that matches and whose long path fits an entry's
// path wins; that long path is stored, so aliases and wildcards typed are
// resolved now, once, and the entry keeps naming this file whatever
// appears beside it.
static bool findTypedFile(const char *typedText, FoundFile *found)
{
    // "~" and "~/" stand for the home directory, as in a shell.
    char typed[CANDIDATE_SIZE];
    if (!expandHome(typedText, getenv("HOME"), typed, sizeof typed)) {
        found->tooLong = LONG_PATH_SIZE;
        return false;
    }
    size_t typedLength = strlen(typed);
    while (typedLength > 0 && typed[typedLength - 1] == ' ')
        typed[--typedLength] = '\0';
    const char *prefixes[4] = { "", homeDir, "", homeDir };
    const char *suffixes[4] = { "", "", ".wav", ".wav" };
    found->tooLong = 0;
    found->notAFile = nullptr;
    for (int i = 0; i < 4; i++) {
        char candidate[CANDIDATE_SIZE];
        int made = snprintf(candidate, sizeof candidate, "%s%s%s", prefixes[i], typed, suffixes[i]);
        if (made < 0 || (size_t)made >= sizeof candidate)
            continue;  // a cut name could be another file's
        // Nothing typed names nothing, not the home directory.
        if (matchCandidate(candidate, found, typedLength > 0))
            return true;
    }
    return false;
}

// The list is full: wavlist.dat holds at most MAX_ADDITIONAL_ENTRIES added
// sounds, and one more would make the next start reject it.
static void tellListFull()
{
    showErrorNotice("ERROR: No room for another sound!", "Delete one first.     Press any key");
}

static void tellPathTooLong(int length)
{
    char detail[64];
    if (length >= LONG_PATH_SIZE)
        snprintf(detail, sizeof detail, "Its full path has over %d characters; %d fit.", LONG_PATH_SIZE - 1,
                 PATH_SIZE - 1);
    else
        snprintf(detail, sizeof detail, "Its full path has %d characters; %d fit.", length, PATH_SIZE - 1);
    showMessage("The file was found, but its path is too long.", detail,
                "Move it to a folder with a shorter path.");
}

// The field holds 79 characters and more were typed (or pasted).
static void tellTypedPathTooLong()
{
    char detail[64];
    snprintf(detail, sizeof detail, "The field holds %d characters; nothing was looked for.",
             TYPED_PATH_CAPACITY - 1);
    showMessage("The path typed is longer than the field.", detail,
                "Use ~/ for your home, or Tab to complete a name.");
}

// Whether text holds a control character: a line end or Ctrl-Z would
// break the list's line it is written in, and any of them would reach the
// screen as a control rather than a letter.
static bool holdsControl(const char *text)
{
    for (; *text != '\0'; text++) {
        if ((unsigned char)*text < ' ')
            return true;
    }
    return false;
}

// The found file's name holds a control character (a wildcard reaches
// such a name): shown with '?' for each.
static void tellControlCharacter(const char *path)
{
    char shown[HOST_PATH_SIZE];
    hostFormOf(path, getenv("HOME"), shown, sizeof shown);
    for (char *c = shown; *c != '\0'; c++) {
        if ((unsigned char)*c < ' ')
            *c = '?';
    }
    showMessage("The file's name holds a control character (shown as ?):", shown,
                "Tonekiln cannot keep such a name: rename the file first.");
}

bool roomForEntry()
{
    if (additionalEntryCount() < MAX_ADDITIONAL_ENTRIES)
        return true;
    tellListFull();
    return false;
}

bool askDescription(const char *name, const char *initial, char *description)
{
    SavedScreen saved;
    saveBoxArea(&saved, DESCRIPTION_DIALOG_BOX);

    openBox(DESCRIPTION_DIALOG_BOX, COLOUR_BLACK, COLOUR_MAGENTA, false);
    setWindow(15, 14, 70, 14);
    setColours(COLOUR_YELLOW, COLOUR_MAGENTA);
    setCursorShape(CURSOR_NORMAL);
    writeFormatted(initial ? "Enter a description for %s:" : "Enter a description for %s (CR for none):",
                   name);

    setWindow(14, 15, 59, 15);
    setColours(COLOUR_WHITE, COLOUR_BLUE);
    moveCursor(1, 1);
    clearToLineEnd();
    char input[TYPED_DESCRIPTION_CAPACITY + 2];
    input[0] = (char)TYPED_DESCRIPTION_CAPACITY;
    const char *typed = readLineWithText(input, initial);
    copyText(description, DESCRIPTION_SIZE, typed ? typed : "");

    restoreArea(&saved);
    setCursorShape(CURSOR_HIDDEN);
    return typed != nullptr;
}

static void tellOutOfMemory()
{
    static const Box OUT_OF_MEMORY_BOX = { 30, 8, 60, 16 };
    const char *lines[6] = {
        "Insufficient Memory to add",
        "       to Database",
        "RUN again and delete some",
        "     other sounds",
        nullptr,
        "      Press any key",
    };
    showNotice(OUT_OF_MEMORY_BOX, lines, 6, nullptr);
}

AddResult insertNewEntry(int slot, int cursor, const char *name, const char *path, const char *description)
{
    // The list could not be saved with it (and its file not be found again).
    if (holdsControl(name) || holdsControl(path) || holdsControl(description)) {
        tellControlCharacter(path);
        return ADD_NOT_ADDED;
    }
    WavEntry *entry = allocateEntry();
    if (entry == nullptr) {
        tellOutOfMemory();
        return ADD_OUT_OF_MEMORY;
    }
    entry->markName[0] = ' ';
    copyText(entry->markName + 1, sizeof entry->markName - 1, name);
    copyText(entry->path, sizeof entry->path, path);
    copyText(entry->description, sizeof entry->description, description);
    insertEntryAfter(slot, cursor, entry);
    return ADD_DONE;
}

// ---- Files taken in the picker ---------------------------------------

// The folder the picker opens on: where it was left last ($HOME at first).
static char pickerFolder[HOST_PATH_SIZE];
// What the add prompt's Tab took in the picker, until the prompt ends.
static PickedFiles picked;
static bool pickedWaiting = false;

// The Tab of the add prompt: on an empty field the picker, whose files end
// the prompt as Enter does; else the completion of the name typed.
static void pickOrCompleteOnTab(char *text, size_t size, int tabs)
{
    if (text[0] != '\0') {
        completePathOnTab(text, size, tabs);
        return;
    }
    if (pickSoundFiles(pickerFolder, sizeof pickerFolder, &picked)) {
        pickedWaiting = true;
        pushBackKey(KEY_ENTER);
    }
}

// The description a taken file starts with: its long name without its
// extension, cut to the field.
static void defaultDescription(const char *name, char *description)
{
    char text[FOLDER_NAME_SIZE];
    copyText(text, sizeof text, name);
    char *dot = strrchr(text, '.');
    if (dot && dot != text)
        *dot = '\0';
    copyText(description, DESCRIPTION_SIZE, text);
}

// The file the picker took, folder (a host folder) and file in it, checked
// as a typed path is: the same search (matchCandidate: its long path, the
// 79-character rule, its 8.3 name), control characters refused, and the
// file found the one taken. Each refusal is told.
static bool checkTakenFile(const char *folder, const FolderEntry *file, FoundFile *found)
{
    found->tooLong = 0;
    found->notAFile = nullptr;
    // The path as it would be typed, in code page 437; a name holding a
    // wildcard is named by its 8.3 alias, which holds none.
    char shownFolder[LONG_PATH_SIZE];
    char path[LONG_PATH_SIZE];
    const char *name = strpbrk(file->name, "*?") ? file->alias : file->name;
    bool fits = utf8ToCp437(folder, shownFolder, sizeof shownFolder) &&
                snprintf(path, sizeof path, "%s/%s", strcmp(shownFolder, "/") == 0 ? "" : shownFolder, name) <
                    (int)sizeof path;
    if (!fits) {
        tellPathTooLong(LONG_PATH_SIZE);
        return false;
    }
    char hostPath[HOST_PATH_SIZE];
    char foundHost[HOST_PATH_SIZE];
    if (!matchCandidate(path, found, true)) {
        if (found->tooLong > 0)
            tellPathTooLong(found->tooLong);
        else
            showMessage("The file taken is no longer there:", path, nullptr);
        return false;
    }
    if (holdsControl(found->path)) {
        tellControlCharacter(found->path);
        return false;
    }
    if (!joinPath(folder, file->hostName, hostPath, sizeof hostPath) ||
        !dosPathToHost(found->path, foundHost, sizeof foundHost) || !sameFile(hostPath, foundHost)) {
        showMessage("The file taken could not be named again:", path, "Type its path at the prompt.");
        return false;
    }
    return true;
}

// Add the files taken, each after the one added before it (the first
// after the entry at cursor), each with its description prompt holding
// its default description. A file that fails its checks is told and left
// out; Esc in a description prompt stops there (those added stay; *stopped
// set). *added gets how many were added.
static AddResult addTakenFiles(int slot, int cursor, const PickedFiles *files, int *added, bool *stopped)
{
    *added = 0;
    *stopped = false;
    for (int i = 0; i < files->count; i++) {
        if (!roomForEntry())
            break;
        FoundFile found;
        if (!checkTakenFile(files->folder, &files->files[i], &found))
            continue;
        char initial[DESCRIPTION_SIZE];
        defaultDescription(files->files[i].name, initial);
        char label[DOS_NAME_SIZE + 32];
        if (files->count > 1)
            snprintf(label, sizeof label, "%s (%d of %d)", found.name, i + 1, files->count);
        else
            copyText(label, sizeof label, found.name);
        char description[DESCRIPTION_SIZE];
        if (!askDescription(label, initial, description)) {
            *stopped = true;
            break;
        }
        AddResult result = insertNewEntry(slot, cursor + *added, found.name, found.path, description);
        if (result == ADD_OUT_OF_MEMORY)
            return result;
        if (result == ADD_DONE)
            (*added)++;
    }
    return *added > 0 ? ADD_DONE : ADD_NOT_ADDED;
}

AddResult pickWavEntries(int slot, int cursor)
{
    if (!roomForEntry())
        return ADD_NOT_ADDED;
    PickedFiles files;
    if (!pickSoundFiles(pickerFolder, sizeof pickerFolder, &files))
        return ADD_NOT_ADDED;
    int added = 0;
    bool stopped = false;
    AddResult result = addTakenFiles(slot, cursor, &files, &added, &stopped);
    freePickedFiles(&files);
    return result;
}

AddResult addWavEntry(int slot, int cursor)
{
    if (!roomForEntry())
        return ADD_NOT_ADDED;
    SavedScreen saved;
    saveBoxArea(&saved, PATH_BOX);
    drawPathDialog();

    FoundFile found;
    for (;;) {
        char input[TYPED_PATH_CAPACITY + 2];
        input[0] = (char)TYPED_PATH_CAPACITY;
        LineEditing editing = { pickOrCompleteOnTab, false, false };
        pickedWaiting = false;
        const char *typed = readLineEditing(input, nullptr, &editing);
        if (pickedWaiting) {
            // Files taken in the picker: added as they are checked; when
            // none passed its checks, the prompt asks again. Esc in a
            // description prompt ends the add, as for a typed path.
            pickedWaiting = false;
            setCursorShape(CURSOR_HIDDEN);
            int added = 0;
            bool stopped = false;
            AddResult result = addTakenFiles(slot, cursor, &picked, &added, &stopped);
            freePickedFiles(&picked);
            if (added > 0 || stopped || result == ADD_OUT_OF_MEMORY) {
                restoreArea(&saved);
                return result;
            }
            setCursorShape(CURSOR_NORMAL);
            setUpPathField();
            continue;
        }
        if (typed == nullptr) {  // Esc: the add ends without adding
            setCursorShape(CURSOR_HIDDEN);
            restoreArea(&saved);
            return ADD_NOT_ADDED;
        }
        // A path cut by the field, or one a letter was left out of, would
        // be looked for as another name.
        bool cut = editing.cut;
        bool ok = !cut && !editing.untypable && findTypedFile(typed, &found);
        if (ok && holdsControl(found.path)) {
            setCursorShape(CURSOR_HIDDEN);
            tellControlCharacter(found.path);
            setCursorShape(CURSOR_NORMAL);
            ok = false;
        } else if (cut || editing.untypable) {
            setCursorShape(CURSOR_HIDDEN);
            if (cut)
                tellTypedPathTooLong();
            else
                tellUntypableLetter();
            setCursorShape(CURSOR_NORMAL);
        } else if (!ok) {
            setCursorShape(CURSOR_HIDDEN);
            if (found.tooLong > 0)
                tellPathTooLong(found.tooLong);
            bool again = found.notAFile != nullptr ? askRetryNotAFile(typed, found.notAFile)
                                                   : askRetryWavNotFound(typed);
            if (!again) {
                restoreArea(&saved);
                return ADD_NOT_ADDED;
            }
            setCursorShape(CURSOR_NORMAL);
        }
        setUpPathField();
        if (ok)
            break;
    }

    char description[DESCRIPTION_SIZE];
    bool described = askDescription(found.name, nullptr, description);
    restoreArea(&saved);
    if (!described)
        return ADD_NOT_ADDED;
    return insertNewEntry(slot, cursor, found.name, found.path, description);
}
