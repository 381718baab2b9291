// The terminal output encoder against the terminfo entries installed: a
// frame change and the exact bytes it must give, per TERM. Each case
// starts from a screen the encoder has painted and knows (blanks, grey on
// blue with colours, plain without), changes a few cells and compares
// what the encoder sends for that frame.
#include "platform/terminal_encoder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <curses.h>
#include <term.h>  // last: it defines short macros of its own

static const unsigned char DOUBLE_LINE = 0xCD;  // the CP437 double horizontal line
// The pens the cases use, by index.
enum TestPen { GREY_ON_BLUE, WHITE_ON_BLUE, BLACK_ON_GREEN, PLAIN, REVERSE, BOLD, TEST_PEN_COUNT };
// clang-format off
static const TermPen TEST_PENS[TEST_PEN_COUNT] = {
    { 7, 4, false, false }, { 15, 4, false, false }, { 0, 2, false, false },
    { PEN_DEFAULT, PEN_DEFAULT, false, false }, { PEN_DEFAULT, PEN_DEFAULT, false, true },
    { PEN_DEFAULT, PEN_DEFAULT, true, false },
};
// clang-format on

// Cells from (row, col) on, one glyph code a character of text.
struct CellChange {
    int row, col;      // frame coordinates; row -1 ends a list
    const char *text;  // glyph codes
    TestPen pen;       // every cell of the text gets it
};

struct EncoderCase {
    const char *what;
    const char *term;
    CellChange setup[2];       // a frame sent first, its bytes not checked
    CellChange change[3];      // then this one
    int cursorRow, cursorCol;  // at the end of the change; -1 hidden
    const char *expected;      // the bytes of the change
};

static const CellChange END = { -1, 0, "", PLAIN };

// clang-format off
static const EncoderCase ENCODER_CASES[] = {
    // xterm-256color: 16 colours, rep, hpa and vpa.
    { "one foreground field, nothing else", "xterm-256color", { END },
      { { 5, 10, "A", WHITE_ON_BLUE }, END }, -1, 0, "\033[6;11H\033[97mA" },
    { "both colour fields", "xterm-256color", { END },
      { { 5, 10, "B", BLACK_ON_GREEN }, END }, -1, 0, "\033[6;11H\033[30m\033[42mB" },
    { "a gap in the pen is written again", "xterm-256color", { END },
      { { 5, 10, "A", GREY_ON_BLUE }, { 5, 12, "C", GREY_ON_BLUE }, END }, -1, 0, "\033[6;11HA C" },
    { "a gap in another pen is moved over", "xterm-256color", { END },
      { { 5, 10, "A", WHITE_ON_BLUE }, { 5, 14, "C", WHITE_ON_BLUE }, END }, -1, 0,
      "\033[6;11H\033[97mA\033[3CC" },
    { "a line down, then hpa", "xterm-256color", { END },
      { { 5, 70, "A", GREY_ON_BLUE }, { 6, 2, "B", GREY_ON_BLUE }, END }, -1, 0, "\033[6;71HA\n\033[3GB" },
    { "back along the row by backspace", "xterm-256color", { { 5, 10, "XY", GREY_ON_BLUE }, END },
      { { 5, 11, "Z", WHITE_ON_BLUE }, END }, -1, 0, "\b\033[97mZ" },
    { "back up a row", "xterm-256color", { { 9, 10, "X", GREY_ON_BLUE }, END },
      { { 8, 11, "Z", GREY_ON_BLUE }, END }, -1, 0, "\033[AZ" },
    { "a run of one glyph by rep", "xterm-256color", { END },
      { { 5, 10, "xxxxxxxxxx", GREY_ON_BLUE }, END }, -1, 0, "\033[6;11Hx\033[9b" },
    { "a run of a wide glyph written out", "xterm-256color", { END },
      { { 5, 10, "\xCD\xCD\xCD", WHITE_ON_BLUE }, END }, -1, 0,
      "\033[6;11H\033[97m\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90" },
    { "the cursor shown where it is", "xterm-256color", { END },
      { END }, 10, 20, "\033[11;21H\033[?12l\033[?25h" },
    { "nothing changed, nothing sent", "xterm-256color", { { 3, 3, "A", WHITE_ON_BLUE }, END },
      { { 3, 3, "A", WHITE_ON_BLUE }, END }, -1, 0, "" },
    // vt100: no colours (the reverse-video mapping), line drawing by
    // shifting to G1, no hpa and no rep.
    { "reverse on", "vt100", { END },
      { { 5, 10, "A", REVERSE }, END }, -1, 0, "\033[6;11H\033[7mA" },
    { "reverse off takes sgr0", "vt100", { { 5, 10, "A", REVERSE }, END },
      { { 5, 10, "A", PLAIN }, END }, -1, 0, "\b\033[m\017A" },
    { "bold then reverse: sgr0, then only reverse", "vt100", { { 5, 10, "A", BOLD }, END },
      { { 5, 11, "B", REVERSE }, END }, -1, 0, "\033[m\017\033[7mB" },
    { "line drawing, two rows down by line feeds", "vt100", { { 5, 10, "A", PLAIN }, END },
      { { 7, 0, "\xCD\xCD\xCD", PLAIN }, END }, -1, 0, "\n\n\r\016qqq" },
    { "out of line drawing for text", "vt100", { { 7, 0, "\xCD", PLAIN }, END },
      { { 7, 1, "ab", PLAIN }, END }, -1, 0, "\017ab" },
};
// clang-format on

