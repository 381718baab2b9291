// The recording box's painter.
#include "ui/record_box.h"

#include "platform/console.h"
#include "ui/layout.h"

#include <math.h>
#include <stdio.h>

// Paints the recording box from a RecordBoxView and keeps no state between calls. drawRecordBox
// paints the frame first, then the lines from top to bottom, handing the level line to drawMeter.
// That line takes its number of lit cells from meterCells and each lit cell's colour from its
// position.
static const int METER_FULL = 0xDB;   // a lit cell of the bar
static const int METER_EMPTY = 0xFA;  // an unlit one (a middle dot)
// Where the bar turns from green to yellow and from yellow to red, dBFS.
static const double METER_YELLOW_DB = -12.0;
static const double METER_RED_DB = -3.0;

int meterCells(double db)
{
    // Written as a negated test so that a NaN level also gives 0 and never reaches lround.
    if (!(db > RECORD_METER_FLOOR_DB))
        return 0;
    if (db >= 0.0)
        return RECORD_METER_CELLS;
    // Each cell is worth 2 dB: -12 gives 48 / 60 * 30 = 24 cells, and -59 gives 0.5, which lround
    // takes up to 1.
    return (int)lround((db - RECORD_METER_FLOOR_DB) / -RECORD_METER_FLOOR_DB * RECORD_METER_CELLS);
}

// The colour of bar cell i (0 first): by the level it stands for.
static int cellColour(int i)
{
    // The level at the cell's upper end: cell 23 gives -12 and stays green, cells 24 to 27 are
    // yellow, and 28 (-2) and 29 are red.
    double db = RECORD_METER_FLOOR_DB + (i + 1) * -RECORD_METER_FLOOR_DB / RECORD_METER_CELLS;
    if (db > METER_RED_DB)
        return COLOUR_LIGHT_RED;
    if (db > METER_YELLOW_DB)
        return COLOUR_YELLOW;
    return COLOUR_LIGHT_GREEN;
}

static void drawMeter(const RecordBoxView *view)
{
    moveCursor(3, 4);
    setColours(COLOUR_BLACK, COLOUR_CYAN);
    writeText("Level ");
    int lit = meterCells(view->peakDb);
    for (int i = 0; i < RECORD_METER_CELLS; i++) {
        setColours(i < lit ? cellColour(i) : COLOUR_DARK_GREY, COLOUR_BLACK);
        putChar(i < lit ? METER_FULL : METER_EMPTY);
    }
    char number[16];
    // The number goes 30 dB below the bar's floor: -75 lights no cell but is still printed, while
    // the -99.9 of silence shows as -inf.
    if (view->peakDb > RECORD_METER_FLOOR_DB - 30.0)
        snprintf(number, sizeof number, " %5.1f dB ", view->peakDb);
    else
        snprintf(number, sizeof number, "   -inf dB ");
    setColours(COLOUR_BLACK, COLOUR_CYAN);
    writeText(number);
    if (view->clipping) {
        setColours(COLOUR_WHITE, COLOUR_RED);
        writeText("CLIP");
    } else {
        writeText("    ");
    }
}

void drawRecordBox(const RecordBoxView *view)
{
    openBox(RECORD_BOX, COLOUR_BLACK, COLOUR_CYAN, false);
    setColours(COLOUR_YELLOW, COLOUR_CYAN);
    moveCursor(3, 2);
    char line[SCREEN_W + 1];
    // The title cut at the frame.
    snprintf(line, sizeof line, "Recording a new sound for %.*s", insideWidth(RECORD_BOX) - 28, view->title);
    writeText(line);

    moveCursor(3, 3);
    setColours(COLOUR_WHITE, COLOUR_CYAN);
    if (view->saving)
        snprintf(line, sizeof line, "Saving the take ...");
    else
        snprintf(line, sizeof line, "%c REC  %4.1f s of %d s", 0xFE, view->seconds, view->maxSeconds);
    writeText(line);

    // The meter leaves its own cursor position and colours behind, so the next line sets both
    // again.
    drawMeter(view);

    moveCursor(3, 6);
    setColours(COLOUR_BLACK, COLOUR_CYAN);
    writeText("m: match the level of DOOM's sound   ");
    setColours(view->match ? COLOUR_WHITE : COLOUR_DARK_GREY, COLOUR_CYAN);
    writeText(view->match ? "[ on  ]" : "[ off ]");

    moveCursor(3, 7);
    setColours(COLOUR_YELLOW, COLOUR_CYAN);
    writeText("Enter/Space");
    setColours(COLOUR_BLACK, COLOUR_CYAN);
    writeText(": stop and keep    ");
    setColours(COLOUR_YELLOW, COLOUR_CYAN);
    writeText("Esc");
    setColours(COLOUR_BLACK, COLOUR_CYAN);
    writeText(": discard");
}
