// Terminal byte sequences -> PC key codes, for every terminal family, with
// the partial answers a sequence gives while it is still arriving.
#include "platform/key_decode.h"

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

struct KeyCase {
    const char *bytes;  // what the terminal sends
    int code;           // character code, or 0 for an extended key
    int scan;           // scan code after the 0
};

// clang-format off
static const KeyCase KEY_CASES[] = {
    // Characters; Enter, Backspace and NUL as the PC has them.
    { "a", 'a', 0 }, { "Z", 'Z', 0 }, { "\t", KEY_TAB, 0 }, { "\r", KEY_ENTER, 0 },
    { "\n", KEY_ENTER, 0 }, { "\x7f", KEY_BACKSPACE, 0 }, { "\b", KEY_BACKSPACE, 0 },
    { "\x01", 1, 0 }, { "", 0, 3 },
    // F1-F4 in every family, F5-F12.
    { "\033OP", 0, SCAN_F1 }, { "\033[11~", 0, SCAN_F1 }, { "\033[[A", 0, SCAN_F1 },
    { "\033OQ", 0, 60 }, { "\033[12~", 0, 60 }, { "\033[[B", 0, 60 },
    { "\033OR", 0, 61 }, { "\033[13~", 0, 61 }, { "\033[[C", 0, 61 },
    { "\033OS", 0, 62 }, { "\033[14~", 0, 62 }, { "\033[[D", 0, 62 },
    { "\033[15~", 0, 63 }, { "\033[[E", 0, 63 },
    { "\033[17~", 0, 64 }, { "\033[18~", 0, SCAN_F7 }, { "\033[19~", 0, 66 },
    { "\033[20~", 0, 67 }, { "\033[21~", 0, SCAN_F10 },
    { "\033[23~", 0, SCAN_F11 }, { "\033[24~", 0, SCAN_F12 },
    // Modified function keys: xterm CSI 1;m X and CSI n;m ~, old SS3 m X, rxvt.
    { "\033[1;2P", 0, SCAN_SHIFT_F1 }, { "\033[1;5P", 0, SCAN_CTRL_F1 },
    { "\033[1;3P", 0, SCAN_ALT_F1 }, { "\033[1;2S", 0, SCAN_SHIFT_F1 + 3 },
    { "\033[15;2~", 0, SCAN_SHIFT_F1 + 4 }, { "\033[21;2~", 0, SCAN_SHIFT_F1 + 9 },
    { "\033[18;5~", 0, SCAN_CTRL_F1 + 6 }, { "\033[21;5~", 0, SCAN_CTRL_F1 + 9 },
    { "\033[17;3~", 0, SCAN_ALT_F1 + 5 }, { "\033[21;3~", 0, SCAN_ALT_F1 + 9 },
    { "\033[1;7P", 0, SCAN_ALT_F1 }, { "\033[1;6Q", 0, SCAN_CTRL_F1 + 1 },
    { "\033[23;2~", 0, 135 }, { "\033[24;5~", 0, 138 }, { "\033[24;3~", 0, 140 },
    { "\033O2P", 0, SCAN_SHIFT_F1 }, { "\033O5R", 0, SCAN_CTRL_F1 + 2 },
    { "\033[11^", 0, SCAN_CTRL_F1 }, { "\033[21^", 0, SCAN_CTRL_F1 + 9 },
    { "\033[25~", 0, SCAN_SHIFT_F1 + 2 }, { "\033[34~", 0, SCAN_SHIFT_F1 + 9 },
    { "\033[23$", 0, 135 }, { "\033\033[11~", 0, SCAN_ALT_F1 },
    // Cursor keys: normal and application mode, modified, rxvt.
    { "\033[A", 0, SCAN_UP }, { "\033OA", 0, SCAN_UP }, { "\033[B", 0, SCAN_DOWN },
    { "\033OB", 0, SCAN_DOWN }, { "\033[C", 0, SCAN_RIGHT }, { "\033OC", 0, SCAN_RIGHT },
    { "\033[D", 0, SCAN_LEFT }, { "\033OD", 0, SCAN_LEFT },
    { "\033[1;2A", 0, SCAN_UP }, { "\033[1;5D", 0, 115 }, { "\033[1;5C", 0, 116 },
    { "\033[1;3B", 0, 154 }, { "\033[a", 0, SCAN_UP }, { "\033Od", 0, 115 },
    { "\033\033[A", 0, 152 },
    // Home, End, Insert, Delete, Page Up, Page Down in every family.
    { "\033[H", 0, SCAN_HOME }, { "\033OH", 0, SCAN_HOME }, { "\033[1~", 0, SCAN_HOME },
    { "\033[7~", 0, SCAN_HOME }, { "\033[F", 0, SCAN_END }, { "\033OF", 0, SCAN_END },
    { "\033[4~", 0, SCAN_END }, { "\033[8~", 0, SCAN_END },
    { "\033[2~", 0, SCAN_INS }, { "\033[3~", 0, SCAN_DEL },
    { "\033[5~", 0, SCAN_PGUP }, { "\033[6~", 0, SCAN_PGDN },
    { "\033[1;5H", 0, 119 }, { "\033[5;5~", 0, 132 }, { "\033[3;2~", 0, SCAN_DEL },
    { "\033[Z", 0, 15 },
    // Alt+key as Esc and the key.
    { "\033q", 0, SCAN_ALT_Q }, { "\033p", 0, SCAN_ALT_Q + 9 }, { "\033a", 0, SCAN_ALT_A },
    { "\033l", 0, SCAN_ALT_A + 8 }, { "\033z", 0, SCAN_ALT_Z }, { "\033m", 0, 50 },
    { "\033x", 0, SCAN_ALT_X }, { "\033X", 0, SCAN_ALT_X }, { "\0331", 0, SCAN_ALT_1 },
    { "\0330", 0, SCAN_ALT_1 + 9 }, { "\033-", 0, 130 }, { "\033\r", 0, 28 },
    // The keypad in application mode.
    { "\033OM", KEY_ENTER, 0 }, { "\033Op", '0', 0 }, { "\033Oy", '9', 0 },
    { "\033Ok", '+', 0 },
    // Typed characters outside ASCII, as their CP437 codes.
    { "\xc3\xa9", 0x82, 0 }, { "\xc3\x87", 0x80, 0 }, { "\xc2\xa3", 0x9C, 0 },
    { "\xe2\x96\x91", 0xB0, 0 }, { "\xc3\x9f", 0xE1, 0 }, { "\xce\xb2", 0xE1, 0 },
};
// clang-format on

