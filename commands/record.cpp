// Record: the inserter recording in the background, its level lines read
// at each idle pass, the box over the main view, and the take added as
// add adds a file.
#include "commands/record.h"

#include "commands/commands.h"
#include "commands/inserter_run.h"
#include "commands/play.h"
#include "db/data_files.h"
#include "db/slots.h"
#include "platform/background.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/keys.h"
#include "platform/text.h"
#include "ui/dialogs.h"
#include "ui/geometry.h"
#include "ui/layout.h"
#include "ui/panes.h"
#include "ui/record_box.h"
#include "ui/saved_screen.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static const char CANNOT_RECORD[] = "ERROR: no sound could be recorded.";
static const char NOTHING_KEPT[] = "Nothing was kept: the take is silent.";
// The inserter's exit status for a silent take (every other failure,
// 5 for no capture device among them, is told as "no sound could be
// recorded" with the inserter's line).
static const int INSERTER_SILENT_TAKE = 6;
// Clipping stays shown this long after the level line that had it (1 s).
static const long CLIP_SHOWN_TICKS = 18;
// At the end of the program a take is given this long to be discarded.
static const int DISCARD_WAIT_MS = 1000;
static const int LINE_SIZE = 160;  // a level line is 20 bytes; a saved line holds a path

// The take being recorded.
struct Recording {
    BackgroundProgram child;  // the inserter recording
    int toChild;              // its stdin: the stop line goes here; -1 once closed
    int fromChild;            // its stdout, non-blocking: level lines and the saved line
    bool active;              // the box is up
    bool stopping;            // the stop line went out: the take is being written or discarded
    int slot;                 // the sound the take is for
    time_t started;           // when F6 was pressed: the description's default
    long clipUntil;           // clipping shows until this tick
    RecordBoxView view;       // what the box shows
    char saved[PATH_SIZE];    // the take's path from the saved line; empty when none came
    char line[LINE_SIZE];     // a line of stdout not yet ended
    size_t lineLength;        // bytes of line used
    SavedScreen under;        // the screen under the box
};

static Recording rec = { BACKGROUND_IDLE, -1, -1, false, false, 0, 0, 0, {}, "", "", 0, {} };
// A look at the recording child about once a second (18 ticks), and the
// tick of the last one.
static const long CHILD_LOOK_TICKS = 18;
static long lastChildLook = 0;

bool recordingActive() { return rec.active; }

static void saveUnderBox() { saveBoxArea(&rec.under, RECORD_BOX); }

static void restoreUnderBox() { restoreArea(&rec.under); }

static void paintBox()
{
    rec.view.clipping = elapsedTicks() < rec.clipUntil;
    drawRecordBox(&rec.view);
    setCursorShape(CURSOR_HIDDEN);
}

void liftRecordingBox()
{
    if (rec.active)
        restoreUnderBox();
}

void dropRecordingBox()
{
    if (!rec.active)
        return;
    saveUnderBox();
    paintBox();
}

