// Whether the triangles of an STL meet only as a closed surface's triangles may: two triangles share
// nothing, one corner, or one edge. Anything else is a crossing: a corner in another's inside or on
// another's edge, edges that cross, a face pierced, two triangles in one plane overlapping. The corners
// are single-precision numbers, exact dyadic rationals, so every test here is exact: orientations are
// decided in double precision where the rounding cannot change their sign and in whole numbers
// otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace m2s::replay {

// A triangle as read: its corners' values (exact in double), and one key per corner that is equal for
// equal corners.
struct ExactTriangle {
    std::array<double, 3> corner[3];
    std::array<std::uint32_t, 3> key[3];
};

// A triangle as an STL file has it, its nine single-precision numbers: each corner's key is its numbers'
// bits.
ExactTriangle exactOfSingle(const float* corners);

// Whether a triangle's corners lie on one line (or two of them coincide).
bool flatTriangle(const ExactTriangle& t);

// Whether two triangles, neither flat, meet other than at a shared corner or along a shared edge.
bool meetImproperly(const ExactTriangle& s, const ExactTriangle& t);

// The pairs of triangles (none flat) that meet improperly, each pair once, found among the pairs whose
// boxes share a cell of a grid laid over the plan. At most limit pairs are listed; the count is all.
struct Crossings {
    std::size_t count = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> first;
};
Crossings findCrossings(const std::vector<ExactTriangle>& triangles, std::size_t limit = 1);

}  // namespace m2s::replay
