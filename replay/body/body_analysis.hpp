// The direct body's analysis, shared by its stages (the columns, the contacts, the edges' pieces, the
// separate bodies): what it keeps beside the body while it works, and the stages themselves. Each stage
// reads and fills the body and this record; analyseBody (direct_body.cpp) runs them in order.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "body_geometry.hpp"
#include "direct_body.hpp"
#include "disjoint_sets.hpp"

namespace m2s::replay {


// What the analysis keeps beside the body while it works.
struct Analysis {
    DisjointSets sets;                 // columns that must be one body or one group
    std::vector<KernelReason> kernel;  // per column: why it needs the kernel, none if it does not
    std::vector<bool> dropped;         // a repeat of another column
    struct Touch {
        std::uint32_t edge;
        std::uint32_t vertex;
    };
    std::vector<Touch> touches;        // a corner lying inside another column's edge
    std::vector<std::pair<std::uint32_t, std::uint32_t>> overlaps;  // footprints whose interiors meet
};

// A column kept and of the program's shape: its tops and bottoms are those of its record.
inline bool plainColumn(const Analysis& a, std::uint32_t c) {
    return !a.dropped[c] && a.kernel[c] != KernelReason::otherShape && a.kernel[c] != KernelReason::offGrid;
}

inline void needKernel(Analysis& a, std::uint32_t column, KernelReason reason) {
    if (a.kernel[column] == KernelReason::none) {
        a.kernel[column] = reason;
    }
}

template <typename T>
inline void releaseAll(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

// The columns (columns.cpp): a footprint without area gives no solid, and other shapes are the kernel's:
// those columns start marked.
void markOtherShapes(const BodySolids& solids, Analysis& a);

// The footprints around each plan vertex, as wedges: a footprint lies within the wedge its corner there
// spans. Where the wedges around a vertex do not overlap (a clean star, as around every corner of a
// terrain or a fan), two footprints that meet there have interiors apart, and a corner of one lies inside
// an edge of the other only where their wedges share a ray to different far corners. Such a pair needs no
// test: without this, a fan of many faces around one corner would test every pair of its faces.
//
// A clean star is closed where each wedge's last ray is the next wedge's first, to the same far corner:
// the footprints around the vertex are neighbours across their edges all the way round, as at the middle
// of a fan. Where asked for, each corner's neighbours in that order are kept too.
struct Stars {
    std::vector<std::uint8_t> clean;      // per vertex
    std::vector<std::uint8_t> sharedRay;  // per corner (3 * column + k): a ray of its wedge runs along another's
    std::vector<std::uint32_t> hub;       // per column: its clean corner with the most footprints around, or noColumn
    std::vector<std::uint8_t> closed;     // per vertex, with the neighbours
    std::vector<std::uint32_t> before;    // per corner: the column whose wedge comes before its own, clockwise
    std::vector<std::uint32_t> after;     // and the one after it
    std::vector<std::uint32_t> firstAt;   // with the neighbours: where each vertex's corners start, for their count
};

// The footprints' wedges around each vertex; with neighbours, also which stars are closed and each
// corner's neighbours around its vertex (for the ring around a union). Only the stars of more than
// crowded corners are sorted out: the others are left as clean, not closed and without neighbours.
Stars starsOf(const DirectBody& b, const Analysis& a, bool neighbours = false, std::uint32_t crowded = 0);

// The contacts (overlaps.cpp): a face written twice is built once; footprints that overlap go to the
// kernel's groups, corners that touch another footprint's edge are recorded. dropRepeats tells whether
// any two columns stand on the same three corners.
bool dropRepeats(DirectBody& b, Analysis& a);
void findOverlaps(const DirectBody& b, Analysis& a);

// What findOverlaps found before some columns were left out, and the edges met then.
struct ContactsBefore {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> overlaps;
    std::vector<Analysis::Touch> touches;
    std::vector<std::uint32_t> across;
};
bool findOverlapsAgain(const DirectBody& b, Analysis& a, const ContactsBefore& before);

// Columns buried under overlapping ones (buried_columns.cpp): each column whose footprint the overlapping
// columns cover wholly, reaching at least as high and as low over it, is marked dropped; their number.
// With threads, many columns are tested in two halves side by side.
std::size_t dropBuried(const DirectBody& b, Analysis& a, bool threads = false);

// The edges (edge_pieces.cpp): every edge meets the one that runs the other way between the same
// corners; the rest (lone) are cut into pieces along their lines, at every corner that touches them.
void meetEdges(DirectBody& b, Analysis& a, std::vector<std::uint32_t>& lone);
void cutLoneEdges(DirectBody& b, Analysis& a, const std::vector<std::uint32_t>& lone);

// The separate bodies (separate_bodies.cpp): the columns joined into bodies and the kernel's groups, or
// each solid a body of its own where they are kept apart.
void sortIntoBodies(const BodySolids& solids, DirectBody& b, Analysis& a, std::size_t largestWholeGroup);
void keepApart(const BodySolids& solids, DirectBody& b, const Analysis& a);

}  // namespace m2s::replay
