// The terminal backend on a real pseudo-terminal: a forked child runs the
// console, the test types bytes into the terminal and reads what the child
// decoded, and checks that the terminal is given back on every way out.
#include "platform/background.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/keys.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

// terminfo alone, last (it defines short macros of its own); curses.h
// would bring key names that are ours here.
#include <term.h>

static long long nowMs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// What the child does on the terminal; keysOut receives one byte per key.
typedef void (*ChildBody)(int keysOut);

class TerminalBackendTest : public ::testing::Test {
protected:
    pid_t pid = -1;
    int master = -1;
    int keys = -1;
    std::string output;  // everything the child wrote to the terminal

    void SetUp() override
    {
        const char *dirs[] = { "/usr/share/terminfo", "/lib/terminfo", "/etc/terminfo" };
        bool found = false;
        for (const char *dir : dirs) {
            std::string path = std::string(dir) + "/x/xterm-256color";
            found = found || access(path.c_str(), R_OK) == 0;
        }
        if (!found) {
            GTEST_SKIP() << "no terminfo entry for xterm-256color";
        }
    }

    void TearDown() override
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, 0, 0);
        }
        if (master >= 0) {
            close(master);
        }
        if (keys >= 0) {
            close(keys);
        }
    }

    void start(ChildBody body, int cols = 80, int rows = 25)
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        struct winsize size;
        memset(&size, 0, sizeof size);
        size.ws_col = (unsigned short)cols;
        size.ws_row = (unsigned short)rows;
        pid = forkpty(&master, 0, 0, &size);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            setenv("TERM", "xterm-256color", 1);
            setenv("LC_ALL", "C.UTF-8", 1);
            useConsoleBackend(&TERMINAL_CONSOLE);
            resetConsole();
            setInputClosedHandler(0);
            body(fds[1]);
            closeConsole();
            _exit(0);
        }
        close(fds[1]);
        keys = fds[0];
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }

    // Read the terminal (and the keys pipe) for up to ms; stop early when
    // the output holds text or a key came.
    int pump(int ms, const char *text = 0, bool wantKey = false)
    {
        long long end = nowMs() + ms;
        for (;;) {
            if (text && output.find(text) != std::string::npos) {
                return 0;
            }
            long long left = end - nowMs();
            if (left <= 0) {
                return -1;
            }
            struct pollfd fds[2] = { { master, POLLIN, 0 }, { keys, POLLIN, 0 } };
            poll(fds, wantKey ? 2 : 1, (int)left);
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                output.append(buf, (size_t)n);
            }
            if (wantKey && (fds[1].revents & POLLIN)) {
                unsigned char key;
                if (read(keys, &key, 1) == 1) {
                    return key;
                }
            }
        }
    }

    int nextKey() { return pump(2000, 0, true); }

    void type(const char *bytes) { ASSERT_EQ(write(master, bytes, strlen(bytes)), (ssize_t)strlen(bytes)); }

    int waitStatus()
    {
        int status = -1;
        long long end = nowMs() + 3000;
        while (nowMs() < end) {
            pump(20);
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                pump(50);
                return status;
            }
        }
        return -1;
    }

    bool canonical()
    {
        struct termios mode;
        return tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO);
    }
};

// What the terminfo entry of the tests' terminal (xterm-256color) gives
// for the pen the text left on the normal screen is written in: sgr0, then
// the foreground and background (PEN_DEFAULT: none).
static std::string textPen(int fg, int bg)
{
    static bool loaded = false;
    if (!loaded) {
        int devNull = open("/dev/null", O_WRONLY);
        int err = 0;
        loaded = setupterm("xterm-256color", devNull, &err) == 0;
        close(devNull);
    }
    if (!loaded) {
        return "(no terminfo entry for xterm-256color)";
    }
    std::string bytes = tigetstr("sgr0");
    if (fg >= 0) {
        bytes += tiparm(tigetstr("setaf"), fg);
    }
    if (bg >= 0) {
        bytes += tiparm(tigetstr("setab"), bg);
    }
    return bytes;
}

