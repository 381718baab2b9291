// Into the game: the home's WADs, the engine looked for, its command line
// put together without a shell, the run with the terminal lent to it and
// its output in engine.log, and the boxes that tell why it did not play.
#include "commands/engine.h"

#include "commands/inserter_run.h"
#include "commands/play.h"
#include "db/data_files.h"
#include "platform/console.h"
#include "platform/doom_names.h"
#include "platform/dos.h"
#include "platform/home_record.h"
#include "platform/process.h"
#include "platform/text.h"
#include "ui/dialogs.h"
#include "ui/layout.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// clang-format off
const char *const ENGINE_NAMES[] = {
    "chocolate-doom", "crispy-doom", "dsda-doom", "woof", "prboom-plus", "gzdoom",
    // Debian's name for whichever engine the system chose (the doom-engine alternative).
    "doom",
};
// clang-format on
const int ENGINE_NAME_COUNT = (int)(sizeof ENGINE_NAMES / sizeof ENGINE_NAMES[0]);

// The directories searched after PATH.
static const char *gamesDirs = ENGINE_GAMES_DIRS;

void setEngineGamesDirs(const char *dirs) { gamesDirs = dirs ? dirs : ENGINE_GAMES_DIRS; }

// The words of TONEKILN_ENGINE, the WAD arguments and the null.
const int ENGINE_WORDS_MAX = 32;
const int ENGINE_ARGV_MAX = ENGINE_WORDS_MAX + 5;
// Room for TONEKILN_ENGINE's text; a longer one is refused.
const size_t ENGINE_TEXT_SIZE = 1024;

// The engine's command line: program, its words, then the WADs.
struct EngineCommand {
    char text[ENGINE_TEXT_SIZE];   // ENGINE_VARIABLE's copy, a NUL behind each word
    char program[HOST_PATH_SIZE];  // the engine's host file
    char name[64];                 // the engine as the boxes name it (its first word, cut)
    char *argv[ENGINE_ARGV_MAX];   // program, the words after the first, the WADs, null
    int argc;                      // entries of argv before the null
};

// A box of five lines and a footer: big enough for the reason, the first
// and last lines of the log, and where the log is.
static constexpr Box ENGINE_BOX = { 6, 8, 74, 16 };
const int ENGINE_BOX_LINES = 5;
// The columns of a line inside ENGINE_BOX, from column 3: those of a
// message line, so that splitReason splits for it too.
constexpr int ENGINE_LINE_WIDTH = ENGINE_BOX.right - ENGINE_BOX.left - 2;
static_assert(ENGINE_LINE_WIDTH == MESSAGE_LINE_WIDTH, "ENGINE_BOX is as wide as MESSAGE_BOX");

static void tellInBox(const char *const *lines)
{
    showNotice(ENGINE_BOX, lines, ENGINE_BOX_LINES, "Press any key");
}

// The box of head, reason over the next two lines (split as a message
// line is), then fourth and fifth (null: blank).
static void tellReasonInBox(const char *head, const char *reason, const char *fourth, const char *fifth)
{
    char split[2][INSERTER_REASON_SIZE];
    splitReason(reason, split[0], split[1]);
    const char *lines[ENGINE_BOX_LINES] = { head, split[0], split[1], fourth, fifth };
    tellInBox(lines);
}

// ---- The home's WADs --------------------------------------------------------

