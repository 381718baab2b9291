// The file picker: a box over the screen that lists one host folder's
// folders and sound files (long names with each file's length, rate and
// channels, read from the headers of the rows shown) for the user to
// choose from: Up/Down/PgUp/PgDn/Home/End move, letters jump to a name
// (type-ahead), Enter opens a folder or takes the file, Backspace goes to
// the parent, Space or Ins marks a file (Enter then takes every marked
// one), Esc leaves with nothing chosen. The screen under the box is put
// back as it was in every case.
#ifndef TK_UI_FILE_PICKER_H
#define TK_UI_FILE_PICKER_H

#include <stddef.h>

#include "platform/dos_folder.h"
#include "platform/host_files.h"
#include "ui/geometry.h"

// Where the box stands, clear of the rows a terminal one row short may
// leave out (2 and 24) with its shadow.
constexpr Box PICKER_BOX = { 4, 3, 76, 22 };
// The rows of names inside it.
const int PICKER_ROWS = 14;

// The files the user took.
struct PickedFiles {
    char folder[HOST_PATH_SIZE];  // the host folder they are in (UTF-8, no closing '/')
    FolderEntry *files;           // count of them in list order, malloc'd
    int count;
};

// Show the picker on the host folder folder (size bytes; when it cannot
// be read, on $HOME, then on "/") until the user takes files or leaves.
// folder gets the folder the picker was left in, for the next time. True
// with picked filled (freePickedFiles) when files were taken; false on
// Esc, or when no folder could be read (told in a message).
bool pickSoundFiles(char *folder, size_t size, PickedFiles *picked);
// Free what pickSoundFiles gave; picked is empty afterwards.
void freePickedFiles(PickedFiles *picked);

#endif
