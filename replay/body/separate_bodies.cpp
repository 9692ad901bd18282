// The separate bodies: the columns that share a piece of an edge joined into one body (a disjoint-set
// forest), and the columns that need a union of overlapping solids sorted into groups, whole where they
// are few, else with a ring of their neighbours joined back to the direct body. Kept apart (no --fuse),
// every solid is a body of its own.
//
// Input: the body's columns, edges and pieces; the analysis's overlaps and touches. Output: per column
// its body and whether the direct body builds it; the groups of overlapping solids (kernelGroups).
#include "body_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <numeric>

namespace m2s::replay {
namespace {

// The columns that touch one of the columns from in the plan, marked in touched: those that share a
// corner with it, whose corner lies on its edge or its on theirs, and whose footprint overlaps its own.
// Each vertex is visited once, so a corner that many columns share costs their number, not their pairs.
// Around a crowded closed star a column touches only its two neighbours there: the others meet it at
// that one point alone, at the same height, with the star's footprints between them all the way round,
// so a face over the rim of a fan does not draw the whole fan into the union.
constexpr std::uint32_t crowdedStar = 32;

void markContacts(const DirectBody& b, const Analysis& a, const Stars& stars, const std::vector<bool>& from,
                  std::vector<bool>& touched) {
    const std::size_t n = b.columns.size();
    const std::vector<std::uint32_t>& firstAt = stars.firstAt;
    const std::size_t vertices = b.vertexX.size();
    // The columns at each vertex, and the vertices where a column of from stands.
    std::vector<std::uint32_t> at(firstAt[vertices]);
    std::vector<std::uint32_t> filled(firstAt.begin(), firstAt.end() - 1);
    std::vector<std::uint8_t> reached(vertices, 0);
    auto crowdedAndClosed = [&](std::uint32_t v) {
        return stars.closed[v] != 0 && firstAt[v + 1] - firstAt[v] > crowdedStar;
    };
    for (std::size_t c = 0; c < n; ++c) {
        if (a.dropped[c]) {
            continue;
        }
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::uint32_t v = b.columns[c].vertex[k];
            at[filled[v]++] = static_cast<std::uint32_t>(c);
            if (!from[c]) {
                continue;
            }
            if (crowdedAndClosed(v)) {
                touched[stars.before[3 * c + k]] = true;
                touched[stars.after[3 * c + k]] = true;
            } else {
                reached[v] = 1;
            }
        }
    }
    std::vector<std::uint8_t> everyone(vertices, 0);  // every column at the vertex marked
    auto markAll = [&](std::uint32_t v) {
        if (everyone[v] == 0) {
            everyone[v] = 1;
            for (std::uint32_t i = firstAt[v]; i < firstAt[v + 1]; ++i) {
                touched[at[i]] = true;
            }
        }
    };
    for (std::uint32_t v = 0; v < vertices; ++v) {
        if (reached[v] != 0) {
            markAll(v);
        }
    }
    // A corner inside an edge: the edge's column touches every column at the corner.
    std::vector<std::uint8_t> fromAt(vertices, 0);
    for (std::size_t c = 0; c < n; ++c) {
        if (!a.dropped[c] && from[c]) {
            for (const std::uint32_t v : b.columns[c].vertex) {
                fromAt[v] = 1;
            }
        }
    }
    for (const Analysis::Touch& t : a.touches) {
        if (from[t.edge / 3]) {
            markAll(t.vertex);
        }
        if (fromAt[t.vertex] != 0) {
            touched[t.edge / 3] = true;
        }
    }
    for (const auto& overlap : a.overlaps) {
        if (from[overlap.first]) {
            touched[overlap.second] = true;
        }
        if (from[overlap.second]) {
            touched[overlap.first] = true;
        }
    }
}

// Columns of two groups that touch, a corner of one inside an edge of the other's footprint, go into one
// group: a union's walls take the corners of the direct body's columns beside it, not those of another
// union. Columns of the direct body stay where they are.
void joinTouchingGroups(const DirectBody& b, Analysis& a) {
    const std::size_t n = b.columns.size();
    auto tainted = [&a](std::uint32_t column) { return !a.dropped[column] && a.kernel[column] != KernelReason::none; };
    std::vector<std::uint32_t> edgeColumnAt(b.vertexX.size(), noColumn);
    bool any = false;
    for (const Analysis::Touch& t : a.touches) {
        const std::uint32_t c = t.edge / 3;
        if (!tainted(c)) {
            continue;
        }
        // Two such edges through one corner both stand on it: they touch each other there too.
        if (edgeColumnAt[t.vertex] != noColumn) {
            joinSets(a.sets, edgeColumnAt[t.vertex], c);
        }
        edgeColumnAt[t.vertex] = c;
        any = true;
    }
    if (!any) {
        return;
    }
    for (std::uint32_t c = 0; c < n; ++c) {
        if (!tainted(c)) {
            continue;
        }
        for (const std::uint32_t v : b.columns[c].vertex) {
            if (edgeColumnAt[v] != noColumn) {
                joinSets(a.sets, edgeColumnAt[v], c);
            }
        }
    }
}

}  // namespace

