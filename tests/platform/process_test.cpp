// Running child programs: shell scripts in a temporary directory mounted
// as C:, run the way the program runs the sound inserter.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/background.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/process.h"
#include "platform/scripted.h"
#include "tests/support/host_files.h"
#include "tests/support/temp_dir.h"

namespace {

const int DRIVE_C = 2;

std::string hostCwd()
{
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : "";
}

// C: is a temporary directory holding HOME, the scripts' directory.
class ProcessTest : public ::testing::Test {
protected:
    std::string root;
    std::string savedCwd;

    void SetUp() override
    {
        savedCwd = hostCwd();
        root = support::makeTempDir("tkproc");
        ASSERT_FALSE(root.empty());
        ASSERT_EQ(mkdir((root + "/home").c_str(), 0755), 0);
        unmountAllDrives();
        ASSERT_TRUE(mountDrive(DRIVE_C, root.c_str()));
        selectDrive(DRIVE_C);
        startScriptedConsole();
    }

    void TearDown() override
    {
        if (chdir(savedCwd.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << savedCwd;
        resetDrives();
        support::removeTree(root);
    }

    std::string host(const std::string &rel) { return root + "/" + rel; }

    void writeFile(const std::string &rel, const std::string &text, mode_t mode)
    {
        std::string path = host(rel);
        ASSERT_TRUE(support::writeFile(path, text)) << rel;
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }

    // A shell script in C:\HOME.
    void script(const std::string &name, const std::string &body)
    {
        writeFile("home/" + name, "#!/bin/sh\n" + body + "\n", 0755);
    }

    int run(const char *program, std::vector<const char *> args = {})
    {
        return runProgramAndWait(program, args.data(), (int)args.size());
    }
};

struct ExitCase {
    const char *body;   // the script
    int status;         // what runProgramAndWait returns
    const char *error;  // lastProgramError afterwards
};

TEST_F(ProcessTest, ReturnsTheExitStatusAndTheFirstErrorLine)
{
    static const ExitCase CASES[] = {
        { "exit 0", 0, "" },
        { "echo fine; echo noise >&2; exit 0", 0, "" },
        { "exit 3", 3, "C:\\HOME\\tool exited with status 3" },
        { "printf 'tkins: bad.wav: not a sound file\\r\\nsecond\\n' >&2; exit 2", 2,
          "tkins: bad.wav: not a sound file" },
        { "printf 'no newline' >&2; exit 4", 4, "no newline" },
        // 127 from the program itself is an exit status, not a failed start.
        { "exit 127", 127, "C:\\HOME\\tool exited with status 127" },
        { "kill -TERM $$", 128 + SIGTERM, "C:\\HOME\\tool was killed by signal 15 (Terminated)" },
    };
    for (const ExitCase &c : CASES) {
        SCOPED_TRACE(c.body);
        script("tool", c.body);
        EXPECT_EQ(run("C:\\HOME\\tool"), c.status);
        EXPECT_STREQ(lastProgramError(), c.error);
    }
}

struct StartFailureCase {
    const char *program;
    const char *error;
};

TEST_F(ProcessTest, AProgramThatCannotStartGivesMinusOneAndWhy)
{
    writeFile("home/plain", "#!/bin/sh\necho ran\n", 0644);
    writeFile("home/garbage", "this is not a program\n", 0755);
    writeFile("home/badinterp", "#!/no/such/interpreter\n", 0755);
    static const StartFailureCase CASES[] = {
        { "C:\\HOME\\tkins.exe", "cannot run C:\\HOME\\tkins.exe: No such file or directory" },
        { "C:\\NOPE\\tkins.exe", "cannot run C:\\NOPE\\tkins.exe: No such file or directory" },
        { "Q:\\tkins.exe", "cannot run Q:\\tkins.exe: No such file or directory" },
        { "C:\\HOME\\plain", "cannot run C:\\HOME\\plain: Permission denied" },
        { "C:\\HOME", "cannot run C:\\HOME: Permission denied" },
        { "C:\\HOME\\garbage", "cannot run C:\\HOME\\garbage: Exec format error" },
        { "C:\\HOME\\badinterp", "cannot run C:\\HOME\\badinterp: No such file or directory" },
    };
    for (const StartFailureCase &c : CASES) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(run(c.program, { "01" }), -1);
        EXPECT_STREQ(lastProgramError(), c.error);
        EXPECT_STREQ(lastProgramOutput(), "");
    }
    // No search: a program on PATH is not found by its bare name.
    EXPECT_EQ(run("sh", { "-c", "exit 0" }), -1);
}

TEST_F(ProcessTest, ExeFallsBackToTheNameWithoutExtension)
{
    script("tkins", "echo host program");
    EXPECT_EQ(run("C:\\HOME\\TKINS.EXE"), 0);
    EXPECT_STREQ(lastProgramOutput(), "host program\n");
    EXPECT_EQ(run("c:\\home\\tkins.Exe"), 0);
    EXPECT_STREQ(lastProgramOutput(), "host program\n");
    // A real tkins.exe is preferred.
    script("tkins.exe", "echo dos program");
    EXPECT_EQ(run("C:\\HOME\\TKINS.EXE"), 0);
    EXPECT_STREQ(lastProgramOutput(), "dos program\n");
    // Only .EXE falls back.
    EXPECT_EQ(run("C:\\HOME\\TKINS.COM"), -1);
}

TEST_F(ProcessTest, ArgumentsArriveAsTheyAreWithoutAShell)
{
    script("args", "printf '[%s]' \"$#\" \"$@\"");
    EXPECT_EQ(run("C:\\HOME\\ARGS", { "07", "-s", "C:\\My Sounds\\a;b $(id) `x`.wav", "-x", "*", "" }), 0);
    EXPECT_STREQ(lastProgramOutput(), "[6][07][-s][C:\\My Sounds\\a;b $(id) `x`.wav][-x][*][]");
}

TEST_F(ProcessTest, CommandTailLimitIs126Characters)
{
    script("marker", "touch \"$PWD/ran\"");
    // Each argument stands behind one blank: 2 * (1 + 62) = 126.
    std::string arg62(62, 'a');
    EXPECT_EQ(run("C:\\HOME\\MARKER", { arg62.c_str(), arg62.c_str() }), 0);
    EXPECT_EQ(access(host("ran").c_str(), F_OK), 0);
    unlink(host("ran").c_str());

    std::string arg63(63, 'a');
    EXPECT_EQ(run("C:\\HOME\\MARKER", { arg62.c_str(), arg63.c_str() }), -1);
    EXPECT_STREQ(lastProgramError(), "command line too long");
    EXPECT_NE(access(host("ran").c_str(), F_OK), 0) << "the program ran anyway";
    std::vector<const char *> blanks(127, "");
    EXPECT_EQ(runProgramAndWait("C:\\HOME\\MARKER", blanks.data(), (int)blanks.size()), -1);
    EXPECT_STREQ(lastProgramError(), "command line too long");
}

TEST_F(ProcessTest, ChildRunsInTheCurrentDirectoryAndEnvironmentWithNoInput)
{
    ASSERT_EQ(mkdir(host("doom").c_str(), 0755), 0);
    ASSERT_EQ(changeDirectory("C:\\DOOM"), 0);
    setenv("TK_PROCESS_PROBE", "probe value", 1);
    script("where", "pwd; echo \"$TK_PROCESS_PROBE\"; if read line; then echo input; else echo eof; fi");
    EXPECT_EQ(run("C:\\HOME\\WHERE"), 0);
    unsetenv("TK_PROCESS_PROBE");
    EXPECT_EQ(std::string(lastProgramOutput()), host("doom") + "\nprobe value\neof\n");
}

TEST_F(ProcessTest, OutputIsCapturedAndNeverReachesTheTerminal)
{
    script("chatty", "echo to-out; echo to-err >&2; exit 0");
    // Our own stdout and stderr go to a file for the run.
    std::string sink = host("sink");
    int sinkFd = open(sink.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(sinkFd, 0);
    fflush(stdout);
    fflush(stderr);
    int savedOut = dup(1);
    int savedErr = dup(2);
    dup2(sinkFd, 1);
    dup2(sinkFd, 2);
    int status = run("C:\\HOME\\CHATTY");
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    close(sinkFd);
    EXPECT_EQ(status, 0);
    struct stat st;
    ASSERT_EQ(stat(sink.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0) << "the child wrote on the terminal";
    std::string output = lastProgramOutput();
    EXPECT_NE(output.find("to-out\n"), std::string::npos);
    EXPECT_NE(output.find("to-err\n"), std::string::npos);
    EXPECT_STREQ(lastProgramError(), "");
}

TEST_F(ProcessTest, AChattyChildNeverBlocksAndOutputIsCut)
{
    // Far more than a pipe holds, on both streams.
    script("flood",
           "i=0; while [ $i -lt 2000 ]; do"
           " echo 'line of output that fills the pipe quickly.....................';"
           " echo 'error output as well' >&2; i=$((i+1)); done; echo last >&2; exit 1");
    EXPECT_EQ(run("C:\\HOME\\FLOOD"), 1);
    EXPECT_EQ(strlen(lastProgramOutput()), (size_t)PROGRAM_OUTPUT_SIZE - 1);
    EXPECT_STREQ(lastProgramError(), "error output as well");
}

TEST_F(ProcessTest, PresentsTheConsoleAndFlushesStreamsFirst)
{
    script("show", "cat \"$1\"");
    std::string pending = host("pending.txt");
    FILE *f = fopen(pending.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("buffered text", f);  // still in the stream's buffer
    int presentsBefore = scriptedPresentCount();
    EXPECT_EQ(run("C:\\HOME\\SHOW", { pending.c_str() }), 0);
    fclose(f);
    EXPECT_STREQ(lastProgramOutput(), "buffered text");
    EXPECT_GT(scriptedPresentCount(), presentsBefore);
}

TEST_F(ProcessTest, ACleanRunClearsTheLastError)
{
    script("fail", "echo broken >&2; exit 9");
    script("ok", "exit 0");
    EXPECT_EQ(run("C:\\HOME\\FAIL"), 9);
    EXPECT_STREQ(lastProgramError(), "broken");
    EXPECT_EQ(run("C:\\HOME\\OK"), 0);
    EXPECT_STREQ(lastProgramError(), "");
    EXPECT_STREQ(lastProgramOutput(), "");
}

// Our stdout goes to a file for the length of body; what reached it.
template <typename Body> std::string capturedStdout(const std::string &path, Body body)
{
    int sinkFd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(sinkFd, 0);
    fflush(stdout);
    int savedOut = dup(1);
    dup2(sinkFd, 1);
    close(sinkFd);
    body();
    fflush(stdout);
    dup2(savedOut, 1);
    close(savedOut);
    return support::readFileText(path);
}

// The child has a process group of its own: the keys the terminal turns
// into signals for our group (Ctrl+C) do not cut short a run that writes
// the user's files.
TEST_F(ProcessTest, TheChildRunsInAProcessGroupOfItsOwn)
{
    script("tool",
           "own=$(cut -d' ' -f5 /proc/$$/stat); ours=$(cut -d' ' -f5 /proc/$PPID/stat)\n"
           "echo \"$own $ours $$\"; [ \"$own\" = \"$$\" ] && [ \"$own\" != \"$ours\" ] && exit 7; exit 0");
    EXPECT_EQ(run("C:\\HOME\\tool"), 7) << lastProgramOutput();
}

// What the watch answered, and what it was shown.
int watchLooks = 0;
std::string watchSaw;

RunWatch stopOnceWaiting(const char *output)
{
    watchLooks++;
    watchSaw = output;
    return strstr(output, "waiting") ? RUN_STOP : RUN_GO_ON;
}

RunWatch giveUpOnceWaiting(const char *output) { return strstr(output, "waiting") ? RUN_GIVE_UP : RUN_GO_ON; }

// A watched run shows the watch what the child wrote while it runs; on
// RUN_STOP the child's whole group ends (a wrapper and what it started).
TEST_F(ProcessTest, AWatchSeesTheOutputAndCanStopTheChild)
{
    script("tool", "echo waiting; sleep 30 & wait; exit 0");
    watchLooks = 0;
    std::vector<const char *> none;
    int status = runProgramWatched("C:\\HOME\\tool", none.data(), 0, stopOnceWaiting);
    EXPECT_EQ(status, 128 + SIGTERM) << lastProgramError();
    EXPECT_EQ(watchSaw, "waiting\n");
    EXPECT_GE(watchLooks, 1);

    // A child that ends by itself is let be.
    script("tool", "echo working; exit 3");
    watchLooks = 0;
    EXPECT_EQ(runProgramWatched("C:\\HOME\\tool", none.data(), 0, stopOnceWaiting), 3);

    // Giving up is SIGUSR1, which a child may take as it likes.
    script("tool", "trap 'exit 5' USR1; echo waiting; while :; do sleep 0.05; done");
    EXPECT_EQ(runProgramWatched("C:\\HOME\\tool", none.data(), 0, giveUpOnceWaiting), 5);
}

// A run given the host file found already runs that file with the
// arguments, whatever the DOS name would resolve to now; one that has gone
// is a failed start that names the program as the user knows it.
TEST_F(ProcessTest, ARunAtAFoundHostFileRunsItAndNamesTheProgramInErrors)
{
    script("tool", "exit 1");
    script("found", "[ \"$1 $2\" = \"01 -q\" ] && exit 6; exit 2");
    std::vector<const char *> args = { "01", "-q" };
    EXPECT_EQ(runProgramWatchedAt("C:\\HOME\\tool", host("home/found").c_str(), args.data(), 2, nullptr), 6)
        << lastProgramError();
    EXPECT_EQ(runProgramWatchedAt("C:\\HOME\\tool", host("home/gone").c_str(), args.data(), 2, nullptr), -1);
    EXPECT_NE(strstr(lastProgramError(), "C:\\HOME\\tool"), nullptr) << lastProgramError();
}

TEST_F(ProcessTest, AProgramWithTheTerminalRunsBetweenSuspendAndResume)
{
    script("tell", "echo \"on the terminal $1\"; exit 4");
    presentConsole();
    int presents = scriptedPresentCount();
    int status = 0;
    std::string shown = capturedStdout(host("out"), [&] {
        const char *args[] = { "x y" };
        status = runProgramWithTerminal("C:\\HOME\\TELL", args, 1);
    });
    EXPECT_EQ(status, 4);
    EXPECT_EQ(shown, "on the terminal x y\n") << "the child writes where we do, nothing captured";
    EXPECT_STREQ(lastProgramOutput(), "");
    EXPECT_STREQ(lastProgramError(), "C:\\HOME\\TELL exited with status 4");
    EXPECT_EQ(scriptedSuspendCount(), 1);
    EXPECT_EQ(scriptedResumeCount(), 1);
    EXPECT_FALSE(scriptedSuspended());
    EXPECT_GT(scriptedPresentCount(), presents) << "the screen is shown again at once";

    // One that cannot start: the terminal comes back all the same.
    writeFile("home/plain", "#!/bin/sh\n", 0644);
    EXPECT_EQ(runProgramWithTerminal("C:\\HOME\\PLAIN", nullptr, 0), -1);
    EXPECT_STREQ(lastProgramError(), "cannot run C:\\HOME\\PLAIN: Permission denied");
    EXPECT_EQ(scriptedSuspendCount(), scriptedResumeCount());
    EXPECT_FALSE(scriptedSuspended());
    // Not found: nothing is suspended at all.
    int suspends = scriptedSuspendCount();
    EXPECT_EQ(runProgramWithTerminal("C:\\HOME\\NONE", nullptr, 0), -1);
    EXPECT_STREQ(lastProgramError(), "cannot run C:\\HOME\\NONE: No such file or directory");
    EXPECT_EQ(scriptedSuspendCount(), suspends);
}

// Background children: each record holds its own.
class BackgroundTest : public ProcessTest {
protected:
    BackgroundProgram first = BACKGROUND_IDLE;
    BackgroundProgram second = BACKGROUND_IDLE;

    void TearDown() override
    {
        stopBackgroundProgram(&first);
        stopBackgroundProgram(&second);
        ProcessTest::TearDown();
    }

    // Poll until the child ends (at most 5 s); its status, or -2.
    int waitEnd(BackgroundProgram *bg)
    {
        for (int i = 0; i < 500; i++) {
            int status = 0;
            BackgroundState state = pollBackgroundProgram(bg, &status);
            if (state == BACKGROUND_ENDED)
                return status;
            if (state == BACKGROUND_NONE)
                return -2;
            usleep(10000);
        }
        return -2;
    }
};

TEST_F(BackgroundTest, TwoRecordsRunTwoChildrenApart)
{
    script("long", "exec sleep 30");
    script("fails", "sleep 0.2; echo 'second: out of luck' >&2; echo more >&2; exit 6");
    ASSERT_TRUE(startBackgroundProgram(&first, "C:\\HOME\\LONG", nullptr, 0));
    ASSERT_TRUE(startBackgroundProgram(&second, "C:\\HOME\\FAILS", nullptr, 0));
    EXPECT_NE(first.pid, second.pid);
    EXPECT_EQ(waitEnd(&second), 6);
    EXPECT_STREQ(backgroundError(&second), "second: out of luck");
    EXPECT_TRUE(backgroundProgramRunning(&first)) << "the other child goes on";
    int status = 0;
    EXPECT_EQ(pollBackgroundProgram(&first, &status), BACKGROUND_RUNNING);
    EXPECT_STREQ(backgroundError(&first), "");
    EXPECT_EQ(pollBackgroundProgram(&second, &status), BACKGROUND_NONE) << "an end is told once";

    // Starting a record again stops its own child only.
    pid_t old = first.pid;
    ASSERT_TRUE(startBackgroundProgram(&second, "C:\\HOME\\LONG", nullptr, 0));
    EXPECT_EQ(first.pid, old);
    ASSERT_TRUE(startBackgroundProgram(&first, "C:\\HOME\\LONG", nullptr, 0));
    EXPECT_EQ(kill(old, 0), -1) << "the record's old child is gone";
    EXPECT_TRUE(backgroundProgramRunning(&second));
    stopBackgroundProgram(&first);
    EXPECT_FALSE(backgroundProgramRunning(&first));
    EXPECT_TRUE(backgroundProgramRunning(&second));
}

TEST_F(BackgroundTest, AChildThatCannotStartSaysWhy)
{
    writeFile("home/plain", "#!/bin/sh\n", 0644);
    EXPECT_FALSE(startBackgroundProgram(&first, "C:\\HOME\\NONE", nullptr, 0));
    EXPECT_STREQ(backgroundError(&first), "cannot run C:\\HOME\\NONE: No such file or directory");
    EXPECT_FALSE(backgroundProgramRunning(&first));
    // Found but not runnable: the child tells it on its stderr and ends.
    ASSERT_TRUE(startBackgroundProgram(&first, "C:\\HOME\\PLAIN", nullptr, 0));
    EXPECT_EQ(waitEnd(&first), 127);
    EXPECT_STREQ(backgroundError(&first), "cannot start the program");
}

// The state letter of pid in /proc ('T' stopped, 'Z' ended, not reaped),
// or 0 when it is gone.
char processState(pid_t pid)
{
    std::string stat = support::readFileText("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Wait up to 2 s for pid to be in one of the states ('-' for gone).
bool waitState(pid_t pid, const char *states)
{
    for (int i = 0; i < 200; i++) {
        char state = processState(pid);
        if (strchr(states, state ? state : '-'))
            return true;
        usleep(10000);
    }
    return false;
}

// A wrapper that runs the real program without exec: the inner one tells
// its process id, then sleeps; it notes a SIGTERM in inner.term.
class WrapperTest : public BackgroundTest {
protected:
    pid_t inner = -1;

    void startWrapper(BackgroundProgram *bg)
    {
        script(
            "wrapper",
            "sh -c 'echo $$ > \"$0\"; trap \"echo term > \\\"$0.term\\\"; exit 0\" TERM; sleep 30 & wait' " +
                host("inner") + "\necho wrapper done");
        unlink(host("inner").c_str());
        unlink(host("inner.term").c_str());
        ASSERT_TRUE(startBackgroundProgram(bg, "C:\\HOME\\WRAPPER", nullptr, 0));
        for (int i = 0; i < 200 && inner <= 0; i++) {
            usleep(10000);
            inner = atoi(support::readFileText(host("inner")).c_str());
        }
        ASSERT_GT(inner, 0);
        ASSERT_EQ(getpgid(inner), bg->pid) << "the inner program is in the child's group";
    }
};

TEST_F(WrapperTest, StopEndsWhatAWrapperRunsWithoutExec)
{
    startWrapper(&first);
    stopBackgroundProgram(&first);
    // Ended: gone, or a zombie where nobody reaps the orphans.
    EXPECT_TRUE(waitState(inner, "Z-")) << "the inner program plays on, state " << processState(inner);
    EXPECT_EQ(support::readFileText(host("inner.term")), "term\n") << "SIGTERM did not reach it";
}

TEST_F(WrapperTest, EveryGroupPausesAndGoesOnTogether)
{
    startWrapper(&first);
    script("long", "exec sleep 30");
    ASSERT_TRUE(startBackgroundProgram(&second, "C:\\HOME\\LONG", nullptr, 0));
    signalBackgroundPrograms(SIGSTOP);
    EXPECT_TRUE(waitState(inner, "T"));
    EXPECT_TRUE(waitState(first.pid, "T"));
    EXPECT_TRUE(waitState(second.pid, "T"));
    signalBackgroundPrograms(SIGCONT);
    EXPECT_TRUE(waitState(inner, "S"));
    EXPECT_TRUE(waitState(second.pid, "S"));
    // A paused child stops all the same, at once rather than by SIGKILL.
    signalBackgroundPrograms(SIGSTOP);
    ASSERT_TRUE(waitState(second.pid, "T"));
    pid_t pid = second.pid;
    stopBackgroundProgram(&second);
    EXPECT_EQ(processState(pid), 0);
    // One that has been stopped is no longer reached.
    signalBackgroundPrograms(SIGSTOP);
    EXPECT_TRUE(waitState(inner, "T"));
    signalBackgroundPrograms(SIGCONT);
}

}  // namespace
