// Which blocks are columns: the one place that tells a block of the shape the program writes (a column
// under the face down to the base, or a slab of one thickness) from any other, on the block's exact grid
// numbers. The check measures such a block as a column, and the body builds it as one, so both decide
// alike for every block, at every edge case.
#pragma once

#include <cstdint>

#include "script_reader.hpp"

namespace m2s::replay {

// A solid in the shape the program writes: a column over the triangle (x, y), in the block's corner
// order, from the base zBase (or, as a slab, from top minus thickness) up to top at each corner; with the
// numbers to rebuild the block where the union needs it.
struct Column {
    std::int64_t x[3];
    std::int64_t y[3];
    std::int64_t top[3];
    std::int64_t zBase;
    std::int64_t thickness;  // 0: down to the base
    std::int64_t height;
    std::int64_t keepAbove;  // the second slice's keep point's Z
};

// Whether a block has the program's shape, and its column if so: on the grid, the slicing plane through
// the polyline's corners in order, the keep point under corner 3 at the base, every corner above the
// base and none above the prism's top (a corner on the top leaves the column whole); with a second slice,
// the same plane lowered by one thickness t > 0, not below the base, the keep point above it. Whether
// the footprint has an area is not asked here: the point checks come first.
bool columnOf(const FaceBlock& block, Column& column);

}  // namespace m2s::replay
