// The exact predicates on the script's numbers as whole units of 0.0001: which way three points of the
// plan turn, which way on from a vertex turns further right, and how two exact fractions compare. Coordinates stay within gridLimit (2^40 units), so every
// product here fits in 128 bits; the wider products of the union of overlapping solids are exact_wide.hpp's.
#pragma once

#include <cstdint>

namespace m2s::replay {

__extension__ typedef __int128 Int128;  // compiler extensions, named once
__extension__ typedef unsigned __int128 UInt128;
using Wide = Int128;

// a * b exact. Where both lie in [-2^31, 2^31) the product's magnitude is at most 2^62, which 64 bits hold,
// and WebAssembly multiplies it itself; elsewhere it is the 128-bit product, a call into its library.
inline Wide product(std::int64_t a, std::int64_t b) {
    constexpr std::int64_t small = std::int64_t{1} << 31;
    const auto magnitude = [](std::int64_t v) { return v ^ (v >> 63); };  // |v|, less one below zero
    if ((magnitude(a) | magnitude(b)) < small) {
        return a * b;
    }
    return static_cast<Wide>(a) * b;
}

// The same for a wide factor: the 64-bit product where a, too, lies in [-2^31, 2^31).
inline Wide product(Wide a, std::int64_t b) {
    constexpr Wide small = Wide{1} << 31;
    if (a >= -small && a < small) {
        return product(static_cast<std::int64_t>(a), b);
    }
    return a * b;
}

// And for two wide factors: the 64-bit product where both lie in [-2^31, 2^31).
inline Wide product(Wide a, Wide b) {
    constexpr Wide small = Wide{1} << 31;
    if (b >= -small && b < small) {
        return product(a, static_cast<std::int64_t>(b));
    }
    return a * b;
}

// The nearest double to v. Where v fits in 64 bits the conversion from 64 bits rounds the same value
// the same way, without WebAssembly's library call for the 128-bit one.
inline double nearestDouble(Wide v) {
    if (v >= INT64_MIN && v <= INT64_MAX) {
        return static_cast<double>(static_cast<std::int64_t>(v));
    }
    return static_cast<double>(v);
}

inline Wide cross(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by) {
    // Below 2^30 each (as the sides of a mesh's faces are) both products and their difference fit in 64
    // bits, which WebAssembly multiplies itself, where a 128-bit product is a call into its library.
    constexpr std::int64_t small = std::int64_t{1} << 30;
    const auto magnitude = [](std::int64_t v) { return v ^ (v >> 63); };  // |v|, less one below zero
    if ((magnitude(ax) | magnitude(ay) | magnitude(bx) | magnitude(by)) < small) {
        return ax * by - ay * bx;
    }
    return static_cast<Wide>(ax) * by - static_cast<Wide>(ay) * bx;
}

// Twice the signed area of the triangle p, q, r: positive when they turn counter-clockwise, 0 when they
// lie on one line.
inline Wide orientation(std::int64_t px, std::int64_t py, std::int64_t qx, std::int64_t qy, std::int64_t rx,
                        std::int64_t ry) {
    return cross(qx - px, qy - py, rx - px, ry - py);
}

// Where a way goes on from a vertex, coming in along (inX, inY): whether leaving along p turns further
// right than leaving along q. Turns are ordered from the sharpest right turn through straight on and the
// left turns to turning back, by the side of the way in that each leaves to and, on one side, by the cross
// product of the two (within one side they span less than a half turn). Alike turns are neither.
inline int turnClass(Wide side, Wide ahead) {
    if (side < 0) {
        return 0;  // a right turn
    }
    if (side == 0 && ahead > 0) {
        return 1;  // straight on
    }
    return side > 0 ? 2 : 3;  // a left turn, or back the way it came
}

inline bool turnsFurtherRight(std::int64_t inX, std::int64_t inY, std::int64_t px, std::int64_t py, std::int64_t qx,
                              std::int64_t qy) {
    const int classP = turnClass(cross(inX, inY, px, py), cross(inX, inY, -py, px));
    const int classQ = turnClass(cross(inX, inY, qx, qy), cross(inX, inY, -qy, qx));
    if (classP != classQ) {
        return classP < classQ;
    }
    return (classP == 0 || classP == 2) && cross(px, py, qx, qy) > 0;
}

// Fractions numerator / denominator with positive denominators, compared without dividing.
// Over one denominator (heights at a corner are over 1) the numerators decide alone.
inline bool sameFraction(Wide pNumerator, Wide pDenominator, Wide qNumerator, Wide qDenominator) {
    if (pDenominator == qDenominator) {
        return pNumerator == qNumerator;
    }
    return product(pNumerator, qDenominator) == product(qNumerator, pDenominator);
}

inline bool lowerFraction(Wide pNumerator, Wide pDenominator, Wide qNumerator, Wide qDenominator) {
    if (pDenominator == qDenominator) {
        return pNumerator < qNumerator;
    }
    return product(pNumerator, qDenominator) < product(qNumerator, pDenominator);
}

}  // namespace m2s::replay