static bool isRegularFile(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

HomeWadsFind findHomeWads(HomeWads *wads, char *why, size_t whySize)
{
    wads->keepsIwad = false;
    wads->iwad[0] = '\0';
    wads->pwad[0] = '\0';
    if (whySize > 0)
        why[0] = '\0';
    char dir[HOST_PATH_SIZE];
    if (!dosPathToHost("", dir, sizeof dir)) {
        snprintf(why, whySize, "the DOOM directory cannot be named");
        return HOME_WADS_NO_IWAD;
    }
    HomeRecord record;
    switch (readHomeRecord(dir, &record, why, whySize)) {
    case HOME_RECORD_BAD:
        return HOME_WADS_BAD_RECORD;
    case HOME_RECORD_READ: {
        wads->keepsIwad = true;
        copyText(wads->iwad, sizeof wads->iwad, record.iwad);
        if (!isRegularFile(record.iwad)) {
            snprintf(why, whySize, "The IWAD " HOME_RECORD_NAME " names is gone: %.200s", record.iwad);
            return HOME_WADS_NO_IWAD;
        }
        char pwad[HOST_PATH_SIZE];
        if (homeFilePath(dir, HOME_PWAD_NAME, pwad, sizeof pwad) && isRegularFile(pwad))
            copyText(wads->pwad, sizeof wads->pwad, pwad);
        return HOME_WADS_FOUND;
    }
    case HOME_RECORD_NONE:
        break;
    }
    char found[HOST_PATH_SIZE];
    if (!searchOnPath(DOOM_WAD_NAME, found, sizeof found)) {
        snprintf(why, whySize, "No " DOOM_WAD_NAME " in the DOOM directory or along PATH.");
        return HOME_WADS_NO_IWAD;
    }
    // The engine tells the game by the IWAD's name (freedoom2.wad is DOOM
    // II): the link's target, not the home's name for it.
    char real[PATH_MAX];
    if (realpath(found, real) && copyText(wads->iwad, sizeof wads->iwad, real))
        return HOME_WADS_FOUND;
    copyText(wads->iwad, sizeof wads->iwad, found);
    return HOME_WADS_FOUND;
}

bool homeKeepsIwad()
{
    char dir[HOST_PATH_SIZE];
    char why[8];
    HomeRecord record;
    return dosPathToHost("", dir, sizeof dir) &&
           readHomeRecord(dir, &record, why, sizeof why) != HOME_RECORD_NONE;
}

// ---- The engine ---------------------------------------------------------------

// Split the text of ENGINE_VARIABLE on blanks and tabs into command's
// words (argv from 0). False when there is no word or too many.
static bool splitEngineText(const char *value, EngineCommand *command)
{
    command->argc = 0;
    if (!copyText(command->text, sizeof command->text, value))
        return false;
    char *p = command->text;
    while (*p) {
        while (*p == ' ' || *p == '\t')
            *p++ = '\0';
        if (!*p)
            break;
        if (command->argc == ENGINE_WORDS_MAX)
            return false;
        command->argv[command->argc++] = p;
        while (*p && *p != ' ' && *p != '\t')
            p++;
    }
    return command->argc > 0;
}

// The engine, from ENGINE_VARIABLE or the first of ENGINE_NAMES found.
// False after a box that says what was tried and how to set one.
static bool findEngine(EngineCommand *command)
{
    const char *value = getenv(ENGINE_VARIABLE);
    bool set = value && value[strspn(value, " \t")] != '\0';
    if (set) {
        if (!splitEngineText(value, command)) {
            const char *lines[ENGINE_BOX_LINES] = {
                "ERROR: " ENGINE_VARIABLE " cannot be used:",
                "it is too long, or has more than 32 words.",
                nullptr,
                "Set it to the engine and its options, e.g.",
                "  " ENGINE_VARIABLE "=\"chocolate-doom -window\"",
            };
            tellInBox(lines);
            return false;
        }
        snprintf(command->name, sizeof command->name, "%s", command->argv[0]);
        if (findProgram(command->argv[0], getenv("PATH"), command->program, sizeof command->program) ||
            findProgram(command->argv[0], gamesDirs, command->program, sizeof command->program))
            return true;
        char first[SCREEN_W];
        snprintf(first, sizeof first, "%.*s", ENGINE_LINE_WIDTH, command->argv[0]);
        const char *lines[ENGINE_BOX_LINES] = {
            "ERROR: the DOOM engine " ENGINE_VARIABLE " names was not found:",
            first,
            "(not on PATH, not in /usr/games, or not a program).",
            "Set it to the engine and its options, e.g.",
            "  " ENGINE_VARIABLE "=\"chocolate-doom -window\"",
        };
        tellInBox(lines);
        return false;
    }
    // Every name along PATH first, then in the games directories: an engine
    // the user put on PATH wins over one the system installed.
    const char *lists[2] = { getenv("PATH"), gamesDirs };
    for (const char *dirs : lists) {
        for (int i = 0; i < ENGINE_NAME_COUNT; i++) {
            if (findProgram(ENGINE_NAMES[i], dirs, command->program, sizeof command->program)) {
                snprintf(command->name, sizeof command->name, "%s", ENGINE_NAMES[i]);
                command->argc = 1;
                return true;
            }
        }
    }
    // The names tried, over two lines.
    char tried[INSERTER_REASON_SIZE] = "";
    for (int i = 0; i < ENGINE_NAME_COUNT; i++) {
        appendText(tried, sizeof tried, i == 0 ? "" : i + 1 == ENGINE_NAME_COUNT ? " or " : ", ");
        appendText(tried, sizeof tried, ENGINE_NAMES[i]);
    }
    appendText(tried, sizeof tried, ": none is on PATH.");
    tellReasonInBox("ERROR: no DOOM engine was found. Tried", tried,
                    "Install one, or set " ENGINE_VARIABLE " to an engine and its",
                    "options, e.g. " ENGINE_VARIABLE "=\"chocolate-doom -window\"");
    return false;
}

// The WAD arguments behind the engine's words.
static void addWadArguments(EngineCommand *command, HomeWads *wads)
{
    command->argv[0] = command->program;
    command->argv[command->argc++] = const_cast<char *>("-iwad");
    command->argv[command->argc++] = wads->iwad;
    if (wads->pwad[0]) {
        command->argv[command->argc++] = const_cast<char *>("-file");
        command->argv[command->argc++] = wads->pwad;
    }
    command->argv[command->argc] = nullptr;
}

// ---- The log --------------------------------------------------------------

// homeDir's engine.log, emptied, for writing; -1 after a box saying why.
static int openEngineLog(char *path, size_t size)
{
    char dosPath[HOME_DIR_SIZE + sizeof ENGINE_LOG_NAME];
    snprintf(dosPath, sizeof dosPath, "%s%s", homeDir, ENGINE_LOG_NAME);
    int fd = -1;
    int err = ENAMETOOLONG;
    if (dosPathToHost(dosPath, path, size)) {
        // Without blocking, so that a FIFO of that name cannot hang us;
        // only a regular file is emptied and written.
        fd = open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
        err = errno;
        struct stat st;
        if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            close(fd);
            fd = -1;
            err = EINVAL;
        }
        if (fd >= 0 && (ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, 0) != 0)) {
            err = errno;
            close(fd);
            fd = -1;
        }
    }
    if (fd >= 0)
        return fd;
    char reason[SCREEN_W];
    snprintf(reason, sizeof reason, "%.*s", ENGINE_LINE_WIDTH,
             err == EINVAL ? ENGINE_LOG_NAME " is not a regular file" : strerror(err));
    const char *lines[ENGINE_BOX_LINES] = {
        "ERROR: DOOM was not started: its output goes to",
        ENGINE_LOG_NAME " in the home directory, which cannot be written:",
        reason,
        nullptr,
        nullptr,
    };
    tellInBox(lines);
    return -1;
}

