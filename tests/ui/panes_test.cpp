// The list panes painted into the scripted console, compared cell by cell.
#include "ui/panes.h"

#include "tests/support/host_files.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/screen_picture.h"
#include "tests/ui/sound_file.h"
#include "ui/layout.h"

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Attribute letters of the panes.
const int W_BLUE = 0x1F;       // white on blue, the sound list
const int W_RED = 0x4F;        // white on red, the sound highlight
const int W_MAGENTA = 0x5F;    // white on magenta, the wav list
const int B_MAGENTA = 0x51;    // blue on magenta, the current sound
const int W_CYAN = 0x3F;       // white on cyan, the wav highlight
const int B_CYAN = 0x31;       // blue on cyan, the current sound highlighted
const int DESCRIPTION = 0x0B;  // light cyan on black
// Black on light grey, an attribute missing from the legends used below. A cell the painter skips
// therefore reads as '?' in an attribute map instead of passing for a painted one.
const int POISON = 0x70;

// The slots, the sound names and the console are globals shared between tests, so the fixture puts
// them into a known state before a test and drops the added entries after it.
class PanesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startTestConsole();
        // Leaves slot s with the single entry "*DSS<s>.WAV" and the sound name "NN. Sound NN". The
        // expected pictures count on these texts, so a test overwrites just the names it is about.
        resetDatabase();
    }
    void TearDown() override { clearSlots(); }
};

// Every cell outside the rectangle is as it was in before.
void expectOnlyInside(const ScreenCopy &before, int left, int top, int right, int bottom)
{
    // Screen coordinates count from 1 while the copied array counts from 0, hence the y - 1 and x
    // - 1. The ASSERT leaves this helper at the first differing cell, so a stray paint reports one
    // position instead of a flood, and the calling test carries on.
    for (int y = 1; y <= SCREEN_H; y++) {
        for (int x = 1; x <= SCREEN_W; x++) {
            if (x >= left && x <= right && y >= top && y <= bottom)
                continue;
            const Cell &was = before.cells[y - 1][x - 1];
            ASSERT_EQ(cellChar(x, y), was.ch) << "cell " << x << "," << y;
            ASSERT_EQ(cellAttr(x, y), was.attr) << "cell " << x << "," << y;
        }
    }
}

// A painter leaves its pane behind as the console window, with wrapping at the bottom edge set to
// scroll. Both are shared console state that later output would inherit, so they are checked as
// well as the cells.
void expectBoxAndWrap(int left, int top, int right, int bottom)
{
    EXPECT_EQ(console.winLeft, left);
    EXPECT_EQ(console.winTop, top);
    EXPECT_EQ(console.winRight, right);
    EXPECT_EQ(console.winBottom, bottom);
    EXPECT_EQ(scrollOnWrap, 1);
}

TEST_F(PanesTest, SoundListShowsThirteenLinesAndHighlightsFromTheFifthCharacter)
{
    patternScreen();
    ScreenCopy before = copyScreen();
    // The arguments are the first index shown and the index under the cursor, both from 0. Index 3
    // is "04. Sound 04" on row 4, and index 5 lands on row 4 + (5 - 3) = 6.
    drawSoundList(3, 5);

    EXPECT_EQ(screenPicture(9, 4, 45, 16), rows({
                                               "04. Sound 04                         ",
                                               "05. Sound 05                         ",
                                               "06. Sound 06                         ",
                                               "07. Sound 07                         ",
                                               "08. Sound 08                         ",
                                               "09. Sound 09                         ",
                                               "10. Sound 10                         ",
                                               "11. Sound 11                         ",
                                               "12. Sound 12                         ",
                                               "13. Sound 13                         ",
                                               "14. Sound 14                         ",
                                               "15. Sound 15                         ",
                                               "16. Sound 16                         ",
                                           }));
    // Red begins after the four characters of "06. ", at column 9 + 4 = 13, and covers the eight
    // of "Sound 06". The blanks that pad the row stay blue.
    EXPECT_EQ(attrPicture(9, 4, 45, 16, { { 'w', W_BLUE }, { 'r', W_RED } }),
              rows({
                  "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                  "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                  "wwwwrrrrrrrrwwwwwwwwwwwwwwwwwwwwwwwww",
                  "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                  "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                  "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                  "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                  "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                  "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                  "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                  "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                  "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                  "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
              }));
    expectOnlyInside(before, 9, 4, 45, 16);
    expectBoxAndWrap(9, 4, 45, 16);
}

