#pragma once
// One number as C's "%+f" writes it in the C locale, fast: the T3D file holds millions of them.

#include <cstddef>

// The most characters FormatFixedSix writes: sign, the 309 digits of the largest double, point, six decimals.
constexpr size_t kFixedSixMaxLength = 1 + 309 + 1 + 6;

// Writes value at out as "%+f" would (sign always, also "-" for -0.0; at least one digit before the
// point; six decimals, correctly rounded, ties to even; "nan"/"inf" after the sign) and returns the end.
// out must have room for kFixedSixMaxLength characters.
char* FormatFixedSix(char* out, double value);

// The number of characters FormatFixedSix writes for value, mostly without writing them.
size_t FixedSixLength(double value);
