// Tonekiln: program entry, start-up, the main loop and the shutdown with
// its closing notice.
#include "app/doom_search.h"
#include "app/main_loop.h"
#include "app/startup.h"
#include "commands/commands.h"
#include "commands/engine.h"
#include "commands/play.h"
#include "commands/record.h"
#include "db/data_files.h"
#include "db/slots.h"
#include "db/wav_list.h"
#include "doom/locator.h"
#include "platform/console.h"
#include "platform/doom_names.h"
#include "platform/dos.h"
#include "platform/host_signals.h"
#include "platform/text.h"
#include "ui/dialogs.h"
#include "ui/layout.h"
#include "ui/panes.h"

#include <stdio.h>
#include <string.h>

// The closing notices, lines separated by CR LF, no break after the last.
static const char SHORT_NOTICE[] = "Tonekiln " TK_VERSION
                                   " - your own sound effects for DOOM.\r\n"
                                   "Written by the Tonekiln developers.";
static const char LONG_NOTICE[] =
    "Tonekiln " TK_VERSION
    " - your own sound effects for DOOM.\r\n"
    "Written by the Tonekiln developers.\r\n"
    "Help and support: see \"man tonekiln\" and the README that came with Tonekiln.";

// Leave the DOOM directory, clear the screen and leave the notice on it.
static int shutDown(short startDrive, const char *startDir, const char *notice)
{
    setWindow(1, 1, SCREEN_W, SCREEN_H);
    changeDriveAndDir(startDrive, startDir);
    setCursorShape(CURSOR_NORMAL);
    setBackground(COLOUR_BLACK);
    clearWindow();
    setTextColour(COLOUR_LIGHT_CYAN);
    writeFormatted(notice, "");
    restoreNormalAttribute();
    closeConsole();
    return 0;
}

static const char VERSION_TEXT[] = "tonekiln " TK_VERSION "\n";
static const char USAGE_TEXT[] =
    "Usage: tonekiln [--help | --version]\n"
    "\n"
    "Replaces DOOM's sound effects with your own recordings: a full-screen\n"
    "program for an 80x25 (or 80x24) terminal, started in its home directory\n"
    "(tkins --init DIR makes one). It takes no other arguments.\n"
    "\n"
    "  --help      print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Exit status: 0; 1 no terminal, an unknown argument or no memory; 2 sounds.dat\n"
    "or wavlist.dat missing; 3 wav.bak missing or corrupt; 4 the start directory's\n"
    "path too long; 5 another Tonekiln runs in this home directory.\n"
    "\n"
    "Environment: TERM (the terminal type), LANG/LC_ALL/LC_CTYPE (UTF-8 for\n"
    "Unicode line drawing), PATH (searched for " DOOM_WAD_NAME
    " and the DOOM engine),\n"
    "TONEKILN_ENGINE (the engine F9 runs, and its arguments), SDL_AUDIODRIVER\n"
    "(read by tkins -p and --record, which Space and F6 run), HOME (what ~\n"
    "stands for in the path prompts). See tonekiln(6).\n";

// The command line: --help and --version print and end the run with 0,
// anything else ends it with the usage on stderr and 1. -1 to go on.
static int handleArguments(int argc, char **argv)
{
    if (argc < 2)
        return -1;
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        fputs(USAGE_TEXT, stdout);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        fputs(VERSION_TEXT, stdout);
        return 0;
    }
    fprintf(stderr, "tonekiln: unknown argument %s\n", argv[1]);
    fputs(USAGE_TEXT, stderr);
    return 1;
}

int main(int argc, char **argv)
{
    resetInheritedSignals();
    int argumentsEnd = handleArguments(argc, argv);
    if (argumentsEnd >= 0)
        return argumentsEnd;

    useMainScreenLook();
    ViewState view = {};  // every pane at its first entry, the sound list active
    short startDrive = 0;
    char startDir[DOS_PATH_SIZE] = "";

    // The DOS world starts as the host left it: C: is the root, its current
    // directory the host's. A directory whose DOS form does not fit 79
    // characters cannot be the home directory: every file name would be cut.
    resetDrives();
    char path[DOS_PATH_SIZE];
    if (currentPath(path, DOS_PATH_SIZE) != 0) {
        fprintf(stderr,
                "tonekiln: the current directory's path is longer than %d characters; "
                "start Tonekiln from a shorter one\n",
                DOS_PATH_SIZE - 1);
        return EXIT_PATH_TOO_LONG;
    }

    int startStatus = 0;
    if (!loadStartupData(&startStatus))
        return startStatus;

    drawMainScreen();
    presentConsole();

    if (doomWadOnPath()) {
        startDrive = (short)currentDrive();
        currentPath(path, DOS_PATH_SIZE);
        copyText(startDir, sizeof startDir, path + 3);
    } else if (!enterDoomDirectory(&startDrive, startDir)) {
        return shutDown(startDrive, startDir, SHORT_NOTICE);
    }

    // The marks follow what DOOM.WAD holds now: a WAD reverted, restored or
    // written outside Tonekiln holds DOOM's own sounds again, or others.
    correctMarks(-1);

    setCursorShape(CURSOR_HIDDEN);
    drawPanelFrames();
    drawSoundList(view.soundTop, view.soundCursor);
    drawWavList(0, view.wavTop[0], view.wavCursor[0]);
    drawDescription(view.soundCursor, view.wavCursor[0]);
    tellHomeIwadProblem();

    runMainLoop(&view);
    // A sound still playing ends with the program, a take is discarded.
    stopPlayback();
    stopRecording();
    return shutDown(startDrive, startDir, LONG_NOTICE);
}
