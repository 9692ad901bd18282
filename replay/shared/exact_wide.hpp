// Exact integers wider than the machine's, for the union of overlapping solids: a fixed-width signed
// integer of ten 64-bit limbs (640 bits, two's complement) with the few operations its predicates need
// (add, subtract, multiply, compare, sign, shift), and the rounding of an exact fraction to the nearest
// double. Inputs are the planes' integer coefficients; outputs are signs, and doubles only where a
// number is written. Nothing depends on the platform's floating point: every build gives the same bits.
#pragma once

#include <cmath>
#include <cstdint>

#include "exact_predicates.hpp"

namespace m2s::replay {

constexpr int wideLimbs = 10;

struct WideInt {
    std::uint64_t limb[wideLimbs] = {};
};

inline WideInt wideOf(Int128 value) {
    WideInt w;
    const auto bits = static_cast<UInt128>(value);
    w.limb[0] = static_cast<std::uint64_t>(bits);
    w.limb[1] = static_cast<std::uint64_t>(bits >> 64);
    const std::uint64_t fill = value < 0 ? ~std::uint64_t{0} : 0;
    for (int i = 2; i < wideLimbs; ++i) {
        w.limb[i] = fill;
    }
    return w;
}

inline bool isNegative(const WideInt& a) { return (a.limb[wideLimbs - 1] >> 63) != 0; }

inline bool isZero(const WideInt& a) {
    for (const std::uint64_t l : a.limb) {
        if (l != 0) {
            return false;
        }
    }
    return true;
}

inline int signOf(const WideInt& a) { return isNegative(a) ? -1 : (isZero(a) ? 0 : 1); }

inline WideInt operator+(const WideInt& a, const WideInt& b) {
    WideInt r;
    std::uint64_t carry = 0;
    for (int i = 0; i < wideLimbs; ++i) {
        const UInt128 s = static_cast<UInt128>(a.limb[i]) + b.limb[i] + carry;
        r.limb[i] = static_cast<std::uint64_t>(s);
        carry = static_cast<std::uint64_t>(s >> 64);
    }
    return r;
}

inline WideInt operator-(const WideInt& a) {
    WideInt r;
    std::uint64_t carry = 1;
    for (int i = 0; i < wideLimbs; ++i) {
        const UInt128 s = static_cast<UInt128>(~a.limb[i]) + carry;
        r.limb[i] = static_cast<std::uint64_t>(s);
        carry = static_cast<std::uint64_t>(s >> 64);
    }
    return r;
}

inline WideInt operator-(const WideInt& a, const WideInt& b) { return a + (-b); }

inline WideInt magnitude(const WideInt& a) { return isNegative(a) ? -a : a; }

// The product of two magnitudes, cut to the width: the callers keep their numbers well inside it.
inline WideInt multiplyMagnitudes(const WideInt& a, const WideInt& b) {
    int usedA = wideLimbs;
    while (usedA > 0 && a.limb[usedA - 1] == 0) {
        --usedA;
    }
    int usedB = wideLimbs;
    while (usedB > 0 && b.limb[usedB - 1] == 0) {
        --usedB;
    }
    WideInt r;
    for (int i = 0; i < usedA; ++i) {
        std::uint64_t carry = 0;
        for (int j = 0; j < usedB && i + j < wideLimbs; ++j) {
            const UInt128 p = static_cast<UInt128>(a.limb[i]) * b.limb[j] + r.limb[i + j] + carry;
            r.limb[i + j] = static_cast<std::uint64_t>(p);
            carry = static_cast<std::uint64_t>(p >> 64);
        }
        if (i + usedB < wideLimbs) {
            r.limb[i + usedB] = carry;
        }
    }
    return r;
}

inline WideInt operator*(const WideInt& a, const WideInt& b) {
    const WideInt r = multiplyMagnitudes(magnitude(a), magnitude(b));
    return isNegative(a) != isNegative(b) ? -r : r;
}

inline WideInt operator*(const WideInt& a, Int128 b) { return a * wideOf(b); }

inline int compare(const WideInt& a, const WideInt& b) { return signOf(a - b); }

inline bool operator==(const WideInt& a, const WideInt& b) {
    for (int i = 0; i < wideLimbs; ++i) {
        if (a.limb[i] != b.limb[i]) {
            return false;
        }
    }
    return true;
}

// A non-negative number times 2^bits.
inline WideInt shiftedLeft(const WideInt& a, int bits) {
    WideInt r;
    const int whole = bits / 64;
    const int part = bits % 64;
    for (int i = wideLimbs - 1; i >= whole; --i) {
        std::uint64_t v = a.limb[i - whole] << part;
        if (part != 0 && i - whole - 1 >= 0) {
            v |= a.limb[i - whole - 1] >> (64 - part);
        }
        r.limb[i] = v;
    }
    return r;
}

// Near the value, for a first guess only: every decision is then made exactly.
inline double roughly(const WideInt& a) {
    const WideInt m = magnitude(a);
    double value = 0;
    for (int i = wideLimbs - 1; i >= 0; --i) {
        value = value * 18446744073709551616.0 + static_cast<double>(m.limb[i]);
    }
    return isNegative(a) ? -value : value;
}

// numerator / denominator (denominator > 0) rounded to the nearest double, ties to even. The guess from
// roughly() is moved a step at a time until the fraction lies between the midpoints to its neighbours;
// the fraction stays below 2^60 and above 2^-300 in magnitude, so every comparison fits the width.
inline double nearestDouble(const WideInt& numerator, const WideInt& denominator) {
    const int sign = signOf(numerator);
    if (sign == 0) {
        return 0.0;
    }
    const WideInt n = magnitude(numerator);
    double guess = std::fabs(roughly(numerator) / roughly(denominator));
    if (!(guess > 0)) {
        guess = 1e-300;
    }
    // Compares n / denominator with m * 2^e.
    auto against = [&](std::uint64_t m, int e) {
        const WideInt scaled = denominator * wideOf(static_cast<Int128>(m));
        return e >= 0 ? compare(n, shiftedLeft(scaled, e)) : compare(shiftedLeft(n, -e), scaled);
    };
    for (;;) {
        int exponent = 0;
        const double fraction = std::frexp(guess, &exponent);
        const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
        const int e = exponent - 53;
        // The midpoint to the next double up, and to the next one down (a quarter step below a power of two).
        const int above = against(2 * mantissa + 1, e - 1);
        if (above > 0) {
            guess = std::nextafter(guess, 2 * guess);
            continue;
        }
        const bool powerOfTwo = mantissa == (std::uint64_t{1} << 52);
        const int below = powerOfTwo ? against(4 * mantissa - 1, e - 2) : against(2 * mantissa - 1, e - 1);
        if (below < 0) {
            guess = std::nextafter(guess, 0.0);
            continue;
        }
        if ((above == 0 || below == 0) && (mantissa & 1) != 0) {
            guess = above == 0 ? std::nextafter(guess, 2 * guess) : std::nextafter(guess, 0.0);
        }
        break;
    }
    return sign < 0 ? -guess : guess;
}

}  // namespace m2s::replay
