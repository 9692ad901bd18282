// The exact geometry the direct body is made of, shared by its analysis and its output: orientations
// in the plan, a column's height at a vertex on one of its edges as an exact fraction, and the ends of a
// column's edge. Coordinates stay within gridLimit, so every product here fits in 128 bits.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "direct_body.hpp"
#include "exact_predicates.hpp"

namespace m2s::replay {

// Twice the signed area of the triangle of plan vertices p, q, r: positive when they turn
// counter-clockwise.
inline Wide orientation(const DirectBody& b, std::uint32_t p, std::uint32_t q, std::uint32_t r) {
    return orientation(b.vertexX[p], b.vertexY[p], b.vertexX[q], b.vertexY[q], b.vertexX[r], b.vertexY[r]);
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
    return sameFraction(p.numerator, p.denominator, q.numerator, q.denominator);
}

inline std::uint32_t edgeStart(const DirectBody& b, std::uint32_t edge) { return b.columns[edge / 3].vertex[edge % 3]; }
inline std::uint32_t edgeEnd(const DirectBody& b, std::uint32_t edge) {
    return b.columns[edge / 3].vertex[(edge % 3 + 1) % 3];
}

}  // namespace m2s::replay
