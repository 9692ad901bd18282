// The bits of an extended real in a test: equality of encodings (an operation's result is right only
// when every bit is, and -0 is not 0 here), and the 20 hexadecimal digits of an encoding for messages.
#pragma once

#include <cstdio>
#include <string>

#include "numeric/extended.hpp"

namespace m2s::testing {

inline bool sameBits(Extended a, Extended b) {
    return a.signExponent == b.signExponent && a.significand == b.significand;
}

// 4 digits of sign and exponent, then 16 of significand: 3FFF8000000000000000 is 1.
inline std::string hex(Extended value) {
    char text[24];
    std::snprintf(text, sizeof text, "%04X%016llX", static_cast<unsigned>(value.signExponent),
                  static_cast<unsigned long long>(value.significand));
    return text;
}

}  // namespace m2s::testing