class TerminalEncoderTest : public ::testing::Test {
protected:
    TermGlyph glyphs[256];
    TermPen pens[256];
    TermCell frame[FRAME_H][FRAME_W];
    int devNull = -1;

    void TearDown() override
    {
        if (cur_term) {
            del_curterm(cur_term);
        }
        if (devNull >= 0) {
            close(devNull);
        }
    }

    // Load term and paint the blank screen of the case's kind; false when
    // the entry is not installed.
    bool start(const char *term)
    {
        if (cur_term) {
            del_curterm(cur_term);
        }
        if (devNull < 0) {
            devNull = open("/dev/null", O_WRONLY);
        }
        int err = 0;
        if (setupterm(term, devNull, &err) != OK) {
            return false;
        }
        memset(glyphs, 0, sizeof glyphs);
        for (int ch = 0; ch < 256; ch++) {
            glyphs[ch].bytes[0] = (char)(ch >= 32 && ch < 127 ? ch : '?');
            glyphs[ch].length = 1;
        }
        loadTerminalEncoder(glyphs);
        // The double line as Tonekiln writes it: in UTF-8 on xterm, in the
        // line-drawing set on vt100 (a C locale, as the end-to-end test runs it).
        TermGlyph &line = glyphs[DOUBLE_LINE];
        if (strcmp(term, "vt100") == 0 && terminalLineDrawing('q')) {
            line.bytes[0] = terminalLineDrawing('q');
            line.lineDrawing = true;
        } else {
            memcpy(line.bytes, "\xE2\x95\x90", 3);
            line.length = 3;
        }
        for (int i = 0; i < 256; i++) {
            pens[i] = TEST_PENS[i < TEST_PEN_COUNT ? i : PLAIN];
        }
        setEncoderPens(pens);
        resizeEncoder(FRAME_H, FRAME_W);
        placeFrame(0, 0, FRAME_H);
        unsigned char blank = terminalColourCount() > 0 ? GREY_ON_BLUE : PLAIN;
        for (int y = 0; y < FRAME_H; y++) {
            for (int x = 0; x < FRAME_W; x++) {
                frame[y][x] = { (unsigned char)BLANK_GLYPH, blank };
            }
        }
        encodeFrame(frame, -1, 0);
        clearEncoded();
        return true;
    }

    void apply(const CellChange *changes)
    {
        for (const CellChange *c = changes; c->row >= 0; c++) {
            for (int i = 0; c->text[i]; i++) {
                frame[c->row][c->col + i] = { (unsigned char)c->text[i], (unsigned char)c->pen };
            }
        }
    }

    std::string encode(int cursorRow, int cursorCol)
    {
        encodeFrame(frame, cursorRow, cursorCol);
        size_t length = 0;
        const char *bytes = encodedBytes(&length);
        std::string sent(bytes, length);
        clearEncoded();
        return sent;
    }
};

// Escapes shown so that a failing case reads.
static std::string visible(const std::string &bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        char text[8];
        snprintf(text, sizeof text, c == 27 ? "\\E" : c < 32 || c >= 127 ? "\\x%02x" : "%c", c);
        out += text;
    }
    return out;
}

TEST_F(TerminalEncoderTest, AFrameChangeGivesTheExpectedBytes)
{
    for (const EncoderCase &c : ENCODER_CASES) {
        SCOPED_TRACE(std::string(c.term) + ": " + c.what);
        if (!start(c.term)) {
            GTEST_SKIP() << "no terminfo entry for " << c.term;
        }
        apply(c.setup);
        encode(-1, 0);
        apply(c.change);
        EXPECT_EQ(visible(encode(c.cursorRow, c.cursorCol)), visible(c.expected));
    }
}

TEST_F(TerminalEncoderTest, WhatTheTerminalShowsIsForgottenOnAskingAndOnAMove)
{
    if (!start("xterm-256color")) {
        GTEST_SKIP() << "no terminfo entry for xterm-256color";
    }
    // Forgotten: attributes off, the screen cleared, every cell again (rows
    // of blanks by rep), though nothing changed.
    forgetShadow();
    std::string all = encode(-1, 0);
    EXPECT_EQ(all.rfind("\033[?25l\033(B\033[m\033[H\033[2J\033[37m\033[44m \033[79b", 0), 0u)
        << visible(all);
    for (int row = 2; row <= FRAME_H; row++) {
        char move[16];
        snprintf(move, sizeof move, "\033[%d;1H \033[79b", row);
        EXPECT_NE(all.find(move), std::string::npos) << row;
    }
    EXPECT_EQ(encode(-1, 0), "");
    // Centred in a larger terminal: the same cells, elsewhere, all again.
    resizeEncoder(30, 100);
    placeFrame(2, 10, FRAME_H);
    const CellChange corner[] = { { 0, 0, "A", WHITE_ON_BLUE }, END };
    apply(corner);
    std::string moved = encode(-1, 0);
    EXPECT_EQ(moved.rfind("\033(B\033[m\033[H\033[2J\033[3;11H\033[97m\033[44mA\033[37m \033[78b", 0), 0u)
        << visible(moved);
}
