// The record of a home that keeps its IWAD: the file tkhome.ini in the
// home says which IWAD the home works on, and makes every apply and
// restore go into the home's SOUNDS.WAD, a PWAD loaded over the IWAD
// (-iwad IWAD -file SOUNDS.WAD). The IWAD is only ever read. tkins writes
// the record (--init --keep-iwad, --keep-iwad DIR) as a trusted file with
// the text formatHomeRecord gives; tkins and Tonekiln read it.
// docs/doom-directory.md describes the file.
//
// The file is text, one "key=value" a line; blank lines and lines that
// start with '#' or ';' are comments, keys it does not know are passed
// over. The one key is "iwad", the IWAD's absolute host path, taken
// verbatim to the end of its line (a CR before the line feed dropped).
#ifndef TK_PLATFORM_HOME_RECORD_H
#define TK_PLATFORM_HOME_RECORD_H

#include <stddef.h>

#include "platform/host_files.h"

// The record's name in the home, and the PWAD's beside it. Macros, so that
// messages are put together from literals ("in " HOME_PWAD_NAME).
#define HOME_RECORD_NAME "tkhome.ini"
#define HOME_PWAD_NAME "SOUNDS.WAD"

// The largest record read; a larger file is refused as not a record.
const size_t HOME_RECORD_MAX_BYTES = 16384;

// What a home record holds.
struct HomeRecord {
    char iwad[HOST_PATH_SIZE];  // the IWAD's absolute host path
};

// What readHomeRecord found in a directory.
enum HomeRecordRead {
    HOME_RECORD_NONE,  // no tkhome.ini: not a home that keeps its IWAD
    HOME_RECORD_READ,  // read: record filled
    HOME_RECORD_BAD,   // there, but unreadable or without a valid iwad line (why)
};

// Read dir's tkhome.ini (host path; "" is the current directory) into
// record. HOME_RECORD_BAD comes with a one-line reason in why that names
// the file.
HomeRecordRead readHomeRecord(const char *dir, HomeRecord *record, char *why, size_t whySize);

// The record's text for an IWAD at iwad (absolute, no line end in it):
// a comment saying what the file does, then the iwad line. False when
// iwad cannot be recorded (not absolute, a line end in it) or the text does
// not fit size, with a reason in why.
bool formatHomeRecord(const char *iwad, char *text, size_t size, char *why, size_t whySize);

// The host path of name in dir ("" is the current directory) into path.
// False when it does not fit.
bool homeFilePath(const char *dir, const char *name, char *path, size_t size);

#endif
