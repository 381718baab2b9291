// What the built tkins prints must be true and must arrive: a report that
// cannot be written to stdout (a full disk) fails the run with one line on
// stderr, and the cure the clipping warning names does cure it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/inserter/inserter_fixture.h"

using fixture::describe;
using fixture::expectOneErrorLine;
using fixture::lumpPeak;
using fixture::RunResult;
using fixture::runTkins;
using fixture::sox;
using fixture::TempDir;
using fixture::TKINS;
using fixture::WadDir;

namespace {

// tkins with args in dir, its stdout on /dev/full (every write fails with
// ENOSPC); its exit status and stderr.
RunResult runIntoFullStdout(const std::string &dir, const std::vector<std::string> &args)
{
    TempDir capture;
    std::string errPath = capture / "err";
    pid_t pid = fork();
    if (pid == 0) {
        int out = open("/dev/full", O_WRONLY);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || err < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<std::string> argv = { TKINS };
        argv.insert(argv.end(), args.begin(), args.end());
        fixture::execArgv(argv);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return { WIFEXITED(st) ? WEXITSTATUS(st) : -1, "", fixture::slurp(errPath) };
}

TEST(TkinsOutput, AReportThatCannotBeWrittenFailsTheRun)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    ASSERT_TRUE(sox("-n -r 22050 '" + (w.dir / "t.wav") + "' synth 0.3 sine 700"));
    const std::vector<std::vector<std::string>> runs = {
        { "--version" }, { "--help" }, { "01", "-s", "t.wav" }, { "--pwad", "none.wad" }, { "-l" },
    };
    for (const std::vector<std::string> &args : runs) {
        RunResult r = runIntoFullStdout(w.dir.path, args);
        EXPECT_EQ(r.status, 4) << args[0] << "\n" << describe(r);
        expectOneErrorLine(r);
        if (args[0] != "-l") {
            EXPECT_NE(r.err.find("cannot write to standard output: No space left on device"),
                      std::string::npos)
                << r.err;
        }
    }
    // With -q nothing is printed, so nothing is lost.
    RunResult r = runIntoFullStdout(w.dir.path, { "01", "-s", "t.wav", "-q" });
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(w.now() == w.original);
}

// The gain the warning names, read from its line; false when it names none.
bool namedGain(const std::string &out, std::string *gain)
{
    size_t at = out.find("avoids it");
    size_t g = out.rfind("--gain ", at);
    if (at == std::string::npos || g == std::string::npos)
        return false;
    g += 7;
    *gain = out.substr(g, out.find(' ', g) - g);
    return true;
}

// The warning's cure stands in for the --gain given: run with it, the sound
// no longer clips and stays as loud as it may be. With --normalize given,
// the warning does not offer it again.
TEST(TkinsOutput, TheClippingWarningNamesACureThatWorks)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    ASSERT_TRUE(sox("-n -r 22050 '" + (w.dir / "sq.wav") + "' synth 1 square 440 norm -3"));
    // At -3 dBFS it clips only when raised.
    for (const char *given : { "6", "4" }) {
        SCOPED_TRACE(std::string("--gain ") + given);
        RunResult r = runTkins(w.dir.path, { "01", "-s", "sq.wav", "--gain", given });
        ASSERT_EQ(r.status, 0) << describe(r);
        std::string gain;
        ASSERT_TRUE(namedGain(r.out, &gain)) << r.out;
        EXPECT_NE(r.out.find("or --normalize avoids it"), std::string::npos) << r.out;
        r = runTkins(w.dir.path, { "01", "-s", "sq.wav", "--gain", gain, "-x" });
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_EQ(r.out.find("clip"), std::string::npos) << r.out;
        fixture::Bytes lump;
        ASSERT_TRUE(fixture::lumpBytes(w.now(), "DSPISTOL", &lump));
        EXPECT_GE(lumpPeak(lump), 120) << "--gain " << gain << " is more than the cure";
    }
    RunResult r = runTkins(w.dir.path, { "01", "-s", "sq.wav", "--normalize", "--gain", "6" });
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("samples clip"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("or --normalize"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--normalize without --gain avoids it"), std::string::npos) << r.out;
}

}  // namespace
