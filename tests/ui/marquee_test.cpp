// The active-pane marquee: border glyphs and the colour of every border
// cell at even and odd phases, for both panes, across the phase wrap.
#include "ui/marquee.h"

#include "tests/ui/screen_picture.h"
#include "ui/layout.h"

namespace {

// The high digit is the pane's background, blue for the sound list and magenta for the wav list.
// The low digit is the foreground and is the same in both: F white, 8 dark grey, A light green.
const int SOUND_WHITE = 0x1F, SOUND_GREY = 0x18, SOUND_GREEN = 0x1A;
const int WAV_WHITE = 0x5F, WAV_GREY = 0x58, WAV_GREEN = 0x5A;

// The border cells of a box as attribute letters: top row, bottom row,
// left column and right column (top to bottom, corners included).
struct BorderColours {
    std::string top, bottom, left, right;
};

// Reads the column cell by cell, so that it becomes one unbroken string from top to bottom that
// can be compared like a row.
std::string columnAttrs(int x, int top, int bottom, std::initializer_list<AttrKey> legend)
{
    std::string out;
    for (int y = top; y <= bottom; y++)
        out += attrPicture(x, y, x, y, legend);
    return out;
}

BorderColours borderOf(int left, int top, int right, int bottom, std::initializer_list<AttrKey> legend)
{
    return { attrPicture(left, top, right, top, legend), attrPicture(left, bottom, right, bottom, legend),
             columnAttrs(left, top, bottom, legend), columnAttrs(right, top, bottom, legend) };
}

// The sound list's frame is 40 cells wide and 15 high. Both panes use the letters W, D and G, each
// with its own attributes, so expected borders are written the same way for either.
BorderColours soundBorder()
{
    return borderOf(7, 3, 46, 17, { { 'W', SOUND_WHITE }, { 'D', SOUND_GREY }, { 'G', SOUND_GREEN } });
}

BorderColours wavBorder()
{
    return borderOf(57, 3, 72, 17, { { 'W', WAV_WHITE }, { 'D', WAV_GREY }, { 'G', WAV_GREEN } });
}

// What the screen shows with the pattern on a pane: pieces alternate
// A, B along the whole border, corner to corner.
const BorderColours SOUND_EVEN = {
    "WWDDWWDDWWDDWWDDWWDDWWDDWWDDWWDDWWDDWWDD",
    "WWDDWWDDWWDDWWDDWWDDWWDDWWDDWWDDWWDDWWDD",
    "WDWDWDWDWDWDWDW",
    "DWDWDWDWDWDWDWD",
};
// Each letter of the even picture swapped. A piece is two cells wide along the rows but one cell
// high along the sides, because a character cell is taller than it is wide. The corners appear in
// two strings each and must agree in both.
const BorderColours SOUND_ODD = {
    "DDWWDDWWDDWWDDWWDDWWDDWWDDWWDDWWDDWWDDWW",
    "DDWWDDWWDDWWDDWWDDWWDDWWDDWWDDWWDDWWDDWW",
    "DWDWDWDWDWDWDWD",
    "WDWDWDWDWDWDWDW",
};
// At an even phase the wav list starts with grey where the sound list starts with white, so these
// rows equal the first 16 letters of SOUND_ODD.
const BorderColours WAV_EVEN = {
    "DDWWDDWWDDWWDDWW",
    "DDWWDDWWDDWWDDWW",
    "DWDWDWDWDWDWDWD",
    "WDWDWDWDWDWDWDW",
};
const BorderColours WAV_ODD = {
    "WWDDWWDDWWDDWWDD",
    "WWDDWWDDWWDDWWDD",
    "WDWDWDWDWDWDWDW",
    "DWDWDWDWDWDWDWD",
};
// The border of a pane that is not active: white throughout, whatever the phase. The lengths are
// the frame's width and its height with both corners.
const BorderColours SOUND_PLAIN = {
    std::string(40, 'W'),
    std::string(40, 'W'),
    std::string(15, 'W'),
    std::string(15, 'W'),
};
const BorderColours WAV_PLAIN = {
    std::string(16, 'W'),
    std::string(16, 'W'),
    std::string(15, 'W'),
    std::string(15, 'W'),
};

void expectBorder(const BorderColours &actual, const BorderColours &expected, const char *what)
{
    EXPECT_EQ(actual.top, expected.top) << what << ": top row";
    EXPECT_EQ(actual.bottom, expected.bottom) << what << ": bottom row";
    EXPECT_EQ(actual.left, expected.left) << what << ": left edge";
    EXPECT_EQ(actual.right, expected.right) << what << ": right edge";
}

// The double-line glyphs of a frame w cells wide and h high at (left, top).
void expectFrameGlyphs(int left, int top, int w, int h)
{
    // Each glyph is three bytes but one cell, so the edge is put together glyph by glyph; w - 2
    // leaves room for the two corners.
    std::string horizontal;
    for (int i = 0; i < w - 2; i++)
        horizontal += "\xE2\x95\x90";
    EXPECT_EQ(screenPicture(left, top, left + w - 1, top), "\xE2\x95\x94" + horizontal + "\xE2\x95\x97");
    EXPECT_EQ(screenPicture(left, top + h - 1, left + w - 1, top + h - 1),
              "\xE2\x95\x9A" + horizontal + "\xE2\x95\x9D");
    for (int y = top + 1; y < top + h - 1; y++) {
        EXPECT_EQ(screenPicture(left, y, left, y), "\xE2\x95\x91") << "row " << y;
        EXPECT_EQ(screenPicture(left + w - 1, y, left + w - 1, y), "\xE2\x95\x91") << "row " << y;
    }
}

class MarqueeTest : public ::testing::Test {
protected:
    // The order matters: the panes are drawn first and the letters then written over their
    // insides, up to the cell next to each border. marqueePhase is global and keeps the value of
    // the previous test, so it is set back to 0.
    void SetUp() override
    {
        startTestConsole();
        drawMainScreen();
        drawPanelFrames();
        // Text inside both panes, which the border painters must leave.
        poison(8, 4, 45, 16, 's', 0x1F);
        poison(58, 4, 71, 16, 'w', 0x5F);
        marqueePhase = 0;
    }
};

TEST_F(MarqueeTest, FirstStepPatternsTheSoundListAndLeavesTheWavListPlainWhite)
{
    ScreenCopy before = copyScreen();
    animateMarquee(0);

    expectBorder(soundBorder(), SOUND_EVEN, "sound list");
    expectBorder(wavBorder(), WAV_PLAIN, "wav list");
    expectFrameGlyphs(7, 3, 40, 15);
    expectFrameGlyphs(57, 3, 16, 15);
    EXPECT_EQ(marqueePhase, 1);

    // Only border cells changed: the insides did not scroll or get blanked,
    // and the shadows and background are as they were.
    for (int y = 1; y <= SCREEN_H; y++) {
        for (int x = 1; x <= SCREEN_W; x++) {
            // The range part is needed because y == 3 alone is true across the whole screen: the
            // cell (50, 3) lies between the panes, belongs to no border and must be unchanged.
            bool soundEdge =
                (x == 7 || x == 46 || y == 3 || y == 17) && x >= 7 && x <= 46 && y >= 3 && y <= 17;
            bool wavEdge =
                (x == 57 || x == 72 || y == 3 || y == 17) && x >= 57 && x <= 72 && y >= 3 && y <= 17;
            if (soundEdge || wavEdge)
                continue;
            // Stops at the first wrong cell; after a scroll nearly every cell would differ and
            // bury the report.
            ASSERT_EQ(cellChar(x, y), before.cells[y - 1][x - 1].ch) << x << "," << y;
            ASSERT_EQ(cellAttr(x, y), before.cells[y - 1][x - 1].attr) << x << "," << y;
        }
    }
    // Scrolling on wrap must be on again after the call. The window stays on the sound list's
    // frame, (7, 3)-(46, 17), so later writing that wants another area must select it first.
    EXPECT_EQ(scrollOnWrap, 1);
    EXPECT_EQ(console.winTop, 3);
    EXPECT_EQ(console.winRight, 46);
    EXPECT_EQ(console.winLeft, 7);
    EXPECT_EQ(console.winBottom, 17);
}

TEST_F(MarqueeTest, ColoursSwapAtEveryStepForBothPanes)
{
    struct Step {
        int pane;
        short phase;
        const BorderColours *active;
        const BorderColours *other;
    };
    // The third step changes the active pane, so it also shows that the sound list loses the
    // pattern of the step before and turns plain white.
    const Step steps[] = {
        { 0, 0, &SOUND_EVEN, &WAV_PLAIN },
        { 0, 1, &SOUND_ODD, &WAV_PLAIN },
        { 1, 2, &WAV_EVEN, &SOUND_PLAIN },
        { 1, 3, &WAV_ODD, &SOUND_PLAIN },
    };
    for (const Step &step : steps) {
        // The phase is set by hand for each step, which keeps the steps independent of how the
        // call before counted.
        marqueePhase = step.phase;
        animateMarquee(step.pane);
        const char *what = step.pane == 0 ? "sound active" : "wav active";
        if (step.pane == 0) {
            expectBorder(soundBorder(), *step.active, what);
            expectBorder(wavBorder(), *step.other, what);
        } else {
            expectBorder(wavBorder(), *step.active, what);
            expectBorder(soundBorder(), *step.other, what);
        }
    }
}

TEST_F(MarqueeTest, ParityKeepsAlternatingAcrossTheWrap)
{
    struct Step {
        short before;
        short after;
        const BorderColours *sound;
    };
    // Both short values beside the wrap keep the alternation: 32767 is odd and -32768 is even. A
    // negative odd number leaves remainder -1 in C++, not 1, so a parity test against 1 would go
    // wrong from -32767 on.
    const Step steps[] = {
        { 32766, 32767, &SOUND_EVEN },  { 32767, -32768, &SOUND_ODD },   { -32768, -32767, &SOUND_EVEN },
        { -32767, -32766, &SOUND_ODD }, { -32766, -32765, &SOUND_EVEN },
    };
    // Set once only; from here animateMarquee() does the counting, and each step's "before" must
    // be the "after" of the last.
    marqueePhase = 32766;
    for (const Step &step : steps) {
        ASSERT_EQ(marqueePhase, step.before);
        animateMarquee(0);
        EXPECT_EQ(marqueePhase, step.after);
        expectBorder(soundBorder(), *step.sound, "sound list");
    }
    // The wav list across the same wrap: -1 is odd like 1.
    marqueePhase = -1;
    animateMarquee(1);
    expectBorder(wavBorder(), WAV_ODD, "wav list at -1");
    EXPECT_EQ(marqueePhase, 0);
}

TEST_F(MarqueeTest, PaneBordersPaintTheActivePaneLightGreenAndTheOtherWhite)
{
    drawPanelBorders(1);
    expectBorder(wavBorder(),
                 { std::string(16, 'G'), std::string(16, 'G'), std::string(15, 'G'), std::string(15, 'G') },
                 "wav list");
    expectBorder(soundBorder(), SOUND_PLAIN, "sound list");
    expectFrameGlyphs(57, 3, 16, 15);
    // Painting plain borders is not a step of the animation, so the phase must not move.
    EXPECT_EQ(marqueePhase, 0);
}

TEST_F(MarqueeTest, FrameWithoutFillWritesOnlyTheBorderAndDoesNotScroll)
{
    // Starts again without the panes that SetUp drew, so only the test's own letters are around
    // the frames.
    startTestConsole();
    poison(20, 5, 29, 8, 'x', 0x07);
    const Box box = { 20, 5, 29, 8 };
    selectBox(box);
    // Yellow on red gives 0x4E, while the cells inside must keep both their letter and their 0x07.
    setColours(COLOUR_YELLOW, COLOUR_RED);
    drawFrame(box, false);

    EXPECT_EQ(screenPicture(20, 5, 29, 8), rows({
                                               "╔════════╗",
                                               "║xxxxxxxx║",
                                               "║xxxxxxxx║",
                                               "╚════════╝",
                                           }));
    EXPECT_EQ(attrPicture(20, 5, 29, 8, { { 'y', 0x4E }, { '.', 0x07 } }), rows({
                                                                               "yyyyyyyyyy",
                                                                               "y........y",
                                                                               "y........y",
                                                                               "yyyyyyyyyy",
                                                                           }));
    // The last corner goes into the bottom right cell of the selected window, where a wrap would
    // scroll the window up. That must not happen while drawing, and the flag must be 1 again
    // afterwards.
    EXPECT_EQ(scrollOnWrap, 1);

    // Two rows high: top and bottom edge only.
    poison(40, 10, 43, 11, 'x', 0x07);
    const Box flat = { 40, 10, 43, 11 };
    selectBox(flat);
    drawFrame(flat, false);
    // Reads one row more above and below the frame. With a height of two there are no side rows to
    // draw, and a stray side glyph would show there.
    EXPECT_EQ(screenPicture(40, 9, 43, 12), rows({ "    ", "╔══╗", "╚══╝", "    " }));

    // With fill the same frame blanks its inside, and still does not scroll.
    poison(20, 4, 29, 9, 'x', 0x07);
    selectBox(box);
    drawFrame(box, true);
    EXPECT_EQ(screenPicture(20, 4, 29, 9), rows({
                                               "xxxxxxxxxx",
                                               "╔════════╗",
                                               "║        ║",
                                               "║        ║",
                                               "╚════════╝",
                                               "xxxxxxxxxx",
                                           }));
    EXPECT_EQ(scrollOnWrap, 1);
}

}  // namespace
