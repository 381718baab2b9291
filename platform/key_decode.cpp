// Terminal input bytes -> PC key values. A sequence is first cut out by
// the syntax of its family (CSI, SS3, the Linux console's CSI [ X), its
// modifier is taken off, and the plain form is looked up in the table;
// the modifier then picks the PC's shifted, control or alt scan code.
#include "platform/key_decode.h"

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/keys.h"

#include <string.h>

static bool utf8Input = true;
static bool linuxConsole = false;

void setKeyDecodeUtf8(bool on) { utf8Input = on; }

void setKeyDecodeLinuxConsole(bool on) { linuxConsole = on; }

const int MAX_SEQUENCE = 32;  // a longer CSI is garbage, not a key

static int extended(int scan) { return KEY_EXTENDED + scan; }

struct KeySequence {
    const char *bytes;  // the plain form, as the terminal sends it
    int key;            // character, or KEY_EXTENDED + scan code
};

#define X(scan) (KEY_EXTENDED + (scan))

// clang-format off
static const KeySequence KEY_SEQUENCES[] = {
    // F1-F4: xterm, tmux and screen (SS3), rxvt and PuTTY (CSI n~), Linux
    // console (CSI [ X, also F5), and xterm's CSI X that carries modifiers.
    { "\033OP", X(SCAN_F1) }, { "\033OQ", X(SCAN_F1 + 1) },
    { "\033OR", X(SCAN_F1 + 2) }, { "\033OS", X(SCAN_F1 + 3) },
    { "\033[11~", X(SCAN_F1) }, { "\033[12~", X(SCAN_F1 + 1) },
    { "\033[13~", X(SCAN_F1 + 2) }, { "\033[14~", X(SCAN_F1 + 3) },
    { "\033[[A", X(SCAN_F1) }, { "\033[[B", X(SCAN_F1 + 1) },
    { "\033[[C", X(SCAN_F1 + 2) }, { "\033[[D", X(SCAN_F1 + 3) },
    { "\033[[E", X(SCAN_F1 + 4) },
    { "\033[P", X(SCAN_F1) }, { "\033[Q", X(SCAN_F1 + 1) },
    { "\033[R", X(SCAN_F1 + 2) }, { "\033[S", X(SCAN_F1 + 3) },
    // F5-F12: the VT220 numbers every family uses.
    { "\033[15~", X(SCAN_F1 + 4) }, { "\033[17~", X(SCAN_F1 + 5) },
    { "\033[18~", X(SCAN_F1 + 6) }, { "\033[19~", X(SCAN_F1 + 7) },
    { "\033[20~", X(SCAN_F1 + 8) }, { "\033[21~", X(SCAN_F1 + 9) },
    { "\033[23~", X(SCAN_F11) }, { "\033[24~", X(SCAN_F12) },
    // rxvt: Shift+F3..F10 (its Shift+F1 and F2 are the codes of F11, F12).
    { "\033[25~", X(SCAN_SHIFT_F1 + 2) }, { "\033[26~", X(SCAN_SHIFT_F1 + 3) },
    { "\033[28~", X(SCAN_SHIFT_F1 + 4) }, { "\033[29~", X(SCAN_SHIFT_F1 + 5) },
    { "\033[31~", X(SCAN_SHIFT_F1 + 6) }, { "\033[32~", X(SCAN_SHIFT_F1 + 7) },
    { "\033[33~", X(SCAN_SHIFT_F1 + 8) }, { "\033[34~", X(SCAN_SHIFT_F1 + 9) },
    // Cursor keys, normal and application mode; rxvt's Shift (CSI a-d)
    // and Ctrl (SS3 a-d) forms.
    { "\033[A", X(SCAN_UP) }, { "\033[B", X(SCAN_DOWN) },
    { "\033[C", X(SCAN_RIGHT) }, { "\033[D", X(SCAN_LEFT) },
    { "\033OA", X(SCAN_UP) }, { "\033OB", X(SCAN_DOWN) },
    { "\033OC", X(SCAN_RIGHT) }, { "\033OD", X(SCAN_LEFT) },
    { "\033[a", X(SCAN_UP) }, { "\033[b", X(SCAN_DOWN) },
    { "\033[c", X(SCAN_RIGHT) }, { "\033[d", X(SCAN_LEFT) },
    { "\033Oa", X(SCAN_CTRL_UP) }, { "\033Ob", X(SCAN_CTRL_DOWN) },
    { "\033Oc", X(SCAN_CTRL_RIGHT) }, { "\033Od", X(SCAN_CTRL_LEFT) },
    // Home and End: xterm (CSI and SS3 H, F), VT220, Linux and screen
    // (1~, 4~), rxvt (7~, 8~).
    { "\033[H", X(SCAN_HOME) }, { "\033[F", X(SCAN_END) },
    { "\033OH", X(SCAN_HOME) }, { "\033OF", X(SCAN_END) },
    { "\033[1~", X(SCAN_HOME) }, { "\033[4~", X(SCAN_END) },
    { "\033[7~", X(SCAN_HOME) }, { "\033[8~", X(SCAN_END) },
    // Insert, Delete, Page Up, Page Down.
    { "\033[2~", X(SCAN_INS) }, { "\033[3~", X(SCAN_DEL) },
    { "\033[5~", X(SCAN_PGUP) }, { "\033[6~", X(SCAN_PGDN) },
    // Shift+Tab.
    { "\033[Z", X(SCAN_SHIFT_TAB) },
    // The keypad in application mode gives its characters.
    { "\033OM", KEY_ENTER }, { "\033OX", '=' }, { "\033Oj", '*' },
    { "\033Ok", '+' }, { "\033Ol", ',' }, { "\033Om", '-' },
    { "\033On", '.' }, { "\033Oo", '/' }, { "\033Op", '0' },
    { "\033Oq", '1' }, { "\033Or", '2' }, { "\033Os", '3' },
    { "\033Ot", '4' }, { "\033Ou", '5' }, { "\033Ov", '6' },
    { "\033Ow", '7' }, { "\033Ox", '8' }, { "\033Oy", '9' },
};
// clang-format on

