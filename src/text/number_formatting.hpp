// The text of a real, as writeReal writes it: a function of the value, the width and the number of
// decimals alone. Fixed notation below 2^120, a short exponent form from there up, "+Inf", "-Inf" and
// "Nan"; blanks before it up to the width (at most 255), at most 216 decimals.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numeric/extended.hpp"

namespace m2s {

// The longest text, and the room out must have.
inline constexpr std::size_t longestRealText = 255;

// Writes the text of x with at least width characters and decimals decimals to out, which must hold
// 255 bytes; returns its length. Usual coordinates take an exact shortcut that gives the same text.
std::size_t formatReal(Extended x, std::uint32_t width, std::uint32_t decimals, char* out);

// The same text, always built from the digit string, step by step in Extended operations: what
// formatReal's exact shortcut is checked against.
std::size_t formatRealByDigitString(Extended x, std::uint32_t width, std::uint32_t decimals, char* out);

}  // namespace m2s