static void echoKeys(int keysOut)
{
    setWindow(1, 1, 80, 25);
    writeText("ready");
    for (;;) {
        int key = readKey();
        unsigned char byte = (unsigned char)key;
        if (write(keysOut, &byte, 1) != 1 || key == 'q') {
            break;
        }
    }
    clearWindow();
    setTextColour(COLOUR_LIGHT_CYAN);
    writeText("Goodbye\r\nsecond row");
    restoreNormalAttribute();
}

TEST_F(TerminalBackendTest, KeysFromTheTerminalAreDecoded)
{
    start(echoKeys);
    ASSERT_EQ(pump(3000, "ready"), 0);
    EXPECT_FALSE(canonical());

    type("\033[1;2P");
    EXPECT_EQ(nextKey(), 0);
    EXPECT_EQ(nextKey(), SCAN_SHIFT_F1);
    type("\033");  // Esc alone, after the delay
    EXPECT_EQ(nextKey(), KEY_ESC);
    type("\033[");  // a sequence split across two reads
    usleep(5000);
    type("B");
    EXPECT_EQ(nextKey(), 0);
    EXPECT_EQ(nextKey(), SCAN_DOWN);
    type("\r\x7f\x13\xc3\xa9");  // Enter, Backspace, Ctrl+S (no flow control), e acute
    EXPECT_EQ(nextKey(), KEY_ENTER);
    EXPECT_EQ(nextKey(), KEY_BACKSPACE);
    EXPECT_EQ(nextKey(), 0x13);
    EXPECT_EQ(nextKey(), 0x82);
    type("q");
    EXPECT_EQ(nextKey(), 'q');

    int status = waitStatus();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(canonical());
    // Behind the switch back to the normal screen: the model's rows
    // through the cursor's, in their colours.
    size_t normal = output.rfind("\033[?1049l");
    ASSERT_NE(normal, std::string::npos);
    std::string after = output.substr(normal);
    EXPECT_NE(after.find(textPen(14, 0) + "Goodbye"), std::string::npos) << after;
    EXPECT_NE(after.find("second row"), std::string::npos);
}

// Every attribute of the PC, one cell each on the top two rows: 16
// foregrounds on 8 backgrounds.
static void everyColour(int keysOut)
{
    (void)keysOut;
    for (int attr = 0; attr < 128; attr++) {
        console.cells[attr / 64][attr % 64].ch = 'x';
        console.cells[attr / 64][attr % 64].attr = (unsigned char)attr;
    }
    moveCursor(1, 3);
    presentConsole();
}

// The ANSI colour number of each PC colour, by name.
struct ColourName {
    const char *name;
    int ansi;  // the colour number terminfo's setaf and setab take
};

// clang-format off
static const ColourName PC_COLOURS[16] = {
    { "black", 0 },        { "blue", 4 },          { "green", 2 },       { "cyan", 6 },
    { "red", 1 },          { "magenta", 5 },       { "brown", 3 },       { "light grey", 7 },
    { "dark grey", 8 },    { "light blue", 12 },   { "light green", 10 }, { "light cyan", 14 },
    { "light red", 9 },    { "light magenta", 13 }, { "yellow", 11 },     { "white", 15 },
};
// clang-format on

TEST_F(TerminalBackendTest, EveryPcColourPrintsAsItsAnsiColour)
{
    start(everyColour);
    int status = waitStatus();
    ASSERT_TRUE(WIFEXITED(status));
    size_t at = output.rfind("\033[?1049l");
    ASSERT_NE(at, std::string::npos);
    // The rows left on the screen are printed in order, each cell in its
    // colour; the normal attribute (light grey on black) as the terminal's own.
    for (int attr = 0; attr < 128; attr++) {
        const ColourName &fg = PC_COLOURS[attr & 0x0F];
        const ColourName &bg = PC_COLOURS[attr >> 4];
        std::string cell = (attr == 0x07 ? textPen(-1, -1) : textPen(fg.ansi, bg.ansi)) + "x";
        size_t next = output.find(cell, at);
        EXPECT_NE(next, std::string::npos) << fg.name << " on " << bg.name;
        if (next != std::string::npos)
            at = next + cell.size();
    }
}

static void waitForever(int keysOut)
{
    writeText("waiting");
    (void)keysOut;
    for (;;) {
        readKey();
    }
}