static int expectedKey(const KeyCase &c) { return c.code ? c.code : KEY_EXTENDED + c.scan; }

// The case's bytes; the NUL case is one byte long.
static std::string bytesOf(const KeyCase &c)
{
    return c.bytes[0] ? std::string(c.bytes) : std::string(1, '\0');
}

class KeyDecodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setKeyDecodeUtf8(true);
        setKeyDecodeLinuxConsole(false);
    }
    void TearDown() override
    {
        setKeyDecodeUtf8(true);
        setKeyDecodeLinuxConsole(false);
    }

    static KeyDecodeAnswer decode(const std::string &bytes, bool final, int *key, int *used)
    {
        return decodeKey((const unsigned char *)bytes.data(), (int)bytes.size(), final, key, used);
    }
};

TEST_F(KeyDecodeTest, EverySequenceGivesItsKeyWhetherOrNotMoreMayCome)
{
    for (const KeyCase &c : KEY_CASES) {
        std::string bytes = bytesOf(c);
        for (bool final : { false, true }) {
            int key = -1, used = -1;
            EXPECT_EQ(decode(bytes, final, &key, &used), DECODE_KEY) << bytes.substr(1);
            EXPECT_EQ(key, expectedKey(c)) << bytes.substr(1);
            EXPECT_EQ(used, (int)bytes.size()) << bytes.substr(1);
        }
    }
}

