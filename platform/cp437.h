// Code page 437, the PC's character set, and its Unicode equivalents:
// the screen model holds CP437 bytes, the terminal shows Unicode (or,
// in a locale without UTF-8, ASCII and the terminal's line drawing set).
#ifndef TK_PLATFORM_CP437_H
#define TK_PLATFORM_CP437_H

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

#endif
