// Recognising the column blocks, on the grid numbers alone: integer comparisons, nothing rounded.
#include "column_block.hpp"

#include <cstddef>

namespace m2s::replay {

// Writes into column as it goes, so after a false return it holds partial numbers; checkFace reads
// it only after true.
bool columnOf(const FaceBlock& block, Column& column) {
    const GridBlock& g = block.grid;
    if (!g.onGrid) {
        return false;
    }
    // Corner 1's z is the base. Each plane point must stand over its outline corner, strictly
    // above the base and no higher than the top: with base 0 and height 50, z runs from 1 to 50.
    const std::int64_t zBase = g.outline[0].z;
    const std::int64_t top = zBase + g.height;
    for (std::size_t k = 0; k < 3; ++k) {
        column.x[k] = g.outline[k].x;
        column.y[k] = g.outline[k].y;
        const GridPoint& p = g.plane[0][k];
        if (g.outline[k].z != zBase || p.x != column.x[k] || p.y != column.y[k] || p.z <= zBase || p.z > top) {
            return false;
        }
        column.top[k] = p.z;
    }
    const GridPoint& keep = g.keep[0];
    if (keep.x != column.x[2] || keep.y != column.y[2] || keep.z != zBase) {
        return false;
    }
    column.zBase = zBase;
    column.height = g.height;
    column.thickness = 0;
    column.keepAbove = 0;
    if (block.sliceCount == 2) {
        // With tops 40, 45 and 50 and corner 1 of the second plane at 30, the thickness is 10, so
        // corners 2 and 3 must sit at 35 and 40.
        column.thickness = column.top[0] - g.plane[1][0].z;
        if (column.thickness <= 0) {
            return false;
        }
        for (std::size_t k = 0; k < 3; ++k) {
            const GridPoint& p = g.plane[1][k];
            if (p.x != column.x[k] || p.y != column.y[k] || p.z != column.top[k] - column.thickness || p.z < zBase) {
                return false;
            }
        }
        const GridPoint& above = g.keep[1];
        if (above.x != column.x[2] || above.y != column.y[2] || above.z <= column.top[2] - column.thickness) {
            return false;
        }
        column.keepAbove = above.z;
    }
    return true;
}

}  // namespace m2s::replay