// Alt with each letter, either case, against the PC's chart of the letter
// keys' scan codes in alphabetical order.
TEST_F(KeyDecodeTest, AltWithEveryLetterGivesTheScanCodeOfItsKey)
{
    const int LETTER_SCANS[26] = {
        30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
        49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
    };
    for (int i = 0; i < 26; i++) {
        for (char letter : { (char)('a' + i), (char)('A' + i) }) {
            std::string bytes = std::string("\033") + letter;
            int key = -1, used = -1;
            EXPECT_EQ(decode(bytes, true, &key, &used), DECODE_KEY) << letter;
            EXPECT_EQ(key, KEY_EXTENDED + LETTER_SCANS[i]) << letter;
            EXPECT_EQ(used, 2) << letter;
        }
    }
}

TEST_F(KeyDecodeTest, EveryPrefixOfASequenceIsPartial)
{
    for (const KeyCase &c : KEY_CASES) {
        std::string bytes = bytesOf(c);
        for (size_t n = 1; n < bytes.size(); n++) {
            int key = -1, used = -1;
            EXPECT_EQ(decode(bytes.substr(0, n), false, &key, &used), DECODE_PARTIAL)
                << bytes.substr(1) << " cut at " << n;
        }
    }
}

TEST_F(KeyDecodeTest, BackToBackSequencesDecodeInOrder)
{
    std::string stream;
    for (const KeyCase &c : KEY_CASES) {
        stream += bytesOf(c);
    }
    size_t at = 0;
    for (const KeyCase &c : KEY_CASES) {
        int key = -1, used = -1;
        ASSERT_EQ(decode(stream.substr(at), false, &key, &used), DECODE_KEY) << at;
        EXPECT_EQ(key, expectedKey(c)) << bytesOf(c).substr(1);
        at += (size_t)used;
    }
    EXPECT_EQ(at, stream.size());
}

struct SettledCase {
    const char *bytes;
    KeyDecodeAnswer answer;  // with final: nothing more came in time
    int key;
    int used;
};

// clang-format off
static const SettledCase SETTLED_CASES[] = {
    { "\033", DECODE_KEY, KEY_ESC, 1 },                   // Esc alone
    { "\033\033", DECODE_KEY, KEY_ESC, 1 },               // two Esc presses
    { "\033[", DECODE_KEY, KEY_EXTENDED + 26, 2 },        // Alt+[
    { "\033O", DECODE_KEY, KEY_EXTENDED + 24, 2 },        // Alt+O
    { "\033[1;5", DECODE_NOT_KEY, 0, 5 },                 // broken off
    { "\xc3", DECODE_NOT_KEY, 0, 1 },                     // half a UTF-8 character
    { "\033\x01", DECODE_KEY, KEY_ESC, 1 },               // Esc, then Ctrl+A on its own
    { "\033\xc3\xa9", DECODE_KEY, KEY_ESC, 1 },
};
// clang-format on

TEST_F(KeyDecodeTest, AfterTheDelayAPartialSequenceIsSettled)
{
    for (const SettledCase &c : SETTLED_CASES) {
        int key = -1, used = -1;
        EXPECT_EQ(decode(c.bytes, true, &key, &used), c.answer) << c.bytes + 1;
        if (c.answer == DECODE_KEY) {
            EXPECT_EQ(key, c.key) << c.bytes + 1;
        }
        EXPECT_EQ(used, c.used) << c.bytes + 1;
    }
    int key = 0, used = 0;
    EXPECT_EQ(decode("\033", false, &key, &used), DECODE_PARTIAL);
    EXPECT_EQ(decode("\033\033", false, &key, &used), DECODE_PARTIAL);
    EXPECT_EQ(decode("\033[1;5", false, &key, &used), DECODE_PARTIAL);
}

struct NotKeyCase {
    const char *bytes;
    int used;  // how many bytes are dropped
};

