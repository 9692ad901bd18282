// How the unions of overlapping solids meet the direct body: which of a joined union's faces are kept,
// and which body every solid, the direct body's and the unions', belongs to.
#include "join_plan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "body_mesh.hpp"
#include "disjoint_sets.hpp"

namespace m2s::replay {
namespace {

// Whether a point of the plan lies in a block's footprint, its edges included.
bool inFootprint(const FaceBlock& given, double x, double y) {
    const FaceBlock block = withScriptPoints(given);
    int sides[2] = {0, 0};
    for (int k = 0; k < 3; ++k) {
        const ScriptPoint& p = block.outline[k];
        const ScriptPoint& q = block.outline[(k + 1) % 3];
        const long double turn = (q.x - p.x) * (static_cast<long double>(y) - p.y) -
                                 (q.y - p.y) * (static_cast<long double>(x) - p.x);
        if (turn > 0) {
            sides[0] = 1;
        } else if (turn < 0) {
            sides[1] = 1;
        }
    }
    return sides[0] + sides[1] < 2;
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
                const double* t = &u.triangles[9 * firstTriangle[f]];
                const double* normal = u.faces.faces[f].normal;
                double x = (t[0] + t[3] + t[6]) / 3;
                double y = (t[1] + t[4] + t[7]) / 3;
                // A wall stands on its column's edge: a point just inside it tells the column.
                const bool wall = std::fabs(normal[2]) < 0.5;
                if (wall) {
                    x -= 1e-6 * normal[0];
                    y -= 1e-6 * normal[1];
                }
                bool keep = false;
                bool found = false;
                std::uint32_t keptColumn = noColumn;
                if (!u.faceBlocks.empty()) {
                    // The exact union knows each face's block.
                    const std::uint32_t i = u.faceBlocks[f];
                    found = true;
                    keep = group.keep[i] != 0;
                    keptColumn = keep ? group.columns[i] : noColumn;
                }
                for (std::size_t i = 0; i < group.blocks.size() && u.faceBlocks.empty(); ++i) {
                    if (inFootprint(group.blocks[i], x, y)) {
                        found = true;
                        if (group.keep[i] != 0) {
                            keep = true;
                            keptColumn = group.columns[i];
                        }
                    }
                }
                join.kept[f] = keep || !found;
                anyKept = anyKept || join.kept[f];
                if (keep && !wall && keptColumn != noColumn) {
                    solidOfColumn[keptColumn] = firstSolid + static_cast<std::uint32_t>(s);
                }
            }
            addSet(sets);
            present.push_back(anyKept);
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
