// The dialogs and the help screen: their boxes cell by cell as the user
// sees them while they wait, the answer keys, and the screen put back.
#include "ui/dialogs.h"

#include "platform/keys.h"
#include "tests/ui/screen_picture.h"
#include "ui/layout.h"

#include <algorithm>

namespace {

const int SHADOW = 0x08;  // blank shadow: dark grey on black

// A key with its scan code is scripted as one int, so it counts as one key in scriptedKeysLeft()
// although the tests also look at its two codes separately.
int ext(int scan) { return KEY_EXTENDED + scan; }

void queueKeys(std::initializer_list<int> keys)
{
    for (int key : keys)
        scriptKey(key);
}

// The blank shadow of a box: the row below from left+1 to right+2 and the
// two columns right of it from top+1 to bottom.
void expectBlankShadow(const ScreenCopy &copy, int left, int top, int right, int bottom)
{
    // Box coordinates count from 1, the cells array from 0, so index bottom is the row below the
    // box. For the box (31, 11)-(51, 14) this checks columns 32 to 53 of row 15.
    for (int x = left + 1; x <= right + 2; x++) {
        EXPECT_EQ(copy.cells[bottom][x - 1].ch, ' ') << "shadow " << x << "," << bottom + 1;
        EXPECT_EQ(copy.cells[bottom][x - 1].attr, SHADOW) << "shadow " << x << "," << bottom + 1;
    }
    // Starts one row below the top, because the shadow is shifted down: for (31, 11)-(51, 14) it
    // is columns 52 and 53 of rows 12 to 14. The corner below them belongs to the loop above.
    for (int y = top + 1; y <= bottom; y++) {
        for (int x = right + 1; x <= right + 2; x++) {
            EXPECT_EQ(copy.cells[y - 1][x - 1].ch, ' ') << "shadow " << x << "," << y;
            EXPECT_EQ(copy.cells[y - 1][x - 1].attr, SHADOW) << "shadow " << x << "," << y;
        }
    }
}

class DialogsTest : public ::testing::Test {
protected:
    // The tests rely on entries 0 to 2 of slot 0: entry 0 is the default that cannot be deleted,
    // entry 1 shows as E1.WAV, and entry 2 gets a name of its own in the delete test.
    void SetUp() override
    {
        startSnapshotConsole();
        resetDatabase();
        fillSlot(0, 3);
    }
    void TearDown() override { clearSlots(); }
};

// ---- Pictures ----------------------------------------------------------

TEST_F(DialogsTest, ExitQuestionPictureAndItsTwoEndings)
{
    const std::string text = rows({
        "╔═══════════════════╗",
        "║ Exit Tonekiln?    ║",
        "║       [Y/N]       ║",
        "╚═══════════════════╝",
    });
    // The yellow run is 14 cells in both rows, the length of "Exit Tonekiln?". In the second row
    // it goes on three cells past the "]", so the blanks after [Y/N] must have the text colour
    // too.
    const std::string attrs = rows({
        "fffffffffffffffffffff",
        "ffyyyyyyyyyyyyyyfffff",
        "ffyyyyyyyyyyyyyyfffff",
        "fffffffffffffffffffff",
    });
    std::initializer_list<AttrKey> legend = { { 'f', 0x30 }, { 'y', 0x3E } };

    // The pattern is drawn before the copy is taken, so the copy is the reference for both endings
    // that must restore the screen. The box then covers known contents, and a cell not put back
    // shows up as a difference.
    patternScreen();
    ScreenCopy before = copyScreen();
    scriptKey('n');
    EXPECT_FALSE(confirmExit());
    // An assertion that ends the test, since waitScreens[0] below is only meaningful once a wait
    // was recorded. One key must also mean exactly one wait.
    ASSERT_EQ(waitCount, 1);
    EXPECT_TRUE(sameScreen(copyScreen(), before)) << "N must put the screen back";
    // The box is gone again when confirmExit() returns with a no, so its picture is taken from the
    // copy made during the wait and not from the live screen.
    EXPECT_EQ(copyPicture(waitScreens[0], 31, 11, 51, 14), text);
    EXPECT_EQ(copyAttrs(waitScreens[0], 31, 11, 51, 14, legend), attrs);
    expectBlankShadow(waitScreens[0], 31, 11, 51, 14);

    // Esc is a no here as well.
    scriptKey(KEY_ESC);
    EXPECT_FALSE(confirmExit());
    EXPECT_TRUE(sameScreen(copyScreen(), before)) << "Esc must put the screen back";

    // Yes leaves the box on the screen for the shutdown to clear.
    scriptKey('Y');
    EXPECT_TRUE(confirmExit());
    // Here the live screen is read, after the call has returned: with a yes the box must still
    // stand there, in the same glyphs and colours as during the first wait.
    EXPECT_EQ(screenPicture(31, 11, 51, 14), text);
    EXPECT_EQ(attrPicture(31, 11, 51, 14, legend), attrs);
}

TEST_F(DialogsTest, DeleteQuestionNamesTheEntryLiterallyUpToTheFrame)
{
    // The longest name, 13 characters, ends in the last column inside the frame.
    snprintf(entryAt(0, 2)->markName, MARK_NAME_SIZE, " A%%sB%%dCDE.WAV");
    patternScreen();
    ScreenCopy before = copyScreen();
    scriptKey('y');
    // Unlike the exit question, a yes here must put the screen back as well. "Delete ", 13
    // characters and "?" make 21 cells, from column 3 to column 23 of a box 24 wide, so the
    // question mark touches the frame.
    EXPECT_TRUE(confirmDelete(0, 2));
    ASSERT_EQ(waitCount, 1);
    EXPECT_TRUE(sameScreen(copyScreen(), before));

    EXPECT_EQ(copyPicture(waitScreens[0], 27, 10, 50, 14), rows({
                                                               "╔══════════════════════╗",
                                                               "║ Delete A%sB%dCDE.WAV?║",
                                                               "║     Are you sure?    ║",
                                                               "║        [Y/N]         ║",
                                                               "╚══════════════════════╝",
                                                           }));
    // Frame, text and blanks share one attribute, white on red, so the expected picture is five
    // rows of 24 equal letters.
    EXPECT_EQ(copyAttrs(waitScreens[0], 27, 10, 50, 14, { { 'r', 0x4F } }),
              rows({ std::string(24, 'r').c_str(), std::string(24, 'r').c_str(), std::string(24, 'r').c_str(),
                     std::string(24, 'r').c_str(), std::string(24, 'r').c_str() }));
    expectBlankShadow(waitScreens[0], 27, 10, 50, 14);
}

TEST_F(DialogsTest, DeleteOfTheDefaultEntryAsksNothing)
{
    patternScreen();
    ScreenCopy before = copyScreen();
    // The queued 'n' is a trap: if the question were asked, the key would be used up and the
    // answer would be false. The call must return true with no wait, the key still queued and the
    // screen unchanged. Refusing to delete entry 0 is left to removeEntry.
    scriptKey('n');
    EXPECT_TRUE(confirmDelete(0, 0));
    EXPECT_EQ(waitCount, 0);
    EXPECT_EQ(scriptedKeysLeft(), 1);
    EXPECT_TRUE(sameScreen(copyScreen(), before));
}

// The other questions, built from their box, colours and lines: every
// line from column 3 of rows 2.., the rest of the inside in the frame's
// colours.
struct QuestionCase {
    const char *name;
    bool (*ask)();
    // Screen coordinates from 1, both corners included: the width is right - left + 1, so 27 to 48
    // is 22 cells.
    int left, top, right, bottom;
    int frameAttr, textAttr;
    // Text for box rows 2 to 5. A null stands for a row without text, which is expected blank in
    // the frame's colours.
    const char *lines[4];
};

// These wrappers fix the arguments so that the questions fit a table of functions without
// parameters. Entry 1 is used because entry 0 returns without asking.
bool askDeleteEntryOne() { return confirmDelete(0, 1); }
bool askWavNotFound() { return askRetryWavNotFound("c:\\snd\\laser.wav"); }
bool askDoomWadNotFound() { return askRetryDoomWad("c:\\games\\doom"); }

// clang-format off
const QuestionCase QUESTIONS[] = {
    { "confirmLoadDefaults", confirmLoadDefaults, 27, 10, 48, 13, 0x4F, 0x4F,
      { "Load DOOM Defaults", "   Sounds? [Y/N]   ", nullptr, nullptr } },
    { "askRemoveMissing", askRemoveMissing, 31, 9, 49, 14, 0x4F, 0x4F,
      { "Selected file", "  not found", "  Remove it?", "    [Y/N]" } },
    { "confirmDelete", askDeleteEntryOne, 27, 10, 50, 14, 0x4F, 0x4F,
      { "Delete E1.WAV?", "    Are you sure?", "       [Y/N]", nullptr } },
};
// clang-format on

TEST_F(DialogsTest, QuestionBoxesShowTheirLinesInTheirColours)
{
    for (const QuestionCase &q : QUESTIONS) {
        SCOPED_TRACE(q.name);
        // SetUp runs once for the whole test, not once for each table row. Without a fresh console
        // here, waitCount would go on from the previous question and waitScreens[0] would not be
        // this one's box.
        startSnapshotConsole();
        patternScreen();
        ScreenCopy before = copyScreen();
        scriptKey('n');
        EXPECT_EQ(q.ask(), 0);
        ASSERT_EQ(waitCount, 1);
        EXPECT_TRUE(sameScreen(copyScreen(), before));

        const ScreenCopy &shown = waitScreens[0];
        int width = q.right - q.left + 1;
        for (int y = q.top; y <= q.bottom; y++) {
            std::string expectText, expectAttrs;
            // Counts from 1 inside the box, so row 2 is the first text row and takes lines[0]. For
            // the box with top 9, screen row 10 gives row 2 and row 13 gives row 5, the last of
            // the four lines.
            int row = y - q.top + 1;
            if (y == q.top || y == q.bottom) {
                std::string edge;
                for (int i = 0; i < width - 2; i++)
                    edge += "═";
                expectText = (y == q.top ? "╔" : "╚") + edge + (y == q.top ? "╗" : "╝");
                expectAttrs = std::string(width, 'f');
            } else {
                const char *line = row - 2 < 4 && q.lines[row - 2] ? q.lines[row - 2] : "";
                std::string inside = std::string(" ") + line;
                // Padding is done before the frame glyphs are added, because those take several
                // bytes for one cell and would upset a length counted in bytes. For width 22, "
                // Load DOOM Defaults" has 19 characters and grows to 20.
                inside.resize(width - 2, ' ');
                expectText = "║" + inside + "║";
                // The frame cell and the blank after it have the frame's colour, then comes one
                // letter for each character of the line. This works because the lines are plain
                // ASCII, one byte a cell.
                expectAttrs = "ff" + std::string(strlen(line), 't');
                expectAttrs.resize(width, 'f');
            }
            EXPECT_EQ(copyPicture(shown, q.left, y, q.right, y), expectText) << "row " << row;
            std::initializer_list<AttrKey> legend = { { 't', q.textAttr }, { 'f', q.frameAttr } };
            // When both colours are equal, 't' and 'f' stand for the same attribute and the
            // picture can contain only one of them. The expected row is folded to 'f' to match; at
            // present this happens for all three table rows.
            if (q.textAttr == q.frameAttr)
                std::replace(expectAttrs.begin(), expectAttrs.end(), 't', 'f');
            EXPECT_EQ(copyAttrs(shown, q.left, y, q.right, y, legend), expectAttrs) << "row " << row;
        }
        expectBlankShadow(shown, q.left, q.top, q.right, q.bottom);
    }
}

// ---- The answer keys ---------------------------------------------------

struct AnswerCase {
    const char *what;
    // An initializer_list does not own its elements: the keys live as long as the table they are
    // written in. Use the cases by reference and do not keep a copy beyond the table.
    std::initializer_list<int> keys;
    bool answer;
    // How many scripted keys must remain unread after the answer. It shows both that ignored keys
    // were consumed and that reading stopped at the answer.
    int keysLeft;
};

// clang-format off
const AnswerCase ANSWERS[] = {
    { "Y", { 'Y' }, true, 0 },
    { "y", { 'y' }, true, 0 },
    { "N", { 'N' }, false, 0 },
    { "n", { 'n' }, false, 0 },
    { "arrows, Enter, Esc, letters ignored",
      { ext(SCAN_UP), ext(SCAN_DOWN), ext(SCAN_LEFT), ext(SCAN_RIGHT), KEY_ENTER, 'x',
        ext(SCAN_F1), 'n' }, false, 0 },
    { "Shift+F6 is scan code 89, a Y", { ext(SCAN_SHIFT_F1 + 5) }, true, 0 },
    { "Alt+2 is scan code 121, a y", { ext(SCAN_ALT_1 + 1) }, true, 0 },
    { "Alt+F7 is scan code 110, an n", { ext(SCAN_ALT_F1 + 6) }, false, 0 },
    { "keys after the answer stay", { 'y', 'z', 'n' }, true, 2 },
    { "Esc is a no", { KEY_ESC, 'Y' }, false, 1 },
};
// clang-format on

// Every question, also the not-found ones, which show the path tried.
bool (*const ALL_QUESTIONS[])() = { confirmLoadDefaults, askRemoveMissing,   askDeleteEntryOne,
                                    askWavNotFound,      askDoomWadNotFound, confirmExit };

// Runs six questions against ten key sequences. An extended key is taken as two codes, each
// compared by itself: Shift+F6 is five after Shift+F1, scan code 89, which equals 'Y', so it
// answers yes. The arrows' and F1's scan codes match no answer letter and are skipped.
TEST_F(DialogsTest, YesNoTakesYAndNAndEscAsNoEachCodeComparedAlone)
{
    int index = 0;
    for (bool (*ask)() : ALL_QUESTIONS) {
        for (const AnswerCase &a : ANSWERS) {
            // Function pointers have no printable name, so the trace gives the position in
            // ALL_QUESTIONS: 0 is confirmLoadDefaults, 5 is confirmExit.
            SCOPED_TRACE(std::to_string(index) + ": " + a.what);
            startSnapshotConsole();
            patternScreen();
            ScreenCopy before = copyScreen();
            queueKeys(a.keys);
            EXPECT_EQ(ask(), a.answer);
            EXPECT_EQ(scriptedKeysLeft(), a.keysLeft);
            // A yes to confirmExit is the one combination that leaves its box on the screen; every
            // other question and answer must restore it.
            if (ask != confirmExit || !a.answer) {
                EXPECT_TRUE(sameScreen(copyScreen(), before));
            }
        }
        index++;
    }
}

// The not-found boxes show the path tried; one too long for the box keeps
// its start and its end around "...".
TEST_F(DialogsTest, NotFoundBoxesShowThePathTriedShortenedInTheMiddle)
{
    // 94 characters: "c:\", 40 a's, a backslash, 40 b's and "\laser.wav". The row offers 57 cells,
    // columns 12 to 68. Less three for the dots, that leaves 54, or 27 at each end: "c:\" with 24
    // a's, and 17 b's with "\laser.wav".
    std::string longPath = "c:\\" + std::string(40, 'a') + "\\" + std::string(40, 'b') + "\\laser.wav";
    struct {
        const char *path;
        std::string shown;
    } cases[] = {
        { "c:\\snd\\lazer.wav", "c:\\snd\\lazer.wav" },
        { longPath.c_str(), longPath.substr(0, 27) + "..." + longPath.substr(longPath.size() - 27) },
    };
    for (bool (*ask)(const char *) : { askRetryWavNotFound, askRetryDoomWad }) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.path);
            startSnapshotConsole();
            patternScreen();
            scriptKey('n');
            EXPECT_FALSE(ask(c.path));
            ASSERT_EQ(waitCount, 1);
            // Row 12 is where both boxes show the path. The short path may stand anywhere in it,
            // hence the search, while the shortened one is 57 cells long and has to fill it
            // completely.
            std::string row = copyPicture(waitScreens[0], 12, 12, 68, 12);
            EXPECT_NE(row.find(c.shown), std::string::npos) << row;
        }
    }
    // Seven characters and the terminator. The dots take three of the seven, leaving two for the
    // start and two for the end of the ten letters.
    char out[8];
    shortenMiddle("abcdefghij", 7, out);
    EXPECT_STREQ(out, "ab...ij");
}