// clang-format off
static const NotKeyCase NOT_KEY_CASES[] = {
    { "\033[99~", 5 },             // no such key
    { "\033[?1;2c", 7 },           // a terminal's reply, not a key
    { "\033[E", 3 },               // keypad 5 without Num Lock
    { "\033[1;5\rx", 5 },          // broken off by Enter: Enter comes next
    { "\xc2\x9b", 2 },             // a C1 control, no letter
    { "\xff", 1 },                 // never valid in UTF-8
    { "\xc3\x28", 1 },             // bad continuation
    { "\xe0\x80\x80", 1 },         // overlong
};
// clang-format on

TEST_F(KeyDecodeTest, UnknownSequencesAndCharactersAreDropped)
{
    for (const NotKeyCase &c : NOT_KEY_CASES) {
        int key = -1, used = -1;
        EXPECT_EQ(decode(c.bytes, false, &key, &used), DECODE_NOT_KEY) << c.bytes + 1;
        EXPECT_EQ(used, c.used) << c.bytes + 1;
    }
    std::string endless = "\033[";
    endless += std::string(200, '1');
    int key = -1, used = -1;
    EXPECT_EQ(decode(endless, false, &key, &used), DECODE_NOT_KEY);
    EXPECT_GT(used, 0);
}

// A letter code page 437 lacks is a key of its own, so that a line input
// can say it was refused instead of losing it unseen.
TEST_F(KeyDecodeTest, LettersCodePage437LacksAreTheUntypableKey)
{
    static const char *const UNTYPABLE[] = {
        "\xc5\x82",      // U+0142, l with stroke
        "\xe2\x82\xac",  // the euro sign
        "\xe2\x98\xba",  // a smiley: CP437 1, a control code, is not taken
    };
    for (const char *bytes : UNTYPABLE) {
        int key = -1, used = -1;
        EXPECT_EQ(decode(bytes, false, &key, &used), DECODE_KEY) << bytes;
        EXPECT_EQ(key, KEY_EXTENDED + SCAN_UNTYPABLE) << bytes;
        EXPECT_EQ(used, (int)strlen(bytes)) << bytes;
    }
}

TEST_F(KeyDecodeTest, LinuxConsoleGivesShiftedFunctionKeysItsOwnMeaning)
{
    int key = -1, used = -1;
    setKeyDecodeLinuxConsole(true);
    EXPECT_EQ(decode("\033[25~", false, &key, &used), DECODE_KEY);
    EXPECT_EQ(key, KEY_EXTENDED + SCAN_SHIFT_F1);
    EXPECT_EQ(decode("\033[34~", false, &key, &used), DECODE_KEY);
    EXPECT_EQ(key, KEY_EXTENDED + SCAN_SHIFT_F1 + 7);
    EXPECT_EQ(decode("\033[[A", false, &key, &used), DECODE_KEY);
    EXPECT_EQ(key, KEY_EXTENDED + SCAN_F1);
}

TEST_F(KeyDecodeTest, Latin1InputWhenTheLocaleIsNotUtf8)
{
    setKeyDecodeUtf8(false);
    int key = -1, used = -1;
    EXPECT_EQ(decode("\xe9", false, &key, &used), DECODE_KEY);
    EXPECT_EQ(key, 0x82);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(decode("\x9b", false, &key, &used), DECODE_NOT_KEY);
}

TEST(Cp437Test, EveryCodeMapsBackToItself)
{
    for (int code = 1; code < 256; code++) {
        EXPECT_EQ(cp437FromUnicode(CP437_UNICODE[code]), code) << code;
        EXPECT_NE(cp437Ascii((unsigned char)code), '\0') << code;
    }
    EXPECT_EQ(cp437FromUnicode(0x20AC), -1);
    EXPECT_EQ(CP437_UNICODE[0xC9], 0x2554);  // the double frame's corner
    EXPECT_EQ(cp437LineDrawing(0xC9), 'l');
    EXPECT_EQ(cp437LineDrawing('A'), 0);
}