TEST_F(PanesTest, SoundNamesAreLiteralAndAShortCursorLineShowsNoRed)
{
    // The doubled signs pass through snprintf here, so the stored name is "01. 100% %s %d". A
    // painter that used the name as a format string would show something else or read arguments
    // that do not exist.
    snprintf(soundNames[0], SOUND_NAME_SIZE, "01. 100%% %%s %%d");
    // Four characters long, so the part from the fifth character on is empty. The cursor stands on
    // this line, yet no red cell may appear.
    snprintf(soundNames[1], SOUND_NAME_SIZE, "02. ");
    drawSoundList(0, 1);

    EXPECT_EQ(screenPicture(9, 4, 45, 6), rows({
                                              "01. 100% %s %d                       ",
                                              "02.                                  ",
                                              "03. Sound 03                         ",
                                          }));
    EXPECT_EQ(attrPicture(9, 4, 45, 6, { { 'w', W_BLUE }, { 'r', W_RED } }),
              rows({
                  "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                  "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                  "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
              }));
}

TEST_F(PanesTest, SoundLineOfThirtySevenCharactersPushesTheListDownAndScrolls)
{
    // Four characters of number and 33 of name make 37, exactly the pane's width from column 9 to
    // 45. The full row wraps by itself and the line's end moves down once more, so this name takes
    // two rows and the twelve others bring the total to 14.
    snprintf(soundNames[0], SOUND_NAME_SIZE, "01. %s", "abcdefghijklmnopqrstuvwxyz0123456");
    drawSoundList(0, 12);
    // 14 rows of output in a 13-row pane: the long line scrolls away and
    // the blank row it left is the first one shown.
    EXPECT_EQ(screenPicture(9, 4, 45, 6), rows({
                                              "                                     ",
                                              "02. Sound 02                         ",
                                              "03. Sound 03                         ",
                                          }));
    EXPECT_EQ(screenPicture(9, 16, 45, 16), "13. Sound 13                         ");
    // The highlight has to follow the text through the scroll: "Sound 13" ends on the bottom row,
    // with its red in columns 13 to 20.
    EXPECT_EQ(attrPicture(13, 16, 20, 16, { { 'r', W_RED } }), "rrrrrrrr");
}

TEST_F(PanesTest, WavListMarksTheCurrentSoundInBlueOnAndOffTheHighlight)
{
    // The count includes entry 0, so this slot holds "*DSS2.WAV", E1.WAV and E2.WAV.
    fillSlot(2, 3);
    poison(59, 4, 71, 16, 'X', POISON);
    // Slot, first entry shown, entry under the cursor. The first character of markName is not
    // painted: a '*' there selects the blue text, and the name starts at column 59.
    drawWavList(2, 0, 1);

    EXPECT_EQ(screenPicture(59, 4, 71, 8), rows({
                                               "DSS2.WAV     ",
                                               "E1.WAV       ",
                                               "E2.WAV       ",
                                               "             ",
                                               "             ",
                                           }));
    EXPECT_EQ(screenPicture(59, 16, 71, 16), "             ");
    // The highlight is as wide as the name, six cells for "E1.WAV". The rest of that row and the
    // rows below the last entry must be repainted in the pane's own colour.
    EXPECT_EQ(attrPicture(59, 4, 71, 16, { { 'w', W_MAGENTA }, { 'b', B_MAGENTA }, { 'c', W_CYAN } }),
              rows({
                  "bbbbbbbbwwwww",
                  "ccccccwwwwwww",
                  "wwwwwwwwwwwww",
                  "wwwwwwwwwwwww",
                  "wwwwwwwwwwwww",
                  "wwwwwwwwwwwww",
                  "wwwwwwwwwwwww",
                  "wwwwwwwwwwwww",
                  "wwwwwwwwwwwww",
                  "wwwwwwwwwwwww",
                  "wwwwwwwwwwwww",
                  "wwwwwwwwwwwww",
                  "wwwwwwwwwwwww",
              }));
    expectBoxAndWrap(59, 4, 71, 16);

    // With the cursor on the marked entry both rules meet: the background becomes the highlight's
    // cyan and the text stays blue. Row 5 must lose the highlight it had from the drawing before.
    drawWavList(2, 0, 0);
    EXPECT_EQ(attrPicture(59, 4, 71, 5, { { 'w', W_MAGENTA }, { 'B', B_CYAN } }),
              rows({ "BBBBBBBBwwwww", "wwwwwwwwwwwww" }));
}

