// A small full-screen program for the end-to-end tests of the terminal
// backend: it paints a screen of every kind of cell (the shade pattern,
// colours, line drawing, a visible cursor), and each key r lends the
// terminal to the program named on its command line through
// runProgramWithTerminal, then waits for the next key. Nothing on the
// screen changes after a run, so a test can compare it with the screen
// before. q ends it; the exit status is the last run's status (0 when
// none ran), and "probe: status N" is printed after the screen.
//
// Usage: console_probe PROGRAM [ARGUMENTS...] (PROGRAM a host path)
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/process.h"

#include <stdio.h>
#include <string.h>

static void paintScreen()
{
    setTextMode();
    // Row 1 a bar, rows 2-24 the shade in two colours, row 25 a bar.
    setTextColour(COLOUR_YELLOW);
    setBackground(COLOUR_BLUE);
    clearToLineEnd();
    writeText(" probe: r runs the program with the terminal, q quits");
    for (int y = 2; y <= 24; y++) {
        moveCursor(1, y);
        setTextColour(y % 2 ? COLOUR_LIGHT_CYAN : COLOUR_BROWN);
        setBackground(y % 2 ? COLOUR_BLUE : COLOUR_BLACK);
        for (int x = 1; x <= SCREEN_W; x++)
            putChar(0xB0);
    }
    // A framed box with text in it.
    setTextColour(COLOUR_WHITE);
    setBackground(COLOUR_RED);
    moveCursor(20, 8);
    putChar(0xC9);
    for (int x = 0; x < 38; x++)
        putChar(0xCD);
    putChar(0xBB);
    moveCursor(20, 9);
    putChar(0xBA);
    writeText("  the screen before the program ran  ");
    putChar(0xBA);
    moveCursor(20, 10);
    putChar(0xC8);
    for (int x = 0; x < 38; x++)
        putChar(0xCD);
    putChar(0xBC);
    setTextColour(COLOUR_BLACK);
    setBackground(COLOUR_LIGHT_GREY);
    scrollOnWrap = 0;
    moveCursor(1, 25);
    clearToLineEnd();
    writeText(" status bar");
    scrollOnWrap = 1;
    restoreNormalAttribute();
    moveCursor(30, 9);  // the cursor on the box's text
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: console_probe PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    resetDrives();
    char program[PROGRAM_OUTPUT_SIZE];
    snprintf(program, sizeof program, "C:%s", argv[1]);
    paintScreen();
    int status = 0;
    for (;;) {
        int key = readKey();
        if (key == 'q')
            break;
        if (key == 'r') {
            status = runProgramWithTerminal(program, (const char *const *)argv + 2, argc - 2);
            if (status < 0)
                fprintf(stderr, "probe: %s\n", lastProgramError());
        }
    }
    closeConsole();
    printf("probe: status %d\n", status);
    return status < 0 ? 1 : status;
}
