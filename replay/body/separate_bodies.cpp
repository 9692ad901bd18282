// The separate bodies: the columns that share a piece of an edge joined into one body (a disjoint-set
// forest), and the columns that need a union of overlapping solids sorted into groups, whole where they
// are few, else with a ring of their neighbours joined back to the direct body. Kept apart (no --fuse),
// every solid is a body of its own.
//
// Input: the body's columns, edges and pieces; the analysis's overlaps and touches. Output: per column
// its body and whether the direct body builds it; the groups of overlapping solids (kernelGroups).
#include "body_analysis.hpp"

#include "buckets.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <numeric>

namespace m2s::replay {
namespace {

// The columns each column touches in the plan, in a bucket per column: those that share a corner with it,
// whose corner lies on its edge or its on theirs, and whose footprint overlaps its own.
using Contacts = Buckets;

void addContacts(std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs, Contacts& contacts, std::size_t n) {
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    contacts = bucketsOf(n, [&pairs](auto add) {
        for (const auto& pair : pairs) {
            add(pair.first, pair.second);
        }
    });
}

Contacts contactsOf(const DirectBody& b, const Analysis& a, const std::vector<bool>& wanted) {
    const std::size_t n = b.columns.size();
    // The columns at each vertex.
    const Buckets atVertex = bucketsOf(b.vertexX.size(), [&](auto add) {
        for (std::size_t c = 0; c < n; ++c) {
            if (!a.dropped[c]) {
                for (std::uint32_t v : b.columns[c].vertex) {
                    add(v, static_cast<std::uint32_t>(c));
                }
            }
        }
    });
    const std::vector<std::uint32_t>& firstAt = atVertex.first;
    const std::vector<std::uint32_t>& at = atVertex.items;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    auto touch = [&](std::uint32_t p, std::uint32_t q) {
        if (p != q && (wanted[p] || wanted[q])) {
            pairs.emplace_back(p, q);
            pairs.emplace_back(q, p);
        }
    };
    for (std::size_t c = 0; c < n; ++c) {
        if (a.dropped[c] || !wanted[c]) {
            continue;
        }
        for (std::uint32_t v : b.columns[c].vertex) {
            for (std::uint32_t i = firstAt[v]; i < firstAt[v + 1]; ++i) {
                touch(static_cast<std::uint32_t>(c), at[i]);
            }
        }
    }
    for (const Analysis::Touch& t : a.touches) {
        for (std::uint32_t i = firstAt[t.vertex]; i < firstAt[t.vertex + 1]; ++i) {
            touch(t.edge / 3, at[i]);
        }
    }
    for (const auto& overlap : a.overlaps) {
        touch(overlap.first, overlap.second);
    }
    Contacts contacts;
    addContacts(pairs, contacts, n);
    return contacts;
}

}  // namespace

// A set of columns that holds one the kernel must build goes to the kernel whole, where it is small. In a
// larger one the kernel unites only those columns and the ones they touch (the ring), and also builds the
// columns that touch the ring, so that its union meets the direct body there exactly as the direct body
// would meet itself: those columns' part of the union is left out, and the direct body builds them.
void sortIntoBodies(const BodySolids& solids, DirectBody& b, Analysis& a, std::size_t largestWholeGroup) {
    const std::size_t n = b.columns.size();
    const bool allToKernel = !solids.offGridFaces.empty();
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
        for (std::uint8_t step = 1; step <= 2; ++step) {
            std::vector<bool> from(n, false);
            for (std::size_t c = 0; c < n; ++c) {
                from[c] = level[c] == step - 1;
            }
            const Contacts contacts = contactsOf(b, a, from);
            for (std::size_t c = 0; c < n; ++c) {
                if (!from[c]) {
                    continue;
                }
                for (std::uint32_t i = contacts.first[c]; i < contacts.first[c + 1]; ++i) {
                    const std::uint32_t d = contacts.items[i];
                    if (level[d] == outside) {
                        level[d] = step;
                    }
                }
            }
        }
    }
    std::vector<std::uint32_t> group(n, noColumn);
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
        KernelGroup& to = b.kernelGroups[allToKernel ? 0 : group[root]];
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