// The Linux console: Shift+F1..F8 (looked up before the table above).
// clang-format off
static const KeySequence LINUX_SEQUENCES[] = {
    { "\033[25~", X(SCAN_SHIFT_F1) }, { "\033[26~", X(SCAN_SHIFT_F1 + 1) },
    { "\033[28~", X(SCAN_SHIFT_F1 + 2) }, { "\033[29~", X(SCAN_SHIFT_F1 + 3) },
    { "\033[31~", X(SCAN_SHIFT_F1 + 4) }, { "\033[32~", X(SCAN_SHIFT_F1 + 5) },
    { "\033[33~", X(SCAN_SHIFT_F1 + 6) }, { "\033[34~", X(SCAN_SHIFT_F1 + 7) },
};
// clang-format on

#undef X

// What a modifier makes of a key on the PC keyboard. Alt wins over Ctrl,
// Ctrl over Shift; the cursor block ignores Shift.
struct ModifiedKey {
    int scan;       // the plain key
    int shiftScan;  // with Shift
    int ctrlScan;   // with Ctrl
    int altScan;    // with Alt
};

// clang-format off
static const ModifiedKey MODIFIED_KEYS[] = {
    // F1-F12.
    { SCAN_F1, SCAN_SHIFT_F1, SCAN_CTRL_F1, SCAN_ALT_F1 },
    { SCAN_F1 + 1, SCAN_SHIFT_F1 + 1, SCAN_CTRL_F1 + 1, SCAN_ALT_F1 + 1 },
    { SCAN_F1 + 2, SCAN_SHIFT_F1 + 2, SCAN_CTRL_F1 + 2, SCAN_ALT_F1 + 2 },
    { SCAN_F1 + 3, SCAN_SHIFT_F1 + 3, SCAN_CTRL_F1 + 3, SCAN_ALT_F1 + 3 },
    { SCAN_F1 + 4, SCAN_SHIFT_F1 + 4, SCAN_CTRL_F1 + 4, SCAN_ALT_F1 + 4 },
    { SCAN_F1 + 5, SCAN_SHIFT_F1 + 5, SCAN_CTRL_F1 + 5, SCAN_ALT_F1 + 5 },
    { SCAN_F1 + 6, SCAN_SHIFT_F1 + 6, SCAN_CTRL_F1 + 6, SCAN_ALT_F1 + 6 },
    { SCAN_F1 + 7, SCAN_SHIFT_F1 + 7, SCAN_CTRL_F1 + 7, SCAN_ALT_F1 + 7 },
    { SCAN_F1 + 8, SCAN_SHIFT_F1 + 8, SCAN_CTRL_F1 + 8, SCAN_ALT_F1 + 8 },
    { SCAN_F1 + 9, SCAN_SHIFT_F1 + 9, SCAN_CTRL_F1 + 9, SCAN_ALT_F1 + 9 },
    { SCAN_F11, SCAN_SHIFT_F11, SCAN_CTRL_F11, SCAN_ALT_F11 },
    { SCAN_F12, SCAN_SHIFT_F12, SCAN_CTRL_F12, SCAN_ALT_F12 },
    // Cursor block.
    { SCAN_HOME, SCAN_HOME, SCAN_CTRL_HOME, SCAN_ALT_HOME },
    { SCAN_UP, SCAN_UP, SCAN_CTRL_UP, SCAN_ALT_UP },
    { SCAN_PGUP, SCAN_PGUP, SCAN_CTRL_PGUP, SCAN_ALT_PGUP },
    { SCAN_LEFT, SCAN_LEFT, SCAN_CTRL_LEFT, SCAN_ALT_LEFT },
    { SCAN_RIGHT, SCAN_RIGHT, SCAN_CTRL_RIGHT, SCAN_ALT_RIGHT },
    { SCAN_END, SCAN_END, SCAN_CTRL_END, SCAN_ALT_END },
    { SCAN_DOWN, SCAN_DOWN, SCAN_CTRL_DOWN, SCAN_ALT_DOWN },
    { SCAN_PGDN, SCAN_PGDN, SCAN_CTRL_PGDN, SCAN_ALT_PGDN },
    { SCAN_INS, SCAN_INS, SCAN_CTRL_INS, SCAN_ALT_INS },
    { SCAN_DEL, SCAN_DEL, SCAN_CTRL_DEL, SCAN_ALT_DEL },
    // Shift+Tab: Ctrl+Tab and Alt+Tab.
    { SCAN_SHIFT_TAB, SCAN_SHIFT_TAB, SCAN_CTRL_TAB, SCAN_ALT_TAB },
};
// clang-format on

