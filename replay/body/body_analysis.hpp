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

// The contacts (overlaps.cpp): a face written twice is built once; footprints that overlap go to the
// kernel's groups, corners that touch another footprint's edge are recorded.
void dropRepeats(DirectBody& b, Analysis& a);
void findOverlaps(const DirectBody& b, Analysis& a);

// The edges (edge_pieces.cpp): every edge meets the one that runs the other way between the same
// corners; the rest (lone) are cut into pieces along their lines, at every corner that touches them.
void meetEdges(DirectBody& b, Analysis& a, std::vector<std::uint32_t>& lone);
void cutLoneEdges(DirectBody& b, Analysis& a, const std::vector<std::uint32_t>& lone);

// The separate bodies (separate_bodies.cpp): the columns joined into bodies and the kernel's groups, or
// each solid a body of its own where they are kept apart.
void sortIntoBodies(const BodySolids& solids, DirectBody& b, Analysis& a, std::size_t largestWholeGroup);
void keepApart(const BodySolids& solids, DirectBody& b, const Analysis& a);

}  // namespace m2s::replay
