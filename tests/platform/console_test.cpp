// The console model through the scripted backend: the PC's output rules,
// windows and attributes, saved rectangles, key reading and line input.
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/keys.h"
#include "platform/scripted.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

static int closedCalls = 0;

static void countClosed() { closedCalls++; }

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startScriptedConsole();
        closedCalls = 0;
        setInputClosedHandler(countClosed);
    }
    void TearDown() override
    {
        setInputClosedHandler(0);
        useVirtualTicks(false);
    }

    static std::string row(int y, int x1, int x2)
    {
        char text[SCREEN_W + 1];
        rowText(y, x1, x2, text);
        return text;
    }
};

// ---- The backend -----------------------------------------------------------

TEST_F(ConsoleTest, SuspendAndResumeComeInPairsAndOnlyWhenOpen)
{
    closeConsole();
    suspendConsole();  // not open: nothing
    EXPECT_EQ(scriptedSuspendCount(), 0);
    presentConsole();
    suspendConsole();
    suspendConsole();
    EXPECT_EQ(scriptedSuspendCount(), 1);
    int presents = scriptedPresentCount();
    presentConsole();  // the terminal is lent: nothing is shown
    EXPECT_EQ(scriptedPresentCount(), presents);
    resumeConsole();
    resumeConsole();
    EXPECT_EQ(scriptedResumeCount(), 1);
    EXPECT_EQ(scriptedPresentCount(), presents + 1);
}

// ---- Output rules --------------------------------------------------------

// Writing into a window of two rows and more: a text written with the
// scroll switch on, then one written with it off; the window's first two
// rows and the cursor afterwards.
struct WrapCase {
    const char *what;
    int left, top, right, bottom;  // the window
    const char *switchOn;          // written with scrollOnWrap 1
    const char *switchOff;         // then with scrollOnWrap 0
    const char *rows[2];           // the window's first two rows
    int cursorX, cursorY;
};

// clang-format off
static const WrapCase WRAP_CASES[] = {
    // The wrap goes to the next row with the switch on, to the same row with it off.
    { "wrap, switch on",  10, 5, 14, 7, "abcdefg", "",        { "abcde", "fg   " }, 12, 6 },
    { "wrap, switch off", 10, 5, 14, 7, "",        "abcdefg", { "fgcde", "     " }, 12, 5 },
    // The last cell of the window is written without a scroll only with the switch off.
    { "last cell, switch off", 20, 10, 22, 11, "abc",    "def", { "abc", "def" }, 20, 11 },
    { "last cell, switch on",  20, 10, 22, 11, "abcdef", "",    { "def", "   " }, 20, 11 },
};
// clang-format on

TEST_F(ConsoleTest, WrapAndTheLastCellOfTheWindowFollowTheScrollSwitch)
{
    for (const WrapCase &c : WRAP_CASES) {
        SCOPED_TRACE(c.what);
        startScriptedConsole();
        setWindow(c.left, c.top, c.right, c.bottom);
        writeText(c.switchOn);
        scrollOnWrap = 0;
        writeText(c.switchOff);
        scrollOnWrap = 1;
        EXPECT_EQ(row(c.top, c.left, c.right), c.rows[0]);
        EXPECT_EQ(row(c.top + 1, c.left, c.right), c.rows[1]);
        EXPECT_EQ(console.cursorX, c.cursorX);
        EXPECT_EQ(console.cursorY, c.cursorY);
    }
}

TEST_F(ConsoleTest, ScrollMovesOnlyTheWindowAndBlanksInCurrentAttribute)
{
    writeText("outside");  // row 1, left of and above the window
    setWindow(3, 2, 6, 3);
    setTextColour(COLOUR_YELLOW);
    setBackground(COLOUR_BLUE);
    writeText("1234567890");  // 10 chars into a 4x2 window: scrolls once
    EXPECT_EQ(row(1, 1, 7), "outside");
    EXPECT_EQ(row(2, 3, 6), "5678");
    EXPECT_EQ(row(3, 3, 6), "90  ");
    EXPECT_EQ(cellAttr(6, 3), 0x1E);
    EXPECT_EQ(cellChar(7, 3), ' ');
    EXPECT_EQ(cellAttr(7, 3), NORMAL_ATTR);
    EXPECT_EQ(cellChar(2, 2), ' ');
}