TEST_F(PanesTest, WavListOfASingleEntryClearsTheRestOfThePane)
{
    // Takes the '*' off entry 0, so the highlighted name is expected in white, not in the blue of
    // the current sound.
    slotTable[7].markName[0] = ' ';
    poison(59, 4, 71, 16, 'X', POISON);
    ScreenCopy before = copyScreen();
    drawWavList(7, 0, 0);

    EXPECT_EQ(screenPicture(59, 4, 71, 6), rows({
                                               "DSS7.WAV     ",
                                               "             ",
                                               "             ",
                                           }));
    EXPECT_EQ(attrPicture(59, 4, 71, 6, { { 'w', W_MAGENTA }, { 'c', W_CYAN } }),
              rows({ "ccccccccwwwww", "wwwwwwwwwwwww", "wwwwwwwwwwwww" }));
    // The list ends after one row, but the painter has to blank the pane down to row 16, or names
    // from a longer list shown earlier would remain.
    for (int y = 7; y <= 16; y++)
        EXPECT_EQ(screenPicture(59, y, 71, y), "             ") << "row " << y;
    expectOnlyInside(before, 59, 4, 71, 16);
}

TEST_F(PanesTest, WavListOfTwentyEntriesShowsThirteenFromTopWithoutScrolling)
{
    fillSlot(4, 20);
    // Names of the full 13 characters: each fills its row exactly.
    WavEntry *entry = slotTable[4].next;
    // The index and the link advance together, starting at entry 1. The leading blank is the mark
    // position; "ENTRY07XY.WAV" after it has 13 characters, the width of columns 59 to 71.
    for (int i = 1; i < 20; i++, entry = entry->next)
        snprintf(entry->markName, MARK_NAME_SIZE, " ENTRY%02dXY.WAV", i);
    patternScreen();
    ScreenCopy before = copyScreen();
    // The cursor is on the last visible row, since 7 + 12 = 19. A full-width name there reaches
    // the bottom right cell, where a wrap would scroll the pane and push ENTRY07XY.WAV out of it.
    drawWavList(4, 7, 19);

    EXPECT_EQ(screenPicture(59, 4, 71, 16), rows({
                                                "ENTRY07XY.WAV",
                                                "ENTRY08XY.WAV",
                                                "ENTRY09XY.WAV",
                                                "ENTRY10XY.WAV",
                                                "ENTRY11XY.WAV",
                                                "ENTRY12XY.WAV",
                                                "ENTRY13XY.WAV",
                                                "ENTRY14XY.WAV",
                                                "ENTRY15XY.WAV",
                                                "ENTRY16XY.WAV",
                                                "ENTRY17XY.WAV",
                                                "ENTRY18XY.WAV",
                                                "ENTRY19XY.WAV",
                                            }));
    // A name of full width leaves no magenta on its row, and the highlight must stay on row 16.
    EXPECT_EQ(attrPicture(59, 15, 71, 16, { { 'w', W_MAGENTA }, { 'c', W_CYAN } }),
              rows({ "wwwwwwwwwwwww", "ccccccccccccc" }));
    expectOnlyInside(before, 59, 4, 71, 16);
    expectBoxAndWrap(59, 4, 71, 16);
}