// Modifier bits as terminals count them (the parameter m is 1 + bits).
const int MOD_SHIFT = 1;
const int MOD_ALT = 2;
const int MOD_CTRL = 4;
const int MOD_META = 8;

// Alt+letter: the letter keys row by row, left to right; each row's
// scan codes count up from its first key's.
struct LetterRow {
    const char *letters;  // the row's letters, lower case
    int firstScan;        // the scan code of Alt with its first letter
};

// clang-format off
static const LetterRow ALT_LETTER_ROWS[] = {
    { "qwertyuiop", SCAN_ALT_Q },
    { "asdfghjkl", SCAN_ALT_A },
    { "zxcvbnm", SCAN_ALT_Z },
};
// clang-format on

// Alt with the other keys the PC gives a code for.
struct AltKey {
    unsigned char ch;  // what follows the Esc
    unsigned char scan;
};

// clang-format off
static const AltKey ALT_KEYS[] = {
    { '-', SCAN_ALT_MINUS }, { '=', SCAN_ALT_EQUALS },
    { '[', SCAN_ALT_LEFT_BRACKET }, { ']', SCAN_ALT_RIGHT_BRACKET },
    { ';', SCAN_ALT_SEMICOLON }, { '\'', SCAN_ALT_QUOTE }, { '`', SCAN_ALT_BACKQUOTE },
    { '\\', SCAN_ALT_BACKSLASH }, { ',', SCAN_ALT_COMMA }, { '.', SCAN_ALT_PERIOD },
    { '/', SCAN_ALT_SLASH },
    { KEY_BACKSPACE, SCAN_ALT_BACKSPACE }, { KEY_DELETE_CHAR, SCAN_ALT_BACKSPACE },
    { KEY_ENTER, SCAN_ALT_ENTER }, { KEY_LINE_FEED, SCAN_ALT_ENTER },
    { KEY_TAB, SCAN_ALT_TAB },
};
// clang-format on