TEST_F(ConsoleTest, ControlCharacters)
{
    setWindow(5, 5, 15, 6);
    writeText("abc");
    putChar(7);
    EXPECT_EQ(console.bellCount, 1);
    EXPECT_EQ(console.cursorX, 8);
    EXPECT_EQ(row(5, 5, 8), "abc ");

    putChar(8);  // backspace moves left and erases nothing
    EXPECT_EQ(console.cursorX, 7);
    EXPECT_EQ(row(5, 5, 7), "abc");
    putChar(13);
    EXPECT_EQ(console.cursorX, 5);
    putChar(8);  // not past the left edge
    EXPECT_EQ(console.cursorX, 5);

    moveCursor(3, 1);
    putChar(10);  // down, same column
    EXPECT_EQ(console.cursorX, 7);
    EXPECT_EQ(console.cursorY, 6);
    scrollOnWrap = 0;
    putChar(10);  // on the bottom row a line feed scrolls in either state
    EXPECT_EQ(console.cursorY, 6);
    EXPECT_EQ(row(5, 5, 7), "   ");
}

TEST_F(ConsoleTest, InvalidWindowsAreIgnored)
{
    setWindow(10, 5, 20, 8);
    moveCursor(2, 2);
    const int invalid[][4] = {
        { 0, 1, 80, 25 }, { 1, 0, 80, 25 }, { 1, 1, 81, 25 },   { 1, 1, 80, 26 },
        { 20, 5, 10, 8 }, { 10, 8, 20, 5 }, { -3, -3, -1, -1 },
    };
    for (const auto &r : invalid) {
        setWindow(r[0], r[1], r[2], r[3]);
        EXPECT_EQ(console.winLeft, 10);
        EXPECT_EQ(console.winTop, 5);
        EXPECT_EQ(console.winRight, 20);
        EXPECT_EQ(console.winBottom, 8);
        EXPECT_EQ(console.cursorX, 11);
        EXPECT_EQ(console.cursorY, 6);
    }
    setWindow(80, 25, 80, 25);  // a single cell is a window
    EXPECT_EQ(console.cursorX, 80);
    EXPECT_EQ(console.cursorY, 25);
}

TEST_F(ConsoleTest, MoveCursorIsWindowRelativeAndIgnoredOutside)
{
    setWindow(10, 5, 20, 8);
    moveCursor(11, 4);
    EXPECT_EQ(console.cursorX, 20);
    EXPECT_EQ(console.cursorY, 8);
    EXPECT_EQ(cursorColumn(), 11);
    EXPECT_EQ(cursorRow(), 4);
    moveCursor(12, 1);
    moveCursor(1, 5);
    moveCursor(0, 1);
    EXPECT_EQ(console.cursorX, 20);
    EXPECT_EQ(console.cursorY, 8);
}

