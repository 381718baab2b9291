// The main screen and the painters of framed boxes with drop shadows.
#include "ui/layout.h"

#include "platform/console.h"

#include <string.h>

Box currentBox;

// CP437 frame and fill characters.
static const int CH_TOP_LEFT = 0xC9;
static const int CH_TOP_RIGHT = 0xBB;
static const int CH_BOTTOM_LEFT = 0xC8;
static const int CH_BOTTOM_RIGHT = 0xBC;
static const int CH_HORIZONTAL = 0xCD;
static const int CH_VERTICAL = 0xBA;
static const int CH_LIGHT_SHADE = 0xB0;

static const char TITLE[] = "Tonekiln " TK_VERSION;

// The status line is 79 characters: a blank, the credit notice in columns
// 2-49 and the main keys in columns 50-79; column 80 is cleared after it.
static const int CREDIT_WIDTH = 48;
static const int KEYS_WIDTH = 30;
static const char CREDIT[] = "Tonekiln " TK_VERSION " - by the Tonekiln developers";
static const char KEYS[] = "F1 Help  Tab Pane  Esc Exit";

// The three boxes of the main view: sound list, wav list, description.
struct PanelBox {
    int left, top, right, bottom;
    int background;
};

static const PanelBox PANEL_BOXES[] = {
    { 7, 3, 46, 17, COLOUR_BLUE },
    { 57, 3, 72, 17, COLOUR_MAGENTA },
    { 3, 20, 76, 22, COLOUR_BLACK },
};

void setCurrentBox(int left, int top, int right, int bottom)
{
    currentBox.left = (short)left;
    currentBox.right = (short)right;
    currentBox.top = (short)top;
    currentBox.bottom = (short)bottom;
}

void setColours(int fg, int bg)
{
    setTextColour(fg);
    setBackground(bg);
}

void repeatChar(int count, int ch)
{
    for (int i = 0; i < count; i++)
        putChar(ch);
}

// Write text padded with blanks (or cut) to exactly width characters.
static void writePadded(const char *text, int width)
{
    int length = (int)strlen(text);
    for (int i = 0; i < width; i++)
        putChar(i < length ? (unsigned char)text[i] : ' ');
}

void drawMainScreen()
{
    clearWindow();
    setTextMode();

    setCurrentBox(1, 1, 80, 1);
    setWindow(1, 1, 80, 1);
    setColours(COLOUR_BLACK, COLOUR_CYAN);
    repeatChar(29, ' ');
    writeText(TITLE);
    clearToLineEnd();

    // 46 strings of 40 shades fill the 23 rows; the last one is written
    // with wrapping off so the bottom-right cell does not scroll.
    setCurrentBox(1, 2, 80, 24);
    setWindow(1, 2, 80, 24);
    setTextColour(COLOUR_BLUE);
    setBackground(COLOUR_WHITE);
    char shades[41];
    memset(shades, CH_LIGHT_SHADE, 40);
    shades[40] = '\0';
    int times = 2 * (currentBox.bottom - currentBox.top) + 1;
    for (int i = 0; i < times; i++)
        writeText(shades);
    scrollOnWrap = 0;
    writeText(shades);
    scrollOnWrap = 1;

    setWindow(1, 25, 80, 25);
    setColours(COLOUR_BLACK, COLOUR_CYAN);
    putChar(' ');
    writePadded(CREDIT, CREDIT_WIDTH);
    writePadded(KEYS, KEYS_WIDTH);
    clearToLineEnd();
}

void drawPanelFrames()
{
    scrollOnWrap = 1;
    for (const PanelBox &box : PANEL_BOXES) {
        setCurrentBox(box.left, box.top, box.right, box.bottom);
        setWindow(box.left, box.top, box.right, box.bottom);
        setColours(COLOUR_WHITE, box.background);
        drawFrame(currentBox.left, currentBox.top, currentBox.right, currentBox.bottom);
        drawShadeShadow(currentBox.left, currentBox.top, currentBox.right, currentBox.bottom);
    }
}

void drawFrame(int left, int top, int right, int bottom)
{
    int w = right - left - 1;
    int h = bottom - top - 1;

    putChar(CH_TOP_LEFT);
    repeatChar(w, CH_HORIZONTAL);
    putChar(CH_TOP_RIGHT);
    for (int row = 0; row < h; row++) {
        putChar(CH_VERTICAL);
        repeatChar(w, ' ');
        putChar(CH_VERTICAL);
    }
    scrollOnWrap = 0;
    putChar(CH_BOTTOM_LEFT);
    repeatChar(w, CH_HORIZONTAL);
    putChar(CH_BOTTOM_RIGHT);
    scrollOnWrap = 1;
}

// The shadow: the row below the box from left+1 to right+2, and the two
// columns right of it from top+1 to bottom, each written without scrolling.
static void drawShadow(int left, int top, int right, int bottom, int ch)
{
    scrollOnWrap = 0;
    setWindow(left + 1, bottom + 1, right + 2, bottom + 1);
    setColours(COLOUR_DARK_GREY, COLOUR_BLACK);
    repeatChar(right - left + 2, ch);

    setWindow(right + 1, top + 1, right + 2, bottom);
    scrollOnWrap = 1;
    repeatChar(2 * (bottom - top) - 1, ch);
    scrollOnWrap = 0;
    putChar(ch);

    scrollOnWrap = 1;
    setWindow(left, top, right, bottom);
}

void drawShadeShadow(int left, int top, int right, int bottom)
{
    drawShadow(left, top, right, bottom, CH_LIGHT_SHADE);
}

void drawBlankShadow(int left, int top, int right, int bottom)
{
    drawShadow(left, top, right, bottom, ' ');
}

void openBox(int left, int top, int right, int bottom, int fg, int bg, bool shade)
{
    setCurrentBox(left, top, right, bottom);
    setWindow(left, top, right, bottom);
    setColours(fg, bg);
    drawFrame(left, top, right, bottom);
    if (shade)
        drawShadeShadow(left, top, right, bottom);
    else
        drawBlankShadow(left, top, right, bottom);
}