// A set of columns that holds one the kernel must build goes to the kernel whole, where it is small. In a
// larger one the kernel unites only those columns and the ones they touch (the ring), and also builds the
// columns that touch the ring, so that its union meets the direct body there exactly as the direct body
// would meet itself: those columns' part of the union is left out, and the direct body builds them.
void sortIntoBodies(const BodySolids& solids, DirectBody& b, Analysis& a, std::size_t largestWholeGroup) {
    const std::size_t n = b.columns.size();
    const bool allToKernel = !solids.offGridFaces.empty();
    joinTouchingGroups(b, a);
    std::vector<std::uint32_t> size(n, 0);
    std::vector<bool> tainted(n, false);
    for (std::size_t c = 0; c < n; ++c) {
        if (a.dropped[c]) {
            continue;
        }
        const std::uint32_t root = findSet(a.sets, static_cast<std::uint32_t>(c));
        ++size[root];
        if (a.kernel[c] != KernelReason::none || allToKernel) {
            tainted[root] = true;
        }
    }
    // The ring's levels in large sets: 0 the columns the kernel must build, 1 those they touch, 2 those
    // that touch the ring.
    constexpr std::uint8_t outside = 3;
    std::vector<std::uint8_t> level(n, outside);
    bool anyLocal = false;
    for (std::size_t c = 0; c < n; ++c) {
        if (!a.dropped[c] && !allToKernel && a.kernel[c] != KernelReason::none &&
            size[findSet(a.sets, static_cast<std::uint32_t>(c))] > largestWholeGroup) {
            level[c] = 0;
            anyLocal = true;
        }
    }
    if (anyLocal) {
        // Only crowded stars are asked whether they are closed.
        const Stars stars = starsOf(b, a, true, crowdedStar);
        for (std::uint8_t step = 1; step <= 2; ++step) {
            std::vector<bool> from(n, false);
            for (std::size_t c = 0; c < n; ++c) {
                from[c] = level[c] == step - 1;
            }
            std::vector<bool> touched(n, false);
            markContacts(b, a, stars, from, touched);
            for (std::size_t c = 0; c < n; ++c) {
                if (touched[c] && level[c] == outside) {
                    level[c] = step;
                }
            }
        }
    }
    std::vector<std::uint32_t> group(n, noColumn);
    std::vector<std::uint32_t> groupOf(n, noColumn);  // each column's group
    b.built.assign(n, false);
    for (std::size_t c = 0; c < n; ++c) {
        if (a.dropped[c]) {
            continue;
        }
        const std::uint32_t root = findSet(a.sets, static_cast<std::uint32_t>(c));
        const bool local = tainted[root] && size[root] > largestWholeGroup && !allToKernel;
        const bool inKernel = local ? level[c] != outside : tainted[root];
        b.built[c] = !inKernel || (local && level[c] == 2);
        if (!inKernel) {
            continue;
        }
        if (allToKernel && b.kernelGroups.empty()) {
            b.kernelGroups.emplace_back();
        }
        // One group per set, or per connected part of a set's ring, which the sets' root stands for.
        if (!allToKernel && group[root] == noColumn) {
            b.kernelGroups.emplace_back();
            b.kernelGroups.back().joined = local;
            group[root] = static_cast<std::uint32_t>(b.kernelGroups.size() - 1);
        }
        groupOf[c] = allToKernel ? 0 : group[root];
        KernelGroup& to = b.kernelGroups[groupOf[c]];
        const std::uint64_t face = solids.columnFaces[c];
        const std::int32_t other = solids.columnOther[c];
        to.blocks.push_back(other >= 0 ? solids.otherBlocks[static_cast<std::size_t>(other)]
                                       : blockOf(b.columns[c], b.vertexX, b.vertexY));
        to.faces.push_back(face);
        to.columns.push_back(static_cast<std::uint32_t>(c));
        to.keep.push_back(local && level[c] == 2 ? 0 : 1);
        if (a.kernel[c] != KernelReason::none) {
            ++to.needing;
            if (to.reason == KernelReason::none) {
                to.reason = a.kernel[c];
                to.firstFace = face;
            }
        }
    }
    if (allToKernel) {
        if (b.kernelGroups.empty()) {
            b.kernelGroups.emplace_back();
        }
        KernelGroup& to = b.kernelGroups[0];
        for (std::size_t i = 0; i < solids.offGridFaces.size(); ++i) {
            to.blocks.push_back(solids.otherBlocks[static_cast<std::size_t>(solids.offGridOther[i])]);
            to.faces.push_back(solids.offGridFaces[i]);
            to.columns.push_back(noColumn);
            to.keep.push_back(1);
        }
        to.reason = KernelReason::offGrid;
        to.firstFace = solids.offGridFaces.front();
        to.needing += solids.offGridFaces.size();
    }
    // A corner of a column outside a group inside the edge of one of the group's columns: the heights of
    // every column outside the group standing on that vertex, top and bottom, are corners the union's wall
    // there must take. So are those of the group's outer ring, which only cut the union and give no faces
    // to it.
    if (!allToKernel && !a.touches.empty()) {
        std::vector<std::uint32_t> touchedGroup(b.vertexX.size(), noColumn);
        for (const Analysis::Touch& t : a.touches) {
            const std::uint32_t g = groupOf[t.edge / 3];
            if (g != noColumn && !a.dropped[t.edge / 3]) {
                touchedGroup[t.vertex] = g;  // a vertex inside the edges of two groups is rare: one is told
            }
        }
        for (std::size_t c = 0; c < n; ++c) {
            if (a.dropped[c] || a.kernel[c] == KernelReason::otherShape || a.kernel[c] == KernelReason::offGrid) {
                continue;
            }
            const BodyColumn& column = b.columns[c];
            for (std::size_t k = 0; k < 3; ++k) {
                const std::uint32_t v = column.vertex[k];
                const std::uint32_t g = touchedGroup[v];
                if (g != noColumn && (groupOf[c] != g || b.built[c])) {
                    std::vector<GridPoint>& into = b.kernelGroups[g].touching;
                    into.push_back({b.vertexX[v], b.vertexY[v], column.top[k]});
                    into.push_back({b.vertexX[v], b.vertexY[v], bottomOf(column, k)});
                }
            }
        }
    }
    for (KernelGroup& g : b.kernelGroups) {
        if (g.reason == KernelReason::none) {
            g.reason = KernelReason::touchesOthers;
            g.firstFace = g.faces.front();
        }
    }
    // The direct body's separate solids: built columns that share a stretch of an edge, numbered in the
    // order of their first faces.
    DisjointSets built = disjointSets(n);
    for (std::uint32_t edge = 0; edge < 3 * n; ++edge) {
        const std::uint32_t c = edge / 3;
        if (!b.built[c]) {
            continue;
        }
        if (b.across[edge] < n && b.built[b.across[edge]]) {
            joinSets(built, c, b.across[edge]);
        } else if (b.across[edge] == cutEdge) {
            for (std::uint32_t p = b.firstPiece[edge]; p < b.firstPiece[edge + 1]; ++p) {
                if (b.pieces[p].across != noColumn && b.built[b.pieces[p].across]) {
                    joinSets(built, c, b.pieces[p].across);
                }
            }
        }
    }
    std::vector<std::uint32_t> bodyOfRoot(n, noColumn);
    b.body.assign(n, noColumn);
    for (std::uint32_t c = 0; c < n; ++c) {
        if (!b.built[c]) {
            continue;
        }
        const std::uint32_t root = findSet(built, c);
        if (bodyOfRoot[root] == noColumn) {
            bodyOfRoot[root] = static_cast<std::uint32_t>(b.bodies++);
        }
        b.body[c] = bodyOfRoot[root];
    }
}