TEST_F(ConsoleTest, Attributes)
{
    setTextColour(COLOUR_WHITE);
    setBackground(COLOUR_WHITE);  // a background keeps 3 bits: 15 gives 7
    EXPECT_EQ(console.attr, 0x7F);
    setTextColour(0x1B);  // a foreground keeps 4 bits
    EXPECT_EQ(console.attr, 0x7B);
    setBackground(COLOUR_CYAN);
    EXPECT_EQ(console.attr, 0x3B);
    restoreNormalAttribute();
    EXPECT_EQ(console.attr, NORMAL_ATTR);

    setBackground(COLOUR_RED);
    setWindow(2, 2, 5, 3);
    writeText("xxxxxxxx");
    setBackground(COLOUR_GREEN);
    moveCursor(2, 1);
    clearToLineEnd();
    EXPECT_EQ(console.cursorX, 3);
    EXPECT_EQ(row(2, 2, 5), "x   ");
    EXPECT_EQ(cellAttr(2, 2), 0x47);
    EXPECT_EQ(cellAttr(3, 2), 0x27);
    EXPECT_EQ(cellAttr(5, 2), 0x27);
    EXPECT_EQ(cellAttr(6, 2), NORMAL_ATTR);

    clearWindow();
    EXPECT_EQ(row(3, 2, 5), "    ");
    EXPECT_EQ(cellAttr(5, 3), 0x27);
    EXPECT_EQ(cellAttr(6, 3), NORMAL_ATTR);
    EXPECT_EQ(console.cursorX, 2);
    EXPECT_EQ(console.cursorY, 2);

    setTextMode();
    EXPECT_EQ(console.attr, NORMAL_ATTR);
    EXPECT_EQ(console.winLeft, 1);
    EXPECT_EQ(console.winBottom, SCREEN_H);
}

TEST_F(ConsoleTest, WriteFormattedExpandsOnlyPercentS)
{
    writeFormatted("a%sb%%c%d%", "50%s%%");
    EXPECT_EQ(row(1, 1, 14), "a50%s%%b%c%d% ");
    moveCursor(1, 2);
    writeFormatted("%s", "\x01\xC9");
    EXPECT_EQ(cellChar(1, 2), 0x01);
    EXPECT_EQ(cellChar(2, 2), 0xC9);
}

TEST_F(ConsoleTest, SaveAndRestoreRectangles)
{
    setTextColour(COLOUR_YELLOW);
    setWindow(3, 4, 5, 5);
    writeText("abcdef");  // the window is full; its last character scrolled
    unsigned char saved[12];
    saveRect(3, 4, 5, 5, saved);
    const unsigned char expected[12] = {
        'd', 0x0E, 'e', 0x0E, 'f', 0x0E, ' ', 0x0E, ' ', 0x0E, ' ', 0x0E,
    };
    EXPECT_EQ(memcmp(saved, expected, sizeof saved), 0);

    static unsigned char screen[SCREEN_BYTES];
    saveRect(1, 1, SCREEN_W, SCREEN_H, screen);
    EXPECT_EQ(screen[((4 - 1) * SCREEN_W + (3 - 1)) * 2], 'd');
    clearWindow();
    setWindow(1, 1, 80, 25);
    writeText("zz");
    restoreRect(1, 1, SCREEN_W, SCREEN_H, screen);
    EXPECT_EQ(row(4, 3, 5), "def");
    EXPECT_EQ(row(1, 1, 2), "  ");
    EXPECT_EQ(cellAttr(4, 4), 0x0E);

    unsigned char cell[2] = { 'Q', 0x4F };
    restoreRect(80, 25, 80, 25, cell);
    EXPECT_EQ(cellChar(80, 25), 'Q');
    EXPECT_EQ(cellAttr(80, 25), 0x4F);
}

// ---- Keys --------------------------------------------------------------

TEST_F(ConsoleTest, ExtendedKeysComeAsZeroThenScanCode)
{
    scriptKey(KEY_EXTENDED + SCAN_F1);
    scriptKey('g');
    scriptKey(KEY_EXTENDED + SCAN_HOME);
    EXPECT_EQ(readKey(), 0);
    EXPECT_TRUE(keyWaiting());  // the owed scan code waits
    EXPECT_EQ(readKey(), SCAN_F1);
    EXPECT_EQ(readKey(), 'g');
    EXPECT_EQ(readKey(), 0);
    EXPECT_EQ(readKey(), SCAN_HOME);
    EXPECT_EQ(closedCalls, 0);
}

