// The recording box: what F6 shows while a take is recorded. It stands
// over the main view without stopping it (the other keys keep working
// under it): the sound it is for, the take's length, a level meter (the
// peak in dBFS as a bar and a number, clipping shown) and the keys that
// stop it. The box only paints; the recording command keeps the state.
#ifndef TK_UI_RECORD_BOX_H
#define TK_UI_RECORD_BOX_H

#include "ui/geometry.h"
#include "ui/saved_screen.h"

// Where the box stands over the main view.
constexpr Box RECORD_BOX = { 13, 7, 67, 14 };
// The screen the box covers, its shadow included (two columns right, a row below).
constexpr Box RECORD_BOX_AREA = shadowedArea(RECORD_BOX);
const int RECORD_METER_CELLS = 30;           // the bar's width
const double RECORD_METER_FLOOR_DB = -60.0;  // an empty bar; a full one is 0 dBFS
const int RECORD_BOX_TITLE_SIZE = 64;        // room for "01 Pistol" and the like

// What the box shows.
struct RecordBoxView {
    char title[RECORD_BOX_TITLE_SIZE];  // the sound the take is for
    double seconds;                     // the take's length so far
    int maxSeconds;                     // where it stops by itself
    double peakDb;                      // the last level, dBFS (-99.9 for silence)
    bool clipping;                      // a sample reached full scale lately
    bool match;                         // level-matching is on
    bool saving;                        // stopped: the take is being trimmed and written
};

// The cells of the meter's bar lit for a peak of db dBFS: none at
// RECORD_METER_FLOOR_DB or below, all at 0 dBFS and above.
int meterCells(double db);

// Paint the box (frame, shadow and every line) as view says.
void drawRecordBox(const RecordBoxView *view);

#endif
