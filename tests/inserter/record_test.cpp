// tkins --record through SDL's disk audio driver, which reads the capture
// input from SDL_DISKAUDIOFILEIN as raw samples in the format the device
// was opened with (signed 16-bit little-endian mono at 44100 Hz), and
// silence once the file has ended. A take is stopped by a line on stdin, a
// signal or its length limit, trimmed and written as a 16-bit WAV that
// never replaces a file; --trim and --match do the same for any source
// inserted with -x, and land on the loudness of the sound replaced.
#include <ebur128.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/inserter/inserter_fixture.h"

using fixture::Bytes;
using fixture::describe;
using fixture::TempDir;
using fixture::WadDir;

using fixture::TKINS;
static const unsigned RATE = 44100;

// ---- Capture input ------------------------------------------------------------

// Raw S16LE mono samples at RATE, built piece by piece.
struct Input {
    std::vector<int16_t> samples;
    Input &silence(double seconds)
    {
        samples.insert(samples.end(), (size_t)lround(seconds * RATE), 0);
        return *this;
    }
    Input &tone(double seconds, double amplitude, double hz = 440.0)
    {
        size_t n = (size_t)lround(seconds * RATE);
        for (size_t i = 0; i < n; i++)
            samples.push_back((int16_t)lround(32767.0 * amplitude * sin(2 * M_PI * hz * i / RATE)));
        return *this;
    }
    bool write(const std::string &path) const
    {
        return fixture::writeFile(path, samples.data(), samples.size() * 2);
    }
};

// ---- A run with its standard streams ----------------------------------------------

struct RecordRun {
    int status;                      // exit status, -1 when killed
    std::vector<std::string> lines;  // stdout
    std::string err;
};

static std::string describeRun(const RecordRun &r)
{
    std::string s = "exit " + std::to_string(r.status) + "\nstderr: " + r.err + "stdout:\n";
    for (const std::string &l : r.lines)
        s += l + "\n";
    return s;
}

// How a take is stopped.
struct Stop {
    double after;      // at the first level line that says this many seconds or more
    const char *line;  // written to stdin ("keep", "discard", ...); null: nothing
    int signal;        // or sent; 0: none
};

// Run tkins args in dir with the disk driver reading input (driver names
// another when not "disk"; delay is its milliseconds per 1024 samples, 23
// in real time), stopping the take as stop says.
static RecordRun runRecord(const std::string &dir, const std::vector<std::string> &args,
                           const std::string &input, Stop stop, const char *driver = "disk",
                           const char *delay = "4")
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return { -2, {}, "pipe" };
    TempDir capture;
    std::string errPath = capture / "err";
    pid_t pid = fork();
    if (pid == 0) {
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (err < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err, 2);
        close(in[1]);
        close(out[0]);
        setenv("SDL_AUDIODRIVER", driver, 1);
        setenv("SDL_DISKAUDIOFILEIN", input.c_str(), 1);
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
        setenv("SDL_DISKAUDIODELAY", delay, 1);
        std::vector<std::string> argv = { TKINS };
        argv.insert(argv.end(), args.begin(), args.end());
        fixture::execArgv(argv);
    }
    close(in[0]);
    close(out[1]);
    RecordRun r = { -1, {}, "" };
    std::string pending;
    bool stopped = false;
    char buf[4096];
    ssize_t got;
    while ((got = read(out[0], buf, sizeof buf)) > 0) {
        pending.append(buf, (size_t)got);
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            r.lines.push_back(line);
            double seconds = 0;
            if (!stopped && sscanf(line.c_str(), "level %*f %*d %lf", &seconds) == 1 &&
                seconds >= stop.after) {
                stopped = true;
                if (stop.line) {
                    std::string l = std::string(stop.line) + "\n";
                    if (write(in[1], l.data(), l.size()) < 0)
                        break;
                }
                if (stop.signal)
                    kill(pid, stop.signal);
            }
        }
    }
    close(out[0]);
    close(in[1]);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = fixture::slurp(errPath);
    return r;
}

// The level lines of a run: peak dBFS, clip flag, seconds.
struct Level {
    double db;
    int clip;
    double seconds;
};