// The scan code of Alt with the letter ch (either case), -1 for any other
// character.
static int altLetterScan(unsigned char ch)
{
    if (ch >= 'A' && ch <= 'Z') {
        ch = (unsigned char)(ch - 'A' + 'a');
    }
    for (const LetterRow &row : ALT_LETTER_ROWS) {
        const char *at = ch != 0 ? strchr(row.letters, ch) : nullptr;
        if (at != nullptr) {
            return row.firstScan + (int)(at - row.letters);
        }
    }
    return -1;
}

static int applyModifier(int key, int mods)
{
    if (key < KEY_EXTENDED || mods == 0) {
        return key;
    }
    int scan = key - KEY_EXTENDED;
    for (const ModifiedKey &row : MODIFIED_KEYS) {
        if (row.scan != scan && row.shiftScan != scan) {
            continue;
        }
        if (mods & (MOD_ALT | MOD_META)) {
            return KEY_EXTENDED + row.altScan;
        }
        if (mods & MOD_CTRL) {
            return KEY_EXTENDED + row.ctrlScan;
        }
        return KEY_EXTENDED + row.shiftScan;
    }
    return key;
}

static int findSequence(const char *plain)
{
    if (linuxConsole) {
        for (const KeySequence &row : LINUX_SEQUENCES) {
            if (strcmp(row.bytes, plain) == 0) {
                return row.key;
            }
        }
    }
    for (const KeySequence &row : KEY_SEQUENCES) {
        if (strcmp(row.bytes, plain) == 0) {
            return row.key;
        }
    }
    return -1;
}

// The answer for a sequence cut out and stripped of its modifier.
static KeyDecodeAnswer lookUp(const char *plain, int mods, int length, int *key, int *used)
{
    *used = length;
    int found = findSequence(plain);
    if (found < 0) {
        return DECODE_NOT_KEY;
    }
    *key = applyModifier(found, mods);
    return DECODE_KEY;
}

