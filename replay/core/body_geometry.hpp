// The exact geometry the direct body is made of, shared by its analysis and its output: orientations
// in the plan, a column's height at a vertex on one of its edges as an exact fraction, and the ends of a
// column's edge. Coordinates stay within gridLimit, so every product here fits in 128 bits.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "direct_body.hpp"

namespace m2s::replay {

__extension__ typedef __int128 Wide;  // a compiler extension, named once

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

// Twice the signed area of the triangle p, q, r: positive when they turn counter-clockwise.
inline Wide orientation(const DirectBody& b, std::uint32_t p, std::uint32_t q, std::uint32_t r) {
    return cross(b.vertexX[q] - b.vertexX[p], b.vertexY[q] - b.vertexY[p], b.vertexX[r] - b.vertexX[p],
                 b.vertexY[r] - b.vertexY[p]);
}

// A column's height along its edge from corner k to corner k+1, at vertex v on that edge, as the exact
// fraction numerator / denominator (in units; denominator positive).
struct Height {
    Wide numerator;
    Wide denominator;
};

inline Height heightAt(const DirectBody& b, std::uint32_t column, std::size_t k, std::uint32_t v, bool top) {
    const BodyColumn& c = b.columns[column];
    const std::size_t next = (k + 1) % 3;
    const std::int64_t zHere = top ? c.top[k] : bottomOf(c, k);
    const std::int64_t zNext = top ? c.top[next] : bottomOf(c, next);
    if (v == c.vertex[k]) {
        return {zHere, 1};
    }
    if (v == c.vertex[next]) {
        return {zNext, 1};
    }
    const std::uint32_t p = c.vertex[k];
    const std::uint32_t q = c.vertex[next];
    const std::int64_t dx = b.vertexX[q] - b.vertexX[p];
    const std::int64_t dy = b.vertexY[q] - b.vertexY[p];
    const bool alongX = std::llabs(dx) >= std::llabs(dy);
    Wide length = alongX ? dx : dy;
    Wide part = alongX ? b.vertexX[v] - b.vertexX[p] : b.vertexY[v] - b.vertexY[p];
    if (length < 0) {
        length = -length;
        part = -part;
    }
    return {static_cast<Wide>(zHere) * length + static_cast<Wide>(zNext - zHere) * part, length};
}

inline bool sameHeight(const Height& p, const Height& q) {
    return p.numerator * q.denominator == q.numerator * p.denominator;
}

inline std::uint32_t edgeStart(const DirectBody& b, std::uint32_t edge) { return b.columns[edge / 3].vertex[edge % 3]; }
inline std::uint32_t edgeEnd(const DirectBody& b, std::uint32_t edge) {
    return b.columns[edge / 3].vertex[(edge % 3 + 1) % 3];
}

}  // namespace m2s::replay
