// Trimming and level-matching as functions: where the cut falls on a
// table of takes (a late onset, an onset at 0, a noise floor, a single
// click, a decay), what is kept of the sound itself and the fades at the
// cuts, a take with nothing in it, and the matching gain with the peak
// that holds it back.
#include <gtest/gtest.h>
#include <math.h>

#include <functional>
#include <vector>

#include "inserter/loudness.h"
#include "inserter/trim.h"

static const unsigned RATE = 44100;

static uint32_t at(double seconds) { return (uint32_t)lround(seconds * RATE); }

// A take of length seconds: silence, with fill writing into it.
static std::vector<float> take(double seconds, const std::function<void(std::vector<float> &)> &fill)
{
    std::vector<float> x(at(seconds), 0.0f);
    fill(x);
    return x;
}

static void tone(std::vector<float> &x, double from, double to, double amplitude, double hz = 440.0)
{
    for (uint32_t i = at(from); i < at(to) && i < x.size(); i++)
        x[i] += (float)(amplitude * sin(2 * M_PI * hz * (i - at(from)) / RATE));
}

// Uniform noise of the given peak (a fixed sequence).
static void noise(std::vector<float> &x, double peak)
{
    uint32_t state = 12345;
    for (float &v : x) {
        state = state * 1664525u + 1013904223u;
        v += (float)(peak * ((state >> 8) / 8388608.0 - 1.0));
    }
}

struct TrimCase {
    const char *what;
    std::vector<float> x;
    double onset;  // seconds: the first sample of the sound
    double last;   // seconds: its last sample above the threshold
};

TEST(Trim, CutsFallAroundTheSound)
{
    const double pre = TRIM_PRE_ROLL_MS / 1000.0;
    const double tail = TRIM_TAIL_MS / 1000.0;
    const TrimCase cases[] = {
        { "onset late", take(1.2, [](std::vector<float> &x) { tone(x, 0.4, 0.9, 0.5); }), 0.4, 0.9 },
        { "onset at 0", take(0.7, [](std::vector<float> &x) { tone(x, 0.0, 0.5, 0.5); }), 0.0, 0.5 },
        // Noise 44 dB under the tone's peak is silence; the tone is cut out of it.
        { "noise floor",
          take(1.0,
               [](std::vector<float> &x) {
                   noise(x, 0.003);
                   tone(x, 0.3, 0.6, 0.5);
               }),
          0.3, 0.6 },
        { "a single click", take(1.0, [](std::vector<float> &x) { x[at(0.5)] = 0.8f; }), 0.5, 0.5 },
        // A decay from 0.5 by 60 dB a second: -40 dB is reached after 2/3 s.
        { "a decay",
          take(2.0,
               [](std::vector<float> &x) {
                   for (uint32_t i = at(0.2); i < x.size(); i++)
                       x[i] = (float)(0.5 * pow(10.0, -3.0 * (i - at(0.2)) / RATE) *
                                      (((i - at(0.2)) / 50) % 2 ? 1.0 : -1.0));
               }),
          0.2, 0.2 + 2.0 / 3.0 },
    };
    for (const TrimCase &c : cases) {
        SCOPED_TRACE(c.what);
        TrimSpan span;
        ASSERT_EQ(findTrimSpan(c.x.data(), (uint32_t)c.x.size(), RATE, &span), TRIM_KEPT);
        double start = c.onset > pre ? c.onset - pre : 0.0;
        double end = fmin(c.last + tail, (double)c.x.size() / RATE);
        EXPECT_NEAR((double)span.start / RATE, start, 0.001);
        EXPECT_NEAR((double)span.end / RATE, end, 0.001);
    }
}

TEST(Trim, KeepsTheSoundAndFadesOnlyAtTheCuts)
{
    // A noise floor, so that the pre-roll and the tail hold something to fade.
    std::vector<float> x = take(1.2, [](std::vector<float> &v) {
        noise(v, 0.002);
        tone(v, 0.4, 0.9, 0.5);
    });
    std::vector<float> original = x;
    uint32_t n = (uint32_t)x.size();
    TrimSpan span;
    ASSERT_EQ(findTrimSpan(x.data(), n, RATE, &span), TRIM_KEPT);
    ASSERT_EQ(trimSound(x.data(), &n, RATE), TRIM_KEPT);
    ASSERT_EQ(n, span.end - span.start);
    uint32_t pre = at(TRIM_PRE_ROLL_MS / 1000.0);
    uint32_t tail = at(TRIM_TAIL_MS / 1000.0);
    // The sound between the fades is the take's, sample for sample.
    for (uint32_t i = pre; i + tail < n; i++)
        ASSERT_EQ(x[i], original[span.start + i]) << "sample " << i << " of the kept sound changed";
    // The fades rise from 0 over the pre-roll and fall to 0 over the tail.
    for (uint32_t i = 0; i < pre; i++)
        ASSERT_FLOAT_EQ(x[i], (float)(original[span.start + i] * (double)i / pre)) << "fade-in at " << i;
    for (uint32_t i = 0; i < tail; i++)
        ASSERT_FLOAT_EQ(x[n - 1 - i], (float)(original[span.end - 1 - i] * (double)i / tail))
            << "fade-out at " << i;

    // An onset at 0 and a sound to the end: nothing is cut, nothing faded.
    std::vector<float> whole = take(0.5, [](std::vector<float> &v) { tone(v, 0.0, 0.5, 0.5, 1000.0); });
    whole[0] = 0.3f;
    std::vector<float> before = whole;
    n = (uint32_t)whole.size();
    ASSERT_EQ(trimSound(whole.data(), &n, RATE), TRIM_KEPT);
    EXPECT_EQ(n, before.size());
    EXPECT_TRUE(whole == before);
}

