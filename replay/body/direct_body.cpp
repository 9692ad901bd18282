// Sorting the solids into the direct body and the groups of overlapping solids, stage by stage, each
// exact on the grid: the footprints' corners welded into plan vertices as the solids were collected
// (columns.cpp); faces that repeat another exactly dropped, footprints that overlap found, corners that
// touch another footprint's edge recorded (overlaps.cpp); every edge met with the one that runs the other
// way between the same corners, the rest cut into pieces along their lines, so that an edge meeting
// several (a T-junction) or none (the outline) is known piece by piece (edge_pieces.cpp); the columns
// that share a piece joined into bodies, and the groups to unite sorted out (separate_bodies.cpp).
//
// Input: BodySolids (consumed). Output: DirectBody, with its groups of overlapping solids.
#include "direct_body.hpp"

#include "body_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <numeric>

namespace m2s::replay {

void analyseBody(BodySolids& solids, DirectBody& body, bool separate, std::size_t largestWholeGroup, bool threads) {
    const std::size_t n = solids.columns.size();
    Analysis a;
    a.sets = disjointSets(n);
    a.kernel.assign(n, KernelReason::none);
    a.dropped.assign(n, false);
    markOtherShapes(solids, a);
    const std::vector<KernelReason> shapes = a.kernel;
    body.vertexX.swap(solids.vertexX);
    body.vertexY.swap(solids.vertexY);
    body.vertexTable.swap(solids.vertexTable);
    releaseAll(solids.recentVertices);
    body.columns.swap(solids.columns);
    body.across.assign(3 * n, noColumn);
    if (separate) {
        keepApart(solids, body, a);
        body.separate = true;
    } else {
        const bool sameCorners = dropRepeats(body, a);
        std::vector<std::uint32_t> lone;
        meetEdges(body, a, lone);
        findOverlaps(body, a);
        std::vector<bool> dropped;
        if (!a.overlaps.empty()) {
            dropped = a.dropped;
        }
        const std::size_t buried = dropBuried(body, a, threads);
        if (buried != 0) {
            // The contacts again without the buried columns: the ones around them now have edges of
            // their own, and fewer overlaps. The repeats are found again among the rest.
            for (std::size_t c = 0; c < n; ++c) {
                dropped[c] = a.dropped[c] && !dropped[c];
            }
            ContactsBefore before{std::move(a.overlaps), std::move(a.touches), body.across};
            a = Analysis{};
            a.sets = disjointSets(n);
            a.kernel = shapes;
            a.dropped = std::move(dropped);
            body.across.assign(3 * n, noColumn);
            // Among the rest, columns stand on the same three corners only where some did among all.
            body.duplicates = 0;
            body.inside = 0;
            if (sameCorners) {
                dropRepeats(body, a);
            }
            lone.clear();
            meetEdges(body, a, lone);
            if (!findOverlapsAgain(body, a, before)) {
                a.overlaps.clear();
                a.touches.clear();
                findOverlaps(body, a);
            }
            body.buried = buried;
        }
        cutLoneEdges(body, a, lone);
        sortIntoBodies(solids, body, a, largestWholeGroup);
    }
    releaseAll(solids.columnFaces);
    releaseAll(solids.columnOther);
    releaseAll(solids.otherBlocks);
    releaseAll(solids.offGridFaces);
    releaseAll(solids.offGridOther);
}

}  // namespace m2s::replay