TEST_F(PanesTest, DescriptionIsLiteralAndClearsTheWholeLine)
{
    fillSlot(3, 2);
    // Stored as "100% loud %s %n". As a format string, the %n would make the painter write through
    // an argument that was not passed.
    snprintf(entryAt(3, 1)->description, DESCRIPTION_SIZE, "100%% loud %%s %%n");
    patternScreen();
    ScreenCopy before = copyScreen();
    drawDescription(3, 1);

    EXPECT_EQ(screenPicture(5, 21, 74, 21),
              "100% loud %s %n                                                       ");
    // The padding counts too: the 70 columns from 5 to 74 carry the description's colour, not just
    // the cells with text.
    EXPECT_EQ(attrPicture(5, 21, 74, 21, { { 'd', DESCRIPTION } }), std::string(70, 'd'));
    expectOnlyInside(before, 5, 21, 74, 21);
    expectBoxAndWrap(5, 21, 74, 21);

    // An empty description still has to overwrite the line, otherwise the text of the entry
    // selected before would stay visible.
    entryAt(3, 1)->description[0] = '\0';
    poison(5, 21, 74, 21, 'X', POISON);
    drawDescription(3, 1);
    EXPECT_EQ(screenPicture(5, 21, 74, 21), std::string(70, ' '));
    EXPECT_EQ(attrPicture(5, 21, 74, 21, { { 'd', DESCRIPTION } }), std::string(70, 'd'));
}

