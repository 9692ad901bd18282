// The body of the prisms built directly, without a Boolean: where the solids' footprints (the faces seen
// from above) do not overlap, the union of the columns is the faces on top, the footprints (or the faces
// lowered by the thickness) at the bottom, and vertical walls along the edges that only one column has
// in plan. Every decision (a shared corner, an orientation, a corner lying on an edge, an overlap) is made
// exactly on the script's numbers as whole units of 0.0001.
//
// The solids that cannot be built so (footprints that overlap, columns that do not meet along a shared
// edge, blocks of another shape than the program writes) are handed over whole, with every solid they
// touch, to the kernel: their groups are listed in kernelGroups.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "body_faces.hpp"
#include "column_block.hpp"
#include "script_reader.hpp"

namespace m2s::replay {

// A column as the body holds it: its corners as plan vertices, counter-clockwise seen from above
// (swapped: corners 2 and 3 of the block were exchanged for that).
struct BodyColumn {
    std::uint32_t vertex[3];
    std::uint32_t swapped;
    std::int64_t top[3];
    std::int64_t zBase;
    std::int64_t thickness;
    std::int64_t height;
    std::int64_t keepAbove;
};

inline std::int64_t bottomOf(const BodyColumn& c, std::size_t k) {
    return c.thickness == 0 ? c.zBase : c.top[k] - c.thickness;
}

// Which of the column's corners stands on the vertex; the vertex must be one of them.
inline std::size_t cornerIn(const BodyColumn& c, std::uint32_t vertex) {
    std::size_t k = 0;
    while (c.vertex[k] != vertex) {
        ++k;
    }
    return k;
}

// The block a column was read from, rebuilt exactly on the grid, its corners in the block's order.
FaceBlock blockOf(const BodyColumn& column, const std::vector<std::int64_t>& vertexX,
                  const std::vector<std::int64_t>& vertexY);

// Why solids went to the kernel, for the message.
enum class KernelReason {
    none,
    otherShape,        // the block is not a column (a corner at or below the base, a negative thickness, ...)
    offGrid,           // a number with more than four decimals or beyond the grid
    overlap,           // its footprint overlaps another's (a face above others, a face written twice)
    unequalColumns,    // it meets a neighbour along an edge at other heights
    touchesOthers,     // it touches a solid of the kernel's
};

const char* kernelReasonText(KernelReason reason);

// The solids of a script that give one, collected as they are read: the corners welded into plan
// vertices at once, one record per column. A block of another shape on the grid has a record for its
// footprint alone (other >= 0: the block is kept whole for the kernel). Solids off the grid are kept
// whole too, and send every solid to the kernel, which alone can place them.
struct BodySolids {
    std::vector<std::int64_t> vertexX;
    std::vector<std::int64_t> vertexY;
    std::vector<std::uint32_t> vertexTable;  // open addressing over (x, y): vertex + 1, 0 when free
    // In front of the table, a few thousand vertices found last, one per slot by their place: a mesh
    // names each corner in several faces written close together, and this stays in the processor's
    // cache where the table does not.
    struct RecentVertex {
        std::int64_t x = 0;
        std::int64_t y = 0;
        std::uint32_t vertex = 0xFFFFFFFFu;
    };
    std::vector<RecentVertex> recentVertices;
    std::vector<BodyColumn> columns;
    std::vector<std::uint64_t> columnFaces;  // each column's face number
    std::vector<std::int32_t> columnOther;   // the index of its block in otherBlocks, or -1
    std::vector<FaceBlock> otherBlocks;
    std::vector<std::uint64_t> offGridFaces;
    std::vector<std::int32_t> offGridOther;  // their blocks in otherBlocks
};

void addSolid(BodySolids& solids, const FaceBlock& block, std::uint64_t faceNumber);

// Adds the solids collected from a later part of the script (its faces numbered from 1 there, faceOffset
// faces before it) after those of an earlier part; from is consumed. The vertices come out numbered as if
// the whole script had been read by one.
void mergeSolids(BodySolids& into, BodySolids& from, std::uint64_t faceOffset);

// A group of solids that the kernel must unite: the blocks, their face numbers, and why the first of them
// went there.
struct KernelGroup {
    std::vector<FaceBlock> blocks;
    std::vector<std::uint64_t> faces;
    std::vector<std::uint32_t> columns;  // each block's column (noColumn off the grid)
    // Joined to the direct body: the union's part over the blocks with keep 0 is the direct body's, which
    // builds those columns too, and the rest meets the direct body along their edges.
    bool joined = false;
    std::vector<std::uint8_t> keep;
    std::uint64_t firstFace = 0;
    KernelReason reason = KernelReason::none;
    std::size_t needing = 0;  // the faces that need the kernel themselves, not only for touching them
    // The corners of the solids beside the group whose plan vertex lies inside an edge of one of its
    // footprints: where they touch its walls, the union's surface takes them as corners.
    std::vector<GridPoint> touching;
};

// A piece of a column's edge between two plan vertices, in the edge's direction, and the column on its
// other side (noColumn where there is none: a wall stands there). Only edges that do not simply meet one
// neighbour's edge end to end are cut into pieces.
struct EdgePiece {
    std::uint32_t edge;   // column * 3 + corner where the edge starts
    std::uint32_t from;
    std::uint32_t to;
    std::uint32_t across;
    std::uint32_t line;   // the edges' common line, numbered
};

constexpr std::uint32_t noColumn = 0xFFFFFFFFu;
// In DirectBody::across: the edge is cut into pieces (see pieces).
constexpr std::uint32_t cutEdge = 0xFFFFFFFEu;

struct DirectBody {
    std::vector<std::int64_t> vertexX;  // the plan vertices
    std::vector<std::int64_t> vertexY;
    std::vector<std::uint32_t> vertexTable;  // as in BodySolids
    std::vector<BodyColumn> columns;
    std::vector<bool> built;            // the column is part of the direct body
    std::vector<std::uint32_t> across;  // per edge: the column met end to end, noColumn, or cutEdge
    std::vector<EdgePiece> pieces;      // the cut edges' pieces, edge by edge, in order along each
    std::vector<std::uint32_t> firstPiece;  // per edge: where its pieces start (cut edges only)
    std::vector<std::uint32_t> body;    // per column: its body, numbered from 0
    bool separate = false;              // the solids kept apart, each column a body of its own

    std::vector<KernelGroup> kernelGroups;
    long long bodies = 0;               // separate solids of the direct body
    std::uint64_t duplicates = 0;       // faces that repeat another exactly, built once
    std::uint64_t inside = 0;           // faces whose column lies within another's over the same corners
    std::uint64_t buried = 0;           // faces whose column lies within overlapping columns, left out
};

// Sorts the solids out: the columns that make the direct body, and the groups the kernel must unite.
// A set of touching columns that holds one the kernel must build goes to it whole up to
// largestWholeGroup columns; a larger set sends it only those columns, the ones they touch and the ones
// touching those, and the union is joined to the direct body. Kept separate, every solid is a body of its
// own, as the solids are written without a union. The solids' records are consumed. With threads, a
// stage with much to do may do it in two halves side by side.
constexpr std::size_t defaultWholeGroup = 2000;
void analyseBody(BodySolids& solids, DirectBody& body, bool separate,
                 std::size_t largestWholeGroup = defaultWholeGroup, bool threads = false);

// The plan vertex at (x, y) in units, noColumn where there is none.
std::uint32_t vertexAtPoint(const DirectBody& body, std::int64_t x, std::int64_t y);

}  // namespace m2s::replay
