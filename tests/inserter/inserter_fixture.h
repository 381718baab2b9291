// Helpers shared by the inserter tests: the temporary directories and
// whole files of tests/support, a program run with its output captured (tkins
// among them), a WAD directory reader of its own (so the tests do not trust
// the code they test), the shipped data files, sox, and a Goertzel tone
// detector.
#ifndef TK_TESTS_INSERTER_FIXTURE_H
#define TK_TESTS_INSERTER_FIXTURE_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/temp_dir.h"

namespace fixture {

static const char FREEDOOM1[] = "/usr/share/games/doom/freedoom1.wad";
static const char FREEDOOM2[] = "/usr/share/games/doom/freedoom2.wad";

// Temporary directories and whole files come from tests/support.
using support::Bytes;
using support::fileExists;
using support::readFile;
using support::TempDir;
using support::writeFile;

// Run a shell command quietly; its exit status, or -1.
inline int run(const std::string &cmd)
{
    int st = system((cmd + " >/dev/null 2>&1").c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

inline bool haveSox() { return run("command -v sox") == 0; }

// ---- A program run, its output captured ------------------------------------

struct RunResult {
    int status;  // exit status, -1 when it did not exit normally
    std::string out;
    std::string err;
};

inline std::string slurp(const std::string &path)
{
    Bytes b;
    readFile(path, &b);
    return std::string(b.begin(), b.end());
}

// In a child after fork: become argv (argv[0] looked up along PATH when it
// has no slash); status 127 when it cannot be run.
[[noreturn]] inline void execArgv(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// Run argv (argv[0] looked up along PATH when it has no slash) in dir with
// the variables env set; its output is captured outside dir, so it never
// lands in a directory under test.
inline RunResult runIn(const std::string &dir, const std::vector<std::string> &argv,
                       const std::vector<std::pair<std::string, std::string>> &env = {})
{
    TempDir capture;
    std::string outPath = capture / "out", errPath = capture / "err";
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || err < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        for (const auto &e : env)
            setenv(e.first.c_str(), e.second.c_str(), 1);
        execArgv(argv);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return { WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(outPath), slurp(errPath) };
}

// The tkins this build made.
static const char TKINS[] = TK_BINARY_DIR "/inserter/tkins";

// tkins with args, run in dir as runIn runs a program, with the variables env set.
inline RunResult runTkins(const std::string &dir, const std::vector<std::string> &args,
                          const std::vector<std::pair<std::string, std::string>> &env = {})
{
    std::vector<std::string> argv = { TKINS };
    argv.insert(argv.end(), args.begin(), args.end());
    return runIn(dir, argv, env);
}

// The run as text, for a failed check's message.
inline std::string describe(const RunResult &r)
{
    return "exit " + std::to_string(r.status) + "\nstdout: " + r.out + "\nstderr: " + r.err;
}

// An error is one line on stderr that starts with "tkins: ".
inline void expectOneErrorLine(const RunResult &r)
{
    EXPECT_EQ(r.err.compare(0, 7, "tkins: "), 0) << describe(r);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << describe(r);
}

// ---- WAD directory ------------------------------------------------------

inline uint32_t le32(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline unsigned le16(const unsigned char *p) { return (unsigned)(p[0] | p[1] << 8); }

struct Lump {
    std::string name;
    uint32_t offset;
    uint32_t size;
};

// The live directory of a WAD's bytes; empty when they are not a WAD.
inline std::vector<Lump> wadLumps(const Bytes &wad)
{
    std::vector<Lump> lumps;
    if (wad.size() < 12)
        return lumps;
    uint32_t count = le32(&wad[4]);
    uint32_t dir = le32(&wad[8]);
    if ((uint64_t)dir + (uint64_t)count * 16 > wad.size())
        return lumps;
    for (uint32_t i = 0; i < count; i++) {
        const unsigned char *e = &wad[dir + i * 16];
        char name[9] = {};
        memcpy(name, e + 8, 8);
        lumps.push_back({ name, le32(e), le32(e + 4) });
    }
    return lumps;
}

// The bytes of the last lump named name; false when there is none.
inline bool lumpBytes(const Bytes &wad, const std::string &name, Bytes *out)
{
    std::vector<Lump> lumps = wadLumps(wad);
    for (size_t i = lumps.size(); i-- > 0;) {
        if (lumps[i].name == name) {
            if ((uint64_t)lumps[i].offset + lumps[i].size > wad.size())
                return false;
            out->assign(wad.begin() + lumps[i].offset, wad.begin() + lumps[i].offset + lumps[i].size);
            return true;
        }
    }
    return false;
}

// ---- The shipped data files ---------------------------------------------

// The line end of the data files: CR CR LF.
static const char LIST_END[] = "\r\r\n";

// The bytes of the shipped data file name (data/sounds.dat, ...).
inline std::string shipped(const char *name) { return slurp(std::string(TK_SOURCE_DIR "/data/") + name); }

// The shipped wavlist.dat with an entry of the user's own: MINE.WAV
// (C:\REC\MINE.WAV, "my own shotgun") added to the shotgun's slot, and the
// current mark moved off the shotgun's default.
inline std::string listWithOwnEntry()
{
    const std::string e = LIST_END;
    std::string list = shipped("wavlist.dat");
    size_t end = list.find("]" + e, list.find("*DSSHOTGN.WAV"));
    list.insert(end, " MINE.WAV" + e + "C:\\REC\\MINE.WAV" + e + "my own shotgun" + e);
    list[list.find("*DSSHOTGN.WAV")] = ' ';
    return list;
}

// ---- Signals ------------------------------------------------------------

// The peak of a DMX lump's 8-bit samples (behind its 8-byte header): the
// largest distance from the silence 0x80.
inline int lumpPeak(const Bytes &lump)
{
    int peak = 0;
    for (size_t i = 8; i < lump.size(); i++)
        peak = std::max(peak, abs((int)lump[i] - 128));
    return peak;
}

// Relative power of frequency hz in x (Goertzel), normalised so that a
// full-scale sine gives about 1.
inline double tonePower(const float *x, size_t n, double rate, double hz)
{
    double w = 2 * M_PI * hz / rate;
    double c = 2 * cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; i++) {
        double s = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return power / ((double)n * n / 4);
}

// Unsigned 8-bit samples as floats around 0.
inline std::vector<float> unsigned8ToFloat(const unsigned char *s, size_t n)
{
    std::vector<float> out(n);
    for (size_t i = 0; i < n; i++)
        out[i] = (s[i] - 128) / 128.0f;
    return out;
}

// The strongest frequency of x between lo and hi Hz, in steps of step Hz.
inline double strongestTone(const float *x, size_t n, double rate, double lo, double hi, double step)
{
    double best = lo, bestPower = -1;
    for (double f = lo; f <= hi; f += step) {
        double p = tonePower(x, n, rate, f);
        if (p > bestPower) {
            bestPower = p;
            best = f;
        }
    }
    return best;
}

// A temporary directory with a Freedoom WAD copied in as DOOM.WAD.
struct WadDir {
    TempDir dir;
    Bytes original;
    std::string wad;
    bool ok;

    explicit WadDir(const char *source = FREEDOOM1)
    {
        wad = dir / "DOOM.WAD";
        ok = readFile(source, &original) && writeFile(wad, original);
    }
    Bytes now() const
    {
        Bytes b;
        readFile(wad, &b);
        return b;
    }
};

// Run sox with args (dither off, so its output is reproducible).
inline bool sox(const std::string &args) { return run("sox -D " + args) == 0; }

}  // namespace fixture

#define NEED_FREEDOOM(w)                                                                                     \
    do {                                                                                                     \
        if (!(w).ok)                                                                                         \
            GTEST_SKIP() << "Freedoom's WADs are missing (Debian package freedoom)";                         \
    } while (0)

#define NEED_SOX()                                                                                           \
    do {                                                                                                     \
        if (!fixture::haveSox())                                                                             \
            GTEST_SKIP() << "sox is not installed";                                                          \
    } while (0)

#endif