TEST_F(DialogsTest, ExitQuestionTakesEscAsNoAndTheSameYesKeys)
{
    // Unlike the table above, this includes a wrong letter followed by a yes: 'q' must be dropped
    // and 'y' still accepted, leaving nothing in the queue.
    const AnswerCase cases[] = {
        { "arrows ignored", { ext(SCAN_UP), ext(SCAN_PGDN), KEY_ENTER, 'N' }, false, 0 },
        { "Shift+F6", { ext(SCAN_SHIFT_F1 + 5) }, true, 0 },
        { "Alt+F7", { ext(SCAN_ALT_F1 + 6) }, false, 0 },
        { "q is no answer", { 'q', 'y' }, true, 0 },
    };
    for (const AnswerCase &a : cases) {
        SCOPED_TRACE(a.what);
        startSnapshotConsole();
        queueKeys(a.keys);
        EXPECT_EQ(confirmExit(), a.answer);
        EXPECT_EQ(scriptedKeysLeft(), a.keysLeft);
    }
}

TEST_F(DialogsTest, DoomWadQuestionHidesTheCursorWhileItWaitsAndShowsItAfter)
{
    // Both answers are tried, as the cursor has to come back whichever way the question ends. The
    // answer itself is not checked here.
    for (int answerKey : { 'y', 'n' }) {
        startSnapshotConsole();
        // Set to normal after the console is restarted, so that a hidden cursor in the waiting
        // copy can only come from the question, and a normal one afterwards is the shape that was
        // there before.
        setCursorShape(CURSOR_NORMAL);
        scriptKey(answerKey);
        askRetryDoomWad("c:\\doom");
        ASSERT_EQ(waitCount, 1);
        EXPECT_EQ(waitScreens[0].cursorShape, CURSOR_HIDDEN);
        EXPECT_EQ(console.cursorShape, CURSOR_NORMAL);
    }
}

