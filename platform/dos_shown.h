// Paths as the user is shown them. Tonekiln keeps DOS paths
// ("C:\home\me\snd\growl.wav"), but the user knows the host's: a DOS path
// is shown in its host form, in code page 437, the home directory as "~"
// ("~/snd/growl.wav"), and the DOS paths inside a message (a reason tkins
// or a writer gave) are put in that form too.
#ifndef TK_PLATFORM_DOS_SHOWN_H
#define TK_PLATFORM_DOS_SHOWN_H

#include <stddef.h>

// The host form of dosPath into out (size bytes), home (null or empty for
// none) as "~"; a host path ("/...") stays as it is. A folder on the way
// that is not there keeps its name as written. False, and dosPath copied
// as it is (cut at size), when its drive is not mounted, or its host form
// does not fit size or has letters code page 437 lacks.
bool hostFormOf(const char *dosPath, const char *home, char *out, size_t size);

// The last name of dosPath's host form (hostFormOf): the long name the
// host gives the file, "growl.wav" for "C:\home\me\snd\GROWL~1.WAV". False,
// and out empty, when there is none to give.
bool hostNameOf(const char *dosPath, char *out, size_t size);

// text into out (size bytes, cut at its end) with each DOS path in it in
// its host form (hostFormOf): a drive letter and ":\" at the start of the
// text or after a blank, '(' or a quote, up to the next ": ", line end or
// the text's end.
void hostFormsInText(const char *text, const char *home, char *out, size_t size);

#endif