// The first and the last line of the log that hold more than blanks, their
// leading blanks dropped (engines centre their banners), each cut to the
// box's width; "" when the log has none.
static void readLogLines(const char *path, char *first, char *last, size_t size)
{
    first[0] = '\0';
    last[0] = '\0';
    FILE *log = fopen(path, "rb");
    if (!log)
        return;
    char line[512];
    while (fgets(line, sizeof line, log)) {
        // The rest of a line longer than the buffer is passed over.
        size_t length = strlen(line);
        bool whole = length > 0 && line[length - 1] == '\n';
        while (length > 0 &&
               (line[length - 1] == '\n' || line[length - 1] == '\r' || line[length - 1] == ' '))
            line[--length] = '\0';
        if (!whole) {
            int c;
            while ((c = fgetc(log)) != EOF && c != '\n') {
            }
        }
        const char *text = line + strspn(line, " \t");
        if (!*text)
            continue;
        snprintf(last, size, "%.*s", ENGINE_LINE_WIDTH, text);
        if (!first[0])
            snprintf(first, size, "%.*s", ENGINE_LINE_WIDTH, text);
    }
    fclose(log);
}

// ---- F9 -------------------------------------------------------------------

static void tellNoWads(HomeWadsFind found, const char *why)
{
    tellReasonInBox("ERROR: DOOM was not started:", why, nullptr,
                    found == HOME_WADS_BAD_RECORD ? "Make it name the IWAD again: iwad=/path/to/IWAD.wad"
                                                  : "Put the IWAD back, or name another in " HOME_RECORD_NAME
                                                    ".");
}