// A number of at most 4 digits from text, or -1.
static int parseNumber(const char *text, int length)
{
    if (length < 1 || length > 4) {
        return -1;
    }
    int value = 0;
    for (int i = 0; i < length; i++) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Modifier bits from the parameter m, which terminals send as 1 + bits
// (2..16); any other m (1, 0, or a bad or too big number) gives no bits.
static int modifierBits(int m) { return m >= 2 && m <= 16 ? m - 1 : 0; }

// CSI: ESC [ parameters (0x30-0x3F), intermediates (0x20-0x2F), a final
// byte (0x40-0x7E). rxvt ends a numbered key with $ (Shift), ^ (Ctrl) or
// @ (Ctrl+Shift) in place of ~.
static KeyDecodeAnswer decodeCsi(const unsigned char *bytes, int length, bool final, int *key, int *used)
{
    if (length >= 3 && bytes[2] == '[') {  // the Linux console's F1-F5
        if (length < 4) {
            if (!final) {
                return DECODE_PARTIAL;
            }
            *used = length;
            return DECODE_NOT_KEY;
        }
        char plain[5] = { '\033', '[', '[', (char)bytes[3], 0 };
        return lookUp(plain, 0, 4, key, used);
    }
    int i = 2;
    while (i < length && i < MAX_SEQUENCE && bytes[i] >= 0x30 && bytes[i] <= 0x3F) {
        i++;
    }
    int paramsEnd = i;
    while (i < length && i < MAX_SEQUENCE && bytes[i] >= 0x20 && bytes[i] <= 0x2F && bytes[i] != '$') {
        i++;
    }
    if (i >= MAX_SEQUENCE) {
        *used = i;
        return DECODE_NOT_KEY;
    }
    if (i == length) {
        if (!final) {
            return DECODE_PARTIAL;
        }
        if (length == 2) {  // Alt+[ typed on its own
            *key = KEY_EXTENDED + SCAN_ALT_LEFT_BRACKET;
            *used = 2;
            return DECODE_KEY;
        }
        *used = length;
        return DECODE_NOT_KEY;
    }
    unsigned char last = bytes[i];
    if ((last < 0x40 && last != '$') || last > 0x7E) {  // broken off by another byte
        *used = i;
        return DECODE_NOT_KEY;
    }
    int total = i + 1;
    if (i != paramsEnd) {  // intermediates: nothing a key sends
        *used = total;
        return DECODE_NOT_KEY;
    }
    // Split the parameters into the first and the modifier.
    const char *params = (const char *)bytes + 2;
    int paramsLength = paramsEnd - 2;
    int firstLength = 0;
    while (firstLength < paramsLength && params[firstLength] != ';') {
        firstLength++;
    }
    int mods = 0;
    if (firstLength < paramsLength) {
        int m = parseNumber(params + firstLength + 1, paramsLength - firstLength - 1);
        if (m < 0) {
            *used = total;
            return DECODE_NOT_KEY;
        }
        mods = modifierBits(m);
    }
    char plain[16];
    if (last == '~' || last == '$' || last == '^' || last == '@') {
        int n = parseNumber(params, firstLength);
        if (n < 0) {
            *used = total;
            return DECODE_NOT_KEY;
        }
        if (last == '$') {
            mods |= MOD_SHIFT;
        } else if (last == '^') {
            mods |= MOD_CTRL;
        } else if (last == '@') {
            mods |= MOD_CTRL | MOD_SHIFT;
        }
        memcpy(plain, "\033[", 2);
        memcpy(plain + 2, params, (size_t)firstLength);
        plain[2 + firstLength] = '~';
        plain[3 + firstLength] = 0;
        return lookUp(plain, mods, total, key, used);
    }
    // A letter: no parameters, or "1;m" with the modifier.
    if (firstLength > 0 && parseNumber(params, firstLength) != 1) {
        *used = total;
        return DECODE_NOT_KEY;
    }
    char plainLetter[4] = { '\033', '[', (char)last, 0 };
    return lookUp(plainLetter, mods, total, key, used);
}

// SS3: ESC O, an optional modifier digit (older xterm: ESC O 2 P), a final.
static KeyDecodeAnswer decodeSs3(const unsigned char *bytes, int length, bool final, int *key, int *used)
{
    int i = 2;
    while (i < length && i < 4 && bytes[i] >= '0' && bytes[i] <= '9') {
        i++;
    }
    if (i == length) {
        if (!final) {
            return DECODE_PARTIAL;
        }
        if (length == 2) {  // Alt+O typed on its own
            *key = KEY_EXTENDED + altLetterScan('o');
            *used = 2;
            return DECODE_KEY;
        }
        *used = length;
        return DECODE_NOT_KEY;
    }
    if (bytes[i] < 0x40 || bytes[i] > 0x7E) {
        *used = i;
        return DECODE_NOT_KEY;
    }
    int mods = i > 2 ? modifierBits(parseNumber((const char *)bytes + 2, i - 2)) : 0;
    char plain[4] = { '\033', 'O', (char)bytes[i], 0 };
    return lookUp(plain, mods, i + 1, key, used);
}

// Esc and one more byte that is no sequence: Alt+key where the PC has a
// code for it, otherwise Esc alone (the byte is decoded next time).
static KeyDecodeAnswer decodeAlt(unsigned char ch, int *key, int *used)
{
    int scan = -1;
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
        scan = altLetterScan(ch);
    } else if (ch >= '1' && ch <= '9') {
        scan = SCAN_ALT_1 + (ch - '1');
    } else if (ch == '0') {
        scan = SCAN_ALT_1 + 9;
    } else {
        for (const AltKey &row : ALT_KEYS) {
            if (row.ch == ch) {
                scan = row.scan;
            }
        }
    }
    if (scan < 0) {
        *key = KEY_ESC;
        *used = 1;
    } else {
        *key = KEY_EXTENDED + scan;
        *used = 2;
    }
    return DECODE_KEY;
}

