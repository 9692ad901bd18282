// Sorting the solids into the direct body and the kernel's groups. The steps, each exact on the grid:
// weld the footprints' corners into plan vertices; drop faces that repeat another exactly; find the
// footprints that overlap (a grid of cells over the plan, each pair of footprints in a cell tested by
// separating lines) and the corners that touch another footprint's edge; meet every edge with the one
// that runs the other way between the same corners; cut the rest into pieces along their lines, so that
// an edge meeting several (a T-junction) or none (the outline) is known piece by piece; and join the
// columns that share a piece into bodies. A group of columns that holds one the kernel must build goes to
// the kernel whole.
#include "direct_body.hpp"

#include "body_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <numeric>

namespace m2s::replay {

void analyseBody(BodySolids& solids, DirectBody& body, bool separate, std::size_t largestWholeGroup) {
    const std::size_t n = solids.columns.size();
    Analysis a;
    a.sets = disjointSets(n);
    a.kernel.assign(n, KernelReason::none);
    a.dropped.assign(n, false);
    markOtherShapes(solids, a);
    body.vertexX.swap(solids.vertexX);
    body.vertexY.swap(solids.vertexY);
    body.vertexTable.swap(solids.vertexTable);
    body.columns.swap(solids.columns);
    body.across.assign(3 * n, noColumn);
    if (separate) {
        keepApart(solids, body, a);
        body.separate = true;
    } else {
        dropRepeats(body, a);
        std::vector<std::uint32_t> lone;
        meetEdges(body, a, lone);
        findOverlaps(body, a);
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
