// The direct body's surface, made from the analysis: as triangles for the STL, and as merged planar faces
// for the STEP file. A column's top is its triangle, with the vertices that other columns put on its edges;
// its bottom the same at the base or lowered by the thickness; a wall stands on every piece of an edge that
// has no column on its other side.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include "body_geometry.hpp"
#include "direct_body.hpp"
#include "stl_writer.hpp"

namespace m2s::replay {
namespace {

constexpr long double unitsPerOne = 10000.0L;

double coordinate(std::int64_t units) { return static_cast<double>(units) / 10000.0; }

// A height as a coordinate: exact where it is a whole number of units, as every corner's is.
double coordinate(const Height& h) {
    if (h.numerator % h.denominator == 0) {
        return coordinate(static_cast<std::int64_t>(h.numerator / h.denominator));
    }
    return static_cast<double>(static_cast<long double>(h.numerator) / static_cast<long double>(h.denominator) /
                               unitsPerOne);
}

// A point of a column's outline: a plan vertex on one of its edges, and the column beyond the stretch of
// the outline from it to the next point (noColumn where a wall stands).
struct OutlinePoint {
    std::uint32_t vertex;
    std::uint32_t edge;
    std::uint32_t across;
};

// The column's outline from corner 0 on, counter-clockwise, with every vertex that lies on its edges.
void outlineOf(const DirectBody& b, std::uint32_t column, std::vector<OutlinePoint>& outline) {
    outline.clear();
    for (std::uint32_t k = 0; k < 3; ++k) {
        const std::uint32_t edge = 3 * column + k;
        if (b.across[edge] != cutEdge) {
            outline.push_back({b.columns[column].vertex[k], edge, b.across[edge]});
            continue;
        }
        for (std::uint32_t p = b.firstPiece[edge]; p < b.firstPiece[edge + 1]; ++p) {
            outline.push_back({b.pieces[p].from, edge, b.pieces[p].across});
        }
    }
}

void pointOf(const DirectBody& b, const OutlinePoint& p, bool top, double* xyz) {
    xyz[0] = coordinate(b.vertexX[p.vertex]);
    xyz[1] = coordinate(b.vertexY[p.vertex]);
    xyz[2] = coordinate(heightAt(b, p.edge / 3, p.edge % 3, p.vertex, top));
}

void addTriangle(StlStream& stl, const double* p, const double* q, const double* r) {
    const double corners[9] = {p[0], p[1], p[2], q[0], q[1], q[2], r[0], r[1], r[2]};
    addStlTriangle(stl, corners);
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

void emitTriangles(const DirectBody& b, StlStream& stl) {
    std::vector<OutlinePoint> outline;
    std::vector<double> tops;
    std::vector<double> bottoms;
    for (std::uint32_t c = 0; c < b.columns.size(); ++c) {
        if (!b.built[c]) {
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
        // The walls, one on each piece of an edge without a column beyond it.
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t next = (i + 1) % count;
            const std::uint32_t edge = outline[i].edge;
            const bool open = outline[i].across == noColumn;
            if (!open) {
                continue;
            }
            double fromTop[3];
            double toTop[3];
            double fromBottom[3];
            double toBottom[3];
            const OutlinePoint end{outline[next].vertex, edge, noColumn};
            pointOf(b, outline[i], true, fromTop);
            pointOf(b, outline[i], false, fromBottom);
            pointOf(b, end, true, toTop);
            pointOf(b, end, false, toBottom);
            addTriangle(stl, fromBottom, toBottom, toTop);
            addTriangle(stl, fromBottom, toTop, fromTop);
        }
    }
}

void appendFaces(const DirectBody& /*b*/, BodyFaces& /*faces*/) {}

}  // namespace m2s::replay
