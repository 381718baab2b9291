// Completing a typed path as a shell does: "~" and "~/" stand for the
// home directory, and Tab completes the last name of the path from the
// names its folder holds. The path is a field's text in code page 437, a
// host path ("/..." or relative to the current directory) or a DOS path
// ("C:\...", any separator); the completed text keeps what was typed
// before the last name and follows it with the folder's own spelling.
#ifndef TK_PLATFORM_DOS_COMPLETE_H
#define TK_PLATFORM_DOS_COMPLETE_H

#include <stddef.h>

// Room for one name of a folder in code page 437 (the host's NAME_MAX).
const int COMPLETION_NAME_SIZE = 256;
// How many of the matching names a CompletionList keeps for the list box.
const int COMPLETION_LIST_SIZE = 64;

// One name a folder holds, as the completion sees it.
struct CompletionName {
    char name[COMPLETION_NAME_SIZE];  // code page 437
    bool folder;                      // a directory (or a link to one)
};

// The names that matched the last completion, sorted as the folder lists
// them, for the list a second Tab shows.
struct CompletionList {
    CompletionName names[COMPLETION_LIST_SIZE];
    int count;  // names held (at most COMPLETION_LIST_SIZE)
    int total;  // names that matched, also those not held
};

// What a completion did to the text.
enum CompletionAnswer {
    COMPLETION_NO_MATCH,   // no name starts so: the text is as it was
    COMPLETION_UNIQUE,     // one name: completed, a folder with its separator
    COMPLETION_SEVERAL,    // several: completed to their longest common start
    COMPLETION_TOO_LONG,   // the completed text would not fit: as it was
    COMPLETION_NO_FOLDER,  // the folder part names no folder that can be read
};

// typed with a leading "~" (alone or before '/') replaced by home; any
// other text copied as it is. False when the result does not fit size.
bool expandHome(const char *typed, const char *home, char *out, size_t size);

// The offset of the last name in typed: just past its last '/' or '\',
// or past a drive "X:"; 0 when typed is one name.
size_t lastNameOffset(const char *typed);

// Complete word from the count names: those that start with word (hidden
// names, those starting with '.', only when word does too; exact case
// first, and without regard to ASCII case when no name matches exactly).
// One match gives that name, followed by separator when it is a folder;
// several their longest common start. completed (size bytes) gets the
// result; *matches the number of names that matched. TOO_LONG when the
// result does not fit size.
CompletionAnswer completeWord(const char *word, const CompletionName *names, int count, char separator,
                              char *completed, size_t size, int *matches);

// Complete the last name of text (code page 437, at most size - 1
// characters) from the folder it names, home standing for "~". The text
// is rewritten in place when it changes; list (when not null) gets the
// names that matched. A folder added gets the separator the text already
// uses ('\' for a DOS path, else '/').
CompletionAnswer completePath(char *text, size_t size, const char *home, CompletionList *list);

#endif