// Without a union every solid stands by itself: each column is its own body, and each solid of another
// shape the kernel's to build alone.
void keepApart(const BodySolids& solids, DirectBody& b, const Analysis& a) {
    const std::size_t n = b.columns.size();
    b.body.assign(n, noColumn);
    b.built.assign(n, false);
    auto toKernel = [&b](const FaceBlock& block, std::uint64_t face, KernelReason reason) {
        KernelGroup group;
        group.blocks.push_back(block);
        group.faces.push_back(face);
        group.firstFace = face;
        group.reason = reason;
        b.kernelGroups.push_back(std::move(group));
    };
    for (std::size_t c = 0; c < n; ++c) {
        if (a.kernel[c] != KernelReason::none) {
            const std::int32_t other = solids.columnOther[c];
            toKernel(other >= 0 ? solids.otherBlocks[static_cast<std::size_t>(other)]
                                : blockOf(b.columns[c], b.vertexX, b.vertexY),
                     solids.columnFaces[c], a.kernel[c]);
        } else {
            b.body[c] = static_cast<std::uint32_t>(b.bodies++);
            b.built[c] = true;
        }
    }
    // Every edge one piece with a wall, on a line of its own.
    b.firstPiece.assign(3 * n + 1, 0);
    for (std::uint32_t edge = 0; edge < 3 * n; ++edge) {
        b.firstPiece[edge] = static_cast<std::uint32_t>(b.pieces.size());
        if (b.built[edge / 3]) {
            b.across[edge] = cutEdge;
            b.pieces.push_back({edge, edgeStart(b, edge), edgeEnd(b, edge), noColumn, edge});
        }
    }
    b.firstPiece[3 * n] = static_cast<std::uint32_t>(b.pieces.size());
    for (std::size_t i = 0; i < solids.offGridFaces.size(); ++i) {
        toKernel(solids.otherBlocks[static_cast<std::size_t>(solids.offGridOther[i])], solids.offGridFaces[i],
                 KernelReason::offGrid);
    }
}

}  // namespace m2s::replay
