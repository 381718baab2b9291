// The marquee: the border of the pane that has the keyboard drawn as a
// chain of pieces in two colours that swap at every step; the other pane
// keeps a plain white double-line border.
#include "ui/marquee.h"

#include "platform/console.h"
#include "ui/layout.h"

short marqueePhase = 0;

// The border pieces: the frame glyphs two by two.
static const char PIECE_TOP_LEFT[] = { (char)FRAME_TOP_LEFT, (char)FRAME_HORIZONTAL, 0 };
static const char PIECE_TOP_RIGHT[] = { (char)FRAME_HORIZONTAL, (char)FRAME_TOP_RIGHT, 0 };
static const char PIECE_BOTTOM_LEFT[] = { (char)FRAME_BOTTOM_LEFT, (char)FRAME_HORIZONTAL, 0 };
static const char PIECE_BOTTOM_RIGHT[] = { (char)FRAME_HORIZONTAL, (char)FRAME_BOTTOM_RIGHT, 0 };
static const char PIECE_HORIZONTAL[] = { (char)FRAME_HORIZONTAL, (char)FRAME_HORIZONTAL, 0 };
static const char PIECE_VERTICAL[] = { (char)FRAME_VERTICAL, 0 };

// The two list panes, indexed by activePanel. topPairs and bottomPairs
// count the repeated piece pairs between the corner pieces of the top row
// (A, B) and of the bottom row (B, A).
struct MarqueePane {
    const Box *box;
    int background;
    int topPairs;
    int bottomPairs;
    int evenA, evenB;  // colours A and B at an even phase; odd swaps them
};

// clang-format off
static const MarqueePane MARQUEE_PANES[2] = {
    { &SOUND_BOX, COLOUR_BLUE, 8, 9, COLOUR_WHITE, COLOUR_DARK_GREY },
    { &WAV_BOX, COLOUR_MAGENTA, 2, 3, COLOUR_DARK_GREY, COLOUR_WHITE },
};
// clang-format on

static const MarqueePane &paneOf(int which) { return MARQUEE_PANES[which == 0 ? 0 : 1]; }

static void writePiece(int colour, const char *piece)
{
    setTextColour(colour);
    writeText(piece);
}

void drawPanelBorders(int activePane)
{
    const MarqueePane &active = paneOf(activePane);
    const MarqueePane &other = paneOf(activePane == 0 ? 1 : 0);

    selectBox(*active.box);
    setColours(COLOUR_LIGHT_GREEN, active.background);
    drawFrame(*active.box, false);

    selectBox(*other.box);
    setColours(COLOUR_WHITE, other.background);
    drawFrame(*other.box, false);
}

void drawMarquee(int activePane)
{
    const MarqueePane &pane = paneOf(activePane);
    // Parity by signed remainder: -1 is odd like 1, and -32768 is even.
    bool odd = marqueePhase % 2 != 0;
    int a = odd ? pane.evenB : pane.evenA;
    int b = odd ? pane.evenA : pane.evenB;
    int w = pane.box->right - pane.box->left + 1;
    int h = pane.box->bottom - pane.box->top + 1;

    moveCursor(1, 1);
    writePiece(a, PIECE_TOP_LEFT);
    writePiece(b, PIECE_HORIZONTAL);
    for (int i = 0; i < pane.topPairs; i++) {
        writePiece(a, PIECE_HORIZONTAL);
        writePiece(b, PIECE_HORIZONTAL);
    }
    writePiece(a, PIECE_HORIZONTAL);
    writePiece(b, PIECE_TOP_RIGHT);

    for (int row = 2; row <= h - 1; row++) {
        moveCursor(1, row);
        writePiece(row % 2 != 0 ? a : b, PIECE_VERTICAL);
    }

    moveCursor(1, h);
    writePiece(a, PIECE_BOTTOM_LEFT);
    for (int i = 0; i < pane.bottomPairs; i++) {
        writePiece(b, PIECE_HORIZONTAL);
        writePiece(a, PIECE_HORIZONTAL);
    }
    scrollOnWrap = 0;
    writePiece(b, PIECE_BOTTOM_RIGHT);
    scrollOnWrap = 1;

    for (int row = 2; row <= h - 1; row++) {
        moveCursor(w, row);
        writePiece(row % 2 == 0 ? a : b, PIECE_VERTICAL);
    }
}

void animateMarquee(int activePane)
{
    const MarqueePane &pane = paneOf(activePane);
    drawPanelBorders(activePane);
    selectBox(*pane.box);
    setColours(COLOUR_WHITE, pane.background);
    drawMarquee(activePane);
    // Counts on for the whole run and wraps from 32767 to -32768.
    marqueePhase = marqueePhase == 32767 ? (short)-32768 : (short)(marqueePhase + 1);
}
