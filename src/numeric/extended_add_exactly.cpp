// The sum of two normal values that needs no rounding, made from their bits alone: the smaller one
// aligned under the larger, added or subtracted, and normalised again, with none of add's general
// cases. Whatever might need rounding or is not normal is left to add.
#include <bit>

#include "numeric/extended_shortcuts.hpp"

namespace m2s {

// Never inlined: merged into addQuick and subtractQuick by the link-time optimiser, it made their
// general way (a sum that needs rounding, as a face's height mostly does) cost some 90 more
// instructions per face.
[[gnu::noinline]] bool addExactly(Extended a, Extended b, Extended& sum) {
    if (!isNormal(a) || !isNormal(b)) {
        return false;
    }
    if ((a.signExponent & extendedExponentMax) < (b.signExponent & extendedExponentMax) ||
        ((a.signExponent & extendedExponentMax) == (b.signExponent & extendedExponentMax) &&
         a.significand < b.significand)) {
        const Extended larger = b;
        b = a;
        a = larger;
    }
    const std::uint32_t exponent = a.signExponent & extendedExponentMax;
    const std::uint32_t shift = exponent - (b.signExponent & extendedExponentMax);
    if (shift > 63 || (b.significand & ((std::uint64_t{1} << shift) - 1)) != 0) {
        return false;  // b has bits below a's last one
    }
    const std::uint64_t aligned = b.significand >> shift;
    const std::uint16_t sign = a.signExponent & 0x8000u;
    if (((a.signExponent ^ b.signExponent) & 0x8000u) == 0) {
        const std::uint64_t total = a.significand + aligned;
        if (total >= a.significand) {
            sum = Extended{a.signExponent, total};
            return true;
        }
        // Carried out of bit 63: exact only when the bit shifted out is 0.
        if ((total & 1) != 0 || exponent + 1 >= extendedExponentMax) {
            return false;
        }
        sum = Extended{static_cast<std::uint16_t>(sign | (exponent + 1)), (total >> 1) | 0x8000000000000000u};
        return true;
    }
    const std::uint64_t rest = a.significand - aligned;
    if (rest == 0) {
        sum = Extended{0, 0};  // x - x is +0 when rounding to nearest
        return true;
    }
    const auto shiftUp = static_cast<std::uint32_t>(std::countl_zero(rest));
    if (shiftUp >= exponent) {
        return false;  // subnormal
    }
    sum = Extended{static_cast<std::uint16_t>(sign | (exponent - shiftUp)), rest << shiftUp};
    return true;
}

Extended addQuick(Extended a, Extended b) {
    Extended exact{};
    return addExactly(a, b, exact) ? exact : add(a, b);
}

Extended subtractQuick(Extended a, Extended b) {
    Extended exact{};
    return addExactly(a, negate(b), exact) ? exact : subtract(a, b);
}

}  // namespace m2s
