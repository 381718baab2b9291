// The maths functions tkins uses without linking libm give what libm's
// own give: the roundings on the halves either side of zero, the values
// a hair from a half, the large and the whole; the maximum with NaNs; the
// power and the logarithm (from libm loaded on first use).
#include <gtest/gtest.h>
#include <math.h>

#include "inserter/maths.h"

TEST(Maths, RoundingAgreesWithLibm)
{
    const double cases[] = { 0.0,
                             -0.0,
                             0.5,
                             -0.5,
                             1.5,
                             -1.5,
                             2.5,
                             -2.5,
                             0.49999999999999994,
                             -0.49999999999999994,
                             127.5,
                             128.4999,
                             255.5,
                             4503599627370495.5,
                             4503599627370497.0,
                             -4503599627370495.5,
                             1e15 + 0.5,
                             3.7,
                             -3.7,
                             1e-300,
                             65535.5,
                             -32768.5 };
    for (double x : cases) {
        EXPECT_EQ(roundHalfAway(x), lround(x)) << x;
        float f = (float)x;
        if (fabsf(f) < 1e9f) {
            EXPECT_EQ(roundHalfEven(f), lrintf(f)) << f;
        }
    }
    // Every quarter over the range of an 8-bit sample and beyond.
    for (int i = -2000; i <= 2000; i++) {
        float f = (float)i / 4.0f;
        EXPECT_EQ(roundHalfEven(f), lrintf(f)) << f;
        EXPECT_EQ(roundHalfAway(f), lround(f)) << f;
    }
}

TEST(Maths, LargerAndPowersAgreeWithLibm)
{
    EXPECT_EQ(pickLarger(1.0, 2.0), 2.0);
    EXPECT_EQ(pickLarger(2.0, 1.0), 2.0);
    EXPECT_EQ(pickLarger(NAN, 3.0), 3.0);
    EXPECT_EQ(pickLarger(3.0, NAN), 3.0);
    EXPECT_TRUE(isnan(pickLarger(NAN, NAN)));
    for (double db : { -60.0, -6.0, -0.1, 0.0, 3.5, 60.0 })
        EXPECT_EQ(raisePower(10.0, db / 20.0), pow(10.0, db / 20.0)) << db;
    for (double x : { 1e-6, 0.5, 1.0, 32767.0 })
        EXPECT_EQ(takeLog10(x), log10(x)) << x;
}
