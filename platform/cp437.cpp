// Code page 437 to Unicode and back, the ASCII / line-drawing stand-ins,
// and UTF-8.
#include "platform/cp437.h"

#include <string.h>

// Row N of the code page is line N.
// clang-format off
const unsigned short CP437_UNICODE[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

// Other spellings of a few CP437 glyphs that keyboards produce.
struct Cp437Alias {
    unsigned short codePoint;
    unsigned char code;
};

// clang-format off
static const Cp437Alias CP437_ALIASES[] = {
    { 0x03B2, 0xE1 },  // Greek beta for the sharp s
    { 0x03BC, 0xE6 },  // Greek mu for the micro sign
    { 0x2126, 0xEA },  // ohm sign for omega
    { 0x2211, 0xE4 },  // n-ary sum for sigma
    { 0x2208, 0xEE },  // element of for epsilon
    { 0x00F8, 0xED },  // o with stroke for phi
    { 0x2205, 0xED },  // empty set for phi
};
// clang-format on

// ASCII stand-ins, row N of the code page on line N; rows 2-7 are ASCII.
// clang-format off
static const char *const CP437_ASCII_ROWS[16] = {
    " ooo+++o#o#mfdd*", "><|!PS-|^v><L-^v", 0, 0, 0, 0, 0, 0,
    "CueaaaaceeeiiiAA", "EaAooouuyOUcLYPf", "aiounNao?--%%!<>", "###|++++++|+++++",
    "++++-++++++++=++", "+++++++++++#####", "aBGpSsutFTOd8fen", "=+><()/~o..vn2# ",
};
// clang-format on

// VT100 line-drawing stand-ins, blank where the set has none.
// clang-format off
static const char *const CP437_ACS_ROWS[16] = {
    "       ~        ", "+,      -.+,  -.", 0, 0, 0, 0, 0, 0,
    "                ", "            }   ", "                ", "aaaxuuukkuxkjjjk",
    "mvwtqnttmlvwtqnv", "vwwmmllnnjl0    ", "   {            ", " gzy    f~~     ",
};
// clang-format on

int cp437FromUnicode(unsigned long codePoint)
{
    for (int code = 32; code < 256; code++) {
        if (CP437_UNICODE[code] == codePoint) {
            return code;
        }
    }
    for (int code = 1; code < 32; code++) {
        if (CP437_UNICODE[code] == codePoint) {
            return code;
        }
    }
    for (const Cp437Alias &alias : CP437_ALIASES) {
        if (alias.codePoint == codePoint) {
            return alias.code;
        }
    }
    return -1;
}

char cp437Ascii(unsigned char ch)
{
    if (ch >= 32 && ch < 127) {
        return (char)ch;
    }
    if (ch == 127) {
        return '^';
    }
    return CP437_ASCII_ROWS[ch >> 4][ch & 15];
}

char cp437LineDrawing(unsigned char ch)
{
    const char *row = CP437_ACS_ROWS[ch >> 4];
    if (!row || row[ch & 15] == ' ') {
        return 0;
    }
    return row[ch & 15];
}

// ---- UTF-8 ------------------------------------------------------------

// One row per lead byte range: how many bytes the character has, the bits
// the lead byte gives, and the range of the second byte (which shuts out
// overlong forms, surrogates and code points above U+10FFFF).
struct Utf8Lead {
    unsigned char first, last;  // lead bytes
    int size;                   // bytes in all
    unsigned char mask;         // bits of the lead byte that count
    unsigned char low, high;    // allowed second byte
};

// clang-format off
static const Utf8Lead UTF8_LEADS[] = {
    { 0xC2, 0xDF, 2, 0x1F, 0x80, 0xBF },
    { 0xE0, 0xE0, 3, 0x0F, 0xA0, 0xBF },  // no overlong 3-byte form
    { 0xE1, 0xEC, 3, 0x0F, 0x80, 0xBF },
    { 0xED, 0xED, 3, 0x0F, 0x80, 0x9F },  // no surrogate
    { 0xEE, 0xEF, 3, 0x0F, 0x80, 0xBF },
    { 0xF0, 0xF0, 4, 0x07, 0x90, 0xBF },  // no overlong 4-byte form
    { 0xF1, 0xF3, 4, 0x07, 0x80, 0xBF },
    { 0xF4, 0xF4, 4, 0x07, 0x80, 0x8F },  // nothing above U+10FFFF
};
// clang-format on

Utf8Answer decodeUtf8(const unsigned char *bytes, size_t length, unsigned long *codePoint, int *used)
{
    *used = 1;
    if (length == 0) {
        *used = 0;
        return UTF8_PARTIAL;
    }
    if (bytes[0] < 0x80) {
        *codePoint = bytes[0];
        return UTF8_CHARACTER;
    }
    const Utf8Lead *lead = nullptr;
    for (const Utf8Lead &row : UTF8_LEADS) {
        if (bytes[0] >= row.first && bytes[0] <= row.last) {
            lead = &row;
        }
    }
    if (!lead) {
        return UTF8_INVALID;
    }
    unsigned long c = bytes[0] & lead->mask;
    for (int i = 1; i < lead->size; i++) {
        if ((size_t)i >= length) {
            *used = (int)length;
            return UTF8_PARTIAL;
        }
        unsigned char low = i == 1 ? lead->low : 0x80;
        unsigned char high = i == 1 ? lead->high : 0xBF;
        if (bytes[i] < low || bytes[i] > high) {
            *used = i;
            return UTF8_INVALID;
        }
        c = (c << 6) | (bytes[i] & 0x3F);
    }
    *codePoint = c;
    *used = lead->size;
    return UTF8_CHARACTER;
}

int encodeUtf8(unsigned long codePoint, char *out)
{
    unsigned long c = codePoint;
    if (c < 0x80) {
        out[0] = (char)c;
        return 1;
    }
    if (c < 0x800) {
        out[0] = (char)(0xC0 | (c >> 6));
        out[1] = (char)(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = (char)(0xE0 | (c >> 12));
        out[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        out[2] = (char)(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = (char)(0xF0 | (c >> 18));
    out[1] = (char)(0x80 | ((c >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((c >> 6) & 0x3F));
    out[3] = (char)(0x80 | (c & 0x3F));
    return 4;
}

bool cp437ToUtf8(const char *text, char *out, size_t size)
{
    size_t n = 0;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        char bytes[4];
        size_t len = (size_t)encodeUtf8(*p < 0x80 ? *p : CP437_UNICODE[*p], bytes);
        if (n + len + 1 > size) {
            return false;
        }
        memcpy(out + n, bytes, len);
        n += len;
    }
    if (size == 0) {
        return false;
    }
    out[n] = '\0';
    return true;
}

bool utf8ToCp437(const char *text, char *out, size_t size)
{
    const unsigned char *p = (const unsigned char *)text;
    size_t left = strlen(text);
    size_t n = 0;
    while (left > 0) {
        unsigned long c;
        int used;
        if (decodeUtf8(p, left, &c, &used) != UTF8_CHARACTER) {
            return false;
        }
        int code = c < 0x80 ? (int)c : cp437FromUnicode(c);
        if (code < 0x20 || n + 2 > size) {
            return false;
        }
        out[n++] = (char)code;
        p += used;
        left -= (size_t)used;
    }
    if (size == 0) {
        return false;
    }
    out[n] = '\0';
    return true;
}
