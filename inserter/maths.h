// The few functions of the C maths library tkins calls, without linking
// it: a run that writes a marked sound (every run of a restore) computes
// nothing, and loading libm at start cost every run about 0.07 ms. The
// rounding functions and the maximum are exact here; the power and the
// logarithm come from libm, loaded by the first call that needs one.
#ifndef TK_INSERTER_MATHS_H
#define TK_INSERTER_MATHS_H

// base raised to exponent, as pow() gives it.
double raisePower(double base, double exponent);

// The logarithm to base 10, as log10() gives it.
double takeLog10(double x);

// x rounded to the nearest whole number, halves away from zero, as
// lround() gives it (x within the range of a long).
long roundHalfAway(double x);

// x rounded to the nearest whole number, halves to the even one, as
// lrintf() gives it in the default rounding mode (x within a long).
long roundHalfEven(float x);

// The larger of a and b; a NaN loses to a number, as with fmax().
double pickLarger(double a, double b);

#endif