static std::vector<Level> levelsOf(const RecordRun &r)
{
    std::vector<Level> levels;
    for (const std::string &l : r.lines) {
        Level v;
        if (sscanf(l.c_str(), "level %lf %d %lf", &v.db, &v.clip, &v.seconds) == 3)
            levels.push_back(v);
    }
    return levels;
}

// ---- The take written ----------------------------------------------------------

// The samples of a 16-bit mono PCM WAV at RATE, as floats; false when the
// file is not one.
static bool readTake(const std::string &path, std::vector<float> *x)
{
    Bytes b;
    if (!fixture::readFile(path, &b) || b.size() < 44 || memcmp(&b[0], "RIFF", 4) != 0 ||
        memcmp(&b[8], "WAVEfmt ", 8) != 0 || fixture::le16(&b[20]) != 1 || fixture::le16(&b[22]) != 1 ||
        fixture::le32(&b[24]) != RATE || fixture::le16(&b[34]) != 16 || memcmp(&b[36], "data", 4) != 0 ||
        fixture::le32(&b[40]) != b.size() - 44)
        return false;
    x->clear();
    for (size_t i = 44; i + 1 < b.size(); i += 2)
        x->push_back((int16_t)(b[i] | b[i + 1] << 8) / 32768.0f);
    return true;
}

static double peakOf(const std::vector<float> &x)
{
    double p = 0;
    for (float v : x)
        p = fmax(p, fabs(v));
    return p;
}

// The standard's integrated loudness, a sound shorter than a 400 ms block
// measured over one block padded with silence.
static double loudness(std::vector<float> x, unsigned rate)
{
    size_t block = (size_t)ceil(0.4 * rate);
    if (x.size() < block)
        x.resize(block, 0.0f);
    ebur128_state *st = ebur128_init(1, rate, EBUR128_MODE_I);
    ebur128_add_frames_float(st, x.data(), x.size());
    double lufs = -HUGE_VAL;
    ebur128_loudness_global(st, &lufs);
    ebur128_destroy(&st);
    return lufs;
}

// The loudness of a lump's sound (pads left out) and its samples.
static double lumpLoudness(const Bytes &lump, Bytes *body = nullptr)
{
    if (lump.size() < 8 + 33)
        return -HUGE_VAL;
    Bytes samples(lump.begin() + 8 + 16, lump.end() - 16);
    if (body)
        *body = samples;
    return loudness(fixture::unsigned8ToFloat(samples.data(), samples.size()), fixture::le16(&lump[2]));
}

static bool hasLine(const RecordRun &r, const std::string &line)
{
    for (const std::string &l : r.lines) {
        if (l == line)
            return true;
    }
    return false;
}

// ---- Takes ---------------------------------------------------------------------

// 0.4 s of silence, half a second of a tone and silence after it: the take
// is the tone, about half a second, written as REC0001.WAV.
TEST(TkinsRecord, ATakeIsTrimmedToTheSound)
{
    TempDir dir;
    std::string input = dir / "in.raw";
    ASSERT_TRUE(Input().silence(0.4).tone(0.5, 0.5).silence(0.3).write(input));
    RecordRun r = runRecord(dir.path, { "--record", "." }, input, { 1.2, "keep", 0 });
    ASSERT_EQ(r.status, 0) << describeRun(r);
    EXPECT_TRUE(hasLine(r, "saved ./REC0001.WAV")) << describeRun(r);
    std::vector<float> take;
    ASSERT_TRUE(readTake(dir / "REC0001.WAV", &take));
    double seconds = (double)take.size() / RATE;
    EXPECT_GT(seconds, 0.5);
    EXPECT_LT(seconds, 0.56);
    EXPECT_NEAR(fixture::strongestTone(take.data(), take.size(), RATE, 200, 2000, 10), 440, 10);
    EXPECT_NEAR(peakOf(take), 0.5, 0.01);

    // The levels: the tone's peak while it plays, silence before, no clip,
    // and the length growing to where the take was stopped.
    std::vector<Level> levels = levelsOf(r);
    ASSERT_GE(levels.size(), 3u) << describeRun(r);
    bool sawTone = false;
    for (size_t i = 0; i < levels.size(); i++) {
        EXPECT_EQ(levels[i].clip, 0);
        EXPECT_LE(levels[i].db, -5.9);
        sawTone = sawTone || fabs(levels[i].db - 20 * log10(0.5)) < 0.2;
        if (i > 0) {
            EXPECT_GE(levels[i].seconds, levels[i - 1].seconds);
        }
    }
    EXPECT_TRUE(sawTone) << describeRun(r);
    EXPECT_LT(levels[0].db, -60);
    EXPECT_GE(levels.back().seconds, 1.2);
}

