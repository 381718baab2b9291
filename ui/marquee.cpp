// The marquee: the border of the pane that has the keyboard drawn as a
// chain of pieces in two colours that swap at every step; the other pane
// keeps a plain white double-line border.
#include "ui/marquee.h"

#include "platform/console.h"
#include "ui/layout.h"

short marqueePhase = 0;

static const int CH_TOP_LEFT = 0xC9;
static const int CH_TOP_RIGHT = 0xBB;
static const int CH_BOTTOM_LEFT = 0xC8;
static const int CH_BOTTOM_RIGHT = 0xBC;
static const int CH_HORIZONTAL = 0xCD;
static const int CH_VERTICAL = 0xBA;

// The border pieces, CP437.
static const char PIECE_TOP_LEFT[] = "\xC9\xCD";
static const char PIECE_TOP_RIGHT[] = "\xCD\xBB";
static const char PIECE_BOTTOM_LEFT[] = "\xC8\xCD";
static const char PIECE_BOTTOM_RIGHT[] = "\xCD\xBC";
static const char PIECE_HORIZONTAL[] = "\xCD\xCD";
static const char PIECE_VERTICAL[] = "\xBA";

// The two list panes, indexed by activePanel. topPairs and bottomPairs
// count the repeated piece pairs between the corner pieces of the top row
// (A, B) and of the bottom row (B, A).
struct MarqueePane {
    int left, top, right, bottom;
    int background;
    int topPairs;
    int bottomPairs;
    int evenA, evenB;  // colours A and B at an even phase; odd swaps them
};

static const MarqueePane MARQUEE_PANES[2] = {
    { 7, 3, 46, 17, COLOUR_BLUE, 8, 9, COLOUR_WHITE, COLOUR_DARK_GREY },
    { 57, 3, 72, 17, COLOUR_MAGENTA, 2, 3, COLOUR_DARK_GREY, COLOUR_WHITE },
};

static const MarqueePane &paneOf(int panel)
{
    return MARQUEE_PANES[panel == 0 ? 0 : 1];
}

// Store the pane's box in currentBox and make it the window.
static void selectPaneBox(const MarqueePane &pane)
{
    setCurrentBox(pane.left, pane.top, pane.right, pane.bottom);
    setWindow(pane.left, pane.top, pane.right, pane.bottom);
}

static void writePiece(int colour, const char *piece)
{
    setTextColour(colour);
    writeText(piece);
}

void drawDoubleFrame()
{
    int w = currentBox.right - currentBox.left + 1;
    int h = currentBox.bottom - currentBox.top + 1;

    moveCursor(1, 1);
    putChar(CH_TOP_LEFT);
    repeatChar(w - 2, CH_HORIZONTAL);
    putChar(CH_TOP_RIGHT);
    for (int row = 2; row <= h - 1; row++) {
        putChar(CH_VERTICAL);
        moveCursor(w, row);
        putChar(CH_VERTICAL);
    }
    // The bottom-right corner is the window's last cell: no scrolling.
    scrollOnWrap = 0;
    putChar(CH_BOTTOM_LEFT);
    repeatChar(w - 2, CH_HORIZONTAL);
    putChar(CH_BOTTOM_RIGHT);
    scrollOnWrap = 1;
}

void drawPanelBorders(int panel)
{
    const MarqueePane &active = paneOf(panel);
    const MarqueePane &other = paneOf(panel == 0 ? 1 : 0);

    selectPaneBox(active);
    setColours(COLOUR_LIGHT_GREEN, active.background);
    drawDoubleFrame();

    selectPaneBox(other);
    setColours(COLOUR_WHITE, other.background);
    drawDoubleFrame();
}

void drawMarquee(int panel)
{
    const MarqueePane &pane = paneOf(panel);
    // Parity by signed remainder: -1 is odd like 1, and -32768 is even.
    bool odd = marqueePhase % 2 != 0;
    int a = odd ? pane.evenB : pane.evenA;
    int b = odd ? pane.evenA : pane.evenB;
    int w = pane.right - pane.left + 1;
    int h = pane.bottom - pane.top + 1;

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

void animateMarquee(int panel)
{
    const MarqueePane &pane = paneOf(panel);
    drawPanelBorders(panel);
    selectPaneBox(pane);
    setColours(COLOUR_WHITE, pane.background);
    drawMarquee(panel);
    // Counts on for the whole run and wraps from 32767 to -32768.
    marqueePhase = marqueePhase == 32767 ? (short)-32768 : (short)(marqueePhase + 1);
}
