// The common case of a few operations, inline, for code that runs for every face: normal operands (what
// coordinates almost always are) are compared by their bits, and a sum that needs no rounding is put
// together from them. Everything else goes to the general operation, which also faults where it must,
// so each answer is the general operation's, bit for bit and fault for fault.
#pragma once

#include <cstdint>

#include "numeric/extended.hpp"

namespace m2s {

// An exponent field neither 0 nor all ones, and the integer bit set: finite, not zero, not subnormal,
// and none of the encodings the x87 refuses.
[[gnu::always_inline]] inline bool isNormal(Extended a) {
    const std::uint32_t exponent = a.signExponent & extendedExponentMax;
    return exponent - 1 < extendedExponentMax - 1u && (a.significand >> 63) != 0;
}

// a > b for two normal values, by their bits: the sign, then the exponent and the significand read as
// one number.
[[gnu::always_inline]] inline bool isAboveNormal(Extended a, Extended b) {
    const bool aNegative = (a.signExponent & 0x8000u) != 0;
    if (aNegative != ((b.signExponent & 0x8000u) != 0)) {
        return !aNegative;
    }
    if (a.signExponent != b.signExponent) {
        return (a.signExponent > b.signExponent) != aNegative;
    }
    return aNegative ? a.significand < b.significand : a.significand > b.significand;
}

// a + b, bit for bit as add gives it, when the sum needs no rounding: both normal, the smaller one's
// bits all within the larger one's significand, and a carry out of it dropping only a 0 bit. False
// (sum untouched) otherwise, also for some exact sums (a subnormal one, or one the alignment would
// need more than 63 places for).
bool addExactly(Extended a, Extended b, Extended& sum);

// isEqual with its common cases inline: zeros of either sign are equal, a normal value never equals a
// zero, and two normal values are equal when their bits are. Anything else goes to isEqual, which
// faults for a signalling NaN or a refused encoding.
[[gnu::always_inline]] inline bool isEqualQuick(Extended a, Extended b) {
    if (isZero(a) && isZero(b)) {
        return true;
    }
    if (isNormal(a) && isNormal(b)) {
        return a.signExponent == b.signExponent && a.significand == b.significand;
    }
    if ((isNormal(a) && isZero(b)) || (isZero(a) && isNormal(b))) {
        return false;
    }
    return isEqual(a, b);
}

// add and subtract: a sum that addExactly can make is made from the bits, any other by the general
// operation.
Extended addQuick(Extended a, Extended b);
Extended subtractQuick(Extended a, Extended b);

}  // namespace m2s
