// Scaling by a power of ten, as reading turns a decimal exponent into a factor and writing brings a
// value down into [1, 16): at most three factors from the one table, each step one rounded operation,
// so the result never depends on a power built by repeated multiplication.
#include "numeric/powers_of_ten.hpp"

namespace m2s {

namespace {

// From here on every non-zero result is infinite (upwards) or zero (downwards), whatever x is.
constexpr std::int32_t infiniteExponent = 5120;

constexpr Extended positiveZero = extendedFromBits(0, 0);
constexpr Extended positiveInfinity = extendedFromBits(extendedExponentMax, 0x8000000000000000u);

}  // namespace

Extended scaleByPowerOfTen(Extended x, std::int32_t n) {
    if (n == 0) {
        return x;
    }
    if (n >= infiniteExponent) {
        return positiveInfinity;
    }
    if (n <= -infiniteExponent) {
        return positiveZero;
    }
    const bool up = n > 0;
    const auto m = static_cast<std::uint32_t>(up ? n : -n);
    // The table holds 10^0..10^31 at 0-31, 10^32..10^480 at 32-46 and 10^512..10^4608 at 47-55.
    const std::uint32_t units = m % 32;
    const std::uint32_t thirtyTwos = (m / 32) % 16;
    const std::uint32_t fiveTwelves = m / 512;
    x = up ? multiply(x, powersOfTen[units]) : divide(x, powersOfTen[units]);
    if (thirtyTwos != 0) {
        const Extended factor = powersOfTen[31 + thirtyTwos];
        x = up ? multiply(x, factor) : divide(x, factor);
    }
    if (fiveTwelves != 0) {
        const Extended factor = powersOfTen[46 + fiveTwelves];
        x = up ? multiply(x, factor) : divide(x, factor);
    }
    return x;
}

}  // namespace m2s
