// How the unions of overlapping solids meet the direct body: which of a joined union's faces are kept,
// and which body every solid, the direct body's and the unions', belongs to.
#include "join_plan.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "body_mesh.hpp"
#include "disjoint_sets.hpp"

namespace m2s::replay {
namespace {

// The blocks a face of a union comes from: the exact union records one per face, the kernel's fuse
// lists them from its own record (none where it has none).
struct Sources {
    const std::uint32_t* first;
    const std::uint32_t* last;
};

Sources sourcesOf(const KernelUnion& u, std::uint32_t face) {
    if (!u.faceBlocks.empty()) {
        return {&u.faceBlocks[face], &u.faceBlocks[face] + 1};
    }
    if (u.faceSourceStart.size() > face + 1) {
        return {u.faceSources.data() + u.faceSourceStart[face], u.faceSources.data() + u.faceSourceStart[face + 1]};
    }
    return {nullptr, nullptr};
}

}  // namespace

JoinPlan planJoin(const DirectBody& body, const std::vector<KernelUnion>& unions) {
    JoinPlan plan;
    plan.joined.resize(unions.size());
    const std::size_t n = body.columns.size();
    // Bodies of the union of sets: the direct body's first, then the joined unions' solids.
    DisjointSets sets = disjointSets(static_cast<std::size_t>(body.bodies));
    std::vector<std::uint32_t> solidOfColumn;
    std::vector<bool> present(sets.parent.size(), true);
    long long apart = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pendingJoins;
    for (std::size_t g = 0; g < unions.size(); ++g) {
        const KernelGroup& group = body.kernelGroups[g];
        const KernelUnion& u = unions[g];
        if (!group.joined) {
            apart += u.solids;
            continue;
        }
        if (solidOfColumn.empty()) {
            solidOfColumn.assign(n, noColumn);
        }
        JoinedFaces& join = plan.joined[g];
        join.faces = &u.faces;
        join.kept.assign(u.faces.faces.size(), true);
        join.solidBody.resize(u.faces.solids.size());
        const auto firstSolid = static_cast<std::uint32_t>(sets.parent.size());
        std::vector<std::size_t> firstTriangle(u.faces.faces.size(), SIZE_MAX);
        for (std::size_t t = u.triangleFaces.size(); t-- > 0;) {
            firstTriangle[u.triangleFaces[t]] = t;
        }
        for (std::size_t s = 0; s < u.faces.solids.size(); ++s) {
            const BodySolid& solid = u.faces.solids[s];
            bool anyKept = false;
            for (std::uint32_t f = solid.firstFace; f < solid.firstFace + solid.faceCount; ++f) {
                if (firstTriangle[f] == SIZE_MAX) {
                    continue;
                }
                bool keep = false;
                const Sources sources = sourcesOf(u, f);
                const bool found = sources.first != sources.last;
                for (const std::uint32_t* i = sources.first; i != sources.last; ++i) {
                    if (group.keep[*i] == 0) {
                        continue;
                    }
                    keep = true;
                    // Every face of a block's solid lies in the union's solid that holds the block: where
                    // the union's shells are left open beside its outer ring, which only cuts, a block's
                    // faces may lie in several of them, which are then one.
                    if (group.columns[*i] != noColumn) {
                        std::uint32_t& holder = solidOfColumn[group.columns[*i]];
                        const std::uint32_t here = firstSolid + static_cast<std::uint32_t>(s);
                        if (holder != noColumn && holder != here) {
                            pendingJoins.emplace_back(holder, here);
                        }
                        holder = here;
                    }
                }
                join.kept[f] = keep || !found;
                anyKept = anyKept || join.kept[f];
            }
            addSet(sets);
            present.push_back(anyKept);
        }
        for (const auto& [p, q] : pendingJoins) {
            joinSets(sets, p, q);
        }
        pendingJoins.clear();
        // A cavity belongs to the body around it.
        for (std::size_t s = 0; s < u.faces.solids.size(); ++s) {
            const std::uint32_t around = u.faces.solids[s].voidOf;
            if (around != UINT32_MAX) {
                joinSets(sets, firstSolid + static_cast<std::uint32_t>(s), firstSolid + around);
            }
        }
    }
    // A direct column meets a joined union's column along an edge: their bodies are one.
    if (!solidOfColumn.empty()) {
        auto join = [&](std::uint32_t column, std::uint32_t other) {
            if (other < n && !body.built[other] && solidOfColumn[other] != noColumn) {
                joinSets(sets, body.body[column], solidOfColumn[other]);
            }
        };
        for (std::uint32_t edge = 0; edge < 3 * n; ++edge) {
            const std::uint32_t c = edge / 3;
            if (!body.built[c]) {
                continue;
            }
            if (body.across[edge] == cutEdge) {
                for (std::uint32_t p = body.firstPiece[edge]; p < body.firstPiece[edge + 1]; ++p) {
                    join(c, body.pieces[p].across);
                }
            } else {
                join(c, body.across[edge]);
            }
        }
    }
    std::vector<std::uint32_t> number(sets.parent.size(), noColumn);
    std::uint32_t bodies = 0;
    for (std::uint32_t i = 0; i < sets.parent.size(); ++i) {
        const std::uint32_t root = findSet(sets, i);
        if (present[i] && number[root] == noColumn) {
            number[root] = bodies++;
        }
    }
    plan.bodyOfDirect.resize(static_cast<std::size_t>(body.bodies));
    for (std::uint32_t i = 0; i < plan.bodyOfDirect.size(); ++i) {
        plan.bodyOfDirect[i] = number[findSet(sets, i)];
    }
    std::uint32_t solidIndex = static_cast<std::uint32_t>(body.bodies);
    for (JoinedFaces& join : plan.joined) {
        for (std::uint32_t& solidBody : join.solidBody) {
            const std::uint32_t root = findSet(sets, solidIndex++);
            solidBody = number[root] == noColumn ? 0 : number[root];
        }
    }
    plan.bodies = bodies + apart;
    return plan;
}

}  // namespace m2s::replay