TEST_F(ConsoleTest, PushedBackKeyComesFirstAndOnlyOneAtATime)
{
    scriptKey('a');
    EXPECT_TRUE(pushBackKey('p'));
    EXPECT_FALSE(pushBackKey('q'));
    EXPECT_TRUE(keyWaiting());
    EXPECT_EQ(readKey(), 'p');
    EXPECT_TRUE(pushBackKey('r'));
    EXPECT_EQ(readKey(), 'r');
    EXPECT_EQ(readKey(), 'a');
}

TEST_F(ConsoleTest, ReadKeyEchoEchoesCharactersOnly)
{
    scriptKey('x');
    scriptKey(KEY_EXTENDED + SCAN_UP);
    EXPECT_EQ(readKeyEcho(), 'x');
    EXPECT_EQ(readKeyEcho(), 0);
    EXPECT_EQ(readKeyEcho(), SCAN_UP);
    pushBackKey('y');
    EXPECT_EQ(readKeyEcho(), 'y');  // a pushed-back key comes without echo
    EXPECT_EQ(row(1, 1, 3), "x  ");
    EXPECT_EQ(console.cursorX, 2);
}

TEST_F(ConsoleTest, ModelIsPresentedWhenInputIsAwaitedNotPerCharacter)
{
    writeText("hello");
    putChar('!');
    EXPECT_EQ(scriptedPresentCount(), 0);
    scriptKey('a');
    readKey();
    EXPECT_EQ(scriptedPresentCount(), 1);
    keyWaiting();
    EXPECT_EQ(scriptedPresentCount(), 2);
    presentConsole();
    EXPECT_EQ(scriptedPresentCount(), 3);
}

TEST_F(ConsoleTest, KeyWaitingWaitsOneTickWhenNothingIsBuffered)
{
    EXPECT_EQ(elapsedTicks(), 0);
    EXPECT_FALSE(keyWaiting());
    EXPECT_EQ(elapsedTicks(), 1);
    EXPECT_FALSE(keyWaiting());
    EXPECT_EQ(elapsedTicks(), 2);

    scriptKey('k');
    EXPECT_TRUE(keyWaiting());
    EXPECT_TRUE(keyWaiting());  // the key stays until it is read
    EXPECT_EQ(elapsedTicks(), 2);
    EXPECT_EQ(scriptedKeysLeft(), 0);
    EXPECT_EQ(readKey(), 'k');
    EXPECT_FALSE(keyWaiting());
    EXPECT_EQ(elapsedTicks(), 3);
}

TEST_F(ConsoleTest, KeyWaitingUntilSleepsToTheTickOrTheKey)
{
    // Nothing comes: one wait, and it ends at tick 5.
    EXPECT_FALSE(keyWaitingUntil(5));
    EXPECT_EQ(elapsedTicks(), 5);
    EXPECT_EQ(scriptedPresentCount(), 1);
    // A tick already reached still waits to the next boundary.
    EXPECT_FALSE(keyWaitingUntil(3));
    EXPECT_EQ(elapsedTicks(), 6);
    // A key two ticks in ends the wait there.
    scriptIdleTicks(2);
    scriptKey('k');
    EXPECT_TRUE(keyWaitingUntil(20));
    EXPECT_EQ(elapsedTicks(), 8);
    EXPECT_EQ(readKey(), 'k');
}

TEST_F(ConsoleTest, ClosedInputCallsTheHandler)
{
    setScriptedIdleLimit(2);
    EXPECT_FALSE(keyWaiting());
    EXPECT_FALSE(keyWaiting());
    EXPECT_EQ(closedCalls, 0);
    EXPECT_TRUE(keyWaiting());
    EXPECT_EQ(closedCalls, 1);
    EXPECT_EQ(readKey(), KEY_ESC);  // the handler came back: Esc
    EXPECT_EQ(readKey(), KEY_ESC);  // a read without timeout finds it closed
    EXPECT_EQ(closedCalls, 2);
}

