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

// ---- The UTF-8 codec ------------------------------------------------------

struct Utf8Case {
    const char *bytes;        // what is decoded
    Utf8Answer answer;        // decodeUtf8's answer
    int used;                 // the bytes it takes
    unsigned long codePoint;  // for a character
};

// clang-format off
const Utf8Case UTF8_CASES[] = {
    // Characters of every length.
    { "A", UTF8_CHARACTER, 1, 0x41 },
    { "\xC3\xA9", UTF8_CHARACTER, 2, 0xE9 },
    { "\xE2\x95\x94", UTF8_CHARACTER, 3, 0x2554 },
    { "\xF0\x9F\x98\x80", UTF8_CHARACTER, 4, 0x1F600 },
    { "\xF4\x8F\xBF\xBF", UTF8_CHARACTER, 4, 0x10FFFF },
    // Overlong forms, surrogates, beyond U+10FFFF: no characters.
    { "\xC0\x80", UTF8_INVALID, 1, 0 },
    { "\xC1\x81", UTF8_INVALID, 1, 0 },
    { "\xE0\x80\x80", UTF8_INVALID, 1, 0 },
    { "\xF0\x80\x80\x80", UTF8_INVALID, 1, 0 },
    { "\xED\xA0\x80", UTF8_INVALID, 1, 0 },
    { "\xF4\x90\x80\x80", UTF8_INVALID, 1, 0 },
    { "\xF5\x80\x80\x80", UTF8_INVALID, 1, 0 },
    // A stray continuation, a character cut by a byte that cannot go on.
    { "\x80", UTF8_INVALID, 1, 0 },
    { "\xC3" "A", UTF8_INVALID, 1, 0 },
    { "\xE2\x95" "A", UTF8_INVALID, 2, 0 },
    // A start that the end of the bytes cuts short.
    { "\xC3", UTF8_PARTIAL, 1, 0 },
    { "\xE2\x95", UTF8_PARTIAL, 2, 0 },
};
// clang-format on

TEST(Utf8Codec, DecodesByTheStrictRules)
{
    for (const Utf8Case &c : UTF8_CASES) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        unsigned long codePoint = 0;
        int used = -1;
        EXPECT_EQ(decodeUtf8((const unsigned char *)c.bytes, strlen(c.bytes), &codePoint, &used), c.answer);
        EXPECT_EQ(used, c.used);
        if (c.answer == UTF8_CHARACTER) {
            EXPECT_EQ(codePoint, c.codePoint);
        }
    }
}

// Every CP437 letter survives the trip to UTF-8 and back; the names DOS
// shows and the keys typed are read by the same rules, so an overlong
// form is no letter in either.
TEST(Utf8Codec, EveryCodeGoesToUtf8AndBack)
{
    for (int code = 0x20; code < 0x100; code++) {
        char text[2] = { (char)code, '\0' };
        char utf8[8];
        char back[4];
        ASSERT_TRUE(cp437ToUtf8(text, utf8, sizeof utf8)) << code;
        unsigned long codePoint = 0;
        int used = 0;
        ASSERT_EQ(decodeUtf8((const unsigned char *)utf8, strlen(utf8), &codePoint, &used), UTF8_CHARACTER);
        EXPECT_EQ(used, (int)strlen(utf8));
        ASSERT_TRUE(utf8ToCp437(utf8, back, sizeof back)) << code;
        EXPECT_EQ((unsigned char)back[0], code);
    }
    char out[8];
    EXPECT_FALSE(utf8ToCp437("\xC1\x81", out, sizeof out));      // overlong 'A'
    EXPECT_FALSE(utf8ToCp437("a\tb", out, sizeof out));          // a control character
    EXPECT_FALSE(utf8ToCp437("\xE2\x82\xAC", out, sizeof out));  // the euro sign: not in CP437
    EXPECT_FALSE(cp437ToUtf8("\x82\x82", out, 4));               // does not fit
}

}  // namespace