TEST(TkinsRecord, FullScaleShowsAsClipping)
{
    TempDir dir;
    std::string input = dir / "in.raw";
    Input loud;
    loud.silence(0.1);
    for (int i = 0; i < 20000; i++)
        loud.samples.push_back(i / 50 % 2 ? 32767 : -32768);
    ASSERT_TRUE(loud.write(input));
    RecordRun r = runRecord(dir.path, { "--record", "." }, input, { 0.8, "keep", 0 });
    ASSERT_EQ(r.status, 0) << describeRun(r);
    int clips = 0;
    for (const Level &l : levelsOf(r))
        clips += l.clip;
    EXPECT_GT(clips, 0) << describeRun(r);
}

// A take is stopped by a line (any line keeps it), SIGTERM or SIGINT, and
// by itself at 30 s; "discard" keeps nothing.
TEST(TkinsRecord, StopsAndWhatIsKept)
{
    TempDir dir;
    std::string input = dir / "in.raw";
    ASSERT_TRUE(Input().silence(0.2).tone(0.3, 0.4).write(input));
    struct Case {
        const char *what;
        Stop stop;
        bool kept;
    } cases[] = {
        { "an empty line", { 0.8, "", 0 }, true },
        { "SIGTERM", { 0.8, nullptr, SIGTERM }, true },
        { "SIGINT", { 0.8, nullptr, SIGINT }, true },
        { "discard", { 0.8, "discard", 0 }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir home;
        RecordRun r = runRecord(home.path, { "--record", "." }, input, c.stop);
        ASSERT_EQ(r.status, 0) << describeRun(r);
        EXPECT_EQ(fixture::fileExists(home / "REC0001.WAV"), c.kept) << describeRun(r);
        EXPECT_EQ(hasLine(r, "saved ./REC0001.WAV"), c.kept) << describeRun(r);
        EXPECT_EQ(r.err, "");
    }

    // Nothing stops it but its length: it ends at 30 s, the tone kept whole.
    ASSERT_TRUE(Input().tone(31.0, 0.3, 1000.0).write(input));
    RecordRun r =
        runRecord(dir.path, { "-q", "--record", "LONG.WAV" }, input, { 1e9, nullptr, 0 }, "disk", "1");
    ASSERT_EQ(r.status, 0) << describeRun(r);
    std::vector<float> take;
    ASSERT_TRUE(readTake(dir / "LONG.WAV", &take));
    EXPECT_EQ(take.size(), 30u * RATE);
    EXPECT_NEAR(levelsOf(r).back().seconds, 30.0, 0.001);
}

// A take never replaces a file: RECnnnn.WAV skips every name a file has
// (in any case); a file named for the take is refused before recording.
TEST(TkinsRecord, NeverOverwrites)
{
    TempDir dir;
    std::string input = dir / "in.raw";
    ASSERT_TRUE(Input().silence(0.1).tone(0.3, 0.4).write(input));
    ASSERT_TRUE(fixture::writeFile(dir / "REC0001.WAV", "first", 5));
    ASSERT_TRUE(fixture::writeFile(dir / "rec0002.wav", "second", 6));
    RecordRun r = runRecord(dir.path, { "--record", "." }, input, { 0.6, "keep", 0 });
    ASSERT_EQ(r.status, 0) << describeRun(r);
    EXPECT_TRUE(hasLine(r, "saved ./REC0003.WAV")) << describeRun(r);
    EXPECT_EQ(fixture::slurp(dir / "REC0001.WAV"), "first");
    EXPECT_EQ(fixture::slurp(dir / "rec0002.wav"), "second");
    std::vector<float> take;
    EXPECT_TRUE(readTake(dir / "REC0003.WAV", &take));

    r = runRecord(dir.path, { "--record", "REC0001.WAV" }, input, { 0.6, "keep", 0 });
    EXPECT_EQ(r.status, 4) << describeRun(r);
    fixture::expectOneErrorLine({ r.status, "", r.err });
    EXPECT_TRUE(levelsOf(r).empty()) << "recorded although the file exists";
    EXPECT_EQ(fixture::slurp(dir / "REC0001.WAV"), "first");
}

// A silent take (a muted microphone) keeps nothing and says so, with
// status 6; no audio is status 5. One line each.
TEST(TkinsRecord, SilenceAndNoDeviceKeepNothing)
{
    TempDir dir;
    std::string input = dir / "in.raw";
    Input hiss;
    for (int i = 0; i < 44100; i++)
        hiss.samples.push_back((int16_t)(i % 7 - 3));  // about -80 dBFS
    ASSERT_TRUE(hiss.write(input));
    RecordRun r = runRecord(dir.path, { "--record", "." }, input, { 0.5, "keep", 0 });
    EXPECT_EQ(r.status, 6) << describeRun(r);
    fixture::expectOneErrorLine({ r.status, "", r.err });
    EXPECT_NE(r.err.find("silent"), std::string::npos) << r.err;

    struct NoDevice {
        const char *driver;
        std::string input;
    } cases[] = { { "nosuchdriver", input }, { "disk", dir / "missing.raw" } };
    for (const NoDevice &c : cases) {
        r = runRecord(dir.path, { "--record", "." }, c.input, { 0.5, "keep", 0 }, c.driver);
        EXPECT_EQ(r.status, 5) << describeRun(r);
        EXPECT_EQ(r.err.compare(0, 17, "tkins: no audio: "), 0) << describeRun(r);
        fixture::expectOneErrorLine({ r.status, "", r.err });
    }
    EXPECT_FALSE(fixture::fileExists(dir / "REC0001.WAV"));
}

// ---- --match and --trim on any source ------------------------------------------

// The take (stopped with "match") and sources quiet and loud land within
// 1 LU of the loudness of the sound they replace and never clip.
TEST(TkinsMatch, LandsOnTheLoudnessOfTheSoundReplaced)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    Bytes original;
    ASSERT_TRUE(fixture::lumpBytes(w.original, "DSPLASMA", &original));
    double target = lumpLoudness(original);
    struct Source {
        const char *what;
        const char *synth;
    } sources[] = {
        { "quiet", "synth 1.0 sine 500 vol 0.01" },
        { "loud", "synth 1.0 square 300 vol 0.99" },
        // A high crest (a faint hum and loud clicks): held back by its
        // peak, it stays under the target.
        { "clicks", nullptr },
    };
    Input clicks;
    clicks.tone(1.0, 0.003, 100.0);
    for (int i = 1; i < 5; i++)
        clicks.samples[(size_t)i * RATE / 5] = 30000;
    ASSERT_TRUE(clicks.write(w.dir / "clicks.raw"));
    for (const Source &s : sources) {
        SCOPED_TRACE(s.what);
        std::string file = w.dir / (std::string(s.what) + ".wav");
        if (s.synth)
            ASSERT_TRUE(fixture::sox("-n -r 44100 -c 1 -b 16 " + file + " " + s.synth));
        else
            ASSERT_TRUE(
                fixture::sox("-t raw -r 44100 -e signed -b 16 -c 1 " + (w.dir / "clicks.raw") + " " + file));
        fixture::RunResult r = fixture::runIn(w.dir.path, { TKINS, "04", "-s", file, "--match", "-x" });
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_EQ(r.out.find("clip"), std::string::npos) << r.out;
        Bytes lump, body;
        ASSERT_TRUE(fixture::lumpBytes(w.now(), "DSPLASMA", &lump));
        double got = lumpLoudness(lump, &body);
        bool limited = r.out.find("held back by its peak") != std::string::npos;
        if (limited) {
            EXPECT_LT(got, target + 1.0) << r.out;
        } else {
            EXPECT_NEAR(got, target, 1.0) << r.out;
        }
        EXPECT_EQ(limited, std::string(s.what) == "clicks") << r.out;
        EXPECT_EQ(std::count(body.begin(), body.end(), 0), 0) << "the 8-bit sound clips";
    }

    // A take matched on the line "match": as DOOM plays it, on target.
    std::string input = w.dir / "in.raw";
    ASSERT_TRUE(Input().silence(0.2).tone(0.8, 0.02, 700.0).write(input));
    RecordRun r = runRecord(w.dir.path, { "04", "--record", "." }, input, { 1.2, "match", 0 });
    ASSERT_EQ(r.status, 0) << describeRun(r);
    fixture::RunResult x = fixture::runIn(w.dir.path, { TKINS, "04", "-s", "REC0001.WAV", "-x" });
    ASSERT_EQ(x.status, 0) << describe(x);
    Bytes lump;
    ASSERT_TRUE(fixture::lumpBytes(w.now(), "DSPLASMA", &lump));
    EXPECT_NEAR(lumpLoudness(lump), target, 1.0);
}

