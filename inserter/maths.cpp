// The maths functions tkins uses, libm loaded only when one computes.
#include "inserter/maths.h"

#include "inserter/loader.h"

#include <stdio.h>
#include <stdlib.h>

struct MathsLibrary {
    double (*pow)(double, double);
    double (*log10)(double);
};

static MathsLibrary maths = { nullptr, nullptr };

static const LibrarySymbol MATHS_SYMBOLS[] = {
    { "pow", (void **)&maths.pow },
    { "log10", (void **)&maths.log10 },
};

// libm comes with the C library, so this cannot fail on a working
// system; if it does, the sound cannot be converted: status 2, as for
// any library that converting a sound needs.
static void loadMaths()
{
    if (maths.pow)
        return;
    char why[256];
    if (!loadLibrary("libm.so.6", MATHS_SYMBOLS, sizeof MATHS_SYMBOLS / sizeof MATHS_SYMBOLS[0], why,
                     sizeof why)) {
        fprintf(stderr, "tkins: cannot load the maths library: %s\n", why);
        exit(2);
    }
}

double raisePower(double base, double exponent)
{
    loadMaths();
    return maths.pow(base, exponent);
}

double takeLog10(double x)
{
    loadMaths();
    return maths.log10(x);
}

// The cast drops the fraction; what it dropped is exact in a double (the
// whole part has at least as many bits left), so the half is compared
// exactly. A double of 2^52 or more has no fraction.
long roundHalfAway(double x)
{
    long whole = (long)x;
    double rest = x - (double)whole;
    if (rest >= 0.5)
        whole++;
    else if (rest <= -0.5)
        whole--;
    return whole;
}

long roundHalfEven(float x)
{
    long whole = (long)x;
    float rest = x - (float)whole;
    if (rest > 0.5f || (rest == 0.5f && (whole & 1) != 0))
        whole++;
    else if (rest < -0.5f || (rest == -0.5f && (whole & 1) != 0))
        whole--;
    return whole;
}

double pickLarger(double a, double b)
{
    if (a != a)
        return b;
    if (b != b)
        return a;
    return a > b ? a : b;
}