TEST_F(TerminalBackendTest, FatalSignalRestoresTheTerminal)
{
    start(waitForever);
    ASSERT_EQ(pump(3000, "waiting"), 0);
    EXPECT_FALSE(canonical());
    kill(pid, SIGTERM);
    int status = waitStatus();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(canonical());
    EXPECT_NE(output.rfind("\033[?1049l"), std::string::npos);
}

static void crash(int keysOut)
{
    (void)keysOut;
    writeText("about to crash");
    presentConsole();
    raise(SIGSEGV);
}

TEST_F(TerminalBackendTest, CrashRestoresTheTerminal)
{
    start(crash);
    int status = waitStatus();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_TRUE(canonical());
    size_t shown = output.find("about to crash");
    ASSERT_NE(shown, std::string::npos);
    size_t normal = output.rfind("\033[?1049l");
    ASSERT_NE(normal, std::string::npos);
    EXPECT_GT(normal, shown);
}

TEST_F(TerminalBackendTest, SmallTerminalShowsNoticeUntilResized)
{
    start(echoKeys, 60, 20);
    ASSERT_EQ(pump(3000, "Tonekiln needs an 80x25 terminal (now 60x20)"), 0);
    EXPECT_EQ(output.find("ready"), std::string::npos);
    struct winsize size;
    memset(&size, 0, sizeof size);
    size.ws_col = 100;
    size.ws_row = 30;
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(pump(3000, "ready"), 0);
    // Centred: row 3, column 11 of the larger terminal.
    EXPECT_NE(output.find("\033[3;11H"), std::string::npos);
    type("q");
    EXPECT_EQ(nextKey(), 'q');
}

// Row 5 all '#', the other rows plain text; the look the test hands down
// decides whether a terminal of 24 rows may leave row 5 out.
static const ConsoleLook ROW_5_SPARE = { { 5, 0 },
                                         '#',
                                         { true, false, false, false, false, false, false, false } };
static const ConsoleLook *givenLook = &PLAIN_LOOK;

static void hashRowFive(int keysOut)
{
    setConsoleLook(givenLook);
    for (int y = 1; y <= SCREEN_H; y++) {
        moveCursor(1, y);
        if (y == 5) {
            for (int x = 0; x < SCREEN_W; x++)
                putChar('#');
        } else {
            char text[16];
            snprintf(text, sizeof text, "row %02d", y);
            writeText(text);
        }
    }
    setCursorShape(CURSOR_HIDDEN);
    presentConsole();
    unsigned char byte = 'd';
    if (write(keysOut, &byte, 1) == 1)
        readKey();
}

TEST_F(TerminalBackendTest, TheRowsA24RowTerminalMayLeaveOutComeFromTheLook)
{
    struct LookCase {
        const ConsoleLook *look;
        bool shown;  // the screen, not the notice
    };
    const LookCase CASES[] = { { &PLAIN_LOOK, false }, { &ROW_5_SPARE, true } };
    for (const LookCase &c : CASES) {
        SCOPED_TRACE(c.shown);
        givenLook = c.look;
        output.clear();
        start(hashRowFive, 80, 24);
        EXPECT_EQ(nextKey(), 'd');
        pump(300);
        EXPECT_EQ(output.find("now 80x24") == std::string::npos, c.shown) << output;
        EXPECT_EQ(output.find("row 25") != std::string::npos, c.shown);
        // Not one '#' (a run may go out as one and a repeat count).
        EXPECT_EQ(output.find('#'), std::string::npos) << "row 5 is never drawn";
        kill(pid, SIGTERM);  // keys are dropped while the notice shows
        int status = waitStatus();
        EXPECT_TRUE(WIFSIGNALED(status));
        close(master);
        close(keys);
        master = keys = -1;
    }
}

TEST_F(TerminalBackendTest, ClosedTerminalEndsTheProgramQuietly)
{
    start(waitForever);
    ASSERT_EQ(pump(3000, "waiting"), 0);
    close(master);  // hang up
    master = -1;
    int status = -1;
    long long end = nowMs() + 3000;
    while (nowMs() < end && waitpid(pid, &status, WNOHANG) != pid) {
        usleep(10000);
    }
    pid = -1;
    // SIGHUP or the end of input: either way the child is gone, not spinning.
    EXPECT_TRUE(WIFEXITED(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP));
}

