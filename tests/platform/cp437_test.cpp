// The CP437 glyph table against sources of its own: glibc's IBM437
// converter for the printable codes, and the PC's screen glyphs written out
// below for the codes that converter maps to control characters.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <string.h>

namespace {

// The code point iconv gives for one IBM437 byte, or -1.
long iconvIbm437(unsigned char code)
{
    iconv_t cd = iconv_open("UTF-32LE", "IBM437");
    if (cd == (iconv_t)-1)
        return -1;
    char in[1] = { (char)code };
    unsigned char out[8];
    char *inPtr = in, *outPtr = (char *)out;
    size_t inLeft = 1, outLeft = sizeof out;
    size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (done == (size_t)-1 || sizeof out - outLeft != 4)
        return -1;
    return (long)out[0] | (long)out[1] << 8 | (long)out[2] << 16 | (long)out[3] << 24;
}

// One UTF-8 character at *p; moves p past it.
unsigned long nextUtf8(const char **p)
{
    const unsigned char *s = (const unsigned char *)*p;
    unsigned long c;
    int more;
    if (s[0] < 0x80) {
        c = s[0];
        more = 0;
    } else if (s[0] < 0xE0) {
        c = s[0] & 0x1F;
        more = 1;
    } else {
        c = s[0] & 0x0F;
        more = 2;
    }
    for (int i = 1; i <= more; i++)
        c = c << 6 | (s[i] & 0x3F);
    *p += 1 + more;
    return c;
}

// What the PC shows for codes 0-31 (0 is a blank cell) and 127, as
// printed in the IBM PC's character chart.
const char SCREEN_GLYPHS_0_31[] = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
const char SCREEN_GLYPH_127[] = "⌂";

TEST(Cp437Glyphs, PrintableCodesAreIconvsIbm437)
{
    ASSERT_EQ(iconvIbm437('A'), 'A') << "no IBM437 converter in this C library";
    for (int code = 0x20; code < 0x100; code++) {
        if (code == 0x7F)
            continue;
        EXPECT_EQ((long)CP437_UNICODE[code], iconvIbm437((unsigned char)code)) << "code " << code;
    }
}

TEST(Cp437Glyphs, ControlCodesShowThePcScreenGlyphs)
{
    const char *p = SCREEN_GLYPHS_0_31;
    for (int code = 0; code < 0x20; code++)
        EXPECT_EQ(CP437_UNICODE[code], nextUtf8(&p)) << "code " << code;
    EXPECT_EQ(*p, '\0');
    p = SCREEN_GLYPH_127;
    EXPECT_EQ(CP437_UNICODE[0x7F], nextUtf8(&p));
}

}  // namespace
