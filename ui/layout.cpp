// The main screen and the painters of framed boxes with drop shadows.
#include "ui/layout.h"

#include "platform/console.h"

#include <string.h>

static const char TITLE[] = "Tonekiln " TK_VERSION;

// The status line is 79 characters: a blank, the credit notice in columns
// 2-49 and the main keys in columns 50-79; column 80 is cleared after it.
static const int CREDIT_WIDTH = 48;
static const int KEYS_WIDTH = 30;
static const char CREDIT[] = "Tonekiln " TK_VERSION " - by the Tonekiln developers";
static const char KEYS[] = "F1 Help  Tab Pane  Esc Exit";

// The three boxes of the main view and their backgrounds.
struct PaneBox {
    const Box *box;
    int background;
};

// clang-format off
static const PaneBox PANE_BOXES[] = {
    { &SOUND_BOX, COLOUR_BLUE },
    { &WAV_BOX, COLOUR_MAGENTA },
    { &DESCRIPTION_BOX, COLOUR_BLACK },
};
// clang-format on

// Rows 2 and 24 hold only the background pattern in the main view and in
// every dialog, so a terminal one row short may leave one out, row 24
// first. Without colours black (the description), blue (the sound list)
// and magenta (the wav list, the input fields) show plain and the light
// backgrounds in reverse video, so a list's selected row (red or cyan)
// stands out from its other rows, as do the bars and boxes.
static const ConsoleLook MAIN_SCREEN_LOOK = {
    { BACKGROUND_AREA.bottom, BACKGROUND_AREA.top },
    LIGHT_SHADE,
    { true, true, false, false, false, true, false, false },
};

void useMainScreenLook() { setConsoleLook(&MAIN_SCREEN_LOOK); }

void selectBox(const Box &box) { setWindow(box.left, box.top, box.right, box.bottom); }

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

    selectBox(TITLE_BAR);
    setColours(COLOUR_BLACK, COLOUR_CYAN);
    repeatChar(29, ' ');
    writeText(TITLE);
    clearToLineEnd();

    // 46 strings of 40 shades fill the 23 rows; the last one is written
    // with wrapping off so the bottom-right cell does not scroll.
    selectBox(BACKGROUND_AREA);
    setTextColour(COLOUR_BLUE);
    setBackground(COLOUR_WHITE);
    char shades[41];
    memset(shades, LIGHT_SHADE, 40);
    shades[40] = '\0';
    int times = 2 * (BACKGROUND_AREA.bottom - BACKGROUND_AREA.top) + 1;
    for (int i = 0; i < times; i++)
        writeText(shades);
    scrollOnWrap = 0;
    writeText(shades);
    scrollOnWrap = 1;

    drawStatusLine();
}

static bool noteShown = false;

void drawStatusLine()
{
    selectBox(STATUS_BAR);
    setColours(COLOUR_BLACK, COLOUR_CYAN);
    putChar(' ');
    writePadded(CREDIT, CREDIT_WIDTH);
    writePadded(KEYS, KEYS_WIDTH);
    clearToLineEnd();
    noteShown = false;
}

void showStatusNote(const char *note)
{
    selectBox(STATUS_BAR);
    setColours(COLOUR_YELLOW, COLOUR_BLUE);
    putChar(' ');
    scrollOnWrap = 0;
    writePadded(note, SCREEN_W - 1);
    scrollOnWrap = 1;
    noteShown = true;
}

void clearStatusNote()
{
    if (noteShown)
        drawStatusLine();
}

// The drop shadow in ch, dark grey on black: the row below the box from
// left+1 to right+2, and the two columns right of it from top+1 to bottom,
// each written without scrolling. The window is the box again afterwards.
static void drawShadow(const Box &box, int ch)
{
    int left = box.left, top = box.top, right = box.right, bottom = box.bottom;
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
    selectBox(box);
}

void drawPanelFrames()
{
    scrollOnWrap = 1;
    for (const PaneBox &view : PANE_BOXES) {
        selectBox(*view.box);
        setColours(COLOUR_WHITE, view.background);
        drawFrame(*view.box, true);
        drawShadow(*view.box, LIGHT_SHADE);
    }
}

void drawFrame(const Box &box, bool fill)
{
    int w = insideWidth(box);
    int h = insideHeight(box);

    moveCursor(1, 1);
    putChar(FRAME_TOP_LEFT);
    repeatChar(w, FRAME_HORIZONTAL);
    putChar(FRAME_TOP_RIGHT);
    for (int row = 2; row <= h + 1; row++) {
        putChar(FRAME_VERTICAL);
        if (fill)
            repeatChar(w, ' ');
        else
            moveCursor(w + 2, row);
        putChar(FRAME_VERTICAL);
    }
    // The bottom-right corner is the window's last cell: no scrolling.
    scrollOnWrap = 0;
    putChar(FRAME_BOTTOM_LEFT);
    repeatChar(w, FRAME_HORIZONTAL);
    putChar(FRAME_BOTTOM_RIGHT);
    scrollOnWrap = 1;
}

void openBox(const Box &box, int fg, int bg, bool shade)
{
    selectBox(box);
    setColours(fg, bg);
    drawFrame(box, true);
    drawShadow(box, shade ? LIGHT_SHADE : ' ');
}