// A screen of numbered rows, then the terminal lent to a shell that
// writes on it and tells the modes it got; the run's status goes to the
// keys pipe, then the screen waits for keys.
static void lendTheTerminal(int keysOut)
{
    resetDrives();
    for (int y = 1; y <= SCREEN_H; y++) {
        char text[16];
        snprintf(text, sizeof text, "row %02d", y);
        moveCursor(1, y);
        setTextColour(y % 16);
        writeText(text);
    }
    presentConsole();
    const char *args[] = { "-c", "printf 'CHILD-RAN\\n'; stty -a; exit 5" };
    int status = runProgramWithTerminal("C:/bin/sh", args, 2);
    unsigned char byte = (unsigned char)status;
    if (write(keysOut, &byte, 1) != 1)
        return;
    for (;;) {
        if (readKey() == 'q')
            break;
    }
}

TEST_F(TerminalBackendTest, ALentTerminalIsTheShellsAndTheScreenIsRepaintedAfter)
{
    start(lendTheTerminal);
    EXPECT_EQ(nextKey(), 5) << output;
    pump(500);  // the repaint was written before the status
    size_t ran = output.find("CHILD-RAN");
    ASSERT_NE(ran, std::string::npos);
    // Before the child: the first screen, then back on the normal screen.
    std::string first = output.substr(0, ran);
    EXPECT_NE(first.find("row 13"), std::string::npos);
    size_t left = first.rfind("\033[?1049l");
    ASSERT_NE(left, std::string::npos);
    EXPECT_GT(left, first.find("row 13"));
    // The child had the shell's modes: canonical, echo.
    std::string child = output.substr(ran);
    EXPECT_NE(child.find(" icanon"), std::string::npos) << child;
    EXPECT_NE(child.find(" echo "), std::string::npos) << child;
    // After: the alternate screen again, and every row drawn again though
    // nothing in the model changed.
    size_t back = child.find("\033[?1049h");
    ASSERT_NE(back, std::string::npos);
    std::string after = child.substr(back);
    for (int y = 1; y <= SCREEN_H; y++) {
        char text[16];
        snprintf(text, sizeof text, "row %02d", y);
        EXPECT_NE(after.find(text), std::string::npos) << text << " not repainted";
    }
    EXPECT_FALSE(canonical());
    type("q");
    int status = waitStatus();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(canonical());
}

// A sound that plays for a moment while the screen waits up to 200 ticks
// (11 s) for a key; the keys pipe gets 'w' when the wait ended without a
// key within 100 ticks, 't' when it ran out, 'k' for a key.
static void waitWhileAChildRuns(int keysOut)
{
    resetDrives();
    writeText("playing");
    presentConsole();
    BackgroundProgram child = BACKGROUND_IDLE;
    const char *args[] = { "-c", "sleep 0.3" };
    if (!startBackgroundProgram(&child, "C:/bin/sh", args, 2))
        return;
    long start = elapsedTicks();
    bool key = keyWaitingUntil(start + 200);
    unsigned char byte = key ? 'k' : elapsedTicks() - start < 100 ? 'w' : 't';
    if (write(keysOut, &byte, 1) != 1)
        return;
    int status = -1;
    while (pollBackgroundProgram(&child, &status) == BACKGROUND_RUNNING)
        usleep(10000);
}

TEST_F(TerminalBackendTest, AChildThatEndsEndsATimedWait)
{
    start(waitWhileAChildRuns);
    EXPECT_EQ(pump(15000, 0, true), 'w') << "the wait did not end with the child";
    int status = waitStatus();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TerminalOpenTest, WithoutATerminalTheProgramSaysSoAndEndsWithStatus1)
{
    EXPECT_EXIT(
        {
            int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            useConsoleBackend(&TERMINAL_CONSOLE);
            presentConsole();
            exit(0);
        },
        ::testing::ExitedWithCode(1), "needs a terminal, and standard input is not one");
}