// The engine ended with status within the first ticks: why, and the log.
static void tellFailedAtOnce(const EngineCommand *command, int status, const char *logPath)
{
    char title[INSERTER_REASON_SIZE];
    char first[INSERTER_REASON_SIZE];
    char last[INSERTER_REASON_SIZE];
    if (status < 0) {
        snprintf(title, sizeof title, "ERROR: %.50s could not be started:", command->name);
        snprintf(first, sizeof first, "%.*s", ENGINE_LINE_WIDTH, lastProgramError());
        last[0] = '\0';
    } else {
        snprintf(title, sizeof title, "ERROR: %.40s ended at once with status %d:", command->name, status);
        readLogLines(logPath, first, last, sizeof first);
        if (!first[0])
            copyText(first, sizeof first, "(it wrote nothing)");
        if (strcmp(first, last) == 0)
            last[0] = '\0';
    }
    const char *lines[ENGINE_BOX_LINES] = {
        title,
        first,
        last[0] ? last : nullptr,
        nullptr,
        status < 0 ? nullptr : "Its whole output is in " ENGINE_LOG_NAME " in the home directory.",
    };
    tellInBox(lines);
}

EngineRun runDoomEngine()
{
    // The engine plays sounds of its own: ours stops first.
    stopPlayback();
    HomeWads wads;
    char why[INSERTER_REASON_SIZE];
    HomeWadsFind found = findHomeWads(&wads, why, sizeof why);
    if (found != HOME_WADS_FOUND) {
        tellNoWads(found, why);
        return ENGINE_NO_WADS;
    }
    EngineCommand command;
    if (!findEngine(&command))
        return ENGINE_NOT_FOUND;
    addWadArguments(&command, &wads);
    char logPath[HOST_PATH_SIZE];
    int log = openEngineLog(logPath, sizeof logPath);
    if (log < 0)
        return ENGINE_NO_LOG;

    long start = elapsedTicks();
    int status = runHostProgramWithTerminal(command.argv, log);
    long ticks = elapsedTicks() - start;
    close(log);
    // A clock that started again at midnight counts as a long game.
    bool atOnce = ticks >= 0 && ticks < ENGINE_QUICK_TICKS;
    if (status < 0 || (status != 0 && atOnce)) {
        tellFailedAtOnce(&command, status, logPath);
        return ENGINE_FAILED;
    }
    if (status != 0) {
        char note[INSERTER_REASON_SIZE];
        snprintf(note, sizeof note, "%.40s ended with status %d; its output is in " ENGINE_LOG_NAME,
                 command.name, status);
        showStatusNote(note);
    }
    return ENGINE_PLAYED;
}
