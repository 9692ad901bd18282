// A number token's value: the decimal text of one token (an optional sign, digits, an optional "." and
// digits, an optional exponent) converted to an extended real, as a function of the token's bytes
// alone. No stream, no memory of earlier tokens.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numeric/extended.hpp"

namespace m2s {

inline constexpr std::size_t longestToken = 64;

// Any token of at most 64 bytes. Returns false when it is malformed (value is then of no use). Every step
// of the value is an Extended operation: M := M x 10 + d for each digit, then the scaling by the decimal
// exponent through at most three powers of ten.
bool convertNumberToken(const std::uint8_t* token, std::size_t length, Extended& value);

// What a plain token gives: its value, and whether the token already is the text its value is written
// with, and at how many decimals.
struct PlainTokenValue {
    Extended value{};
    // d when the token is the text of its value with d decimals (an optional "-", then "0" or digits that
    // do not start with 0, then "." and 1 to 14 decimals, at most 15 digits in all); 0 otherwise. Its
    // value lies within 2^-64 of it relative, far closer than half a unit of its last decimal, so the
    // value's digit string rounds back to exactly these digits.
    std::uint32_t textDecimals = 0;
};

// The usual token, quickly: an optional sign, digits, optionally "." and digits, 1 to 19 digits in all.
// The token is read from p up to the first byte that is not one of these, so the bytes must end in
// such a byte. Returns where the token ends, or nullptr when it is no plain token (result unchanged).
// Whether the byte at the end truly ends the token (a separator), and not an exponent or other text,
// is the caller's to check; if it does, result holds what convertNumberToken gives, bit for bit.
const std::uint8_t* convertPlainToken(const std::uint8_t* p, PlainTokenValue& result);

}  // namespace m2s
