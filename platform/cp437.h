// Code page 437, the PC's character set, its Unicode equivalents and the
// one UTF-8 codec of both programs: the screen model and the DOS names
// hold CP437 bytes, the terminal and the host's file names are UTF-8 (or,
// in a locale without UTF-8, ASCII and the terminal's line drawing set).
// Every UTF-8 text read (typed keys, host file names) is decoded by the
// same strict rules: no overlong form, no surrogate, nothing above
// U+10FFFF.
#ifndef TK_PLATFORM_CP437_H
#define TK_PLATFORM_CP437_H

#include <stddef.h>

// The glyph of each CP437 code as a Unicode code point. Codes 0-31 and
// 127 are the PC's screen glyphs (smileys, arrows, the house), 0 a blank.
extern const unsigned short CP437_UNICODE[256];

// The CP437 code that shows codePoint, or -1 when the code page has none.
// Printable codes come before the glyphs of 0-31, so U+0020 gives 32.
int cp437FromUnicode(unsigned long codePoint);

// An ASCII character that stands in for the CP437 code: the letter without
// its accent, '+' '-' '|' for box drawing, '#' for shades and blocks.
char cp437Ascii(unsigned char ch);

// The VT100 line-drawing character ('l' corner, 'q' line, 'x' bar, ...)
// that shows the CP437 code, or 0 when that set has nothing for it. Double
// lines come out single.
char cp437LineDrawing(unsigned char ch);

// ---- UTF-8 ------------------------------------------------------------

// What decodeUtf8 found at the start of its bytes.
enum Utf8Answer {
    UTF8_CHARACTER = 0,  // *codePoint holds the character, *used its bytes
    UTF8_INVALID = 1,    // the first *used bytes are no character: drop them
    UTF8_PARTIAL = 2,    // the start of a character that length cuts short
};

// Decode the first UTF-8 character in bytes[0..length) by the strict
// rules. *used is at least 1 for a character or an invalid start (the
// bytes up to the first that cannot continue it), length when partial.
Utf8Answer decodeUtf8(const unsigned char *bytes, size_t length, unsigned long *codePoint, int *used);

// codePoint (at most U+10FFFF) as UTF-8 in out, which has room for 4
// bytes; no NUL is added. Returns the number of bytes.
int encodeUtf8(unsigned long codePoint, char *out);

// text (code page 437; ASCII, control codes included, as it is) as UTF-8.
// False when it does not fit size.
bool cp437ToUtf8(const char *text, char *out, size_t size);

// UTF-8 text in code page 437, as DOS shows a host's long name. False
// (out undefined) when text is not UTF-8, or holds a control character or
// one CP437 lacks.
bool utf8ToCp437(const char *text, char *out, size_t size);

#endif