// ---- Help --------------------------------------------------------------

TEST_F(DialogsTest, HelpScreenLayoutAndColours)
{
    patternScreen();
    ScreenCopy before = copyScreen();
    scriptKey('x');
    showHelp();
    ASSERT_EQ(waitCount, 1);
    EXPECT_TRUE(sameScreen(copyScreen(), before));

    const ScreenCopy &shown = waitScreens[0];
    EXPECT_EQ(copyPicture(shown, 6, 6, 74, 22),
              rows({
                  "╔═══════════════════════════════════════════════════════════════════╗",
                  "║ Tonekiln Command Reference                                        ║",
                  "║                                                                   ║",
                  "║ Up/Down, PgUp/PgDn        :    Scrolling, by line and by page     ║",
                  "║ ENTER (from Right window) :    Selects new .wav file              ║",
                  "║ Left/Right Arrows, TAB    :    Select Other Window                ║",
                  "║ A/INS                     :    Adds a .wav file to database       ║",
                  "║ F8/B (or Tab in A's box)  :    Picks .wav files from a list       ║",
                  "║ F6                        :    Records a new one (Enter keeps it) ║",
                  "║ D/DEL                     :    Removes a .wav file from database  ║",
                  "║ L                         :    Quick Load Doom Default Sounds     ║",
                  "║ ALT-X,ESC                 :    Exit Tonekiln                      ║",
                  "║ SPACE                     :    Plays the selected .wav file       ║",
                  "║ F9/C                      :    Starts DOOM with these sounds      ║",
                  "║ ESC (in a box)            :    Cancels; answers No to [Y/N]       ║",
                  "║                           Press any Key                           ║",
                  "╚═══════════════════════════════════════════════════════════════════╝",
              }));
    // In the command rows the yellow runs through the 26 cells before the colon, the colon is
    // black, and the white takes in the four blanks after it and ends with the text. "Scrolling,
    // by line and by page" has 30 characters, so its white run is 34 cells. The footer's black run
    // likewise starts at column 3, well before its first letter.
    EXPECT_EQ(copyAttrs(shown, 6, 6, 74, 22, { { 'f', 0x31 }, { 'k', 0x30 }, { 'y', 0x3E }, { 'w', 0x3F } }),
              rows({
                  "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
                  "ffkkkkkkkkkkkkkkkkkkkkkkkkkkfffffffffffffffffffffffffffffffffffffffff",
                  "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
                  "ffyyyyyyyyyyyyyyyyyyyyyyyyyykwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwffffff",
                  "ffyyyyyyyyyyyyyyyyyyyyyyyyyykwwwwwwwwwwwwwwwwwwwwwwwwwfffffffffffffff",
                  "ffyyyyyyyyyyyyyyyyyyyyyyyyyykwwwwwwwwwwwwwwwwwwwwwwwfffffffffffffffff",
                  "ffyyyyyyyyyyyyyyyyyyyyyyyyyykwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwffffffff",
                  "ffyyyyyyyyyyyyyyyyyyyyyyyyyykwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwffffffff",
                  "ffyyyyyyyyyyyyyyyyyyyyyyyyyykwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwff",
                  "ffyyyyyyyyyyyyyyyyyyyyyyyyyykwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwfff",
                  "ffyyyyyyyyyyyyyyyyyyyyyyyyyykwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwffffff",
                  "ffyyyyyyyyyyyyyyyyyyyyyyyyyykwwwwwwwwwwwwwwwwwfffffffffffffffffffffff",
                  "ffyyyyyyyyyyyyyyyyyyyyyyyyyykwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwffffffff",
                  "ffyyyyyyyyyyyyyyyyyyyyyyyyyykwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwfffffff",
                  "ffyyyyyyyyyyyyyyyyyyyyyyyyyykwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwffffffff",
                  "ffkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkffffffffffffffffffffffffffff",
                  "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
              }));
    expectBlankShadow(shown, 6, 6, 74, 22);
}