static KeyDecodeAnswer decodeEscape(const unsigned char *bytes, int length, bool final, int *key, int *used)
{
    if (length == 1) {
        if (!final) {
            return DECODE_PARTIAL;
        }
        *key = KEY_ESC;
        *used = 1;
        return DECODE_KEY;
    }
    if (bytes[1] == '[') {
        return decodeCsi(bytes, length, final, key, used);
    }
    if (bytes[1] == 'O') {
        return decodeSs3(bytes, length, final, key, used);
    }
    if (bytes[1] == KEY_ESC) {
        // rxvt sends Alt+key as Esc before the key's own sequence.
        if (length == 2 && !final) {
            return DECODE_PARTIAL;
        }
        if (length >= 3 && (bytes[2] == '[' || bytes[2] == 'O')) {
            KeyDecodeAnswer answer = decodeEscape(bytes + 1, length - 1, final, key, used);
            if (answer == DECODE_PARTIAL) {
                return answer;
            }
            *used += 1;
            if (answer == DECODE_KEY) {
                *key = applyModifier(*key, MOD_ALT);
            }
            return answer;
        }
        *key = KEY_ESC;
        *used = 1;
        return DECODE_KEY;
    }
    return decodeAlt(bytes[1], key, used);
}

// A character from 0x80: UTF-8 or Latin-1, then its CP437 code. The
// CP437 glyphs of the control codes are not taken from the keyboard; a
// character code page 437 lacks is the key SCAN_UNTYPABLE.
static KeyDecodeAnswer decodeHighCharacter(const unsigned char *bytes, int length, bool final, int *key,
                                           int *used)
{
    unsigned long codePoint = bytes[0];
    int size = 1;
    if (utf8Input) {
        Utf8Answer answer = decodeUtf8(bytes, (size_t)length, &codePoint, &size);
        if (answer == UTF8_PARTIAL && !final) {
            return DECODE_PARTIAL;
        }
        if (answer != UTF8_CHARACTER) {
            *used = size;
            return DECODE_NOT_KEY;
        }
    }
    *used = size;
    // C1 controls (Latin-1 0x80-0x9F) are no letters of anything.
    const unsigned long C1_END = 0xA0;
    if (codePoint < C1_END) {
        return DECODE_NOT_KEY;
    }
    int code = cp437FromUnicode(codePoint);
    *key = code < 128 ? extended(SCAN_UNTYPABLE) : code;
    return DECODE_KEY;
}

KeyDecodeAnswer decodeKey(const unsigned char *bytes, int length, bool final, int *key, int *used)
{
    *used = 0;
    if (length <= 0) {
        return DECODE_PARTIAL;
    }
    unsigned char b = bytes[0];
    if (b == KEY_ESC) {
        return decodeEscape(bytes, length, final, key, used);
    }
    if (b >= 0x80) {
        return decodeHighCharacter(bytes, length, final, key, used);
    }
    *used = 1;
    if (b == 0) {
        *key = extended(SCAN_CTRL_2);  // as the PC gives it
    } else if (b == KEY_LINE_FEED) {
        *key = KEY_ENTER;
    } else if (b == KEY_DELETE_CHAR) {
        *key = KEY_BACKSPACE;
    } else {
        *key = b;
    }
    return DECODE_KEY;
}
