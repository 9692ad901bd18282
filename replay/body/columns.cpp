// The columns: the solids collected as the script is read, each a column over its footprint with its
// corners welded at once into plan vertices (an open-addressed table over the points), or kept whole as
// a block of another shape. Also the way back from a column to the block it was read from.
//
// Input: each block that gives a solid, and its face number. Output: BodySolids (plan vertices, columns,
// the blocks kept whole).
#include "body_analysis.hpp"

#include "point_hash.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <numeric>

namespace m2s::replay {
namespace {

// The plan vertex at (x, y), added where there is none yet.
std::uint32_t vertexAt(BodySolids& solids, std::int64_t x, std::int64_t y) {
    constexpr std::size_t recentSlots = 4096;
    if (solids.recentVertices.empty()) {
        solids.recentVertices.resize(recentSlots);
    }
    BodySolids::RecentVertex& recent = solids.recentVertices[pointSlot(x, y, recentSlots - 1)];
    if (recent.vertex != noPoint && recent.x == x && recent.y == y) {
        return recent.vertex;
    }
    const std::uint32_t vertex = pointAt(solids.vertexTable, solids.vertexX, solids.vertexY, x, y);
    recent = {x, y, vertex};
    return vertex;
}

Wide turnOf(const BodySolids& s, const std::uint32_t (&v)[3]) {
    return orientation(s.vertexX[v[0]], s.vertexY[v[0]], s.vertexX[v[1]], s.vertexY[v[1]], s.vertexX[v[2]],
                       s.vertexY[v[2]]);
}

}  // namespace

// A footprint without area gives no solid, and other shapes are the kernel's: those columns start marked.
void markOtherShapes(const BodySolids& solids, Analysis& a) {
    for (std::size_t c = 0; c < solids.columns.size(); ++c) {
        if (solids.columnOther[c] >= 0 || turnOf(solids, solids.columns[c].vertex) == 0) {
            needKernel(a, static_cast<std::uint32_t>(c), KernelReason::otherShape);
        }
    }
}

FaceBlock blockOf(const BodyColumn& column, const std::vector<std::int64_t>& vertexX,
                  const std::vector<std::int64_t>& vertexY) {
    FaceBlock block;
    block.grid.onGrid = true;
    for (std::size_t i = 0; i < 3; ++i) {
        // The block's corner i, where the body turned the corners counter-clockwise.
        const std::size_t k = column.swapped != 0 && i != 0 ? 3 - i : i;
        const std::int64_t x = vertexX[column.vertex[k]];
        const std::int64_t y = vertexY[column.vertex[k]];
        block.grid.outline[i] = {x, y, column.zBase};
        block.grid.plane[0][i] = {x, y, column.top[k]};
        block.grid.plane[1][i] = {x, y, bottomOf(column, k)};
    }
    const GridPoint third = block.grid.outline[2];
    block.grid.height = column.height;
    block.grid.keep[0] = {third.x, third.y, column.zBase};
    block.grid.keep[1] = {third.x, third.y, column.keepAbove};
    block.sliceCount = column.thickness != 0 ? 2 : 1;
    return block;
}

const char* kernelReasonText(KernelReason reason) {
    switch (reason) {
    case KernelReason::none: return "";
    case KernelReason::otherShape: return "its solid is not a column standing on the base";
    case KernelReason::offGrid: return "its numbers are not all whole ten-thousandths";
    case KernelReason::overlap: return "its footprint overlaps another face's";
    case KernelReason::unequalColumns: return "it meets a neighbour along an edge at other heights";
    case KernelReason::touchesOthers: return "it adjoins faces that need the kernel";
    }
    return "";
}

void addSolid(BodySolids& solids, const FaceBlock& block, std::uint64_t faceNumber) {
    Column column{};
    std::int32_t other = -1;
    if (!columnOf(block, column)) {
        solids.otherBlocks.push_back(block);
        other = static_cast<std::int32_t>(solids.otherBlocks.size() - 1);
        if (!block.grid.onGrid) {
            solids.offGridFaces.push_back(faceNumber);
            solids.offGridOther.push_back(other);
            return;
        }
        // Its footprint alone, for finding what it touches.
        for (std::size_t k = 0; k < 3; ++k) {
            column.x[k] = block.grid.outline[k].x;
            column.y[k] = block.grid.outline[k].y;
        }
    }
    BodyColumn to{};
    for (std::size_t k = 0; k < 3; ++k) {
        to.vertex[k] = vertexAt(solids, column.x[k], column.y[k]);
        to.top[k] = column.top[k];
    }
    if (turnOf(solids, to.vertex) < 0) {
        std::swap(to.vertex[1], to.vertex[2]);
        std::swap(to.top[1], to.top[2]);
        to.swapped = 1;
    }
    to.zBase = column.zBase;
    to.thickness = column.thickness;
    to.height = column.height;
    to.keepAbove = column.keepAbove;
    solids.columns.push_back(to);
    solids.columnFaces.push_back(faceNumber);
    solids.columnOther.push_back(other);
}

std::uint32_t vertexAtPoint(const DirectBody& body, std::int64_t x, std::int64_t y) {
    return findPoint(body.vertexTable, body.vertexX, body.vertexY, x, y);
}

void mergeSolids(BodySolids& into, BodySolids& from, std::uint64_t faceOffset) {
    std::vector<std::uint32_t> renumbered(from.vertexX.size());
    for (std::size_t v = 0; v < from.vertexX.size(); ++v) {
        renumbered[v] = vertexAt(into, from.vertexX[v], from.vertexY[v]);
    }
    const auto others = static_cast<std::int32_t>(into.otherBlocks.size());
    into.columns.reserve(into.columns.size() + from.columns.size());
    for (std::size_t c = 0; c < from.columns.size(); ++c) {
        BodyColumn column = from.columns[c];
        for (std::uint32_t& v : column.vertex) {
            v = renumbered[v];
        }
        into.columns.push_back(column);
        into.columnFaces.push_back(from.columnFaces[c] + faceOffset);
        into.columnOther.push_back(from.columnOther[c] < 0 ? -1 : from.columnOther[c] + others);
    }
    into.otherBlocks.insert(into.otherBlocks.end(), from.otherBlocks.begin(), from.otherBlocks.end());
    for (std::size_t i = 0; i < from.offGridFaces.size(); ++i) {
        into.offGridFaces.push_back(from.offGridFaces[i] + faceOffset);
        into.offGridOther.push_back(from.offGridOther[i] + others);
    }
    releaseAll(from.vertexX);
    releaseAll(from.vertexY);
    releaseAll(from.vertexTable);
    releaseAll(from.recentVertices);
    releaseAll(from.columns);
    releaseAll(from.columnFaces);
    releaseAll(from.columnOther);
    releaseAll(from.otherBlocks);
    releaseAll(from.offGridFaces);
    releaseAll(from.offGridOther);
}

}  // namespace m2s::replay