TEST_F(ConsoleTest, DefaultClosedHandlerEndsTheProcessWithStatusZero)
{
    EXPECT_EXIT(
        {
            startScriptedConsole();
            setInputClosedHandler(0);
            readKey();
            exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- Line input ----------------------------------------------------------

struct LineCase {
    const int keys[12];  // ends with 0
    int capacity;
    const char *text;  // what readLine returns
    const char *echo;  // the first 8 cells of row 1 afterwards
    int cursorX;       // where the cursor is left
};

static const int LEFT = KEY_EXTENDED + SCAN_LEFT;
static const int UP = KEY_EXTENDED + SCAN_UP;
static const int F1 = KEY_EXTENDED + SCAN_F1;

// clang-format off
static const LineCase LINE_CASES[] = {
    { { 'a', 'b', 'c', 13 }, 80, "abc", "abc     ", 4 },
    { { 'a', 'b', 'c', 8, 8, 'd', 13 }, 80, "ad", "ad      ", 3 },
    { { 'a', 'b', LEFT, 13 }, 80, "a", "a       ", 2 },
    { { 8, LEFT, 'x', 13 }, 80, "x", "x       ", 2 },
    { { 'a', UP, F1, 'b', 13 }, 80, "ab", "ab      ", 3 },
    { { 'a', 'b', 'c', 'd', 'e', 13 }, 4, "abc", "abc     ", 4 },
    { { 'a', 'b', 'c', 'd', 8, 'e', 13 }, 4, "abe", "abe     ", 4 },
    { { 'a', 13 }, 1, "", "        ", 1 },
    { { 13 }, 45, "", "        ", 1 },
    // Control characters are not text (Ctrl-Z, Tab, Ctrl-A, Ctrl-[ is Esc).
    { { 'a', 26, 9, 1, 31, 'b', 13 }, 80, "ab", "ab      ", 3 },
};
// clang-format on

// Esc ends the input as cancelled: null, whatever was typed.
TEST_F(ConsoleTest, ReadLineEscCancels)
{
    scriptText("abc");
    scriptKey(KEY_ESC);
    scriptKey('z');
    char buf[84] = { 80 };
    EXPECT_EQ(readLine(buf), nullptr);
    EXPECT_EQ(buf[1], 0);
    EXPECT_EQ(buf[2], '\0');
    EXPECT_EQ(scriptedKeysLeft(), 1) << "nothing read after the Esc";
}

// A text longer than its field shows its last characters with the cursor
// on the field's last column, on the field's own row; erasing scrolls back.
TEST_F(ConsoleTest, ReadLineScrollsALongTextWithinItsField)
{
    setWindow(11, 5, 20, 5);  // a field of 10 columns
    moveCursor(1, 1);
    scriptText("abcdefghijklmno");
    scriptKey(8);
    scriptKey(8);
    scriptKey(13);
    char buf[84] = { 80 };
    EXPECT_STREQ(readLine(buf), "abcdefghijklm");
    EXPECT_EQ(row(5, 11, 20), "efghijklm ");
    EXPECT_EQ(console.cursorX, 20);
    EXPECT_EQ(console.cursorY, 5);
    EXPECT_EQ(row(6, 11, 20), "          ") << "nothing wrapped to the next row";
}

TEST_F(ConsoleTest, ReadLineEditsAndKeepsWithinCapacity)
{
    for (const LineCase &c : LINE_CASES) {
        startScriptedConsole();
        for (int i = 0; c.keys[i]; i++) {
            scriptKey(c.keys[i]);
        }
        char buf[84];
        memset(buf, 'Z', sizeof buf);
        buf[0] = (char)c.capacity;
        char *text = readLine(buf);
        EXPECT_EQ(text, buf + 2);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(buf[1], (char)strlen(c.text));
        EXPECT_EQ(buf[2 + c.capacity], 'Z') << "wrote past the buffer";
        EXPECT_EQ(row(1, 1, 8), c.echo) << c.text;
        EXPECT_EQ(console.cursorX, c.cursorX) << c.text;
        EXPECT_EQ(scriptedKeysLeft(), 0);
    }
}

// A field that starts with a text: Enter keeps it, the first character
// typed replaces it whole, Backspace edits it from its end (and what is
// typed then goes behind it); the text is cut to the capacity.
TEST_F(ConsoleTest, ReadLineWithTextKeepsReplacesOrEditsIt)
{
    struct TextCase {
        int keys[8];
        int capacity;
        const char *text;  // what it returns
        const char *echo;  // the first 8 cells of row 1 afterwards
    } cases[] = {
        { { 13 }, 80, "Rec 1200", "Rec 1200" },
        { { 'x', 'y', 13 }, 80, "xy", "xy      " },
        { { 8, 8, '3', '4', 13 }, 80, "Rec 1234", "Rec 1234" },
        { { LEFT, 'a', 13 }, 80, "Rec 120a", "Rec 120a" },
        { { 13 }, 5, "Rec ", "Rec     " },
        { { 'x', 8, 13 }, 80, "", "        " },
    };
    for (const TextCase &c : cases) {
        startScriptedConsole();
        for (int i = 0; c.keys[i]; i++)
            scriptKey(c.keys[i]);
        char buf[84];
        memset(buf, 'Z', sizeof buf);
        buf[0] = (char)c.capacity;
        EXPECT_STREQ(readLineWithText(buf, "Rec 1200"), c.text);
        EXPECT_EQ(buf[1], (char)strlen(c.text));
        EXPECT_EQ(row(1, 1, 8), c.echo) << c.text;
    }
    startScriptedConsole();
    scriptKey(27);
    char buf[84] = { 80 };
    EXPECT_EQ(readLineWithText(buf, "Rec 1200"), nullptr) << "Esc cancels, the text given too";
}

// The Tab handler of the tests: it appends "[n]" for the nth Tab in a
// row, and paints elsewhere with other colours, as a list box would.
static void tabMarks(char *text, size_t size, int tabs)
{
    char mark[8];
    snprintf(mark, sizeof mark, "[%d]", tabs);
    if (strlen(text) + strlen(mark) < size)
        strcat(text, mark);
    setWindow(1, 20, 80, 22);
    setTextColour(COLOUR_YELLOW);
    setBackground(COLOUR_RED);
    setCursorShape(CURSOR_HIDDEN);
    moveCursor(1, 1);
    writeText("a list");
}

TEST_F(ConsoleTest, ReadLineEditingHandsTabToItsHandlerAndCountsTabsInARow)
{
    struct TabCase {
        int keys[8];
        const char *initial;
        const char *text;
    } cases[] = {
        { { 'a', 9, 13 }, nullptr, "a[1]" },
        { { 'a', 9, 9, 13 }, nullptr, "a[1][2]" },
        { { 9, 'b', 9, 13 }, nullptr, "[1]b[1]" },  // a key between starts the count again
        { { 9, 8, 9, 13 }, nullptr, "[1[1]" },
        { { 9, 13 }, "given", "given[1]" },  // Tab keeps a given text and goes on from it
    };
    for (const TabCase &c : cases) {
        startScriptedConsole();
        setWindow(5, 3, 30, 3);
        setTextColour(COLOUR_WHITE);
        setBackground(COLOUR_BLUE);
        setCursorShape(CURSOR_NORMAL);
        unsigned char fieldAttr = console.attr;
        moveCursor(1, 1);
        for (int i = 0; c.keys[i]; i++)
            scriptKey(c.keys[i]);
        char buf[84] = { 80 };
        LineEditing editing = { tabMarks, false, false };
        EXPECT_STREQ(readLineEditing(buf, c.initial, &editing), c.text);
        EXPECT_FALSE(editing.cut);
        EXPECT_EQ(row(3, 5, 4 + (int)strlen(c.text)), c.text) << "the field shows the handler's text";
        EXPECT_EQ(console.attr, fieldAttr) << c.text;
        EXPECT_EQ(console.winLeft, 5);
        EXPECT_EQ(console.winBottom, 3);
        EXPECT_EQ(console.cursorShape, CURSOR_NORMAL);
    }
    // Without a handler Tab is ignored, as in readLine.
    startScriptedConsole();
    scriptText("a\tb\r");
    char buf[84] = { 80 };
    LineEditing none = { nullptr, false, false };
    EXPECT_STREQ(readLineEditing(buf, nullptr, &none), "ab");
}

TEST_F(ConsoleTest, ReadLineEditingSaysWhenTheFieldCutTheText)
{
    struct CutCase {
        const char *typed;
        const char *initial;
        bool cut;
    } cases[] = {
        { "abc\r", nullptr, false },
        { "abcd\r", nullptr, false },  // exactly full
        { "abcde\r", nullptr, true },
        { "abcde\b\b\r", nullptr, true },           // erased into the text, still a cut one
        { "abcde\b\b\b\b\bxy\r", nullptr, false },  // all erased: typed anew
        { "\r", "abcdef", true },                   // the initial text did not fit
    };
    for (const CutCase &c : cases) {
        startScriptedConsole();
        scriptText(c.typed);
        char buf[84] = { 5 };  // 4 characters
        LineEditing editing = { nullptr, !c.cut, false };
        ASSERT_NE(readLineEditing(buf, c.initial, &editing), nullptr);
        EXPECT_EQ(editing.cut, c.cut) << c.typed;
    }
}

// A letter code page 437 lacks (the terminal sent U+0142, l with stroke)
// is left out and rung for, and the caller hears of it instead of finding
// a name one letter short; erased to nothing, the line is whole again.
TEST_F(ConsoleTest, ReadLineEditingSaysWhenALetterCannotBeTyped)
{
    const int UNTYPABLE = KEY_EXTENDED + SCAN_UNTYPABLE;
    struct LetterCase {
        int keys[8];  // ends with 0
        const char *text;
        bool untypable;
    } cases[] = {
        { { 'z', UNTYPABLE, '.', 'w', 13 }, "z.w", true },
        { { 'z', UNTYPABLE, 8, 'y', 13 }, "y", false },
        { { 'z', '.', 'w', 13 }, "z.w", false },
    };
    for (const LetterCase &c : cases) {
        startScriptedConsole();
        for (int i = 0; c.keys[i]; i++)
            scriptKey(c.keys[i]);
        char buf[84] = { 80 };
        LineEditing editing = { nullptr, false, !c.untypable };
        EXPECT_STREQ(readLineEditing(buf, nullptr, &editing), c.text);
        EXPECT_EQ(editing.untypable, c.untypable) << c.text;
        EXPECT_EQ(console.bellCount > 0, c.keys[1] == UNTYPABLE) << c.text;
    }
}

TEST_F(ConsoleTest, ReadLineTakesThePushedBackKeyFirst)
{
    scriptText("bc\r");
    pushBackKey('a');
    char buf[82] = { 80 };
    EXPECT_STREQ(readLine(buf), "abc");
    EXPECT_EQ(row(1, 1, 3), "abc");
}

TEST_F(ConsoleTest, ReadLineAtCapacity80HoldsSeventyNineCharacters)
{
    for (int i = 0; i < 100; i++) {
        scriptKey('0' + i % 10);
    }
    scriptKey(13);
    static char buf[82];
    buf[0] = 80;
    setWindow(1, 10, 80, 10);
    scrollOnWrap = 0;
    EXPECT_EQ(strlen(readLine(buf)), 79u);
    scrollOnWrap = 1;
    EXPECT_EQ(buf[1], 79);
    EXPECT_EQ(buf[2 + 78], '8');
}
