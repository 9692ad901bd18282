// The outline and walls: each column's outline, and the heights over the vertices where walls end.
#include "outline_walls.hpp"

#include <algorithm>

#include "exact_wide.hpp"

namespace m2s::replay {

double coordinate(std::int64_t units) { return static_cast<double>(units) / 10000.0; }

namespace {

// A height between grid corners: the fraction rounded once, to the nearest double.
double fractionCoordinate(const Height& h) {
    if (h.numerator % h.denominator == 0) {
        return coordinate(static_cast<std::int64_t>(h.numerator / h.denominator));
    }
    return nearestDouble(wideOf(h.numerator), wideOf(h.denominator) * wideOf(10000));
}

}  // namespace

// A height as a coordinate: exact where it is a whole number of units, as every corner's is.
double coordinate(const Height& h) {
    return h.denominator == 1 ? coordinate(static_cast<std::int64_t>(h.numerator)) : fractionCoordinate(h);
}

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

bool lowerHeight(const Height& p, const Height& q) {
    return lowerFraction(p.numerator, p.denominator, q.numerator, q.denominator);
}

VertexHeights heightsAtWallEnds(const DirectBody& b) {
    VertexHeights found;
    if (b.separate) {
        return found;  // solids kept apart may meet anyhow
    }
    std::vector<std::uint8_t> wallEnd(b.vertexX.size(), 0);
    bool anyWall = false;
    for (const EdgePiece& piece : b.pieces) {
        if (piece.across == noColumn && b.built[piece.edge / 3]) {
            wallEnd[piece.from] = 1;
            wallEnd[piece.to] = 1;
            anyWall = true;
        }
    }
    if (!anyWall) {
        return found;
    }
    struct Point {
        std::uint32_t vertex;
        Height height;
    };
    std::vector<Point> points;
    for (std::uint32_t c = 0; c < b.columns.size(); ++c) {
        if (!b.built[c]) {
            continue;
        }
        const BodyColumn& column = b.columns[c];
        for (std::size_t k = 0; k < 3; ++k) {
            if (wallEnd[column.vertex[k]] != 0) {
                points.push_back({column.vertex[k], {column.top[k], 1}});
                points.push_back({column.vertex[k], {bottomOf(column, k), 1}});
            }
        }
    }
    // The points that other columns' corners put inside a column's edge.
    for (const EdgePiece& piece : b.pieces) {
        if (b.built[piece.edge / 3] && wallEnd[piece.from] != 0 && piece.from != edgeStart(b, piece.edge)) {
            for (const bool top : {true, false}) {
                points.push_back({piece.from, heightAt(b, piece.edge / 3, piece.edge % 3, piece.from, top)});
            }
        }
    }
    std::sort(points.begin(), points.end(), [](const Point& p, const Point& q) {
        return p.vertex != q.vertex ? p.vertex < q.vertex : lowerHeight(p.height, q.height);
    });
    for (std::size_t i = 0; i < points.size();) {
        std::size_t j = i + 1;
        std::size_t distinct = 1;
        for (; j < points.size() && points[j].vertex == points[i].vertex; ++j) {
            if (!sameHeight(points[j].height, points[j - 1].height)) {
                ++distinct;
            }
        }
        // Two heights: every piece there spans both, from the one to the other.
        if (distinct > 2) {
            found.vertices.push_back(points[i].vertex);
            found.first.push_back(static_cast<std::uint32_t>(found.heights.size()));
            for (std::size_t k = i; k < j; ++k) {
                if (k == i || !sameHeight(points[k].height, points[k - 1].height)) {
                    found.heights.push_back(points[k].height);
                }
            }
        }
        i = j;
    }
    found.first.push_back(static_cast<std::uint32_t>(found.heights.size()));
    return found;
}

// The heights over a vertex strictly between low and high, in order.
void heightsBetween(const VertexHeights& h, std::uint32_t vertex, const Height& low, const Height& high,
                    std::vector<Height>& between) {
    between.clear();
    const auto at = std::lower_bound(h.vertices.begin(), h.vertices.end(), vertex);
    if (at == h.vertices.end() || *at != vertex) {
        return;
    }
    const auto i = static_cast<std::size_t>(at - h.vertices.begin());
    for (std::uint32_t k = h.first[i]; k < h.first[i + 1]; ++k) {
        if (lowerHeight(low, h.heights[k]) && lowerHeight(h.heights[k], high)) {
            between.push_back(h.heights[k]);
        }
    }
}

bool hasOtherHeights(const VertexHeights& h, std::uint32_t vertex) {
    return std::binary_search(h.vertices.begin(), h.vertices.end(), vertex);
}

// A wall's vertical edge over an outline point, from its foot up to its top, through every height in
// between at which another piece has a point there.
void verticalEdge(const DirectBody& b, const VertexHeights& h, const OutlinePoint& p, std::vector<Height>& between,
                  std::vector<double>& chain) {
    const Height top = heightAt(b, p.edge / 3, p.edge % 3, p.vertex, true);
    const Height bottom = heightAt(b, p.edge / 3, p.edge % 3, p.vertex, false);
    heightsBetween(h, p.vertex, bottom, top, between);
    chain.clear();
    const double x = coordinate(b.vertexX[p.vertex]);
    const double y = coordinate(b.vertexY[p.vertex]);
    auto add = [&](const Height& z) {
        chain.push_back(x);
        chain.push_back(y);
        chain.push_back(coordinate(z));
    };
    add(bottom);
    for (const Height& z : between) {
        add(z);
    }
    add(top);
}

}  // namespace m2s::replay
