// Random operands for the tests that draw many: splitmix64, so every host draws the same sequence and
// a failure found once is found again.
#pragma once

#include <cstdint>

#include "numeric/extended.hpp"

namespace m2s::testing {

struct Random {
    std::uint64_t state = 0x243F6A8885A308D3u;

    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }

    std::uint64_t operator()() { return next(); }

    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }

    // A normal value of either sign between 2^exponent and 2^(exponent+1), with a random number of low
    // significand bits cleared, so that some sums of two of them need no rounding and some do.
    Extended normalNear(int exponent) {
        const std::uint64_t r = next();
        const auto sign = static_cast<std::uint16_t>((r & 1) != 0 ? 0x8000 : 0);
        const std::uint64_t significand =
            (next() | 0x8000000000000000u) & ~((std::uint64_t{1} << (r >> 1) % 64) - 1);
        return extendedFromBits(static_cast<std::uint16_t>(sign | (extendedExponentBias + exponent)),
                                significand | 0x8000000000000000u);
    }
};

}  // namespace m2s::testing