TEST_F(DialogsTest, HelpClosesOnAnyKeyAndTakesAnExtendedKeyWhole)
{
    const int closers[] = { ext(SCAN_UP), ext(SCAN_F1), ext(SCAN_PGDN), 'x', KEY_ENTER, KEY_ESC };
    for (int key : closers) {
        SCOPED_TRACE(key);
        startSnapshotConsole();
        // The 'z' marks the end of the closing key. If only the first code of an extended key were
        // read, the next readKey() would give its scan code instead of 'z'.
        queueKeys({ key, 'z' });
        showHelp();
        EXPECT_EQ(scriptedKeysLeft(), 1);
        EXPECT_EQ(readKey(), 'z') << "no second code of the closing key may be left";
    }
}

// ---- The message box ---------------------------------------------------

// A line wider than the box goes on on the next row, at a blank where it
// has one (a reason is never cut at the frame), and the box grows upwards
// by the rows it needs beyond three; its bottom and footer stay.
TEST_F(DialogsTest, MessageBoxWrapsLongLinesAndGrowsUpwards)
{
    // 100 letters without a blank force a break at the edge: 66 on the first row and 34 on the
    // second. Repeating the alphabet makes a letter lost or doubled at the break visible.
    std::string longLine;
    for (int i = 0; i < 100; i++)
        longLine += (char)('a' + i % 26);
    // Up to "and" this is 63 characters; " more" would make 68, beyond the 66 that fit, so the
    // break falls at the blank before "more".
    const char *reason = "cannot write C:\\DOOM\\SOUNDS\\wavlist.dat: Permission denied, and more words";
    patternScreen();
    ScreenCopy before = copyScreen();
    queueKeys({ ext(SCAN_DOWN), 'z' });
    // The lines take 2, 2 and 1 rows, five in all and two more than the usual three, so the top
    // moves from row 9 to row 7 while the bottom stays at 15. The last line holds percent signs
    // that must be shown as they are, not used as a format.
    showMessage(longLine.c_str(), reason, "100% %s saved");
    EXPECT_EQ(scriptedKeysLeft(), 1);
    EXPECT_TRUE(sameScreen(copyScreen(), before));

    ASSERT_EQ(waitCount, 1);
    const ScreenCopy &shown = waitScreens[0];
    EXPECT_EQ(copyPicture(shown, 6, 7, 74, 15),
              rows({
                  "╔═══════════════════════════════════════════════════════════════════╗",
                  ("║ " + longLine.substr(0, 66) + "║").c_str(),
                  ("║ " + longLine.substr(66) + std::string(66 - 34, ' ') + "║").c_str(),
                  "║ cannot write C:\\DOOM\\SOUNDS\\wavlist.dat: Permission denied, and   ║",
                  "║ more words                                                        ║",
                  "║ 100% %s saved                                                     ║",
                  "║                                                                   ║",
                  "║                           Press any key                           ║",
                  "╚═══════════════════════════════════════════════════════════════════╝",
              }));
    for (int y = 7; y <= 15; y++)
        EXPECT_EQ(copyAttrs(shown, 6, y, 74, y, { { 'r', 0x4F } }), std::string(69, 'r'));
    expectBlankShadow(shown, 6, 7, 74, 15);

    // Three lines that fit keep the box where it always stood.
    startSnapshotConsole();
    queueKeys({ 'z' });
    // A null line still takes its row: "three" must appear on the third text row, not move up to
    // the second.
    showMessage("one", nullptr, "three");
    ASSERT_EQ(waitCount, 1);
    EXPECT_EQ(copyPicture(waitScreens[0], 6, 9, 74, 12),
              rows({
                  "╔═══════════════════════════════════════════════════════════════════╗",
                  "║ one                                                               ║",
                  "║                                                                   ║",
                  "║ three                                                             ║",
              }));
}

