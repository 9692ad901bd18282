// The direct body's surface as triangles, for the STL (its merged planar faces for the STEP file are
// direct_faces.cpp's). A column's top is its triangle, with the vertices that other columns put on its edges;
// its bottom the same at the base or lowered by the thickness; a wall stands on every piece of an edge that
// has no column on its other side. Where pieces meet over one plan vertex at other heights (corners that
// touch at a point, an island's corner on a hole's rim), a wall's vertical edge there takes a corner at
// every height another piece has a point at, so that faces meet only at shared edges and corners.
#include "body_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include "body_geometry.hpp"
#include "outline_walls.hpp"

namespace m2s::replay {
namespace {

void addTriangle(const TriangleSink& sink, const double* p, const double* q, const double* r) {
    const double corners[9] = {p[0], p[1], p[2], q[0], q[1], q[2], r[0], r[1], r[2]};
    sink.add(sink.target, corners);
}

}  // namespace

bool lowestCorner(const DirectBody& b, GridPoint& lowest) {
    bool any = false;
    for (std::size_t c = 0; c < b.columns.size(); ++c) {
        if (!b.built[c]) {
            continue;
        }
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t v = b.columns[c].vertex[k];
            const GridPoint corner{b.vertexX[v], b.vertexY[v], bottomOf(b.columns[c], k)};
            if (!any) {
                lowest = corner;
                any = true;
            }
            lowest.x = std::min(lowest.x, corner.x);
            lowest.y = std::min(lowest.y, corner.y);
            lowest.z = std::min(lowest.z, corner.z);
        }
    }
    return any;
}

void emitTriangles(const DirectBody& b, const TriangleSink& stl, const std::vector<std::uint8_t>* only) {
    const VertexHeights heights = heightsAtWallEnds(b);
    std::vector<OutlinePoint> outline;
    std::vector<double> tops;
    std::vector<double> bottoms;
    std::vector<Height> between;
    std::vector<double> fromEdge;
    std::vector<double> toEdge;
    for (std::uint32_t c = 0; c < b.columns.size(); ++c) {
        if (!b.built[c] || (only != nullptr && (*only)[c] == 0)) {
            continue;
        }
        outline.clear();
        outlineOf(b, c, outline);
        const std::size_t count = outline.size();
        tops.resize(3 * count);
        bottoms.resize(3 * count);
        for (std::size_t i = 0; i < count; ++i) {
            pointOf(b, outline[i], true, &tops[3 * i]);
            pointOf(b, outline[i], false, &bottoms[3 * i]);
        }
        if (count == 3) {
            addTriangle(stl, &tops[0], &tops[3], &tops[6]);
            addTriangle(stl, &bottoms[0], &bottoms[6], &bottoms[3]);
        } else {
            // Vertices on the edges: a fan from the middle of the corners, which lies inside, so that no
            // triangle is flat.
            double middleTop[3] = {0, 0, 0};
            double middleBottom[3] = {0, 0, 0};
            for (std::uint32_t k = 0; k < 3; ++k) {
                const BodyColumn& column = b.columns[c];
                middleTop[0] += coordinate(b.vertexX[column.vertex[k]]) / 3;
                middleTop[1] += coordinate(b.vertexY[column.vertex[k]]) / 3;
                middleTop[2] += coordinate(column.top[k]) / 3;
                middleBottom[2] += coordinate(bottomOf(column, k)) / 3;
            }
            middleBottom[0] = middleTop[0];
            middleBottom[1] = middleTop[1];
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t next = (i + 1) % count;
                addTriangle(stl, middleTop, &tops[3 * i], &tops[3 * next]);
                addTriangle(stl, middleBottom, &bottoms[3 * next], &bottoms[3 * i]);
            }
        }
        // The walls, one on each piece of an edge without a column beyond it: a fan from the foot of its
        // start over its end's vertical edge, and one from the top of its end over its start's.
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t next = (i + 1) % count;
            const std::uint32_t edge = outline[i].edge;
            const bool open = outline[i].across == noColumn;
            if (!open) {
                continue;
            }
            verticalEdge(b, heights, outline[i], between, fromEdge);
            verticalEdge(b, heights, {outline[next].vertex, edge, noColumn}, between, toEdge);
            const std::size_t toTop = toEdge.size() / 3 - 1;
            for (std::size_t k = 0; k < toTop; ++k) {
                addTriangle(stl, &fromEdge[0], &toEdge[3 * k], &toEdge[3 * k + 3]);
            }
            for (std::size_t k = 0; k + 1 < fromEdge.size() / 3; ++k) {
                addTriangle(stl, &fromEdge[3 * k], &toEdge[3 * toTop], &fromEdge[3 * k + 3]);
            }
        }
    }
}

}  // namespace m2s::replay