TEST(Trim, ATakeWithNothingInItIsRefused)
{
    const std::vector<float> takes[] = {
        take(1.0, [](std::vector<float> &) {}),
        take(1.0, [](std::vector<float> &x) { noise(x, 0.0005); }),  // -66 dBFS: a muted microphone
        take(1.0, [](std::vector<float> &x) { x[100] = NAN; }),
    };
    for (const std::vector<float> &t : takes) {
        std::vector<float> x = t;
        uint32_t n = (uint32_t)x.size();
        EXPECT_EQ(trimSound(x.data(), &n, RATE), TRIM_SILENT);
        EXPECT_EQ(n, t.size());
    }
    uint32_t none = 0;
    EXPECT_EQ(trimSound(nullptr, &none, RATE), TRIM_SILENT);
    // Just above the floor is a (quiet) sound.
    std::vector<float> quiet = take(1.0, [](std::vector<float> &x) { tone(x, 0.2, 0.4, 0.0012); });
    uint32_t n = (uint32_t)quiet.size();
    EXPECT_EQ(trimSound(quiet.data(), &n, RATE), TRIM_KEPT);
}

// ---- Loudness and the matching gain ---------------------------------------

TEST(Loudness, LevelsAndShortSounds)
{
    // 6 dB more amplitude is 6 LU more; a sound shorter than a block is
    // measured, and a block of it measures as the longer sound's first block.
    std::vector<float> quiet = take(1.0, [](std::vector<float> &x) { tone(x, 0.0, 1.0, 0.1, 1000.0); });
    std::vector<float> loud = take(1.0, [](std::vector<float> &x) { tone(x, 0.0, 1.0, 0.2, 1000.0); });
    std::vector<float> brief = take(0.2, [](std::vector<float> &x) { tone(x, 0.0, 0.2, 0.2, 1000.0); });
    double lq = 0, ll = 0, lb = 0;
    char why[256];
    ASSERT_TRUE(measureLoudness(quiet.data(), (uint32_t)quiet.size(), RATE, &lq, why, sizeof why)) << why;
    ASSERT_TRUE(measureLoudness(loud.data(), (uint32_t)loud.size(), RATE, &ll, why, sizeof why)) << why;
    ASSERT_TRUE(measureLoudness(brief.data(), (uint32_t)brief.size(), RATE, &lb, why, sizeof why)) << why;
    EXPECT_NEAR(ll - lq, 20 * log10(2.0), 0.05);
    // Half of the 400 ms block is sound: 3 dB under the whole one.
    EXPECT_NEAR(ll - lb, 10 * log10(2.0), 0.3);
    std::vector<float> silence(RATE, 0.0f);
    EXPECT_FALSE(measureLoudness(silence.data(), RATE, RATE, &lq, why, sizeof why));
}

TEST(Loudness, MatchingGainIsHeldBackByThePeak)
{
    struct Case {
        double from, to, offset, peak;
        double gain;
        bool limited;
    } cases[] = {
        { -30, -20, 0, 0.1, 10, false },                                      // up, room to spare
        { -10, -20, 0, 0.9, -10, false },                                     // down
        { -30, -10, 0, 0.5, 20 * log10(AUDIO_NORMALIZED_PEAK / 0.5), true },  // up to the peak only
        { -20, -20, 3, 0.5, 3, false },                                       // --gain on top
        { -20, -20, 12, 0.5, 20 * log10(AUDIO_NORMALIZED_PEAK / 0.5), true },
    };
    for (const Case &c : cases) {
        bool limited = !c.limited;
        EXPECT_NEAR(matchingGainDb(c.from, c.to, c.offset, c.peak, &limited), c.gain, 1e-9);
        EXPECT_EQ(limited, c.limited);
    }
}