// The refusal of entry 0 (removeEntry answers, the callers show this): the
// box (18, 10)-(61, 13) white on red with its blank shadow; an extended key
// is read whole; the screen comes back, the window and colours the notice's.
TEST_F(DialogsTest, CannotDeleteDefaultNotice)
{
    setWindow(1, 1, 80, 25);
    // Light grey on blue is attribute 0x17, the value expected at the end for a cell just outside
    // the shadow. It differs from both the box's 0x4F and the shadow's 0x08, so a stray write
    // would be noticed.
    setColours(COLOUR_LIGHT_GREY, COLOUR_BLUE);
    clearWindow();
    writeText("underneath");
    ScreenCopy before = copyScreen();
    queueKeys({ ext(SCAN_DOWN), 'q' });

    showCannotDeleteDefault();

    EXPECT_EQ(scriptedKeysLeft(), 1);
    EXPECT_TRUE(sameScreen(copyScreen(), before));
    // Only the picture is restored. The window and the attribute stay those of the notice, so a
    // caller has to select its own again before it writes.
    EXPECT_EQ(console.winLeft, 18);
    EXPECT_EQ(console.winTop, 10);
    EXPECT_EQ(console.winRight, 61);
    EXPECT_EQ(console.winBottom, 13);
    EXPECT_EQ(console.attr, 0x4F);

    ASSERT_EQ(waitCount, 1);
    const ScreenCopy &shown = waitScreens[0];
    EXPECT_EQ(copyPicture(shown, 18, 10, 61, 13), rows({
                                                      "╔══════════════════════════════════════════╗",
                                                      "║ ERROR: Can't delete doom default sound!  ║",
                                                      "║             Press any key                ║",
                                                      "╚══════════════════════════════════════════╝",
                                                  }));
    for (int y = 10; y <= 13; y++)
        EXPECT_EQ(copyAttrs(shown, 18, y, 61, y, { { 'r', 0x4F } }), std::string(44, 'r'));
    expectBlankShadow(shown, 18, 10, 61, 13);
    EXPECT_EQ(shown.cells[9][63].attr, 0x17);  // beside the shadow: untouched
}

}  // namespace