// --match finds the original in the WAD after the sound was replaced, and
// without a WAD the home's default sound; with neither it is refused.
TEST(TkinsMatch, TheSoundItMatches)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    std::string file = w.dir / "tone.wav";
    ASSERT_TRUE(fixture::sox("-n -r 22050 -c 1 -b 16 " + file + " synth 0.8 sine 500 vol 0.05"));
    Bytes original;
    ASSERT_TRUE(fixture::lumpBytes(w.original, "DSPISTOL", &original));
    double target = lumpLoudness(original);
    // The sound replaced by a loud one first: the match is the original's.
    std::string loud = w.dir / "loud.wav";
    ASSERT_TRUE(fixture::sox("-n -r 22050 -c 1 -b 16 " + loud + " synth 0.8 square 200 vol 0.9"));
    ASSERT_EQ(fixture::runIn(w.dir.path, { TKINS, "01", "-s", loud, "-x", "-q" }).status, 0);
    fixture::RunResult r = fixture::runIn(w.dir.path, { TKINS, "01", "-s", file, "--match", "-x" });
    ASSERT_EQ(r.status, 0) << describe(r);
    Bytes lump;
    ASSERT_TRUE(fixture::lumpBytes(w.now(), "DSPISTOL", &lump));
    EXPECT_NEAR(lumpLoudness(lump), target, 1.0);

    // No WAD: DSPISTOL.WAV of the home, as --defaults writes it.
    TempDir home;
    ASSERT_EQ(
        fixture::runIn(w.dir.path, { TKINS, "--defaults", home.path, "--wad", fixture::FREEDOOM1, "-q" })
            .status,
        0);
    r = fixture::runIn(home.path, { TKINS, "01", "-s", file, "--match", "-p" },
                       { { "SDL_AUDIODRIVER", "disk" },
                         { "SDL_DISKAUDIOFILE", home / "played.raw" },
                         { "SDL_DISKAUDIODELAY", "5" } });
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("home's default sound"), std::string::npos) << r.out;

    TempDir empty;
    r = fixture::runIn(empty.path, { TKINS, "01", "-s", file, "--match", "-p" });
    EXPECT_EQ(r.status, 3) << describe(r);
    fixture::expectOneErrorLine(r);
}