// Write text to the child's stdin. A child that has gone already makes it
// fail with EPIPE instead of ending Tonekiln with SIGPIPE.
static void tellChild(const char *text)
{
    if (rec.toChild < 0)
        return;
    sigset_t pipeSignal;
    sigset_t old;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigprocmask(SIG_BLOCK, &pipeSignal, &old);
    ssize_t n;
    do {
        n = write(rec.toChild, text, strlen(text));
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EPIPE) {
        struct timespec none = { 0, 0 };
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

static void closeChildPipes()
{
    if (rec.toChild >= 0)
        close(rec.toChild);
    if (rec.fromChild >= 0)
        close(rec.fromChild);
    rec.toChild = -1;
    rec.fromChild = -1;
}

// The slot's line of sounds.dat ("01. Pistol      DSPISTOL") with each
// run of blanks as one, into title.
static void titleOfSlot(int slot, char *title, size_t size)
{
    size_t n = 0;
    for (const char *p = soundNames[slot]; *p && n + 1 < size; p++) {
        if (*p == ' ' && (n == 0 || title[n - 1] == ' '))
            continue;
        title[n++] = *p;
    }
    while (n > 0 && title[n - 1] == ' ')
        n--;
    title[n] = '\0';
}

void startRecording(int slot)
{
    if (rec.active || !roomForEntry())
        return;
    // A sound that plays would be recorded with the take.
    stopPlayback();
    char number[SLOT_NUMBER_SIZE];
    formatSoundNumber(slot, number);
    char program[INSERTER_PATH_SIZE];
    formatInserterPath(program, sizeof program);
    const char *args[4] = { number, "-q", "--record", homeDir };
    if (!startBackgroundProgramWithPipes(&rec.child, program, args, 4, &rec.toChild, &rec.fromChild)) {
        char first[INSERTER_REASON_SIZE];
        char second[INSERTER_REASON_SIZE];
        char reason[INSERTER_REASON_SIZE];
        snprintf(reason, sizeof reason, "%s", backgroundError(&rec.child));
        splitReason(reason, first, second);
        showMessage(CANNOT_RECORD, first, second);
        return;
    }
    rec.active = true;
    lastChildLook = elapsedTicks();
    rec.stopping = false;
    rec.slot = slot;
    rec.started = time(nullptr);
    rec.clipUntil = 0;
    rec.saved[0] = '\0';
    rec.lineLength = 0;
    memset(&rec.view, 0, sizeof rec.view);
    titleOfSlot(slot, rec.view.title, sizeof rec.view.title);
    rec.view.maxSeconds = RECORD_TAKE_SECONDS;
    rec.view.peakDb = -99.9;
    saveUnderBox();
    paintBox();
}

// Stop the take with line ("keep", "match" or "discard").
static void stopTake(const char *line)
{
    if (rec.stopping)
        return;
    char text[16];
    snprintf(text, sizeof text, "%s\n", line);
    tellChild(text);
    rec.stopping = true;
    rec.view.saving = true;
    paintBox();
}

bool takeRecordingKey(int code)
{
    if (!rec.active)
        return false;
    switch (code) {
    case KEY_ENTER:
    case ' ':
        stopTake(rec.view.match ? "match" : "keep");
        return true;
    case KEY_ESC:
        stopTake("discard");
        return true;
    case SCAN_ALT_F6:
        if (!rec.stopping) {
            rec.view.match = !rec.view.match;
            paintBox();
        }
        return true;
    case SCAN_F6:
        return true;
    default:
        return false;
    }
}

// One whole line of the child's stdout.
static void takeLine(const char *line)
{
    double db = 0.0;
    int clip = 0;
    double seconds = 0.0;
    if (sscanf(line, "level %lf %d %lf", &db, &clip, &seconds) == 3) {
        rec.view.peakDb = db;
        rec.view.seconds = seconds;
        if (clip)
            rec.clipUntil = elapsedTicks() + CLIP_SHOWN_TICKS;
    } else if (strncmp(line, "saved ", 6) == 0) {
        copyText(rec.saved, sizeof rec.saved, line + 6);
    }
}

// Everything the child wrote since the last look, line by line. True
// once its stdout has closed (the child ends).
static bool readChildLines()
{
    char chunk[1024];
    for (;;) {
        ssize_t n = rec.fromChild >= 0 ? read(rec.fromChild, chunk, sizeof chunk) : 0;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        for (ssize_t i = 0; i < n; i++) {
            if (chunk[i] == '\n') {
                rec.line[rec.lineLength] = '\0';
                takeLine(rec.line);
                rec.lineLength = 0;
            } else if (rec.lineLength + 1 < sizeof rec.line) {
                rec.line[rec.lineLength++] = chunk[i];
            }
        }
    }
}

// Why nothing was kept, in a box.
static void tellNotKept(int status)
{
    const char *why = backgroundError(&rec.child);
    char first[INSERTER_REASON_SIZE];
    char second[INSERTER_REASON_SIZE];
    char reason[INSERTER_REASON_SIZE];
    if (why[0])
        snprintf(reason, sizeof reason, "%s", why);
    else
        snprintf(reason, sizeof reason, "tkins ended with status %d", status);
    splitReason(reason, first, second);
    showMessage(status == INSERTER_SILENT_TAKE ? NOTHING_KEPT : CANNOT_RECORD, first, second);
}

// The file name of a DOS path: what follows its last backslash.
static const char *nameOfPath(const char *path)
{
    const char *slash = strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

// The take at rec.saved into its slot, as add adds a file. False when
// memory ran out (told): the program ends.
static bool addTake(short *activePanel, int soundCursor, short *wavCursor, short *wavTop)
{
    int slot = rec.slot;
    const char *name = nameOfPath(rec.saved);
    char when[DESCRIPTION_SIZE];
    struct tm local;
    localtime_r(&rec.started, &local);
    strftime(when, sizeof when, "Recorded %Y-%m-%d %H:%M", &local);
    char description[DESCRIPTION_SIZE];
    if (!askDescription(name, when, description)) {
        // The take stays in the home: A adds it another time.
        char note[SCREEN_W + 1];
        snprintf(note, sizeof note, "%.40s is kept in the home, not added.", name);
        showStatusNote(note);
        return true;
    }
    if (!roomForEntry())
        return true;
    if (insertNewEntry(slot, wavCursor[slot], name, rec.saved, description) == ADD_OUT_OF_MEMORY)
        return false;
    // The new entry is selected, so Space plays it and Enter applies it.
    wavCursor[slot]++;
    if (wavCursor[slot] - wavTop[slot] > LIST_LAST_ROW)
        wavTop[slot]++;
    if (slot == soundCursor) {
        *activePanel = 1;
        refreshWavPane(slot, wavTop, wavCursor);
    }
    saveWavList();
    return true;
}

bool checkRecording(short *activePanel, int soundCursor, short *wavCursor, short *wavTop)
{
    if (!rec.active)
        return true;
    // The meter moves every pass; the child itself is looked at (its
    // stderr read, a wait for its end) only when its end woke the wait
    // (SIGCHLD, consoleWokenByChild), once its stdout has closed, and
    // about once a second besides, for an end nothing told of.
    bool outputClosed = readChildLines();
    long now = elapsedTicks();
    bool look = consoleWokenByChild() || outputClosed || now - lastChildLook >= CHILD_LOOK_TICKS ||
                now < lastChildLook;  // the count went round at midnight
    int status = 0;
    if (!look || pollBackgroundProgram(&rec.child, &status) == BACKGROUND_RUNNING) {
        if (look)
            lastChildLook = now;
        paintBox();
        return true;
    }
    readChildLines();
    closeChildPipes();
    restoreUnderBox();
    rec.active = false;
    if (status == 0 && rec.saved[0])
        return addTake(activePanel, soundCursor, wavCursor, wavTop);
    if (status != 0)
        tellNotKept(status);
    return true;
}

long recordingDueTick() { return rec.active ? elapsedTicks() + 1 : LONG_MAX; }

void stopRecording()
{
    if (!rec.active)
        return;
    // SIGTERM would keep the take: the child is asked to drop it first.
    tellChild("discard\n");
    int status = 0;
    for (int waited = 0; waited < DISCARD_WAIT_MS; waited += 10) {
        if (pollBackgroundProgram(&rec.child, &status) != BACKGROUND_RUNNING)
            break;
        struct timespec step = { 0, 10 * 1000000L };
        nanosleep(&step, nullptr);
    }
    stopBackgroundProgram(&rec.child);
    closeChildPipes();
    restoreUnderBox();
    rec.active = false;
}