// What the file is stands at the right end of the line, in light grey,
// when its header reads, after the file's long name and its folder as far
// as there is room; the description stands alone otherwise.
TEST_F(PanesTest, DescriptionShowsWhatTheFileIsWhenItsHeaderReads)
{
    support::TempDir dir("tk-panes");
    ASSERT_FALSE(dir.path.empty());
    std::string stereo = dir / "STEREO.WAV", mono = dir / "MONO.WAV", junk = dir / "JUNK.WAV";
    // The last argument counts frames, which fixes the durations expected below: 52920 / 44100 =
    // 1.2 s, and 441 / 11025 = 0.04 s for the mono file.
    ASSERT_TRUE(writeSound(stereo, 44100, 2, 52920));
    ASSERT_TRUE(writeSound(mono, 11025, 1, 441));
    ASSERT_TRUE(support::writeFile(junk, std::string("no sound in here")));
    // A header that ends past the first 4 KB the reader takes at once: a
    // "JUNK" chunk of 6000 bytes before "fmt " and "data" (8-bit mono,
    // 11025 Hz, 441 frames).
    std::string late = dir / "LATE.WAV";
    {
        // Writes the low byte first, as RIFF fields need: le(6000, 4) gives the bytes 70 17 00 00
        // in hex.
        auto le = [](uint32_t v, int bytes) {
            std::string out;
            for (int i = 0; i < bytes; i++)
                out += (char)((v >> (8 * i)) & 0xff);
            return out;
        };
        // "fmt " starts at file offset 8 + 4 + 8 + 6000 = 6020, beyond 4096. The fields of "fmt "
        // are PCM, one channel, the rate, bytes per second, bytes per frame and bits per sample.
        // The samples are 0x80, the middle value of unsigned 8-bit sound, and the final zero byte
        // pads the odd 441-byte chunk to an even length.
        std::string body = "WAVE" + std::string("JUNK") + le(6000, 4) + std::string(6000, 'j') + "fmt " +
                           le(16, 4) + le(1, 2) + le(1, 2) + le(11025, 4) + le(11025, 4) + le(1, 2) +
                           le(8, 2) + "data" + le(441, 4) + std::string(441, (char)0x80) +
                           std::string(1, '\0');
        // The RIFF size counts what follows the size field, so it is the length of body, "WAVE"
        // included.
        ASSERT_TRUE(support::writeFile(late, "RIFF" + le((uint32_t)body.size(), 4) + body));
    }
    const std::string chord = "1.2 s  44100 Hz stereo";
    // The grey text gives up its folder first, then its name, to keep two blanks after the
    // description. With 44 characters of description, the 22 of the facts make 44 + 2 + 22 = 68
    // and fit in 70; with "STEREO.WAV" and two blanks before them it would be 80.
    struct Case {
        std::string path;
        const char *description;
        std::string info;  // the grey text; empty: the description alone
    } cases[] = {
        { stereo, "a chord", dir.path + "/STEREO.WAV  " + chord },
        { mono, "a click", dir.path + "/MONO.WAV  0.04 s  11025 Hz mono" },
        { late, "a late header", dir.path + "/LATE.WAV  0.04 s  11025 Hz mono" },
        { stereo, "thirty characters of describing", "STEREO.WAV  " + chord },  // no room for the folder
        { stereo, "a description of forty-four characters, full", chord },      // room for the facts alone
        { junk, "not a sound", "" },
        { dir / "GONE.WAV", "missing", "" },
    };
    fillSlot(3, 2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.description);
        // Guards the subtraction further down, which is unsigned and would wrap to a huge count if
        // the texts were longer than the line. The length of the temporary folder's path matters
        // here: the late header case leaves 23 characters for it.
        ASSERT_LE(strlen(c.description) + 2 + c.info.size(), 70u) << "the case does not fit the line";
        snprintf(entryAt(3, 1)->path, PATH_SIZE, "%s", c.path.c_str());
        snprintf(entryAt(3, 1)->description, DESCRIPTION_SIZE, "%s", c.description);
        // The same entry and line serve each case in turn, so the line is overwritten first. Text
        // left from the previous case cannot then pass for a fresh painting.
        poison(5, 21, 74, 21, 'X', POISON);
        ScreenCopy before = copyScreen();
        drawDescription(3, 1);
        std::string line(c.description);
        line += std::string(70 - line.size() - c.info.size(), ' ') + c.info;
        EXPECT_EQ(screenPicture(5, 21, 74, 21), line);
        // The gap between the two texts belongs to the description's colour; grey starts at the
        // first character of the file's facts. With an empty info the whole line is 'd'.
        std::string attrs = std::string(70 - c.info.size(), 'd') + std::string(c.info.size(), 'g');
        EXPECT_EQ(attrPicture(5, 21, 74, 21, { { 'd', DESCRIPTION }, { 'g', 0x07 } }), attrs);
        expectOnlyInside(before, 5, 21, 74, 21);
    }
}

TEST_F(PanesTest, RefreshWavPaneShowsTheSelectedSlotAtItsOwnPosition)
{
    fillSlot(5, 6);
    // The arrays hold one position per slot. The other slots stay at 0, so a lookup under the
    // wrong slot would show the list from entry 0 and fail the picture.
    short wavTop[MAX_SLOT_COUNT] = {};
    short wavCursor[MAX_SLOT_COUNT] = {};
    wavTop[5] = 2;
    wavCursor[5] = 3;
    refreshWavPane(5, wavTop, wavCursor);

    // Six entries numbered 0 to 5, seen from entry 2, fill four rows; the fifth must be blank.
    EXPECT_EQ(screenPicture(59, 4, 71, 8), rows({
                                               "E2.WAV       ",
                                               "E3.WAV       ",
                                               "E4.WAV       ",
                                               "E5.WAV       ",
                                               "             ",
                                           }));
    // Entry 3 with the top at 2 is the second row, 4 + (3 - 2) = 5.
    EXPECT_EQ(attrPicture(59, 4, 71, 5, { { 'w', W_MAGENTA }, { 'c', W_CYAN } }),
              rows({ "wwwwwwwwwwwww", "ccccccwwwwwww" }));
    // Refreshing the pane also redraws the description line, for the entry under that slot's
    // cursor.
    EXPECT_EQ(screenPicture(5, 21, 14, 21), "entry 3   ");
}

}  // namespace