// --trim cuts the silence of any source before it goes in; a silent source
// is refused with status 6 and the WAD is not touched.
TEST(TkinsTrim, AnySourceAndASilentOne)
{
    NEED_SOX();
    WadDir w;
    NEED_FREEDOOM(w);
    std::string file = w.dir / "padded.wav";
    ASSERT_TRUE(fixture::sox("-n -r 22050 -c 1 -b 16 " + file + " synth 0.4 sine 800 pad 0.5 0.6"));
    fixture::RunResult r = fixture::runIn(w.dir.path, { TKINS, "01", "-s", file, "--trim", "-x" });
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("trimmed from 1.50 s to 0.4"), std::string::npos) << r.out;
    Bytes lump;
    ASSERT_TRUE(fixture::lumpBytes(w.now(), "DSPISTOL", &lump));
    EXPECT_NEAR((lump.size() - 8 - 32) / 22050.0, 0.425, 0.003);

    Bytes before = w.now();
    std::string silent = w.dir / "silent.wav";
    ASSERT_TRUE(fixture::sox("-n -r 22050 -c 1 -b 16 " + silent + " trim 0 1"));
    r = fixture::runIn(w.dir.path, { TKINS, "01", "-s", silent, "--trim", "-x" });
    EXPECT_EQ(r.status, 6) << describe(r);
    fixture::expectOneErrorLine(r);
    EXPECT_TRUE(w.now() == before);
}
